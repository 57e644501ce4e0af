#include "backend/xkb/library.h"

#include <cstdio>
#include <dlfcn.h>

namespace win16::xkb {

Library lib;

namespace {

enum class Tried { Not, Yes, No };

// Opens `soname` and takes every function `take` asks for; says why on stderr when it cannot.
template <class Take> bool OpenOne(const char* soname, Take take) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* e = dlerror();
        std::fprintf(stderr, "zova: no keyboard: %s\n", e != nullptr ? e : soname);
        return false;
    }
    if (!take(handle)) {
        std::fprintf(stderr, "zova: no keyboard: %s lacks a function it should have\n", soname);
        return false;
    }
    return true;
}

#define ZOVA_TAKE(name)                                                                            \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(h, #name));                              \
    all = all && lib.name != nullptr;

} // namespace

bool Open() {
    static Tried tried = Tried::Not;
    if (tried == Tried::Not)
        tried = OpenOne("libxkbcommon.so.0",
                        [](void* h) {
                            bool all = true;
                            ZOVA_XKBCOMMON_FUNCTIONS(ZOVA_TAKE)
                            return all;
                        })
                    ? Tried::Yes
                    : Tried::No;
    return tried == Tried::Yes;
}

bool OpenX11() {
    static Tried tried = Tried::Not;
    if (tried == Tried::Not)
        tried = Open() && OpenOne("libxkbcommon-x11.so.0",
                                  [](void* h) {
                                      bool all = true;
                                      ZOVA_XKBCOMMON_X11_FUNCTIONS(ZOVA_TAKE)
                                      return all;
                                  })
                    ? Tried::Yes
                    : Tried::No;
    return tried == Tried::Yes;
}

#undef ZOVA_TAKE

} // namespace win16::xkb
