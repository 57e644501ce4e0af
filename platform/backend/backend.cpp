#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/headless.h"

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

} // namespace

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
