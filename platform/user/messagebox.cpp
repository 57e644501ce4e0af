// Message boxes: a text, an optional icon and a row of buttons in a small modal dialog, centred
// over its owner.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi/gdi.h"
#include "user/dialog_internal.h"

namespace win16 {
namespace {

constexpr SHORT IconId = 20;
constexpr SHORT TextId = -1;
constexpr int ButtonWidth = 40, ButtonHeight = 14, Gap = 6, Margin = 8; // dialog units

struct Box {
    std::vector<SHORT> buttons;
    LPCSTR icon = nullptr;
};
std::vector<Box> open; // message boxes can nest

std::vector<SHORT> ButtonsFor(UINT type) {
    switch (type & 0x0F) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

const char* Label(SHORT id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    default: return "&No";
    }
}

LPCSTR IconFor(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
    }
}

BOOL MessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (open.empty())
        return FALSE;
    const Box& box = open.back();
    switch (message) {
    case WM_INITDIALOG:
        if (box.icon != nullptr)
            SendDlgItemMessage(dialog, IconId, STM_SETICON, LoadIcon(0, box.icon), 0);
        return TRUE;
    case WM_COMMAND: {
        SHORT id = static_cast<SHORT>(wParam);
        bool has = std::find(box.buttons.begin(), box.buttons.end(), id) != box.buttons.end();
        // Esc closes a box without Cancel only when OK is its one button.
        if (id == IDCANCEL && !has && box.buttons.size() == 1 && box.buttons[0] == IDOK) {
            id = IDOK;
            has = true;
        }
        if (has)
            EndDialog(dialog, id);
        return TRUE;
    }
    default: return FALSE;
    }
}

} // namespace
} // namespace win16

using namespace win16;

SHORT MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (owner != 0 && !IsWindow(owner))
        owner = 0;
    RegisterDialogClasses();
    Box box;
    box.buttons = ButtonsFor(type);
    box.icon = IconFor(type);

    // Measure the text in the dialog font to size the box in dialog units.
    HFONT font = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    int baseX = std::max<int>(1, tm.tmAveCharWidth), baseY = std::max<int>(1, tm.tmHeight);
    RECT measure = {0, 0, static_cast<SHORT>(std::max(120, Screen().width * 2 / 3)), 0};
    const char* body = text != nullptr ? text : "";
    int maxWidth = measure.right;
    DrawText(dc, body, -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    // As wide as the widest line needs, not the widest the box may be.
    int widest = 0;
    for (const char* line = body; *line;) {
        const char* end = std::strchr(line, '\n');
        size_t n = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        widest = std::max<int>(widest, LOWORD(GetTextExtent(dc, line, static_cast<SHORT>(n))));
        line += n + (end != nullptr ? 1 : 0);
    }
    measure.right = static_cast<SHORT>(std::min(maxWidth, widest + 1));
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    DeleteObject(font);
    auto du = [](int px, int base, int per) { return (px * per + base - 1) / base; };
    int textW = du(measure.right, baseX, 4) + 2, textH = du(measure.bottom, baseY, 8) + 1;
    int iconW = box.icon != nullptr ? du(32, baseX, 4) + Margin : 0;
    int iconH = box.icon != nullptr ? du(32, baseY, 8) : 0;
    int buttonsW = static_cast<int>(box.buttons.size()) * (ButtonWidth + Gap) - Gap;
    int width = std::max(Margin + iconW + textW + Margin, Margin + buttonsW + Margin);
    int bodyH = std::max(textH, iconH);
    int height = Margin + bodyH + Margin + ButtonHeight + Margin;

    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = static_cast<int16_t>(width);
    t.cy = static_cast<int16_t>(height);
    t.caption = caption != nullptr ? caption : "Error";
    t.pointSize = 8;
    t.faceName = "Helv";
    if (box.icon != nullptr)
        t.items.push_back(
            {WS_CHILD | WS_VISIBLE | SS_ICON, Margin, Margin, 0, 0, IconId, "STATIC", ""});
    int textTop = Margin + (bodyH - textH) / 2;
    t.items.push_back({WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP,
                       static_cast<int16_t>(Margin + iconW), static_cast<int16_t>(textTop),
                       static_cast<int16_t>(textW), static_cast<int16_t>(textH), TextId, "STATIC",
                       text != nullptr ? text : ""});
    int x = (width - buttonsW) / 2;
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                      (i == 0 ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON);
        t.items.push_back({style, static_cast<int16_t>(x),
                           static_cast<int16_t>(Margin + bodyH + Margin), ButtonWidth, ButtonHeight,
                           box.buttons[i], "BUTTON", Label(box.buttons[i])});
        x += ButtonWidth + Gap;
    }

    open.push_back(box);
    HWND dialog = CreateDialogFromTemplate(0, t, owner, MessageBoxProc, 0);
    if (dialog == 0) {
        open.pop_back();
        return 0;
    }
    // Centred over its owner, or on the screen.
    RECT r, area = {0, 0, static_cast<SHORT>(Screen().width), static_cast<SHORT>(Screen().height)};
    GetWindowRect(dialog, &r);
    if (owner != 0)
        GetWindowRect(owner, &area);
    int w = r.right - r.left, h = r.bottom - r.top;
    int left = std::clamp((area.left + area.right - w) / 2, 0, std::max(0, Screen().width - w));
    int top = std::clamp((area.top + area.bottom - h) / 2, 0, std::max(0, Screen().height - h));
    MoveWindow(dialog, static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(w),
               static_cast<SHORT>(h), FALSE);
    SHORT result = RunModalDialog(dialog, owner, MSGF_MESSAGEBOX);
    open.pop_back();
    return result;
}
