#include "backend/sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> // XESetWireToEvent
#include <cstdio>
#include <unistd.h>

namespace win16::x11 {
namespace {

bool shuttingDown = false;
int shutdownCode = 1;
int errorsReported = 0;

int OnProtocolError(Display* display, XErrorEvent* error) {
    // SDL can still talk about windows it is destroying; nothing of that may end the program.
    if (shuttingDown || errorsReported >= 5)
        return 0;
    ++errorsReported;
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "zova: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
                 error->request_code, error->minor_code, error->resourceid);
    return 0;
}

int OnConnectionLost(Display*) {
    if (!shuttingDown)
        std::fprintf(stderr, "zova: the connection to the display was lost\n");
    std::fflush(nullptr);
    _exit(shutdownCode);
}

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
Display* focusWatched = nullptr;
WireToEvent focusInBefore = nullptr;
WireToEvent focusOutBefore = nullptr;
bool holdingFocusEvents = false;
// A focus event was dropped since the saver last asked where the focus is. Xlib also reads events
// while it waits for a reply, so a dropped one may leave nothing behind to wake the saver.
bool focusEventDropped = false;

// Runs as Xlib turns each focus event off the wire into an event, whoever reads it, so SDL
// never sees one while the saver holds the focus events: SDL lets the grabs go when it thinks
// its window lost the focus, and that gap was enough for another program to get keystrokes.
// Xlib holds the display here, so nothing may be asked of the server.
Bool OnFocusEvent(Display* display, XEvent* event, xEvent* wire) {
    WireToEvent before = (wire->u.u.type & 0x7f) == FocusIn ? focusInBefore : focusOutBefore;
    if (before == nullptr || before(display, event, wire) == False)
        return False;
    if (!holdingFocusEvents)
        return True;
    focusEventDropped = true;
    return False;
}

bool Info(SDL_Window* window, SDL_SysWMinfo& info) {
    if (window == nullptr)
        return false;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

} // namespace

void InstallErrorHandlers() {
    XSetErrorHandler(OnProtocolError);
    XSetIOErrorHandler(OnConnectionLost);
}

void BeginShutdown(int exitCode) {
    shuttingDown = true;
    shutdownCode = exitCode;
}

void WatchFocusEvents(void* display) {
    if (display == nullptr || focusWatched != nullptr)
        return;
    auto* d = static_cast<Display*>(display);
    focusWatched = d;
    focusInBefore = XESetWireToEvent(d, FocusIn, OnFocusEvent);
    focusOutBefore = XESetWireToEvent(d, FocusOut, OnFocusEvent);
}

void HoldFocusEvents(bool hold) {
    holdingFocusEvents = hold;
    focusEventDropped = false;
}

void* DisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    return Info(window, info) ? info.info.x11.display : nullptr;
}

uint64_t WindowId(SDL_Window* window) {
    SDL_SysWMinfo info;
    return Info(window, info) ? info.info.x11.window : 0;
}

int ConnectionFd(void* display) {
    return display != nullptr ? ConnectionNumber(static_cast<Display*>(display)) : -1;
}

bool Queued(void* display) {
    return display != nullptr &&
           (focusEventDropped || XEventsQueued(static_cast<Display*>(display), QueuedAlready) > 0);
}

bool FlushAndCheckQueued(void* display) {
    if (display == nullptr)
        return false;
    auto* d = static_cast<Display*>(display);
    XFlush(d);
    return focusEventDropped || XEventsQueued(d, QueuedAlready) > 0;
}

void DesktopSize(SDL_Window* window, int& width, int& height) {
    width = height = 0;
    SDL_SysWMinfo info;
    if (!Info(window, info))
        return;
    XWindowAttributes root;
    Display* d = info.info.x11.display;
    if (XGetWindowAttributes(d, DefaultRootWindow(d), &root) != 0) {
        width = root.width;
        height = root.height;
    }
}

void PaintBackgroundBlack(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!Info(window, info))
        return;
    Display* d = info.info.x11.display;
    XSetWindowBackground(d, info.info.x11.window, BlackPixel(d, DefaultScreen(d)));
}

bool GrabInput(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!Info(window, info))
        return false;
    Display* d = info.info.x11.display;
    Window w = info.info.x11.window;
    bool keyboard =
        XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    bool pointer = XGrabPointer(d, w, True,
                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                    EnterWindowMask | LeaveWindowMask,
                                GrabModeAsync, GrabModeAsync, w, None, CurrentTime) == GrabSuccess;
    return keyboard && pointer;
}

bool HasFocus(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!Info(window, info))
        return false;
    // The server's answer covers every focus change made before it.
    focusEventDropped = false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(info.info.x11.display, &focus, &revert);
    return focus == info.info.x11.window;
}

void WatchVisibility(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!Info(window, info))
        return;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0)
        XSelectInput(info.info.x11.display, info.info.x11.window,
                     attributes.your_event_mask | VisibilityChangeMask);
}

uint64_t CoveredWindow(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return 0;
    const XEvent& e = event.syswm.msg->msg.x11.event;
    if (e.type != VisibilityNotify || e.xvisibility.state == VisibilityUnobscured)
        return 0;
    return e.xvisibility.window;
}

} // namespace win16::x11
