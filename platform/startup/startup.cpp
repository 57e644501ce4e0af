#include "win16_startup.h"

#include "choose_backend.h"
#include "gdi/gdi.h"
#include "kernel/descriptors.h"
#include "kernel/signals.h"
#include "user/user.h"

namespace win16host {

void InstallSessionSignals() {
    win16::InstallSessionSignals();
}

bool UseDisplayFromEnvironment(std::string& why, bool onRoot) {
    std::unique_ptr<win16::Backend> backend = win16::BackendFromEnvironment(why, onRoot);
    if (!backend) {
        // Blame what is to blame: without descriptors no display opens, however it is set.
        if (win16::DescriptorsRunOut())
            why = "cannot open the display: " + win16::DescriptorsRunOutReason();
        return false;
    }
    win16::InstallBackend(std::move(backend));
    win16::ResetScreen();
    return true;
}

void OfferProgramIcon(HINSTANCE instance) {
    win16::Surface image;
    std::vector<uint8_t> opaque;
    if (win16::IconImage(LoadIcon(instance, MAKEINTRESOURCE(100)), image, opaque))
        win16::TheBackend().SetProgramIcon(image, opaque);
}

void SetProtectionQuery(std::function<bool()> query) {
    win16::TheBackend().SetProtectionQuery(std::move(query));
}

void SetHeldWork(std::function<void()> work) {
    win16::TheBackend().SetHeldWork(std::move(work));
}

int ExitCode(int programCode) {
    int code = win16::SessionEndCode();
    return code != 0 ? code : programCode;
}

void EndTask() {
    win16::DestroyAllWindows();
    win16::EndLoginCheck();
}

void CloseDisplay(int exitCode) {
    win16::TheBackend().Shutdown(exitCode);
    win16::InstallBackend(nullptr);
}

} // namespace win16host
