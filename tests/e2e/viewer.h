// The test's second connection to the display, through Xlib: which of a program's windows are
// mapped, and where they stand.
#pragma once

#include <array>
#include <string>
#include <sys/types.h>
#include <vector>

#include "e2e/process.h"
#include "e2e/xserver.h"

typedef struct _XDisplay Display;

namespace e2e {

class Viewer {
  public:
    explicit Viewer(const std::string& name);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    Display* display;

    // The windows of process `pid` that are viewable.
    std::vector<unsigned long> Mapped(XClient& x, pid_t pid);
    // Where the window stands on the screen and how large it is: x, y, width, height.
    std::array<int, 4> Place(unsigned long window);
    // Waits until `count` windows of `pid` are mapped; the newest one (not in `seen`), or 0.
    // `seen` becomes the windows mapped then.
    unsigned long WaitMapped(XClient& x, pid_t pid, size_t count, std::vector<unsigned long>* seen,
                             Ms timeout);
};

} // namespace e2e
