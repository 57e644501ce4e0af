#include "e2e/viewer.h"

#include <algorithm>

#include <X11/Xlib.h>

namespace e2e {

Viewer::Viewer(const std::string& name)
    : display(name.empty() ? nullptr : XOpenDisplay(name.c_str())) {}

Viewer::~Viewer() {
    if (display != nullptr)
        XCloseDisplay(display);
}

std::vector<unsigned long> Viewer::Mapped(XClient& x, pid_t pid) {
    std::vector<unsigned long> mapped;
    if (display == nullptr)
        return mapped;
    for (unsigned long w : x.WindowsOf(pid)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, w, &a) != 0 && a.map_state == IsViewable)
            mapped.push_back(w);
    }
    return mapped;
}

std::array<int, 4> Viewer::Place(unsigned long window) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (display == nullptr || XGetWindowAttributes(display, window, &a) == 0)
        return {};
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

unsigned long Viewer::WaitMapped(XClient& x, pid_t pid, size_t count,
                                 std::vector<unsigned long>* seen, Ms timeout) {
    unsigned long fresh = 0;
    Eventually(
        [&] {
            std::vector<unsigned long> now = Mapped(x, pid);
            if (now.size() != count)
                return false;
            for (unsigned long w : now)
                if (std::find(seen->begin(), seen->end(), w) == seen->end())
                    fresh = w;
            *seen = now;
            return true;
        },
        timeout);
    return fresh;
}

} // namespace e2e
