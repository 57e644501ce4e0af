// Presentation: the changed rectangles, scaled and converted to the display's pixel format, in
// plain PutImage requests or, for a hack's window, through shared memory (one put in flight at a
// time, so that the server never reads a frame half written); one colour goes as a fill.
#include <algorithm>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include "backend/x11/backend_x11.h"
#include "base/palette.h"

namespace win16::x11 {

bool X11Backend::MakeCanvas(Canvas& canvas, xcb_window_t w, int width, int height, bool shared) {
    canvas.window = w;
    canvas.width = width;
    canvas.height = height;
    canvas.putInFlight = false;
    // Asked now, so that the first frame does not wait for the answer.
    xcb_prefetch_maximum_request_length(c_);
    if (!shared || !shmAvailable_)
        return true;
    size_t bytes = RowBytes(format_, width) * static_cast<size_t>(height);
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return true;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return true;
    }
    canvas.shmId = id;
    canvas.shm = static_cast<uint8_t*>(at);
    canvas.shmSegment = xcb_generate_id(c_);
    xcb_shm_attach(c_, canvas.shmSegment, static_cast<uint32_t>(id), 1);
    return true;
}

void X11Backend::ReleaseShmName(Canvas& canvas) {
    // Once the server has attached it, the segment goes when both let it go, also when the
    // program is killed.
    if (canvas.shmId >= 0)
        shmctl(canvas.shmId, IPC_RMID, nullptr);
    canvas.shmId = -1;
}

void X11Backend::DropCanvas(Canvas& canvas) {
    if (canvas.shm != nullptr) {
        xcb_shm_detach(c_, canvas.shmSegment);
        ReleaseShmName(canvas);
        shmdt(canvas.shm);
    }
    canvas = Canvas{};
}

void X11Backend::Draw(Canvas& canvas, const IndexedSurface& screen, const Rect& area, int originX,
                      int originY, int offsetX, int offsetY, int n, bool allowShared) {
    Rect src = area.Intersect(screen.Bounds());
    // Clip to the window, in logical pixels.
    Rect fits{originX + (0 - offsetX + n - 1) / n, originY + (0 - offsetY + n - 1) / n,
              originX + (canvas.width - offsetX) / n, originY + (canvas.height - offsetY) / n};
    src = src.Intersect(fits);
    if (src.Empty())
        return;
    const size_t bytes = static_cast<size_t>(format_.bitsPerPixel / 8);
    const int w = src.Width() * n;
    const int h = src.Height() * n;
    const int dx = offsetX + (src.left - originX) * n;
    const int dy = offsetY + (src.top - originY) * n;
    const bool shared = allowShared && canvas.shm != nullptr && shmAvailable_;
    const size_t stride = RowBytes(format_, shared ? canvas.width : w);
    if (!shared)
        rowBuffer_.resize(stride * static_cast<size_t>(h));
    uint8_t* base =
        shared ? canvas.shm + static_cast<size_t>(dy) * stride + dx * bytes : rowBuffer_.data();
    for (int y = src.top; y < src.bottom; ++y) {
        uint8_t* first = base + static_cast<size_t>((y - src.top) * n) * stride;
        ConvertRow(format_, screen.Row(y) + src.left, src.Width(), n, first);
        for (int k = 1; k < n; ++k)
            std::memcpy(first + k * stride, first, w * bytes);
    }
    const bool watched = damageEvent_ != 0 && IsSaverWindow(canvas.window);
    if (shared) {
        unsigned put =
            xcb_shm_put_image(c_, canvas.window, gc_, static_cast<uint16_t>(canvas.width),
                              static_cast<uint16_t>(canvas.height), static_cast<uint16_t>(dx),
                              static_cast<uint16_t>(dy), static_cast<uint16_t>(w),
                              static_cast<uint16_t>(h), static_cast<int16_t>(dx),
                              static_cast<int16_t>(dy), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                              canvas.shmSegment, 0)
                .sequence;
        if (watched)
            OwnDrawing(put, canvas.window, Rect{dx, dy, dx + w, dy + h});
        return;
    }
    // In bands that fit the largest request the server takes (with big requests, a piece in
    // one, which the server draws whole before anyone reads the screen).
    const size_t limit = static_cast<size_t>(xcb_get_maximum_request_length(c_)) * 4 - 64;
    const int rows = std::max<int>(1, static_cast<int>(limit / stride));
    for (int y = 0; y < h; y += rows) {
        int band = std::min(rows, h - y);
        unsigned put =
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, canvas.window, gc_,
                          static_cast<uint16_t>(w), static_cast<uint16_t>(band),
                          static_cast<int16_t>(dx), static_cast<int16_t>(dy + y), 0, depth_,
                          static_cast<uint32_t>(stride * band), base + stride * y)
                .sequence;
        if (watched)
            OwnDrawing(put, canvas.window, Rect{dx, dy + y, dx + w, dy + y + band});
    }
}

void X11Backend::FillSaver(const Rect& area, uint32_t colour) {
    uint32_t pixel = PixelValue(format_, colour);
    if (fillPixel_ != pixel) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &pixel);
        fillPixel_ = pixel;
    }
    const int n = place_.scale;
    xcb_rectangle_t r{static_cast<int16_t>(place_.offsetX + area.left * n),
                      static_cast<int16_t>(place_.offsetY + area.top * n),
                      static_cast<uint16_t>(area.Width() * n),
                      static_cast<uint16_t>(area.Height() * n)};
    unsigned fill = xcb_poly_fill_rectangle(c_, saver_, gc_, 1, &r).sequence;
    if (damageEvent_ != 0)
        OwnDrawing(fill, saver_, Rect{r.x, r.y, r.x + r.width, r.y + r.height});
}

void X11Backend::PresentSaver() {
    if (saver_ == 0 || screenSurface_ == nullptr || saverDamage_.Empty())
        return;
    // Pieces go in plain puts: copying them into the request costs less than the wake-up for a
    // shared-memory put's completion event. An area mostly of one colour (the screen cleared, or
    // cleared with a piece on it) goes as a fill, and only what differs as pixels.
    const IndexedSurface& screen = *screenSurface_;
    for (const Rect& r : saverDamage_.Rects()) {
        const Rect area = r.Intersect(screen.Bounds());
        if (area.Empty())
            continue;
        const uint8_t corner = screen.Row(area.top)[area.left];
        const Rect rest = Differing(screen, area, corner, fillRow_);
        if (static_cast<long>(rest.Width()) * rest.Height() * 2 >
            static_cast<long>(area.Width()) * area.Height()) {
            Draw(saverCanvas_, screen, area, 0, 0, place_.offsetX, place_.offsetY, place_.scale,
                 false);
            continue;
        }
        FillSaver(area, PaletteColour(corner));
        if (!rest.Empty())
            Draw(saverCanvas_, screen, rest, 0, 0, place_.offsetX, place_.offsetY, place_.scale,
                 false);
    }
    saverDamage_.Clear();
    xcb_flush(c_);
    if (!saverShown_) {
        saverShown_ = true;
        CloseSleepLock();
    }
}

void X11Backend::Present(const IndexedSurface& screen, const std::vector<Rect>& changed) {
    screenSurface_ = &screen;
    if (saver_ != 0) {
        for (const Rect& r : changed)
            saverDamage_.Add(r);
        PresentSaver();
        return;
    }
    RedrawPending();
    for (auto& [handle, s] : shown_)
        for (const Rect& r : changed)
            if (!r.Intersect(s.rect).Empty())
                Draw(s.canvas, screen, r, s.rect.left, s.rect.top, 0, 0, windowScale_);
    xcb_flush(c_);
}

void X11Backend::RedrawPending() {
    if (screenSurface_ == nullptr)
        return;
    if (saver_ != 0) {
        PresentSaver();
        return;
    }
    for (auto& [handle, s] : shown_) {
        if (!s.redraw)
            continue;
        Draw(s.canvas, *screenSurface_, s.rect, s.rect.left, s.rect.top, 0, 0, windowScale_);
        s.redraw = false;
    }
}

} // namespace win16::x11
