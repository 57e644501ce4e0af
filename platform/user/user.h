// USER's inside: window classes, the window tree and z-order, activation and focus, painting,
// the task's message queue and its timers.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "base/region.h"
#include "kernel/handles.h"

namespace win16 {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    bool system = false; // built in, usable by every instance
};

struct Window {
    HWND handle = 0;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    Rect rect; // the whole window, screen coordinates
    std::string text;
    HWND parent = 0; // child windows only
    HWND owner = 0;  // top-level windows only
    HINSTANCE instance = 0;
    WORD id = 0;                // child windows: the control id
    std::vector<HWND> children; // z-order, topmost first
    Region update;              // screen coordinates
    bool erase = false;
    bool ncDirty = false;  // the frame and caption need drawing
    bool ncActive = false; // the caption shows the active colours
    bool destroying = false;
    std::vector<uint8_t> extra;
    std::shared_ptr<void> internal; // state of built-in classes and dialogs
};

// ---- windows (window.cpp)
Window* FindWindow(HWND h);
bool IsChild(const Window& w);
bool IsVisibleTree(HWND h); // the window and all its ancestors are visible
HWND TopLevelOf(HWND h);
Rect ClientRectOnScreen(const Window& w);
// Insets of the frame and caption that the style gives a window.
Rect NonClientInsets(DWORD style, DWORD exStyle);
const std::vector<HWND>& TopLevelOrder(); // front first
void BringToTop(HWND h);
HWND NextTopLevel(HWND after, bool previous);
// Tells the display what the top-level windows are now: places, order and titles.
void TopLevelsChanged();
// The window under the cursor gives it its shape (after windows appeared or went).
void CursorFromWindowUnder();
// A full-screen topmost window shows: the display holds the screen and the input.
bool InSaverMode();
// How to learn, as saver mode starts, whether a wake-up asks for a password: the display must
// then hold the input or show nothing. Never asked until set.
void SetProtectionQuery(std::function<bool()> query);

// ---- the clipboard (clipboard.cpp), text in the ANSI code page
// What the edit control cuts and copies goes to the desktop's clipboard, and what it pastes
// comes from there; in saver mode the program gives other programs nothing and takes nothing.
void PutOnClipboard(const std::string& text);
std::optional<std::string> TakeFromClipboard();
// The screen has a new size (the monitor changed): windows that covered the whole screen cover
// the new one, the others keep their place relative to its middle, and everything is drawn
// again.
void ScreenResized(int width, int height);

// ---- classes (class.cpp)
const WindowClass* FindClass(const char* name, HINSTANCE instance);
void RegisterSystemClass(const WindowClass& cls);

// ---- painting (paint.cpp)
Region VisibleRegion(HWND h, bool clientOnly);
// The same into `out`, in the room it has.
void VisibleRegion(HWND h, bool clientOnly, Region& out);
// Gives everything under a screen rectangle a repaint: windows get their update regions with
// erasing, bare desktop is filled at once.
void ExposeScreenArea(const Rect& screenRect);
void InvalidateScreenRect(HWND h, const Rect& screenRect, bool erase);
HWND WindowNeedingPaint();
void PaintDesktop(const Region& area);

// ---- activation and focus (focus.cpp)
bool ActivateWindow(HWND h, bool byMouse);
void DeactivateApp(); // another program takes the focus
void ActivateAfterLoss(HWND leaving);
void ForgetWindowInFocus(HWND h);
HWND ActiveWindow();

// ---- messages (queue.cpp)
LRESULT CallProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam, bool sent);
void RemoveQueuedFor(HWND h);
void ProcessSessionEnd();
// Ends the session because the program cannot go on; `code` becomes the exit code.
void EndSessionWithCode(int code);
bool SessionEnded();
// The exit code of a display that ended the session because it cannot go on, else 0.
int SessionEndCode();

// ---- input (input.cpp)
struct InputState {
    BYTE keys[256] = {}; // bit 0x80: down, bit 0x01: toggled
    POINT cursor = {0, 0};
    HCURSOR cursorShape = 0;
    HWND capture = 0;
    int cursorShowCount = 0;
    uint8_t lastKeyChar = 0; // the character the last key-down types, for TranslateMessage
    DWORD lastKeyTime = 0;
    UINT lastKeyMessage = 0;
    WPARAM lastKeyVk = 0;
    DWORD lastClickTime = 0;
    POINT lastClickPos = {0, 0};
    UINT lastClickMessage = 0;
    HWND lastClickWindow = 0;
};
InputState& Input();
// Turns one input event into the message to return, or false when it gives none.
bool MessageFromInput(const InputEvent& e, MSG& msg);

// ---- timers (timer.cpp)
// The earliest due timer's message, removing nothing but rescheduling it when `take` is true.
bool DueTimer(DWORD now, HWND filter, MSG& msg, bool take);
std::optional<DWORD> NextTimerDue();
void KillTimersOf(HWND h);
int LiveTimers();

// ---- hooks (hook.cpp)
int LiveHooks();

// ---- resets for the task's end
void DestroyAllWindows();

// ---- icons (icon.cpp)
// The pixels of `icon` and where it is opaque; false for no icon.
bool IconImage(HICON icon, Surface& image, std::vector<uint8_t>& opaque);

} // namespace win16

namespace win16 {
// Appends to the task's posted messages; false when the queue is full.
bool PostToQueue(const MSG& msg);
} // namespace win16

namespace win16 {
// ---- system menus (menu.cpp)
bool SystemCommandDisabled(HWND h, UINT command);
void ForgetSystemMenu(HWND h);
// Opens the window's system menu below its box and runs it until it closes; a chosen entry is
// posted to the window as its WM_SYSCOMMAND.
void TrackSystemMenu(HWND window, bool byMouse);

// ---- the frame and caption the platform draws (nonclient.cpp)
void DrawNonClient(HWND h);
// The classic desktop's colours.
namespace colours {
constexpr COLORREF Window = RGB(255, 255, 255);
constexpr COLORREF WindowText = RGB(0, 0, 0);
constexpr COLORREF ButtonFace = RGB(192, 192, 192);
constexpr COLORREF ButtonShadow = RGB(128, 128, 128);
constexpr COLORREF ButtonHighlight = RGB(255, 255, 255);
constexpr COLORREF GrayText = RGB(128, 128, 128);
constexpr COLORREF ActiveCaption = RGB(0, 0, 128);
constexpr COLORREF InactiveCaption = RGB(255, 255, 255);
constexpr COLORREF CaptionText = RGB(255, 255, 255);
constexpr COLORREF InactiveCaptionText = RGB(0, 0, 0);
constexpr COLORREF ActiveBorder = RGB(192, 192, 192);
constexpr COLORREF Frame = RGB(0, 0, 0);
} // namespace colours

// ---- the login check (login.cpp)
// Posts the helper's answer once it has come (or the helper ended without one).
void CollectLoginAnswer();
// Ends the helper, at the task's end.
void EndLoginCheck();
// The helper to start instead of the installed one (tests).
void SetLoginHelperPath(const std::string& path);
// The screen shows in a window another program owns (a saver framework's, for its hacks), which
// keeps the input and locks the screen itself: the login check is never started.
void SetEmbedded(bool inAnotherProgramsWindow);

// ---- dialogs (dialog.cpp)
void RegisterDialogClasses();
// The focus came to a window: in a dialog the default frame follows it among push buttons.
void DialogFocusMoved(HWND focus);
} // namespace win16
