// The platform's default handling of window messages.
#include <algorithm>
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/rects.h"
#include "user/user.h"

namespace win16 {
namespace {

constexpr int CaptionHeight = 18;
constexpr int Corner = CaptionHeight + 4; // how far along an edge a corner reaches

LRESULT HitTest(Window& w, int x, int y) {
    if (!w.rect.Contains(x, y))
        return HTNOWHERE;
    Rect client = ClientRectOnScreen(w);
    if (client.Contains(x, y))
        return HTCLIENT;
    if ((w.style & WS_CAPTION) == WS_CAPTION && y >= client.top - CaptionHeight && y < client.top &&
        x >= client.left && x < client.right) {
        if ((w.style & WS_SYSMENU) && x < client.left + CaptionHeight)
            return HTSYSMENU;
        return HTCAPTION;
    }
    if (!(w.style & WS_THICKFRAME))
        return HTNOWHERE; // a fixed frame: nothing is sized here
    bool left = x < w.rect.left + Corner, right = x >= w.rect.right - Corner;
    bool top = y < w.rect.top + Corner, bottom = y >= w.rect.bottom - Corner;
    bool onSide = x < client.left || x >= client.right;
    if (onSide) {
        if (top)
            return x < client.left ? HTTOPLEFT : HTTOPRIGHT;
        if (bottom)
            return x < client.left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
        return x < client.left ? HTLEFT : HTRIGHT;
    }
    if (left)
        return y < client.top ? HTTOPLEFT : HTBOTTOMLEFT;
    if (right)
        return y < client.top ? HTTOPRIGHT : HTBOTTOMRIGHT;
    return y < client.top ? HTTOP : HTBOTTOM;
}

// A window being moved by its caption or sized by its border: it follows the pointer until
// the button is released.
HWND moving = 0;
LRESULT movingBy = HTCAPTION; // the part that was taken
POINT grab = {0, 0};          // the pointer when it was taken
RECT grabbed = {0, 0, 0, 0};  // the window's rectangle then

constexpr int MinimumWidth = 100;
constexpr int MinimumHeight = 60;

// The rectangle `start` gets when the part `by` is dragged by (dx, dy).
RECT Dragged(const RECT& start, LRESULT by, int dx, int dy) {
    RECT r = start;
    if (by == HTCAPTION) {
        OffsetRect(&r, static_cast<SHORT>(dx), static_cast<SHORT>(dy));
        return r;
    }
    bool left = by == HTLEFT || by == HTTOPLEFT || by == HTBOTTOMLEFT;
    bool right = by == HTRIGHT || by == HTTOPRIGHT || by == HTBOTTOMRIGHT;
    bool top = by == HTTOP || by == HTTOPLEFT || by == HTTOPRIGHT;
    bool bottom = by == HTBOTTOM || by == HTBOTTOMLEFT || by == HTBOTTOMRIGHT;
    if (left)
        r.left = static_cast<SHORT>(std::min<int>(start.left + dx, start.right - MinimumWidth));
    if (right)
        r.right = static_cast<SHORT>(std::max<int>(start.right + dx, start.left + MinimumWidth));
    if (top)
        r.top = static_cast<SHORT>(std::min<int>(start.top + dy, start.bottom - MinimumHeight));
    if (bottom)
        r.bottom = static_cast<SHORT>(std::max<int>(start.bottom + dy, start.top + MinimumHeight));
    return r;
}

void Place(HWND h, const RECT& r) {
    MoveWindow(h, r.left, r.top, static_cast<SHORT>(r.right - r.left),
               static_cast<SHORT>(r.bottom - r.top), TRUE);
}

void FollowPointer(HWND h) {
    POINT p;
    GetCursorPos(&p);
    Place(h, Dragged(grabbed, movingBy, p.x - grab.x, p.y - grab.y));
}

// Move and Size from the system menu: the arrow keys move the window (or its bottom-right
// corner) 8 pixels at a time, and so does the pointer; Enter or a click keeps the place, Esc
// puts the window back.
void KeyboardTrack(HWND h, bool size) {
    RECT start;
    GetWindowRect(h, &start);
    POINT from;
    GetCursorPos(&from);
    int dx = 0, dy = 0;
    LRESULT by = size ? HTBOTTOMRIGHT : HTCAPTION;
    SetCapture(h);
    MSG msg;
    bool done = false;
    while (!done && IsWindow(h) && !SessionEnded()) {
        if (!GetMessage(&msg, 0, 0, 0)) {
            PostQuitMessage(static_cast<SHORT>(msg.wParam));
            break;
        }
        if (CallMsgFilter(&msg, size ? MSGF_SIZE : MSGF_MOVE))
            continue;
        switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            switch (msg.wParam) {
            case VK_LEFT: dx -= 8; break;
            case VK_RIGHT: dx += 8; break;
            case VK_UP: dy -= 8; break;
            case VK_DOWN: dy += 8; break;
            case VK_RETURN: done = true; continue;
            case VK_ESCAPE:
                dx = dy = 0;
                done = true;
                break;
            default: continue;
            }
            Place(h, Dragged(start, by, dx, dy));
            break;
        case WM_MOUSEMOVE: {
            POINT p;
            GetCursorPos(&p);
            dx += p.x - from.x;
            dy += p.y - from.y;
            from = p;
            Place(h, Dragged(start, by, dx, dy));
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN: done = true; break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR: break;
        default:
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            break;
        }
    }
    if (GetCapture() == h)
        ReleaseCapture();
}

LRESULT SysCommand(HWND h, WPARAM command, LPARAM lParam) {
    // A greyed entry of the system menu makes its command do nothing, however it is given.
    if (SystemCommandDisabled(h, command))
        return 0;
    switch (command & 0xFFF0) {
    case SC_CLOSE: return SendMessage(h, WM_CLOSE, 0, 0);
    case SC_MOUSEMENU: TrackSystemMenu(h, true); return 0;
    case SC_KEYMENU:
        // Alt+Space opens the system menu; Alt+- that of an owned window (WM_SYSCHAR checks).
        if (lParam == ' ' || lParam == '-')
            TrackSystemMenu(h, false);
        return 0;
    case SC_MOVE:
    case SC_SIZE:
        if (Window* w = FindWindow(h);
            w != nullptr && !IsChild(*w) &&
            ((command & 0xFFF0) == SC_MOVE || (w->style & WS_THICKFRAME)))
            KeyboardTrack(h, (command & 0xFFF0) == SC_SIZE);
        return 0;
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW: {
        HWND next = NextTopLevel(TopLevelOf(h), (command & 0xFFF0) == SC_PREVWINDOW);
        if (next != 0 && next != TopLevelOf(h))
            ActivateWindow(next, false);
        return 0;
    }
    default: return 0; // no task list, menus, sizing or screen saver to start here
    }
}

} // namespace
} // namespace win16

using namespace win16;

LRESULT DefWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = w->cls != nullptr ? w->cls->background : 0;
        if (brush == 0 || GetBrush(brush) == nullptr)
            return 0;
        RECT r;
        GetClientRect(h, &r);
        FillRect(static_cast<HDC>(wParam), &r, brush);
        return 1;
    }
    case WM_NCACTIVATE:
        w->ncActive = wParam != 0;
        DrawNonClient(h);
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !IsChild(*w))
            SetFocus(h);
        return 0;
    case WM_MOUSEACTIVATE: {
        // A child asks its parent first.
        if (w->parent != 0) {
            LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r != 0)
                return r;
        }
        return 1; // activate
    }
    case WM_SETCURSOR: {
        if (w->parent != 0 && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam) != 0)
            return TRUE;
        if (LOWORD(lParam) == HTCLIENT) {
            HCURSOR c = w->cls != nullptr ? w->cls->cursor : 0;
            if (c != 0)
                SetCursor(c);
        } else {
            SetCursor(LoadCursor(0, IDC_ARROW));
        }
        return FALSE;
    }
    case WM_NCHITTEST:
        return HitTest(*w, static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
    case WM_SETTEXT: {
        const char* t = reinterpret_cast<const char*>(lParam);
        w->text = t != nullptr ? t : "";
        if ((w->style & WS_CAPTION) == WS_CAPTION)
            DrawNonClient(h);
        if (w->parent == 0)
            TopLevelsChanged(); // the desktop shows the new name
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buf = reinterpret_cast<char*>(lParam);
        if (buf == nullptr || wParam == 0)
            return 0;
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SYSCOMMAND: return SysCommand(h, wParam, lParam);
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (GetKeyState(VK_MENU) & 0x8000))
            return SendMessage(TopLevelOf(h), WM_SYSCOMMAND, SC_CLOSE, 0);
        if (wParam == VK_ESCAPE && (GetKeyState(VK_MENU) & 0x8000))
            return SendMessage(TopLevelOf(h), WM_SYSCOMMAND,
                               (GetKeyState(VK_SHIFT) & 0x8000) ? SC_PREVWINDOW : SC_NEXTWINDOW, 0);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && (GetKeyState(VK_CONTROL) & 0x8000))
            return SendMessage(TopLevelOf(h), WM_SYSCOMMAND, SC_TASKLIST, 0);
        return 0;
    case WM_NCLBUTTONDOWN:
        if (IsChild(*w))
            return 0;
        if (wParam == HTSYSMENU)
            return SendMessage(h, WM_SYSCOMMAND, SC_MOUSEMENU + HTSYSMENU, lParam);
        if (wParam == HTCAPTION && TheBackend().MoveByDesktop(h))
            return 0;
        if (wParam == HTCAPTION || (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)) {
            GetCursorPos(&grab);
            moving = h;
            movingBy = static_cast<LRESULT>(wParam);
            grabbed = ToRECT(w->rect);
            SetCapture(h);
        }
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTSYSMENU && !IsChild(*w))
            return SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCHAR:
        if (wParam == ' ' || (wParam == '-' && GetWindow(TopLevelOf(h), GW_OWNER) != 0))
            return SendMessage(TopLevelOf(h), WM_SYSCOMMAND, SC_KEYMENU,
                               static_cast<LPARAM>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        if (moving == h && GetCapture() == h)
            FollowPointer(h);
        return 0;
    case WM_LBUTTONUP:
        if (moving == h) {
            FollowPointer(h);
            moving = 0;
            ReleaseCapture();
        }
        return 0;
    case WM_CANCELMODE:
        if (moving == h) {
            moving = 0;
            ReleaseCapture();
        }
        return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_GETDLGCODE: return 0;
    default: return 0;
    }
}
