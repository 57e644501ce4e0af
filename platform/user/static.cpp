// The static control: text (left, centred, right; word-wrapped; "&" underlined) and icons.
#include "gdi/gdi.h"
#include "user/controls.h"

namespace win16 {
namespace {

struct StaticState {
    HICON icon = 0;
};

} // namespace

LRESULT StaticProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    if (LRESULT r; FontMessage(*w, message, wParam, lParam, r))
        return r;
    DWORD kind = w->style & 0x0F;
    switch (message) {
    case WM_CREATE:
        if (kind == SS_ICON) {
            if (!w->text.empty())
                StateOf<StaticState>(*w).icon = LoadIcon(w->instance, w->text.c_str());
            // An icon control is the icon's size, whatever the template says.
            POINT at = {static_cast<SHORT>(w->rect.left), static_cast<SHORT>(w->rect.top)};
            ScreenToClient(w->parent, &at);
            MoveWindow(h, at.x, at.y, 32, 32, FALSE);
        }
        return 0;
    case STM_SETICON: {
        StaticState& s = StateOf<StaticState>(*w);
        HICON old = s.icon;
        s.icon = static_cast<HICON>(wParam);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case STM_GETICON: return StateOf<StaticState>(*w).icon;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(h, message, wParam, lParam);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_ERASEBKGND: return 1; // painted with the text
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        FillSolid(dc, r, colours::Window);
        if (kind == SS_ICON) {
            if (HICON icon = StateOf<StaticState>(*w).icon)
                DrawIcon(dc, 0, 0, icon);
        } else if (kind <= SS_RIGHT || kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP) {
            UINT format = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            if (kind != SS_SIMPLE && kind != SS_LEFTNOWORDWRAP)
                format |= DT_WORDBREAK;
            if (w->style & SS_NOPREFIX)
                format |= DT_NOPREFIX;
            format |= DT_EXPANDTABS;
            HGDIOBJ old = SelectObject(dc, ControlFont(*w));
            DrawControlText(dc, w->text, r, format, !(w->style & WS_DISABLED));
            SelectObject(dc, old);
        } else if (kind == SS_BLACKRECT) {
            FillSolid(dc, r, colours::Frame);
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProc(h, message, wParam, lParam);
    }
}

} // namespace win16
