// Whether the X server shows the platform's pointer shape, as XFixes reports the cursor.
#pragma once

#include "base/cursor.h"
#include "e2e/xserver.h"

namespace e2e {

// `shape` at `scale` real pixels per logical one; for Hidden, a cursor with no pixel shown.
inline bool ShowsCursor(XClient& x, win16::PointerShape shape, int scale = 1) {
    XClient::Cursor c = x.ShownCursor();
    if (shape == win16::PointerShape::Hidden)
        return !c.pixels.empty() && c.Blank();
    win16::CursorImage want = win16::DrawCursor(shape, scale);
    if (c.width != want.width || c.height != want.height || c.hotX != want.hotX ||
        c.hotY != want.hotY)
        return false;
    for (size_t i = 0; i < want.cells.size(); ++i) {
        uint32_t p = want.cells[i] == 1 ? 0xFF000000u : want.cells[i] == 2 ? 0xFFFFFFFFu : 0u;
        if ((c.pixels[i] >> 24) != (p >> 24) || ((p >> 24) != 0 && c.pixels[i] != p))
            return false;
    }
    return true;
}

} // namespace e2e
