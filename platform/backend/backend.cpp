#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/headless.h"
#include "backend/sdl.h"

namespace win16 {
namespace {

std::unique_ptr<Backend> current;

std::unique_ptr<Backend> MakeHeadlessFromEnvironment() {
    int w = 640, h = 480;
    if (const char* size = std::getenv("ZOVA_HEADLESS_SIZE")) {
        int pw = 0, ph = 0;
        if (std::sscanf(size, "%dx%d", &pw, &ph) == 2 && pw > 0 && ph > 0 && pw <= 8192 &&
            ph <= 8192) {
            w = pw;
            h = ph;
        }
    }
    return std::make_unique<HeadlessBackend>(w, h, false);
}

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0;
}

} // namespace

std::unique_ptr<Backend> BackendFromEnvironment(std::string& why) {
    const char* chosen = std::getenv("ZOVA_BACKEND");
    std::string choice = chosen != nullptr ? chosen : "";
    if (choice == "headless")
        return MakeHeadlessFromEnvironment();
    if (choice == "sdl")
        return OpenSdlBackend(why);
    if (!choice.empty()) {
        why = "unknown display backend ZOVA_BACKEND=" + choice +
              " (ZOVA_BACKEND=sdl for the desktop's display or ZOVA_BACKEND=headless for none)";
        return nullptr;
    }
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        why = "no display to show the saver on: neither DISPLAY nor WAYLAND_DISPLAY is set (run "
              "it in a desktop session, under xvfb-run, or with ZOVA_BACKEND=headless)";
        return nullptr;
    }
    return OpenSdlBackend(why);
}

Backend& TheBackend() {
    if (!current)
        current = MakeHeadlessFromEnvironment();
    return *current;
}

std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend) {
    std::swap(current, backend);
    return backend;
}

} // namespace win16
