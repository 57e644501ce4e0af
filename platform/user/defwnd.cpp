// The platform's default handling of window messages.
#include <cstring>

#include "gdi/gdi.h"
#include "user/user.h"

namespace win16 {
namespace {

LRESULT HitTest(Window& w, int x, int y) {
    if (!w.rect.Contains(x, y))
        return HTNOWHERE;
    Rect client = ClientRectOnScreen(w);
    if (client.Contains(x, y))
        return HTCLIENT;
    if ((w.style & WS_CAPTION) == WS_CAPTION && y >= client.top - 18 && y < client.top) {
        if ((w.style & WS_SYSMENU) && x < client.left + 18)
            return HTSYSMENU;
        return HTCAPTION;
    }
    return HTNOWHERE; // the frame: nothing is sized here
}

// A window being moved by its caption: it follows the pointer until the button is released.
HWND moving = 0;
POINT grab = {0, 0}; // the pointer's place in the window when it was taken

void FollowPointer(HWND h) {
    POINT p;
    GetCursorPos(&p);
    RECT r;
    GetWindowRect(h, &r);
    MoveWindow(h, static_cast<SHORT>(p.x - grab.x), static_cast<SHORT>(p.y - grab.y),
               static_cast<SHORT>(r.right - r.left), static_cast<SHORT>(r.bottom - r.top), TRUE);
}

LRESULT SysCommand(HWND h, WPARAM command) {
    // A greyed entry of the system menu makes its command do nothing, however it is given.
    if (SystemCommandDisabled(h, command))
        return 0;
    switch (command & 0xFFF0) {
    case SC_CLOSE: return SendMessage(h, WM_CLOSE, 0, 0);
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
    case WM_SYSCOMMAND: return SysCommand(h, wParam);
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
        if (wParam == HTCAPTION && !IsChild(*w)) {
            POINT p;
            GetCursorPos(&p);
            moving = h;
            grab = {static_cast<SHORT>(p.x - w->rect.left), static_cast<SHORT>(p.y - w->rect.top)};
            SetCapture(h);
        }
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
