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

Backend::WaitSeen Backend::WaitFor(int displayFd, short events, const timespec* timeout,
                                   bool watchWake, bool watchEvents, int alsoFd) {
    // A negative descriptor is left out by ppoll.
    pollfd fds[4] = {{displayFd, events, 0},
                     {watchWake ? wakeFd_ : -1, POLLIN, 0},
                     {watchEvents ? eventFd_ : -1, POLLIN, 0},
                     {alsoFd, POLLIN, 0}};
    const int n = ppoll(fds, 4, timeout, waitMask_);
    WaitSeen seen;
    seen.timedOut = n == 0;
    seen.display = n > 0 ? fds[0].revents : 0;
    // A held-back signal ends the ppoll as EINTR.
    seen.woken = n > 0 ? fds[1].revents != 0 || fds[2].revents != 0 : n < 0 && watchWake && Woken();
    return seen;
}

std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend) {
    std::swap(current, backend);
    return backend;
}

} // namespace win16
