// Panes and their shared-memory buffers: opaque XRGB8888 pixels, two buffers each, the screen's
// changed rectangles drawn in whole blocks of real pixels, configures and releases.
#include "backend/wayland/backend_wayland.h"
#include "base/palette.h"

namespace win16::wayland {

void OnRelease(void* data, wl_buffer* buffer) {
    static_cast<WaylandBackend*>(data)->Released(buffer);
}
const wl_buffer_listener BufferListener = {OnRelease};

// The pane is not put into panes_ here: until that is done, Released, DrawAll and Present do not
// reach it.
std::unique_ptr<Pane> WaylandBackend::NewPane() {
    auto p = std::make_unique<Pane>();
    p->owner = this;
    p->surface = wl_compositor_create_surface(compositor_);
    return p;
}

// Destroys what hangs on the surface before the surface itself, as the protocols ask: the toplevel
// before its xdg_surface, that before the wl_surface. The erase at the end frees the Pane, so a
// caller must not touch `p` afterwards, nor walk panes_ with an iterator across the call.
void WaylandBackend::DropPane(Pane& p) {
    if (pointerPane_ == &p)
        pointerPane_ = nullptr;
    for (Buffer& b : p.buffers) {
        if (b.buffer != nullptr)
            wl_buffer_destroy(b.buffer);
        if (b.pixels != nullptr)
            munmap(b.pixels, b.bytes);
        b = Buffer{};
    }
    if (p.fractional != nullptr)
        wp_fractional_scale_v1_destroy(p.fractional);
    if (p.viewport != nullptr)
        wp_viewport_destroy(p.viewport);
    if (p.lock != nullptr)
        ext_session_lock_surface_v1_destroy(p.lock);
    if (p.layer != nullptr)
        zwlr_layer_surface_v1_destroy(p.layer);
    if (p.toplevel != nullptr)
        xdg_toplevel_destroy(p.toplevel);
    if (p.xdg != nullptr)
        xdg_surface_destroy(p.xdg);
    if (p.surface != nullptr)
        wl_surface_destroy(p.surface);
    std::erase_if(panes_, [&](const auto& q) { return q.get() == &p; });
}

void WaylandBackend::PaneClosed(Pane& p) {
    DropPane(p);
}

// Only clears the mark. A pane that found both buffers busy is still dirty, and the next DrawAll,
// from Collect or Present, draws it.
void WaylandBackend::Released(wl_buffer* buffer) {
    for (auto& p : panes_)
        for (Buffer& b : p->buffers)
            if (b.buffer == buffer)
                b.busy = false;
}

void WaylandBackend::Configure(Pane& p, int width, int height) {
    if (width <= 0 || height <= 0) {
        // A toplevel whose size is ours; a saver left to choose takes the output's.
        Output* o = FindOutput(p.output);
        if (o == nullptr)
            o = FirstOutput();
        // The output's size is in real pixels, a surface's in logical ones: 3840 at scale 2 gives
        // 1920.
        int scale = o != nullptr ? o->scale : 1;
        width = o != nullptr ? o->width / scale : realWidth_;
        height = o != nullptr ? o->height / scale : realHeight_;
    }
    // A repeated configure of the same size keeps what is shown.
    if (p.configured && p.width == width && p.height == height)
        return;
    p.width = width;
    p.height = height;
    p.configured = true;
    p.dirty = true;
    // Larger than a buffer can be; Draw cuts it to the real size. Both buffers are marked, as
    // either may be the next one shown.
    for (Buffer& b : p.buffers)
        b.stale = Region(Rect{0, 0, INT32_MAX / 2, INT32_MAX / 2});
    Draw(p);
}

// Makes `b` fit the pane's present size, keeping it when it already does. On failure `b` is left
// empty and the pane dirty, so a later Draw tries again.
bool WaylandBackend::Fill(Pane& p, Buffer& b) {
    const int bw = p.BufferWidth(), bh = p.BufferHeight();
    if (b.buffer == nullptr || b.width != bw || b.height != bh) {
        if (b.buffer != nullptr)
            wl_buffer_destroy(b.buffer);
        if (b.pixels != nullptr)
            munmap(b.pixels, b.bytes);
        // Also forgets the old stale region, which was measured in the old buffer's pixels.
        b = Buffer{};
        // Widened before multiplying, so the product is not formed in int: 1920 x 1080 x 4 is
        // 8294400 bytes.
        size_t bytes = static_cast<size_t>(bw) * bh * 4;
        int fd = memfd_create("zova-buffer", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        void* map = MAP_FAILED;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
            map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(bytes));
        b.buffer = wl_shm_pool_create_buffer(pool, 0, bw, bh, bw * 4, WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory alive, and the mapping outlasts the descriptor, so
        // neither pool nor fd is needed any more.
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(b.buffer, &BufferListener, this);
        b.pixels = static_cast<uint32_t*>(map);
        b.bytes = bytes;
        b.width = bw;
        b.height = bh;
        // A fresh buffer is black; what shows the screen is drawn whole.
        std::fill_n(b.pixels, static_cast<size_t>(bw) * bh, Opaque);
        // A pane without the picture stays black, so it has nothing left to draw.
        b.stale = p.picture ? Region(Rect{0, 0, bw, bh}) : Region();
        return true;
    }
    return true;
}

// Brings one free buffer up to date from its own stale region and commits it. Returning early with
// `dirty` still set means a later DrawAll tries again; clearing it means there is nothing to show
// until the next change.
void WaylandBackend::Draw(Pane& p) {
    // Nothing shows before the platform's first frame, not even black on the picture's place.
    if (!p.configured || !p.dirty || ended_ || (p.picture && screen_ == nullptr))
        return;
    // The buffer committed last has the least to draw, where the compositor gave it back
    // already (one that copies what it is sent).
    Buffer* b = p.last >= 0 && !p.buffers[p.last].busy ? &p.buffers[p.last] : nullptr;
    // Among free buffers one that already has memory wins, so the second is allocated only when
    // the first is still held by the compositor.
    if (b == nullptr)
        for (Buffer& c : p.buffers)
            if (!c.busy && (b == nullptr || c.buffer != nullptr))
                b = &c;
    if (b == nullptr)
        return; // drawn when one comes back
    // Asked before Fill, which changes the very fields compared here.
    bool fresh =
        b->buffer == nullptr || b->width != p.BufferWidth() || b->height != p.BufferHeight();
    if (!Fill(p, *b))
        return;
    const int bw = b->width, bh = b->height;
    b->stale.Intersect(Rect{0, 0, bw, bh});
    // A fresh buffer goes on even with nothing stale: its black has to be committed once.
    if (!fresh && b->stale.Empty()) {
        p.dirty = false;
        return;
    }
    // Kept between draws: a tick's drawing allocates nothing.
    std::vector<Rect>& drawn = drawn_;
    drawn.clear();
    // A pane with a handle is painted from p.own, whose rows are indexed relative to p.rect, so
    // the two sizes must agree before any row is read.
    if (p.handle != 0 && (p.own.width != p.rect.Width() || p.own.height != p.rect.Height()))
        KeepOwn(p, p.rect);
    if (p.picture && screen_ != nullptr) {
        const int n = place_.scale;
        const uint32_t* colours = PaletteColours();
        // A buffer pixel is off + (logical - origin) * n. Without a handle the screen is centred:
        // a buffer 1920 wide with a screen of 640 at n = 2 gives offX = (1920 - 1280) / 2 = 320.
        // With a handle the pane's own corner lands at 0.
        int offX = 0, offY = 0, originX = p.rect.left, originY = p.rect.top;
        if (p.handle == 0) {
            offX = (bw - place_.width * n) / 2;
            offY = (bh - place_.height * n) / 2;
            originX = originY = 0;
        }
        for (const Rect& r : b->stale.Rects()) {
            // Real pixels of the buffer to logical pixels of the screen, whole blocks.
            auto floorDiv = [](int a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
            // Rounded outwards, so a partly stale block is drawn whole. With offX 320 and n 2,
            // buffer columns 325 to 331 become logical 2 to 6, drawn at 324 to 332. Left of the
            // offset the dividend is negative, where plain division would round the wrong way:
            // floorDiv(-3, 2) is -2, not -1.
            Rect src{originX + floorDiv(r.left - offX, n), originY + floorDiv(r.top - offY, n),
                     originX + floorDiv(r.right - offX + n - 1, n),
                     originY + floorDiv(r.bottom - offY + n - 1, n)};
            src = src.Intersect(screen_->Bounds());
            // Rounded inwards: only blocks that lie wholly in the buffer are kept, so no write
            // leaves it. At n = 2 and offset 0, a width of 1001 ends at logical 500 and its last
            // column is left alone.
            Rect fits{originX + floorDiv(-offX + n - 1, n), originY + floorDiv(-offY + n - 1, n),
                      originX + floorDiv(bw - offX, n), originY + floorDiv(bh - offY, n)};
            src = src.Intersect(fits);
            if (src.Empty())
                continue;
            const int dx = offX + (src.left - originX) * n, dy = offY + (src.top - originY) * n;
            // Can only trim the right and bottom: `fits` already starts at this pane's corner, so
            // dx and dy still hold.
            if (p.handle != 0)
                src = src.Intersect(p.rect);
            if (src.Empty())
                continue;
            for (int y = src.top; y < src.bottom; ++y) {
                const uint8_t* from = p.handle != 0
                                          ? p.own.Row(y - p.rect.top) + (src.left - p.rect.left)
                                          : screen_->Row(y) + src.left;
                // Rows are exactly bw pixels apart, the stride Fill gave the compositor.
                uint32_t* row = b->pixels + static_cast<size_t>(dy + (y - src.top) * n) * bw + dx;
                uint32_t* to = row;
                if (n == 1)
                    for (int x = 0; x < src.Width(); ++x)
                        to[x] = colours[from[x]] | Opaque;
                else
                    for (int x = 0; x < src.Width(); ++x)
                        for (int k = 0; k < n; ++k)
                            *to++ = colours[from[x]] | Opaque;
                // The block's other rows are copies of its first: at n = 3 the colours are looked
                // up once and copied twice.
                for (int k = 1; k < n; ++k)
                    std::memcpy(row + static_cast<size_t>(k) * bw, row,
                                static_cast<size_t>(src.Width()) * n * 4);
            }
            drawn.push_back({dx, dy, dx + src.Width() * n, dy + src.Height() * n});
        }
    }
    // Only this buffer has caught up; the other keeps its own list until its turn.
    b->stale.Clear();
    p.dirty = false;
    // The compositor has seen nothing of this buffer, so the black border counts as changed too.
    if (fresh)
        drawn.assign(1, Rect{0, 0, bw, bh});
    if (drawn.empty())
        return;
    if (p.viewport != nullptr) {
        // The real pixels at the surface's size; unset until a scale is preferred.
        if (p.scale120 != 0)
            wp_viewport_set_destination(p.viewport, p.width, p.height);
        else
            wp_viewport_set_destination(p.viewport, -1, -1);
    }
    // With a fractional scale the viewport does the sizing, so the buffer's own scale stays 1.
    if (compositorVersion_ >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(p.surface, p.scale120 != 0 ? 1 : p.bufferScale);
    wl_surface_attach(p.surface, b->buffer, 0, 0);
    for (const Rect& r : drawn) {
        // Damage in buffer pixels needs version 4; before that it is in surface units. The extra 1
        // makes up for rounding the left edge down: at scale 2, pixels 3 to 6 give left 1 and
        // width 3, which covers pixels 2 to 7; width 2 would miss pixel 6.
        if (compositorVersion_ >= 4)
            wl_surface_damage_buffer(p.surface, r.left, r.top, r.Width(), r.Height());
        else if (p.scale120 != 0)
            wl_surface_damage(p.surface, 0, 0, p.width, p.height);
        else
            wl_surface_damage(p.surface, r.left / p.bufferScale, r.top / p.bufferScale,
                              (r.Width() + p.bufferScale - 1) / p.bufferScale + 1,
                              (r.Height() + p.bufferScale - 1) / p.bufferScale + 1);
    }
    wl_surface_commit(p.surface);
    // From the commit on the compositor may read the pixels, so nothing draws here until Released.
    b->busy = true;
    p.last = static_cast<int>(b - p.buffers);
    p.committed = true;
}

void WaylandBackend::DrawAll() {
    for (auto& p : panes_)
        Draw(*p);
    CheckHeld();
}

void WaylandBackend::Present(const IndexedSurface& screen, const std::vector<Rect>& changed) {
    // Kept beyond this call: later draws, after a configure or a release, read the same surface,
    // so it must stay alive.
    screen_ = &screen;
    const int n = place_.scale;
    for (auto& p : panes_) {
        if (!p->picture)
            continue;
        // Comes before the drawing below, which takes a handled pane's pixels from its own copy.
        for (const Rect& r : changed)
            KeepOwn(*p, r);
        // Each buffer gathers what it has missed, whichever is drawn now. The mapping is the one
        // Draw uses; marks made for a buffer without memory or of an outdated size do no harm,
        // since Fill sets its region anew.
        for (Buffer& b : p->buffers) {
            int offX = 0, offY = 0, originX = p->rect.left, originY = p->rect.top;
            if (p->handle == 0) {
                offX = (b.width - place_.width * n) / 2;
                offY = (b.height - place_.height * n) / 2;
                originX = originY = 0;
            }
            for (const Rect& r : changed) {
                Rect c = r.Intersect(p->rect);
                if (!c.Empty())
                    p->dirty = true;
                // At n = 2 and offX 320, logical columns 10 to 20 become buffer columns 340 to
                // 360.
                if (!c.Empty())
                    b.stale.Add(Rect{offX + (c.left - originX) * n, offY + (c.top - originY) * n,
                                     offX + (c.right - originX) * n,
                                     offY + (c.bottom - originY) * n});
            }
            // A buffer left unused gathers no endless list: its pixels to draw become one
            // rectangle, in the room the list has.
            if (b.stale.Rects().size() > MaxStaleRects)
                b.stale.Assign(b.stale.Bounds());
        }
    }
    DrawAll();
    wl_display_flush(display_);
}

} // namespace win16::wayland
