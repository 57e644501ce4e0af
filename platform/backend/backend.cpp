// The backend in use, and installing another.
#include "backend/backend.h"

namespace win16 {
namespace {

std::unique_ptr<Backend> current;

} // namespace

Backend& TheBackend() {
    if (!current)
        current = MakeDefaultBackend();
    return *current;
}

std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend) {
    if (backend && current) {
        backend->SetWakeFd(current->WakeFd());
        backend->SetEventFd(current->EventFd());
        backend->SetBeforeBlocking(current->BeforeBlockingWork());
        backend->SetProtectionQuery(current->ProtectionQuery());
        backend->SetHeldWork(current->HeldWork());
    }
    std::swap(current, backend);
    return backend;
}

} // namespace win16
