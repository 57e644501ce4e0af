// The one table of 16-bit handles. Every handle value names one object of one kind; a value that
// is free, or of another kind, is refused by whoever looks it up, so a stale handle fails cleanly.
#pragma once

#include "win16.h"

namespace win16 {

enum class HandleKind : uint8_t {
    Free = 0,
    Instance,
    ForeignInstance,
    Module,
    Window,
    DeviceContext,
    Bitmap,
    Brush,
    Pen,
    Font,
    Icon,
    Cursor,
    Menu,
};

// Allocates round-robin so that a just-freed value is not handed out again soon. Returns 0 when
// all 65535 values are in use.
HANDLE AllocHandle(HandleKind kind);
void FreeHandle(HANDLE handle);
HandleKind KindOf(HANDLE handle);
inline bool IsKind(HANDLE handle, HandleKind kind) {
    return handle != 0 && KindOf(handle) == kind;
}
int LiveHandles(HandleKind kind);

} // namespace win16
