// The backend in use, and installing another.
#include "backend/backend.h"

#include <poll.h>

namespace win16 {
namespace {

std::unique_ptr<Backend> current;

} // namespace

Backend& TheBackend() {
    if (!current)
        current = MakeDefaultBackend();
    return *current;
}

bool Backend::Woken() const {
    if (raised_ != nullptr && *raised_ != 0)
        return true;
    if (wakeFd_ < 0)
        return false;
    pollfd p{wakeFd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend) {
    if (backend && current) {
        backend->SetWakeFd(current->WakeFd());
        backend->SetEventFd(current->EventFd());
        backend->SetWaitMask(current->WaitMask(), current->WaitRaised());
        backend->SetBeforeBlocking(current->BeforeBlockingWork());
        backend->SetHeldWork(current->HeldWork());
    }
    std::swap(current, backend);
    return backend;
}

} // namespace win16
