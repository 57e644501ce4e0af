#include "win16_startup.h"

#include <cstdio>
#include <strings.h>

#include "choose_backend.h"
#include "gdi/gdi.h"
#include "kernel/descriptors.h"
#include "kernel/signals.h"
#include "user/user.h"

namespace win16host {
namespace {

// The saver draws in another program's window, which keeps the input and the lock.
bool embedded = false;
int lockFd = -1;

} // namespace

bool IsSaverStart(const char* commandLine) {
    // The desktop starts a screen saver with one of these words.
    return commandLine != nullptr &&
           (strcasecmp(commandLine, "/s") == 0 || strcasecmp(commandLine, "-s") == 0 ||
            strcasecmp(commandLine, "s") == 0);
}

void InstallSessionSignals() {
    win16::InstallSessionSignals();
}

bool UseDisplayFromEnvironment(std::string& why, bool onRoot) {
    bool inOthersWindow = false;
    std::unique_ptr<win16::Backend> backend =
        win16::BackendFromEnvironment(why, onRoot, inOthersWindow);
    if (!backend) {
        // Blame what is to blame: without descriptors no display opens, however it is set.
        if (win16::DescriptorsRunOut())
            why = "cannot open the display: " + win16::DescriptorsRunOutReason();
        return false;
    }
    embedded = inOthersWindow;
    win16::SetEmbedded(embedded);
    win16::InstallBackend(std::move(backend));
    win16::ResetScreen();
    return true;
}

TaskStart StartTask(const ModuleImage& module, const char* commandLine) {
    TaskStart start;
    start.instance = win16::RegisterInstance(module);
    if (lockFd >= 0 || embedded || !IsSaverStart(commandLine))
        return start;
    win16::InstanceLock lock = win16::TakeInstanceLock();
    lockFd = lock.fd;
    if (lock.otherInstance)
        start.previousInstance = win16::OtherInstance();
    else if (lockFd < 0)
        std::fprintf(stderr,
                     "zova: no instance lock (%s): saving without the check for another saver\n",
                     lock.problem.c_str());
    return start;
}

void OfferProgramIcon(HINSTANCE instance) {
    win16::Surface image;
    std::vector<uint8_t> opaque;
    if (win16::IconImage(LoadIcon(instance, MAKEINTRESOURCE(100)), image, opaque))
        win16::TheBackend().SetProgramIcon(image, opaque);
}

void SetProtectionQuery(std::function<bool()> query) {
    win16::SetProtectionQuery(std::move(query));
}

void SetHeldWork(std::function<void()> work) {
    win16::Backend::SetHeldWork(std::move(work));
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
