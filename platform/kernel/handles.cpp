#include "kernel/handles.h"

#include <array>

namespace win16 {
namespace {

std::array<HandleKind, 65536> kinds{};
std::array<int, 16> liveCounts{};
uint32_t nextHandle = 1;

} // namespace

HANDLE AllocHandle(HandleKind kind) {
    for (uint32_t tries = 0; tries < 65535; ++tries) {
        uint32_t value = nextHandle;
        nextHandle = nextHandle >= 0xFFFF ? 1 : nextHandle + 1;
        if (kinds[value] == HandleKind::Free) {
            kinds[value] = kind;
            ++liveCounts[static_cast<int>(kind)];
            return static_cast<HANDLE>(value);
        }
    }
    return 0;
}

void FreeHandle(HANDLE handle) {
    if (handle == 0 || kinds[handle] == HandleKind::Free)
        return;
    --liveCounts[static_cast<int>(kinds[handle])];
    kinds[handle] = HandleKind::Free;
}

HandleKind KindOf(HANDLE handle) {
    return kinds[handle];
}

int LiveHandles(HandleKind kind) {
    return liveCounts[static_cast<int>(kind)];
}

} // namespace win16
