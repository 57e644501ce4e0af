// The task: the program's module registered as an instance, and the instance lock that tells a
// saver that another one runs on the same display (held for the life of the process, so a
// crashed instance leaves no stale lock behind). When it is taken is the start-up code's to
// decide.
#pragma once

#include <functional>
#include <string>

#include "module_image.h"
#include "win16.h"

namespace win16 {

// Registers the module as a new instance of it.
HINSTANCE RegisterInstance(const ModuleImage& module);
// A handle that stands for an instance in another process (another saver that runs).
HINSTANCE OtherInstance();

struct InstanceLock {
    int fd = -1;                // held while open
    std::string path;           // of the held lock
    bool otherInstance = false; // another instance holds it
    std::string problem;        // why no lock can be held, when neither of the above
};
// Takes the lock of the display the environment names (DISPLAY, else WAYLAND_DISPLAY), in
// $XDG_RUNTIME_DIR when it is this user's with mode 0700, else in $TMPDIR/zova-UID (or
// /tmp/zova-UID), made with mode 0700. No symbolic link is followed, and a directory or file
// that is not this user's is never used.
InstanceLock TakeInstanceLock();
// Where TakeInstanceLock puts the lock (its directory made if missing); empty when nowhere.
std::string InstanceLockPath();
// A pen extension module whose "RegisterPenApp" entry reports each call.
void InstallPenExtension(std::function<void(WORD, BOOL)> onRegister);

} // namespace win16
