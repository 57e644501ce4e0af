// The pointer's shapes on the X display: the platform's own arrow and I-beam, as two-colour
// cursors made from bitmaps, at the scale of the window they show over.
#include <xcb/xcb.h>

#include "backend/x11/backend_x11.h"

namespace win16::x11 {

xcb_cursor_t X11Backend::CursorFor(PointerShape shape, int scale) {
    if (shape == PointerShape::Hidden)
        return blankCursor_;
    auto key = std::make_pair(static_cast<int>(shape), scale);
    if (auto it = cursors_.find(key); it != cursors_.end())
        return it->second;
    CursorImage image = DrawCursor(shape, scale);
    auto w = static_cast<uint16_t>(image.width), h = static_cast<uint16_t>(image.height);
    // Source bits give black (the foreground), the mask where the cursor shows.
    xcb_pixmap_t source = xcb_generate_id(c_), mask = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, source, screen_->root, w, h);
    xcb_create_pixmap(c_, 1, mask, screen_->root, w, h);
    xcb_gcontext_t gc = xcb_generate_id(c_);
    uint32_t zero = 0;
    xcb_create_gc(c_, gc, source, XCB_GC_FOREGROUND, &zero);
    xcb_rectangle_t all{0, 0, w, h};
    xcb_poly_fill_rectangle(c_, source, gc, 1, &all);
    xcb_poly_fill_rectangle(c_, mask, gc, 1, &all);
    std::vector<xcb_point_t> black, shown;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t cell = image.cells[static_cast<size_t>(y) * image.width + x];
            xcb_point_t p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
            if (cell != 0)
                shown.push_back(p);
            if (cell == 1)
                black.push_back(p);
        }
    uint32_t one = 1;
    xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &one);
    if (!black.empty())
        xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, source, gc, static_cast<uint32_t>(black.size()),
                       black.data());
    if (!shown.empty())
        xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, mask, gc, static_cast<uint32_t>(shown.size()),
                       shown.data());
    xcb_cursor_t cursor = xcb_generate_id(c_);
    xcb_create_cursor(c_, cursor, source, mask, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF,
                      static_cast<uint16_t>(image.hotX), static_cast<uint16_t>(image.hotY));
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, source);
    xcb_free_pixmap(c_, mask);
    cursors_.emplace(key, cursor);
    return cursor;
}

void X11Backend::SetPointerShape(PointerShape shape) {
    if (shape == pointerShape_)
        return;
    pointerShape_ = shape;
    // Desktop windows show it at their scale; the saver's window and its pointer grab (whose
    // cursor wins over every window's) at the saver's. The covers of other monitors stay blank.
    for (auto& [handle, s] : shown_) {
        uint32_t cursor = CursorFor(shape, windowScale_);
        xcb_change_window_attributes(c_, s.canvas.window, XCB_CW_CURSOR, &cursor);
    }
    if (saver_ != 0) {
        uint32_t cursor = SaverCursor();
        xcb_change_window_attributes(c_, saver_, XCB_CW_CURSOR, &cursor);
        if (grabbed_)
            xcb_change_active_pointer_grab(c_, cursor, XCB_CURRENT_TIME,
                                           XCB_EVENT_MASK_BUTTON_PRESS |
                                               XCB_EVENT_MASK_BUTTON_RELEASE |
                                               XCB_EVENT_MASK_POINTER_MOTION);
    }
    xcb_flush(c_);
}

} // namespace win16::x11
