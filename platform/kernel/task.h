// The task: the program's module registered as an instance, and the instance lock that tells a
// second instance that another one runs (held for the life of the process, so a crashed instance
// leaves no stale lock behind).
#pragma once

#include <functional>
#include <string>

#include "module_image.h"
#include "win16.h"

namespace win16 {

struct TaskStart {
    HINSTANCE instance = 0;
    HINSTANCE previousInstance = 0; // non-zero when another instance of the program runs
};

// Registers the module and takes the instance lock.
TaskStart StartTask(const ModuleImage& module);
// The lock file that tells a running instance.
std::string InstanceLockPath();
// A pen extension module whose "RegisterPenApp" entry reports each call.
void InstallPenExtension(std::function<void(WORD, BOOL)> onRegister);

} // namespace win16
