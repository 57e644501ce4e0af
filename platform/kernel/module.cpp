// Modules, instances, procedure instances and the task's start.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "kernel/handles.h"
#include "kernel/hooks.h"
#include "kernel/module.h"
#include "kernel/task.h"
#include "kernel/windows_dir.h"

namespace win16 {
namespace {

std::unordered_map<HINSTANCE, const ModuleImage*> instances;
std::unordered_multiset<FARPROC> procInstances;
HMODULE penModule = 0;
std::function<void(WORD, BOOL)> penCallback;
int lockFd = -1;

void PenRegister(WORD flags, BOOL registering) {
    if (penCallback)
        penCallback(flags, registering);
}

bool EnsureDirectory(const std::string& dir) {
    // Creates the directory and its missing parents, private to the user.
    if (dir.empty())
        return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        EnsureDirectory(dir.substr(0, slash));
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

const ModuleImage* ModuleOf(HINSTANCE instance) {
    if (!IsKind(instance, HandleKind::Instance))
        return nullptr;
    auto it = instances.find(instance);
    return it == instances.end() ? nullptr : it->second;
}

HMODULE PenModule() {
    return penModule;
}

int LiveProcInstances() {
    return static_cast<int>(procInstances.size());
}

const ResourceEntry* FindResourceEntry(HINSTANCE instance, WORD type, LPCSTR name) {
    const ModuleImage* m = ModuleOf(instance);
    if (m == nullptr || name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m->resourceCount; ++i) {
        const ResourceEntry& e = m->resources[i];
        if (e.type != type)
            continue;
        if (IS_INTRESOURCE(name)) {
            if (e.name == nullptr && e.id == static_cast<WORD>(reinterpret_cast<uintptr_t>(name)))
                return &e;
        } else if (name[0] == '#') {
            if (e.name == nullptr && e.id == static_cast<WORD>(std::atoi(name + 1)))
                return &e;
        } else if (e.name != nullptr && lstrcmpi(e.name, name) == 0) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace win16

using namespace win16;

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance) {
    if (proc == nullptr || ModuleOf(instance) == nullptr || FaultOn(Fault::MakeProcInstance))
        return nullptr;
    // Procedures need no data-segment thunk here; the instance is the procedure itself,
    // counted so that every one made is seen released.
    procInstances.insert(proc);
    return proc;
}

void FreeProcInstance(FARPROC proc) {
    auto it = procInstances.find(proc);
    if (it != procInstances.end())
        procInstances.erase(it);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == 0 || module != penModule || name == nullptr || IS_INTRESOURCE(name))
        return nullptr;
    if (lstrcmpi(name, "RegisterPenApp") == 0)
        return reinterpret_cast<FARPROC>(&PenRegister);
    return nullptr;
}

namespace win16 {

std::string InstanceLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir =
        (runtime != nullptr && runtime[0] == '/') ? runtime : win16::WindowsDirectory();
    return dir + "/zova.instance.lock";
}

TaskStart StartTask(const ModuleImage& module) {
    TaskStart start;
    HINSTANCE h = AllocHandle(HandleKind::Instance);
    instances[h] = &module;
    start.instance = h;
    if (lockFd < 0) {
        std::string path = InstanceLockPath();
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos)
            EnsureDirectory(path.substr(0, slash));
        lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                start.previousInstance = AllocHandle(HandleKind::ForeignInstance);
            close(lockFd);
            lockFd = -1;
        }
    }
    return start;
}

void InstallPenExtension(std::function<void(WORD, BOOL)> onRegister) {
    penCallback = std::move(onRegister);
    if (penModule == 0)
        penModule = AllocHandle(HandleKind::Module);
}

} // namespace win16
