// Which backend to show on.
#pragma once

#include <memory>
#include <string>

#include "backend/backend.h"

namespace win16 {

// The backend that the environment asks for (ZOVA_BACKEND, else the desktop's display when
// DISPLAY or WAYLAND_DISPLAY is set). Null with a one-line reason when none works. `onRoot`:
// hack mode on the X display's root window. `embedded` tells whether the saver then draws in
// another program's window (XSCREENSAVER_WINDOW, or the root window).
std::unique_ptr<Backend> BackendFromEnvironment(std::string& why, bool onRoot, bool& embedded);

} // namespace win16
