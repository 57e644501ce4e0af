// Opening a shared library at run time and taking its functions: for libraries only some runs
// need, so that a run without them never maps their pages.
#pragma once

#include <dlfcn.h>
#include <string>

namespace win16 {

// Opens `soname` and has `take(handle)` look up every function it needs; false, with why, when
// the library or one of them is missing.
template <class Take> bool OpenSharedLibrary(const char* soname, Take take, std::string& why) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* e = dlerror();
        why = e != nullptr ? e : soname;
        return false;
    }
    if (!take(handle)) {
        why = std::string(soname) + " lacks a function it should have";
        return false;
    }
    return true;
}

} // namespace win16
