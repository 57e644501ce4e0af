// Modules, instances, procedure instances and the task's start.
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "kernel/handles.h"
#include "kernel/hooks.h"
#include "kernel/module.h"
#include "kernel/task.h"

namespace win16 {
namespace {

std::unordered_map<HINSTANCE, const ModuleImage*> instances;
std::unordered_multiset<FARPROC> procInstances;
HMODULE penModule = 0;
std::function<void(WORD, BOOL)> penCallback;

void PenRegister(WORD flags, BOOL registering) {
    if (penCallback)
        penCallback(flags, registering);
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

HINSTANCE RegisterInstance(const ModuleImage& module) {
    HINSTANCE h = AllocHandle(HandleKind::Instance);
    instances[h] = &module;
    return h;
}

HINSTANCE OtherInstance() {
    return AllocHandle(HandleKind::ForeignInstance);
}

void InstallPenExtension(std::function<void(WORD, BOOL)> onRegister) {
    penCallback = std::move(onRegister);
    if (penModule == 0)
        penModule = AllocHandle(HandleKind::Module);
}

} // namespace win16
