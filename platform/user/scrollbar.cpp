// The scroll bar control (horizontal and vertical): arrows, page areas and a thumb, by mouse and
// keyboard, with the arrows and page areas repeating while the button is held.
#include <algorithm>

#include "gdi/gdi.h"
#include "user/controls.h"

namespace win16 {
namespace {

constexpr UINT RepeatTimer = 1;
constexpr UINT FirstRepeatMs = 400;
constexpr UINT RepeatMs = 50;

enum class Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };

struct ScrollState {
    SHORT min = 0, max = 100, pos = 0;
    Part held = Part::None;
    SHORT trackPos = 0;
    int grabOffset = 0; // where on the thumb the pointer took it
    bool focused = false;
};

bool Vertical(const Window& w) {
    return (w.style & SBS_VERT) != 0;
}

struct Geometry {
    int length; // along the bar
    int thickness;
    int arrow;   // size of each arrow button along the bar
    int thumb;   // size of the thumb along the bar
    int thumbAt; // start of the thumb along the bar
};

Geometry Measure(const Window& w, const ScrollState& s) {
    RECT r;
    GetClientRect(w.handle, &r);
    Geometry g{};
    g.length = Vertical(w) ? r.bottom : r.right;
    g.thickness = Vertical(w) ? r.right : r.bottom;
    g.arrow = std::min(g.thickness, g.length / 2);
    g.thumb = std::min(g.thickness, std::max(0, g.length - 2 * g.arrow));
    int track = g.length - 2 * g.arrow - g.thumb;
    SHORT shown = s.held == Part::Thumb ? s.trackPos : s.pos;
    int span = s.max - s.min;
    g.thumbAt = g.arrow + (span > 0 && track > 0 ? (shown - s.min) * track / span : 0);
    return g;
}

Part PartAt(const Window& w, const ScrollState& s, int along) {
    Geometry g = Measure(w, s);
    if (along < g.arrow)
        return Part::LineUp;
    if (along >= g.length - g.arrow)
        return Part::LineDown;
    if (along < g.thumbAt)
        return Part::PageUp;
    if (along >= g.thumbAt + g.thumb)
        return Part::PageDown;
    return Part::Thumb;
}

void Notify(HWND h, WORD code, SHORT pos) {
    Window* w = FindWindow(h);
    if (w == nullptr || w->parent == 0)
        return;
    SendMessage(w->parent, Vertical(*w) ? WM_VSCROLL : WM_HSCROLL, code,
                MAKELPARAM(static_cast<WORD>(pos), h));
}

WORD CodeOf(Part p) {
    switch (p) {
    case Part::LineUp: return SB_LINEUP;
    case Part::LineDown: return SB_LINEDOWN;
    case Part::PageUp: return SB_PAGEUP;
    case Part::PageDown: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
    }
}

void Box(HDC dc, RECT r, bool pressed) {
    FillSolid(dc, r, colours::ButtonFace);
    HBRUSH black = CreateSolidBrush(colours::Frame);
    FrameRect(dc, &r, black);
    DeleteObject(black);
    InflateRect(&r, -1, -1);
    if (pressed) {
        FillSolid(dc, {r.left, r.top, r.right, static_cast<SHORT>(r.top + 1)},
                  colours::ButtonShadow);
        FillSolid(dc, {r.left, r.top, static_cast<SHORT>(r.left + 1), r.bottom},
                  colours::ButtonShadow);
        return;
    }
    FillSolid(dc, {r.left, r.top, r.right, static_cast<SHORT>(r.top + 1)},
              colours::ButtonHighlight);
    FillSolid(dc, {r.left, r.top, static_cast<SHORT>(r.left + 1), r.bottom},
              colours::ButtonHighlight);
    FillSolid(dc, {r.left, static_cast<SHORT>(r.bottom - 1), r.right, r.bottom},
              colours::ButtonShadow);
    FillSolid(dc, {static_cast<SHORT>(r.right - 1), r.top, r.right, r.bottom},
              colours::ButtonShadow);
}

// A solid triangle pointing along the bar, backwards (`back`) or forwards.
void Arrow(HDC dc, RECT r, bool vertical, bool back, bool enabled) {
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    int size = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    COLORREF ink = enabled ? colours::WindowText : colours::GrayText;
    for (int i = 0; i < size; ++i) {
        int tip = back ? -size / 2 + i : size / 2 - i;
        for (int k = -i; k <= i; ++k) {
            int x = vertical ? cx + k : cx + tip;
            int y = vertical ? cy + tip : cy + k;
            SetPixel(dc, static_cast<SHORT>(x), static_cast<SHORT>(y), ink);
        }
    }
}

void Paint(HWND h, Window& w, ScrollState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    Geometry g = Measure(w, s);
    bool vertical = Vertical(w);
    bool enabled = !(w.style & WS_DISABLED);
    auto along = [&](int from, int to) -> RECT {
        return vertical ? RECT{0, static_cast<SHORT>(from), static_cast<SHORT>(g.thickness),
                               static_cast<SHORT>(to)}
                        : RECT{static_cast<SHORT>(from), 0, static_cast<SHORT>(to),
                               static_cast<SHORT>(g.thickness)};
    };
    RECT track = along(g.arrow, g.length - g.arrow);
    FillSolid(dc, track, colours::ButtonFace);
    // The page areas: a fine grey checker, as the classic bar has.
    for (int y = track.top; y < track.bottom; ++y)
        for (int x = track.left + ((y ^ track.left) & 1); x < track.right; x += 2)
            SetPixel(dc, static_cast<SHORT>(x), static_cast<SHORT>(y), colours::ButtonHighlight);
    if (s.held == Part::PageUp || s.held == Part::PageDown) {
        RECT page = s.held == Part::PageUp ? along(g.arrow, g.thumbAt)
                                           : along(g.thumbAt + g.thumb, g.length - g.arrow);
        FillSolid(dc, page, colours::WindowText);
    }
    HBRUSH black = CreateSolidBrush(colours::Frame);
    FrameRect(dc, &track, black);
    DeleteObject(black);
    RECT up = along(0, g.arrow), down = along(g.length - g.arrow, g.length);
    Box(dc, up, s.held == Part::LineUp);
    Box(dc, down, s.held == Part::LineDown);
    Arrow(dc, up, vertical, true, enabled);
    Arrow(dc, down, vertical, false, enabled);
    if (enabled && s.max > s.min && g.thumb > 0) {
        RECT thumb = along(g.thumbAt, g.thumbAt + g.thumb);
        Box(dc, thumb, false);
        // The focus shows on the thumb, which the arrow keys move.
        if (s.focused) {
            InflateRect(&thumb, -3, -3);
            DrawFocusMark(dc, thumb);
        }
    }
    EndPaint(h, &ps);
}

void Stop(HWND h, ScrollState& s) {
    if (s.held == Part::None)
        return;
    Part was = s.held;
    s.held = Part::None;
    KillTimer(h, RepeatTimer);
    ReleaseCapture();
    InvalidateRect(h, nullptr, FALSE);
    if (was == Part::Thumb)
        Notify(h, SB_THUMBPOSITION, s.trackPos);
    Notify(h, SB_ENDSCROLL, 0);
}

} // namespace

LRESULT ScrollBarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    if (LRESULT r; FontMessage(*w, message, wParam, lParam, r))
        return r;
    ScrollState& s = StateOf<ScrollState>(*w);
    int along =
        Vertical(*w) ? static_cast<SHORT>(HIWORD(lParam)) : static_cast<SHORT>(LOWORD(lParam));
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (w->style & WS_TABSTOP)
            SetFocus(h);
        s.held = PartAt(*w, s, along);
        SetCapture(h);
        if (s.held == Part::Thumb) {
            s.trackPos = s.pos;
            s.grabOffset = along - Measure(*w, s).thumbAt;
        } else {
            Notify(h, CodeOf(s.held), 0);
            SetTimer(h, RepeatTimer, FirstRepeatMs, nullptr);
        }
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    }
    case WM_TIMER:
        if (wParam == RepeatTimer && s.held != Part::None && s.held != Part::Thumb) {
            SetTimer(h, RepeatTimer, RepeatMs, nullptr);
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(h, &p);
            // Pages stop once the thumb has come to the pointer.
            if (PartAt(*w, s, Vertical(*w) ? p.y : p.x) == s.held)
                Notify(h, CodeOf(s.held), 0);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (s.held == Part::Thumb) {
            Geometry g = Measure(*w, s);
            int track = g.length - 2 * g.arrow - g.thumb;
            int at = std::clamp(along - s.grabOffset - g.arrow, 0, std::max(0, track));
            SHORT pos = static_cast<SHORT>(
                track > 0 ? s.min + (at * (s.max - s.min) + track / 2) / track : s.min);
            if (pos != s.trackPos) {
                s.trackPos = pos;
                InvalidateRect(h, nullptr, FALSE);
                Notify(h, SB_THUMBTRACK, pos);
            }
        }
        return 0;
    case WM_SETFOCUS:
        s.focused = true;
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        InvalidateRect(h, nullptr, FALSE);
        Stop(h, s);
        return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE: Stop(h, s); return 0;
    case WM_KEYDOWN: {
        WORD code;
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: code = SB_LINEUP; break;
        case VK_RIGHT:
        case VK_DOWN: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return DefWindowProc(h, message, wParam, lParam);
        }
        Notify(h, code, 0);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN ||
            wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            Notify(h, SB_ENDSCROLL, 0);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(h, *w, s); return 0;
    default: return DefWindowProc(h, message, wParam, lParam);
    }
}

namespace {

ScrollState* ControlState(HWND h, SHORT bar) {
    Window* w = FindWindow(h);
    if (w == nullptr || bar != SB_CTL || w->cls == nullptr || w->cls->name != "SCROLLBAR")
        return nullptr;
    return &StateOf<ScrollState>(*w);
}

} // namespace

} // namespace win16

using namespace win16;

SHORT SetScrollPos(HWND window, SHORT bar, SHORT pos, BOOL redraw) {
    ScrollState* s = ControlState(window, bar);
    if (s == nullptr)
        return 0;
    SHORT old = s->pos;
    // The position stays inside the range.
    s->pos = std::clamp(pos, std::min(s->min, s->max), std::max(s->min, s->max));
    if (redraw && s->pos != old)
        InvalidateRect(window, nullptr, FALSE);
    return old;
}

SHORT GetScrollPos(HWND window, SHORT bar) {
    ScrollState* s = ControlState(window, bar);
    return s != nullptr ? s->pos : 0;
}

void SetScrollRange(HWND window, SHORT bar, SHORT minPos, SHORT maxPos, BOOL redraw) {
    ScrollState* s = ControlState(window, bar);
    if (s == nullptr)
        return;
    s->min = minPos;
    s->max = maxPos;
    s->pos = std::clamp(s->pos, std::min(minPos, maxPos), std::max(minPos, maxPos));
    if (redraw)
        InvalidateRect(window, nullptr, FALSE);
}

void GetScrollRange(HWND window, SHORT bar, SHORT* minPos, SHORT* maxPos) {
    ScrollState* s = ControlState(window, bar);
    if (minPos != nullptr)
        *minPos = s != nullptr ? s->min : 0;
    if (maxPos != nullptr)
        *maxPos = s != nullptr ? s->max : 0;
}
