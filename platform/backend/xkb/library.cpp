#include "backend/xkb/library.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>

#include "base/shared_library.h"

namespace win16::xkb {

Library lib;

namespace {

enum class Tried { Not, Yes, No };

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
