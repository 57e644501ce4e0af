#include "support/dialogs.h"

#include "win16_host.h"

void Press(DWORD t, WORD vk) {
    win16host::ScriptKey(t, vk, true);
    win16host::ScriptKey(t + 1, vk, false);
}

void AltKey(DWORD t, WORD letter) {
    win16host::ScriptKey(t, VK_MENU, true);
    win16host::ScriptKey(t + 1, letter, true);
    win16host::ScriptKey(t + 2, letter, false);
    win16host::ScriptKey(t + 3, VK_MENU, false);
}

void ClickAt(DWORD t, HWND window, SHORT x, SHORT y) {
    POINT p = {x, y};
    ClientToScreen(window, &p);
    win16host::ScriptMouseMove(t, p.x, p.y);
    win16host::ScriptButton(t + 1, 0, true);
    win16host::ScriptButton(t + 2, 0, false);
}

HWND ConfigDialog() {
    HWND active = GetActiveWindow();
    return GetDlgItem(active, 1000) != 0 ? active : 0;
}

std::string StoredSetting(const char* key) {
    char v[80];
    GetPrivateProfileString("ScreenSaver.VELTANO", key, "(missing)", v, sizeof v, "control.ini");
    return v;
}

void Click(DWORD t, HWND window) {
    RECT r;
    GetClientRect(window, &r);
    ClickAt(t, window, static_cast<SHORT>(r.right / 2), static_cast<SHORT>(r.bottom / 2));
}

std::string ClassOf(HWND window) {
    char name[40] = "";
    GetClassName(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    char text[512] = "";
    GetWindowText(window, text, sizeof text);
    return text;
}

Box ReadBox(HWND box) {
    Box b;
    b.caption = TextOf(box);
    b.owner = GetWindow(box, GW_OWNER);
    for (HWND c = GetWindow(box, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
        if (ClassOf(c) != "STATIC")
            continue;
        if ((GetWindowLong(c, GWL_STYLE) & 0x0F) == SS_ICON)
            b.icon = static_cast<HICON>(SendMessage(c, STM_GETICON, 0, 0));
        else
            b.text = TextOf(c);
    }
    return b;
}
