// What the built-in controls share: notifications, fonts and drawing helpers.
#include "user/controls.h"

#include <unordered_map>

#include "gdi/gdi.h"

namespace win16 {
namespace {

std::unordered_map<HWND, HFONT> fonts;

} // namespace

void NotifyParent(HWND control, WORD code) {
    Window* w = FindWindow(control);
    if (w == nullptr || w->parent == 0)
        return;
    SendMessage(w->parent, WM_COMMAND, w->id, MAKELPARAM(control, code));
}

void RegisterControlClass(const char* name, WNDPROC proc, LPCSTR cursor, UINT style) {
    WindowClass c;
    c.name = name;
    c.proc = proc;
    c.style = style;
    c.cursor = LoadCursor(0, cursor);
    RegisterSystemClass(c);
}

void RegisterBuiltinControls() {
#define ZOVA_REGISTER(name, proc, cursor, classStyle)                                              \
    RegisterControlClass(name, proc, cursor, classStyle);
#define ZOVA_IGNORE_ROW(...)
    ZOVA_BUILTIN_CONTROLS(ZOVA_REGISTER, ZOVA_IGNORE_ROW, ZOVA_IGNORE_ROW)
#undef ZOVA_REGISTER
#undef ZOVA_IGNORE_ROW
}

bool FontMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_NCDESTROY: fonts.erase(w.handle); return false; // the control has its own ending
    case WM_SETFONT:
        fonts[w.handle] = static_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(w.handle, nullptr, TRUE);
        return true;
    case WM_GETFONT: result = ControlFont(w); return true;
    default: return false;
    }
}

HFONT ControlFont(const Window& w) {
    auto it = fonts.find(w.handle);
    if (it != fonts.end() && it->second != 0 && GetFont(it->second) != nullptr)
        return it->second;
    return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void DrawControlText(HDC dc, const std::string& text, RECT rect, UINT format, bool enabled) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? colours::WindowText : colours::GrayText);
    DrawText(dc, text.c_str(), -1, &rect, format);
}

void DrawFocusMark(HDC dc, const RECT& r) {
    for (int x = r.left; x < r.right; x += 2) {
        SetPixel(dc, static_cast<SHORT>(x), r.top, colours::WindowText);
        SetPixel(dc, static_cast<SHORT>(x), static_cast<SHORT>(r.bottom - 1), colours::WindowText);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, static_cast<SHORT>(y), colours::WindowText);
        SetPixel(dc, static_cast<SHORT>(r.right - 1), static_cast<SHORT>(y), colours::WindowText);
    }
}

} // namespace win16
