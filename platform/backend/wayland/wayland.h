// The Wayland backend, on libwayland-client with wl_shm buffers: the platform's screen is the
// first output, in logical pixels that are N x N blocks of real ones. Saver mode takes the
// strongest hold the compositor offers: the session lock (ext-session-lock-v1), else overlay
// layer surfaces with the input inhibitor (wlr-layer-shell, wlr-input-inhibitor), else a
// fullscreen toplevel that holds nothing and is refused while a password guards the saver.
// Configuration mode shows each top-level window as an xdg_toplevel.
#pragma once

#include <memory>
#include <string>

#include "backend/backend.h"

namespace win16 {

// Connects to WAYLAND_DISPLAY; null with a one-line reason when it cannot. When the wake
// descriptor (Backend::WakeFd) becomes readable the program ends at once, also while the
// compositor has not answered yet.
std::unique_ptr<Backend> OpenWaylandBackend(std::string& why);

} // namespace win16
