// The backend in use, and installing another.
#include "backend/backend.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace win16 {
namespace {

std::unique_ptr<Backend> current;

} // namespace

Backend& TheBackend() {
    if (!current) {
        std::fputs("zova: the platform ran before a display backend was installed\n", stderr);
        std::abort();
    }
    return *current;
}

Backend* InstalledBackend() {
    return current.get();
}

bool Backend::Woken() {
    if (raised_ != nullptr && *raised_ != 0)
        return true;
    if (wakeFd_ < 0)
        return false;
    pollfd p{wakeFd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend) {
    std::swap(current, backend);
    return backend;
}

} // namespace win16
