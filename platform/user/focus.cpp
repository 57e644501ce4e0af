// Activation of top-level windows and the keyboard focus.
#include "user/user.h"

namespace win16 {
namespace {

HWND active = 0;
HWND focus = 0;
bool appActive = false;

void SendToTopLevels(UINT message, WPARAM wParam) {
    std::vector<HWND> all = TopLevelOrder();
    for (HWND h : all)
        if (FindWindow(h) != nullptr)
            CallProc(h, message, wParam, 0, true);
}

} // namespace

HWND ActiveWindow() {
    return active;
}

bool ActivateWindow(HWND h, bool byMouse) {
    h = TopLevelOf(h);
    Window* w = FindWindow(h);
    if (w == nullptr || h == active)
        return w != nullptr;
    // Once the session ends the windows only go: none is activated or told of a change.
    if (SessionEnded())
        return false;
    HWND old = active;
    if (old != 0 && FindWindow(old) != nullptr) {
        // A window may refuse to be deactivated.
        if (CallProc(old, WM_NCACTIVATE, FALSE, 0, true) == 0 && FindWindow(old) != nullptr)
            return false;
        if (FindWindow(old) != nullptr)
            CallProc(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(h, 0), true);
    }
    if (FindWindow(h) == nullptr)
        return false;
    active = h;
    if (!appActive) {
        appActive = true;
        SendToTopLevels(WM_ACTIVATEAPP, TRUE);
    }
    if (FindWindow(h) == nullptr || active != h)
        return false;
    BringToTop(h);
    CallProc(h, WM_NCACTIVATE, TRUE, 0, true);
    if (FindWindow(h) != nullptr && active == h)
        CallProc(h, WM_ACTIVATE, byMouse ? WA_CLICKACTIVE : WA_ACTIVE, MAKELPARAM(old, 0), true);
    return true;
}

void DeactivateApp() {
    if (SessionEnded())
        return;
    HWND old = active;
    if (old == 0) {
        appActive = false;
        return;
    }
    if (CallProc(old, WM_NCACTIVATE, FALSE, 0, true) == 0 && FindWindow(old) != nullptr) {
        // Refused: the window stays active and takes the focus back from the other program.
        TheBackend().ReclaimFocus();
        return;
    }
    if (FindWindow(old) != nullptr)
        CallProc(old, WM_ACTIVATE, WA_INACTIVE, 0, true);
    if (active != old)
        return;
    appActive = false;
    active = 0;
    SendToTopLevels(WM_ACTIVATEAPP, FALSE);
    if (focus != 0)
        SetFocus(0);
}

void ActivateAfterLoss(HWND leaving) {
    if (active != leaving)
        return;
    if (focus != 0 && TopLevelOf(focus) == leaving)
        SetFocus(0);
    active = 0;
    if (SessionEnded())
        return;
    Window* w = FindWindow(leaving);
    HWND next = 0;
    if (w != nullptr && w->owner != 0) {
        Window* o = FindWindow(w->owner);
        if (o != nullptr && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED))
            next = w->owner;
    }
    if (next == 0)
        for (HWND t : TopLevelOrder()) {
            Window* tw = FindWindow(t);
            if (t != leaving && tw != nullptr && (tw->style & WS_VISIBLE) &&
                !(tw->style & WS_DISABLED)) {
                next = t;
                break;
            }
        }
    if (next != 0)
        ActivateWindow(next, false);
    else if (appActive) {
        appActive = false;
        SendToTopLevels(WM_ACTIVATEAPP, FALSE);
    }
}

void ForgetWindowInFocus(HWND h) {
    if (focus == h)
        focus = 0;
    if (active == h)
        active = 0;
    if (Input().capture == h)
        Input().capture = 0;
}

} // namespace win16

using namespace win16;

HWND SetFocus(HWND h) {
    HWND old = focus;
    if (h != 0) {
        Window* w = FindWindow(h);
        if (w == nullptr)
            return 0;
        HWND top = TopLevelOf(h);
        if (top != active && !ActivateWindow(top, false))
            return 0;
        if (FindWindow(h) == nullptr)
            return 0;
        old = focus;
        if (h == old)
            return old;
    }
    if (h == old)
        return old;
    focus = h;
    if (old != 0 && FindWindow(old) != nullptr)
        CallProc(old, WM_KILLFOCUS, h, 0, true);
    if (h != 0 && focus == h && FindWindow(h) != nullptr)
        CallProc(h, WM_SETFOCUS, old, 0, true);
    if (h != 0 && focus == h)
        DialogFocusMoved(h);
    return old;
}

HWND GetFocus(void) {
    return focus;
}

HWND GetActiveWindow(void) {
    return active;
}

HWND SetCapture(HWND h) {
    HWND old = Input().capture;
    if (FindWindow(h) != nullptr)
        Input().capture = h;
    return old;
}

void ReleaseCapture(void) {
    Input().capture = 0;
}

HWND GetCapture(void) {
    return Input().capture;
}
