// Another program on the saver's display: a white window of 300 x 200 at (100, 100) that no
// window manager handles and that wants the keyboard, and the ways such a program tries to take
// the input or the screen. Include it last: Xlib's macros (None, Bool) clash with other headers.
#pragma once

#include <string>

#include <X11/Xlib.h>

namespace e2e {

struct OtherProgram {
    Display* d;
    Window window = 0;

    // `mapped`: the window shows (raised) at once; else the test maps it.
    explicit OtherProgram(const std::string& name, bool mapped = true)
        : d(XOpenDisplay(name.c_str())) {
        if (d == nullptr)
            return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = WhitePixel(d, DefaultScreen(d));
        a.event_mask = KeyPressMask;
        window = XCreateWindow(d, DefaultRootWindow(d), 100, 100, 300, 200, 0, CopyFromParent,
                               InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        if (mapped)
            XMapRaised(d, window);
        XSync(d, False);
    }
    ~OtherProgram() {
        if (d != nullptr)
            XCloseDisplay(d);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    void TakeFocus() {
        XRaiseWindow(d, window);
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    bool GrabsKeyboard() {
        int r = XGrabKeyboard(d, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (r == GrabSuccess)
            XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        return r == GrabSuccess;
    }
    bool GrabsPointer() {
        int r = XGrabPointer(d, window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                             None, CurrentTime);
        if (r == GrabSuccess)
            XUngrabPointer(d, CurrentTime);
        XSync(d, False);
        return r == GrabSuccess;
    }
    void Unmap(unsigned long w) {
        XUnmapWindow(d, w);
        XSync(d, False);
    }
    void WarpPointer(int x, int y) {
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
        XSync(d, False);
    }
    // Drains the queue: how many key presses reached the window.
    int KeyPresses() {
        XSync(d, False);
        int presses = 0;
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            presses += e.type == KeyPress ? 1 : 0;
        }
        return presses;
    }
    Window ParentOf(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        return parent;
    }
};

} // namespace e2e
