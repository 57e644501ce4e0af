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

// `shot` (the screen from (`left`, `top`) on) with the cursor drawn where the pointer is, as
// the server shows it: a read of the screen has no cursor in it.
inline Image WithCursor(XClient& x, Image shot, int left, int top) {
    XClient::Cursor c = x.ShownCursor();
    auto [px, py] = x.PointerAt();
    for (int j = 0; j < c.height; ++j)
        for (int i = 0; i < c.width; ++i) {
            int sx = px - c.hotX + i - left, sy = py - c.hotY + j - top;
            uint32_t p = c.pixels[static_cast<size_t>(j) * c.width + i];
            if ((p >> 24) != 0 && sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height)
                shot.pixels[static_cast<size_t>(sy) * shot.width + sx] = p & 0xFFFFFF;
        }
    return shot;
}

} // namespace e2e
