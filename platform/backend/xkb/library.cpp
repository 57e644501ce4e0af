#include "backend/xkb/library.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>

#include "base/shared_library.h"

namespace win16::xkb {

Library lib;

namespace {

// Opens `soname` and takes every function `take` asks for; says why on stderr when it cannot.
template <class Take> bool OpenOne(const char* soname, Take take) {
    std::string why;
    if (OpenSharedLibrary(soname, take, why))
        return true;
    std::fprintf(stderr, "zova: no keyboard: %s\n", why.c_str());
    return false;
}

#define ZOVA_TAKE(name)                                                                            \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(h, #name));                              \
    all = all && lib.name != nullptr;

bool TakeXkbcommon(void* h) {
    bool all = true;
    ZOVA_XKBCOMMON_FUNCTIONS(ZOVA_TAKE)
    return all;
}

bool TakeXkbcommonX11(void* h) {
    bool all = true;
    ZOVA_XKBCOMMON_X11_FUNCTIONS(ZOVA_TAKE)
    return all;
}

#undef ZOVA_TAKE

} // namespace

// Each is tried once: a later call answers as the first did.
bool Open() {
    static const bool opened = OpenOne("libxkbcommon.so.0", TakeXkbcommon);
    return opened;
}

bool OpenX11() {
    static const bool opened = Open() && OpenOne("libxkbcommon-x11.so.0", TakeXkbcommonX11);
    return opened;
}

} // namespace win16::xkb
