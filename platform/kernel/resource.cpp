// Strings from the module's string table.
#include <algorithm>
#include <cstring>

#include "kernel/module.h"

SHORT LoadString(HINSTANCE instance, UINT id, LPSTR buffer, SHORT size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    const ResourceEntry* e =
        win16::FindResourceEntry(instance, 6 /* RT_STRING */, MAKEINTRESOURCE(id));
    if (e == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = std::min<size_t>(e->size, static_cast<size_t>(size - 1));
    std::memcpy(buffer, e->data, n);
    buffer[n] = 0;
    return static_cast<SHORT>(n);
}
