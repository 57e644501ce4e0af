// Input: the keyboard state, the cursor, and the turning of input events into messages.
#include <cstdlib>

#include "gdi/gdi.h"
#include "user/user.h"

namespace win16 {
namespace {

InputState state;

constexpr DWORD DoubleClickMs = 500;
constexpr int DoubleClickDistance = 4;

bool Down(int vk) {
    return (state.keys[vk & 0xFF] & 0x80) != 0;
}

WPARAM MouseKeyFlags() {
    WPARAM f = 0;
    if (Down(VK_LBUTTON))
        f |= MK_LBUTTON;
    if (Down(VK_RBUTTON))
        f |= MK_RBUTTON;
    if (Down(VK_MBUTTON))
        f |= MK_MBUTTON;
    if (Down(VK_SHIFT))
        f |= MK_SHIFT;
    if (Down(VK_CONTROL))
        f |= MK_CONTROL;
    return f;
}

POINT ClampToScreen(int x, int y) {
    const IndexedSurface& s = Screen();
    x = std::clamp(x, 0, std::max(0, s.width - 1));
    y = std::clamp(y, 0, std::max(0, s.height - 1));
    return {static_cast<SHORT>(x), static_cast<SHORT>(y)};
}

// The window that gets a mouse message at the cursor, with its hit-test code.
HWND MouseTarget(LRESULT& hit, UINT mouseMessage) {
    POINT p = state.cursor;
    HWND target = state.capture;
    hit = HTCLIENT;
    if (target == 0) {
        target = WindowFromPoint(p);
        if (target == 0)
            return 0;
        hit = CallProc(target, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y), true);
        if (FindWindow(target) == nullptr)
            return 0;
    }
    Window* w = FindWindow(target);
    if (w == nullptr)
        return 0;
    Window* top = FindWindow(TopLevelOf(target));
    if ((w->style & WS_DISABLED) || (top != nullptr && (top->style & WS_DISABLED))) {
        // A window that a modal dialog disabled takes no input, its controls neither, but still
        // gives the cursor its shape (the saver's none, around its prompt); a click on it brings
        // that dialog forward.
        if (state.capture == 0)
            CallProc(target, WM_SETCURSOR, target, MAKELPARAM(static_cast<WORD>(hit), mouseMessage),
                     true);
        if (FindWindow(target) == nullptr)
            return 0;
        if (mouseMessage != WM_MOUSEMOVE)
            for (HWND t : TopLevelOrder())
                if (Window* tw = FindWindow(t); tw != nullptr && tw->owner == TopLevelOf(target) &&
                                                (tw->style & WS_VISIBLE) &&
                                                !(tw->style & WS_DISABLED)) {
                    ActivateWindow(t, true);
                    break;
                }
        return 0;
    }
    if (state.capture == 0)
        CallProc(target, WM_SETCURSOR, target, MAKELPARAM(static_cast<WORD>(hit), mouseMessage),
                 true);
    return FindWindow(target) != nullptr ? target : 0;
}

void FillMouseMessage(MSG& msg, HWND target, LRESULT hit, UINT clientMessage) {
    msg.hwnd = target;
    if (hit == HTCLIENT) {
        POINT c = state.cursor;
        ScreenToClient(target, &c);
        msg.message = clientMessage;
        msg.wParam = MouseKeyFlags();
        msg.lParam = MAKELPARAM(c.x, c.y);
    } else {
        msg.message = static_cast<UINT>(clientMessage - WM_MOUSEMOVE + WM_NCMOUSEMOVE);
        msg.wParam = static_cast<WPARAM>(hit);
        msg.lParam = MAKELPARAM(state.cursor.x, state.cursor.y);
    }
}

LPARAM KeyData(WORD vk, bool up, bool wasDown, bool alt) {
    DWORD data = 1;
    data |= static_cast<DWORD>(vk & 0xFF) << 16; // stands in for the scan code
    if (alt)
        data |= 1u << 29;
    if (wasDown || up)
        data |= 1u << 30;
    if (up)
        data |= 1u << 31;
    return static_cast<LPARAM>(static_cast<LONG>(data));
}

// The character a key types on a US layout, for input that does not say.
uint8_t DerivedChar(WORD vk) {
    bool shift = Down(VK_SHIFT);
    bool caps = (state.keys[VK_CAPITAL] & 1) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (Down(VK_CONTROL) && !Down(VK_MENU))
            return static_cast<uint8_t>(vk - 'A' + 1);
        return static_cast<uint8_t>((shift != caps) ? vk : vk + 32);
    }
    if (vk >= '0' && vk <= '9')
        return static_cast<uint8_t>(shift ? ")!@#$%^&*("[vk - '0'] : vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return static_cast<uint8_t>('0' + vk - VK_NUMPAD0);
    switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return 8;
    case VK_TAB: return '\t';
    default: return 0;
    }
}

// Tells the display the shape the platform's cursor gives: the I-beam, the arrow for every other
// cursor, none while the cursor is null or hidden by ShowCursor.
void ShowPointerShape() {
    PointerShape shape = PointerShape::Hidden;
    if (state.cursorShape != 0 && state.cursorShowCount >= 0)
        shape = state.cursorShape == LoadCursor(0, IDC_IBEAM) ? PointerShape::IBeam
                                                              : PointerShape::Arrow;
    TheBackend().SetPointerShape(shape);
}

} // namespace

InputState& Input() {
    return state;
}

bool MessageFromInput(const InputEvent& e, MSG& msg) {
    using T = InputEvent::Type;
    msg = MSG{};
    switch (e.type) {
    case T::MouseMove: {
        state.cursor = ClampToScreen(e.x, e.y);
        LRESULT hit;
        HWND target = MouseTarget(hit, WM_MOUSEMOVE);
        if (target == 0)
            return false;
        FillMouseMessage(msg, target, hit, WM_MOUSEMOVE);
        return true;
    }
    case T::ButtonDown:
    case T::ButtonUp: {
        static const int vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
        static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        int b = std::clamp(e.button, 0, 2);
        bool down = e.type == T::ButtonDown;
        if (e.x >= 0 && e.y >= 0)
            state.cursor = ClampToScreen(e.x, e.y);
        if (down)
            state.keys[vks[b]] |= 0x80;
        else
            state.keys[vks[b]] &= 0x7F;
        UINT message = down ? downs[b] : downs[b] + 1;
        LRESULT hit;
        HWND target = MouseTarget(hit, message);
        if (target == 0)
            return false;
        if (down) {
            HWND top = TopLevelOf(target);
            if (top != ActiveWindow()) {
                LRESULT ma = CallProc(target, WM_MOUSEACTIVATE, top,
                                      MAKELPARAM(static_cast<WORD>(hit), message), true);
                if (ma != 3 /* no activation */)
                    ActivateWindow(top, true);
                if (ma == 2 /* activate and eat the click */ || FindWindow(target) == nullptr)
                    return false;
            }
            Window* w = FindWindow(target);
            bool wantsDouble = w != nullptr && w->cls != nullptr && (w->cls->style & CS_DBLCLKS);
            if (wantsDouble && state.lastClickWindow == target &&
                state.lastClickMessage == message &&
                e.time - state.lastClickTime <= DoubleClickMs &&
                std::abs(state.cursor.x - state.lastClickPos.x) <= DoubleClickDistance &&
                std::abs(state.cursor.y - state.lastClickPos.y) <= DoubleClickDistance) {
                message = message + 2; // the double-click form
                state.lastClickWindow = 0;
            } else {
                state.lastClickWindow = target;
                state.lastClickMessage = message;
                state.lastClickTime = e.time;
                state.lastClickPos = state.cursor;
            }
        }
        FillMouseMessage(msg, target, hit, message);
        return true;
    }
    case T::KeyDown:
    case T::KeyUp: {
        WORD vk = static_cast<WORD>(e.vk & 0xFF);
        bool up = e.type == T::KeyUp;
        bool wasDown = Down(vk);
        if (up) {
            state.keys[vk] &= 0x7F;
        } else {
            if (!wasDown)
                state.keys[vk] ^= 0x01;
            state.keys[vk] |= 0x80;
        }
        bool alt = Down(VK_MENU) || (up && vk == VK_MENU);
        bool sys = (alt && !Down(VK_CONTROL)) || vk == VK_F10 || vk == VK_MENU;
        HWND target = GetFocus();
        if (target == 0) {
            target = ActiveWindow();
            sys = true;
        }
        if (target == 0)
            return false;
        msg.hwnd = target;
        msg.message = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
        msg.wParam = vk;
        msg.lParam = KeyData(vk, up, wasDown, alt);
        if (!up) {
            state.lastKeyChar = e.ch != 0 ? e.ch : DerivedChar(vk);
            state.lastKeyMessage = msg.message;
            state.lastKeyVk = vk;
        }
        return true;
    }
    case T::CloseRequest: {
        HWND target = FindWindow(e.window) != nullptr ? TopLevelOf(e.window) : ActiveWindow();
        Window* w = FindWindow(target);
        if (w == nullptr || (w->style & WS_DISABLED))
            return false;
        msg.hwnd = target;
        msg.message = WM_SYSCOMMAND;
        msg.wParam = SC_CLOSE;
        return true;
    }
    default: return false;
    }
}

} // namespace win16

using namespace win16;

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    uint8_t ch = 0;
    if (msg->message == state.lastKeyMessage && msg->wParam == state.lastKeyVk)
        ch = state.lastKeyChar;
    state.lastKeyChar = 0;
    state.lastKeyMessage = 0;
    if (ch == 0)
        return FALSE;
    MSG c = *msg;
    c.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    c.wParam = ch;
    return PostToQueue(c) ? TRUE : FALSE;
}

void GetCursorPos(POINT* p) {
    if (p != nullptr)
        *p = state.cursor;
}

void SetCursorPos(SHORT x, SHORT y) {
    state.cursor = ClampToScreen(x, y);
    TheBackend().WarpPointer(state.cursor.x, state.cursor.y);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = state.cursorShape;
    state.cursorShape = cursor;
    ShowPointerShape();
    return old;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    static HCURSOR arrow = 0, ibeam = 0, wait = 0;
    if (instance != 0 || !IS_INTRESOURCE(name))
        return 0;
    HCURSOR* slot = nullptr;
    switch (reinterpret_cast<uintptr_t>(name)) {
    case 32512: slot = &arrow; break;
    case 32513: slot = &ibeam; break;
    case 32514: slot = &wait; break;
    default: return 0;
    }
    if (*slot == 0)
        *slot = AllocHandle(HandleKind::Cursor);
    return *slot;
}

SHORT ShowCursor(BOOL show) {
    state.cursorShowCount += show ? 1 : -1;
    ShowPointerShape();
    return static_cast<SHORT>(state.cursorShowCount);
}

SHORT GetKeyState(SHORT vk) {
    BYTE k = state.keys[vk & 0xFF];
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}
