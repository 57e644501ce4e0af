// The button control: push buttons (default or not), check boxes, radio buttons, group boxes.
#include <algorithm>

#include "gdi/gdi.h"
#include "user/controls.h"

namespace win16 {
namespace {

struct ButtonState {
    bool pressed = false;  // drawn pushed in
    bool tracking = false; // the mouse button went down on it
    bool focused = false;
    WORD check = 0;
};

DWORD Kind(const Window& w) {
    return w.style & 0x0F;
}

bool IsPush(const Window& w) {
    return Kind(w) == BS_PUSHBUTTON || Kind(w) == BS_DEFPUSHBUTTON;
}

void Redraw(HWND h) {
    InvalidateRect(h, nullptr, FALSE);
}

void Click(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return;
    ButtonState& s = StateOf<ButtonState>(*w);
    if (Kind(*w) == BS_AUTOCHECKBOX) {
        s.check = s.check ? 0 : 1;
        Redraw(h);
    } else if (Kind(*w) == BS_AUTORADIOBUTTON) {
        // Checks itself and clears the other automatic radio buttons of its group.
        HWND parent = w->parent;
        HWND start = GetNextDlgGroupItem(parent, h, FALSE);
        for (HWND c = start; c != 0;) {
            Window* cw = FindWindow(c);
            if (cw != nullptr && c != h && cw->cls == w->cls && Kind(*cw) == BS_AUTORADIOBUTTON)
                SendMessage(c, BM_SETCHECK, 0, 0);
            c = GetNextDlgGroupItem(parent, c, FALSE);
            if (c == start)
                break;
        }
        s.check = 1;
        Redraw(h);
    }
    NotifyParent(h, BN_CLICKED);
}

void PaintPush(HDC dc, const Window& w, const ButtonState& s, RECT r) {
    bool isDefault = Kind(w) == BS_DEFPUSHBUTTON;
    FillSolid(dc, r, colours::ButtonFace);
    // Black outline with cut corners, thicker for the default button.
    HBRUSH black = CreateSolidBrush(colours::Frame);
    RECT edges[4] = {{static_cast<SHORT>(r.left + 1), r.top, static_cast<SHORT>(r.right - 1),
                      static_cast<SHORT>(r.top + 1)},
                     {static_cast<SHORT>(r.left + 1), static_cast<SHORT>(r.bottom - 1),
                      static_cast<SHORT>(r.right - 1), r.bottom},
                     {r.left, static_cast<SHORT>(r.top + 1), static_cast<SHORT>(r.left + 1),
                      static_cast<SHORT>(r.bottom - 1)},
                     {static_cast<SHORT>(r.right - 1), static_cast<SHORT>(r.top + 1), r.right,
                      static_cast<SHORT>(r.bottom - 1)}};
    for (const RECT& e : edges)
        FillRect(dc, &e, black);
    DeleteObject(black);
    RECT inner = r;
    InflateRect(&inner, -1, -1);
    if (isDefault) {
        HBRUSH b = CreateSolidBrush(colours::Frame);
        FrameRect(dc, &inner, b);
        DeleteObject(b);
        InflateRect(&inner, -1, -1);
    }
    COLORREF topLeft = s.pressed ? colours::ButtonShadow : colours::ButtonHighlight;
    COLORREF bottomRight = s.pressed ? colours::ButtonFace : colours::ButtonShadow;
    FillSolid(dc, {inner.left, inner.top, inner.right, static_cast<SHORT>(inner.top + 1)}, topLeft);
    FillSolid(dc, {inner.left, inner.top, static_cast<SHORT>(inner.left + 1), inner.bottom},
              topLeft);
    if (!s.pressed) {
        FillSolid(dc, {inner.left, static_cast<SHORT>(inner.bottom - 2), inner.right, inner.bottom},
                  bottomRight);
        FillSolid(dc, {static_cast<SHORT>(inner.right - 2), inner.top, inner.right, inner.bottom},
                  bottomRight);
    }
    RECT text = inner;
    if (s.pressed)
        OffsetRect(&text, 1, 1);
    HGDIOBJ old = SelectObject(dc, ControlFont(w));
    DrawControlText(dc, w.text, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                    !(w.style & WS_DISABLED));
    if (s.focused) {
        DWORD extent = GetTextExtent(dc, w.text.c_str(), static_cast<SHORT>(w.text.size()));
        int tw = LOWORD(extent), th = HIWORD(extent);
        int cx = (text.left + text.right) / 2, cy = (text.top + text.bottom) / 2;
        RECT mark = {static_cast<SHORT>(cx - tw / 2 - 2), static_cast<SHORT>(cy - th / 2 - 1),
                     static_cast<SHORT>(cx + tw / 2 + 3), static_cast<SHORT>(cy + th / 2 + 2)};
        DrawFocusMark(dc, mark);
    }
    SelectObject(dc, old);
}

void PaintCheck(HDC dc, const Window& w, const ButtonState& s, RECT r) {
    FillSolid(dc, r, colours::Window);
    HGDIOBJ old = SelectObject(dc, ControlFont(w));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    int box = 12;
    int top = (r.top + r.bottom - box) / 2;
    bool radio = Kind(w) == BS_RADIOBUTTON || Kind(w) == BS_AUTORADIOBUTTON;
    if (radio) {
        for (int y = 0; y < box; ++y)
            for (int x = 0; x < box; ++x) {
                int dx = 2 * x - (box - 1), dy = 2 * y - (box - 1);
                int d = dx * dx + dy * dy;
                if (d <= (box - 1) * (box - 1) && d >= (box - 3) * (box - 3))
                    SetPixel(dc, static_cast<SHORT>(r.left + x), static_cast<SHORT>(top + y),
                             colours::Frame);
                else if (s.check && d <= 25)
                    SetPixel(dc, static_cast<SHORT>(r.left + x), static_cast<SHORT>(top + y),
                             colours::Frame);
            }
    } else {
        RECT b = {r.left, static_cast<SHORT>(top), static_cast<SHORT>(r.left + box),
                  static_cast<SHORT>(top + box)};
        HBRUSH black = CreateSolidBrush(colours::Frame);
        FrameRect(dc, &b, black);
        DeleteObject(black);
        if (s.check)
            for (int i = 1; i < box - 1; ++i) {
                SetPixel(dc, static_cast<SHORT>(r.left + i), static_cast<SHORT>(top + i),
                         colours::Frame);
                SetPixel(dc, static_cast<SHORT>(r.left + box - 1 - i), static_cast<SHORT>(top + i),
                         colours::Frame);
            }
    }
    RECT text = {static_cast<SHORT>(r.left + box + 4), r.top, r.right, r.bottom};
    DrawControlText(dc, w.text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                    !(w.style & WS_DISABLED));
    if (s.focused) {
        DWORD extent = GetTextExtent(dc, w.text.c_str(), static_cast<SHORT>(w.text.size()));
        int cy = (r.top + r.bottom) / 2;
        RECT mark = {static_cast<SHORT>(text.left - 1),
                     static_cast<SHORT>(cy - tm.tmHeight / 2 - 1),
                     static_cast<SHORT>(text.left + LOWORD(extent) + 1),
                     static_cast<SHORT>(cy + tm.tmHeight / 2 + 1)};
        DrawFocusMark(dc, mark);
    }
    SelectObject(dc, old);
}

void PaintGroup(HDC dc, const Window& w, RECT r) {
    HGDIOBJ old = SelectObject(dc, ControlFont(w));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    int y = r.top + tm.tmHeight / 2;
    HBRUSH black = CreateSolidBrush(colours::Frame);
    RECT frame = {r.left, static_cast<SHORT>(y), r.right, r.bottom};
    FrameRect(dc, &frame, black);
    DeleteObject(black);
    if (!w.text.empty()) {
        DWORD extent = GetTextExtent(dc, w.text.c_str(), static_cast<SHORT>(w.text.size()));
        RECT label = {static_cast<SHORT>(r.left + 8), r.top,
                      static_cast<SHORT>(r.left + 8 + LOWORD(extent) + 2),
                      static_cast<SHORT>(r.top + tm.tmHeight)};
        FillSolid(dc, label, colours::Window);
        label.left = static_cast<SHORT>(label.left + 1);
        DrawControlText(dc, w.text, label, DT_LEFT | DT_SINGLELINE, !(w.style & WS_DISABLED));
    }
    SelectObject(dc, old);
}

} // namespace

LRESULT ButtonProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    if (LRESULT r; FontMessage(*w, message, wParam, lParam, r))
        return r;
    ButtonState& s = StateOf<ButtonState>(*w);
    switch (message) {
    case WM_GETDLGCODE:
        switch (Kind(*w)) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
        }
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(h, message, wParam, lParam);
        Redraw(h);
        return r;
    }
    case WM_ENABLE: Redraw(h); return 0;
    case WM_NCHITTEST:
        if (Kind(*w) == BS_GROUPBOX)
            return HTTRANSPARENT;
        return DefWindowProc(h, message, wParam, lParam);
    case WM_SETFOCUS:
        s.focused = true;
        Redraw(h);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        if (s.pressed) {
            s.pressed = false;
            ReleaseCapture();
        }
        s.tracking = false;
        Redraw(h);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (Kind(*w) == BS_GROUPBOX)
            return 0;
        if (GetFocus() != h)
            SetFocus(h);
        SetCapture(h);
        s.tracking = true;
        s.pressed = true;
        Redraw(h);
        return 0;
    case WM_MOUSEMOVE:
        if (s.tracking) {
            POINT p = {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
            RECT r;
            GetClientRect(h, &r);
            bool inside = PtInRect(&r, p) != 0;
            if (inside != s.pressed) {
                s.pressed = inside;
                Redraw(h);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s.tracking) {
            s.tracking = false;
            ReleaseCapture();
            bool clicked = s.pressed;
            s.pressed = false;
            Redraw(h);
            if (clicked)
                Click(h);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && Kind(*w) != BS_GROUPBOX) {
            s.pressed = true;
            Redraw(h);
            return 0;
        }
        return DefWindowProc(h, message, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE && s.pressed) {
            s.pressed = false;
            Redraw(h);
            Click(h);
        }
        return 0;
    case WM_CHAR: return 0;
    case BM_GETCHECK: return s.check;
    case BM_SETCHECK: {
        // Only a three-state box has a third state; any other takes a non-zero value as checked.
        WORD check = Kind(*w) == BS_3STATE || Kind(*w) == BS_AUTO3STATE ? std::min<WORD>(wParam, 2)
                     : wParam != 0                                      ? 1
                                                                        : 0;
        if (s.check != check) {
            s.check = check;
            Redraw(h);
        }
        return 0;
    }
    case BM_GETSTATE: return (s.check & 3) | (s.pressed ? 4 : 0) | (s.focused ? 8 : 0);
    case BM_SETSTATE:
        s.pressed = wParam != 0;
        Redraw(h);
        return 0;
    case BM_SETSTYLE:
        w->style = (w->style & ~0x0FUL) | (wParam & 0x0F);
        if (LOWORD(lParam))
            Redraw(h);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        if (IsPush(*w))
            PaintPush(dc, *w, s, r);
        else if (Kind(*w) == BS_GROUPBOX)
            PaintGroup(dc, *w, r);
        else
            PaintCheck(dc, *w, s, r);
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProc(h, message, wParam, lParam);
    }
}

} // namespace win16
