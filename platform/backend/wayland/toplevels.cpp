// Configuration mode: each platform window an xdg_toplevel of a fixed size (an owned one with its
// parent, drawn in its own surface only), titles, moves by the compositor and close requests.
#include "backend/wayland/backend_wayland.h"

namespace win16::wayland {

void OnXdgSurfaceConfigure(void* data, xdg_surface* s, uint32_t serial) {
    auto* p = static_cast<Pane*>(data);
    xdg_surface_ack_configure(s, serial);
    p->owner->Configure(*p, p->width, p->height);
}
const xdg_surface_listener XdgSurfaceListener = {OnXdgSurfaceConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* p = static_cast<Pane*>(data);
    // A fullscreen saver takes the size it is given; a dialog keeps its own.
    if (p->handle == 0 && width > 0 && height > 0) {
        p->width = width;
        p->height = height;
    }
}
void OnToplevelClose(void* data, xdg_toplevel*) {
    auto* p = static_cast<Pane*>(data);
    p->owner->CloseRequest(*p);
}
const xdg_toplevel_listener ToplevelListener = {OnToplevelConfigure, OnToplevelClose};

void WaylandBackend::CloseRequest(Pane& p) {
    InputEvent e = Event(InputEvent::Type::CloseRequest);
    e.window = p.handle;
    pending_.push_back(e);
}

// The parts of a platform window that windows in front of it cover, in screen coordinates.
Region WaylandBackend::CoveredPart(const Pane& p) const {
    Region covered;
    for (const TopLevelWindow& t : topLevels_) {
        if (t.handle == p.handle)
            break;
        covered.Add(t.rect.Intersect(p.rect));
    }
    return covered;
}

void WaylandBackend::KeepOwn(Pane& p, const Rect& area) {
    if (p.handle == 0 || screen_ == nullptr)
        return;
    if (p.own.width != p.rect.Width() || p.own.height != p.rect.Height())
        p.own.Resize(p.rect.Width(), p.rect.Height());
    Region take(area.Intersect(p.rect).Intersect(screen_->Bounds()));
    take.Subtract(CoveredPart(p));
    for (const Rect& r : take.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(p.own.Row(y - p.rect.top) + (r.left - p.rect.left),
                        screen_->Row(y) + r.left, static_cast<size_t>(r.Width()));
}

void WaylandBackend::TopLevelWindows(const std::vector<TopLevelWindow>& frontFirst) {
    topLevels_ = frontFirst;
    if (!saver_)
        SyncShown();
}

void WaylandBackend::SyncShown() {
    if (wm_ == nullptr)
        return;
    for (size_t i = panes_.size(); i-- > 0;) {
        Pane& p = *panes_[i];
        bool still = std::any_of(topLevels_.begin(), topLevels_.end(),
                                 [&](const TopLevelWindow& t) { return t.handle == p.handle; });
        if (!still)
            DropPane(p);
    }
    const int n = place_.scale;
    Output* first = FirstOutput();
    int scale = first != nullptr ? first->scale : 1;
    int bufferScale = n % scale == 0 ? scale : 1;
    // Owners first, so that an owned window finds its parent.
    for (size_t i = topLevels_.size(); i-- > 0;) {
        const TopLevelWindow& t = topLevels_[i];
        Pane* p = nullptr;
        for (auto& q : panes_)
            if (q->handle == t.handle)
                p = q.get();
        if (p == nullptr) {
            std::unique_ptr<Pane> made = NewPane();
            p = made.get();
            p->handle = t.handle;
            p->xdg = xdg_wm_base_get_xdg_surface(wm_, p->surface);
            xdg_surface_add_listener(p->xdg, &XdgSurfaceListener, p);
            p->toplevel = xdg_surface_get_toplevel(p->xdg);
            xdg_toplevel_add_listener(p->toplevel, &ToplevelListener, p);
            panes_.push_back(std::move(made));
            p->title.clear();
            p->owner_window = 0xFFFF;
            p->rect = t.rect;
            p->bufferScale = bufferScale;
            p->width = t.rect.Width() * n / bufferScale;
            p->height = t.rect.Height() * n / bufferScale;
            p->title = t.title;
            xdg_toplevel_set_title(p->toplevel, t.title.c_str());
            FixSize(*p);
            p->owner_window = t.owner;
            for (auto& q : panes_)
                if (q->handle != 0 && q->handle == t.owner && q->toplevel != nullptr)
                    xdg_toplevel_set_parent(p->toplevel, q->toplevel);
            wl_surface_commit(p->surface);
            continue;
        }
        if (p->title != t.title) {
            p->title = t.title;
            xdg_toplevel_set_title(p->toplevel, t.title.c_str());
        }
        if (!(p->rect == t.rect)) {
            bool resized = p->rect.Width() != t.rect.Width() || p->rect.Height() != t.rect.Height();
            p->rect = t.rect;
            KeepOwn(*p, p->rect);
            if (resized) {
                p->width = t.rect.Width() * n / p->bufferScale;
                p->height = t.rect.Height() * n / p->bufferScale;
                FixSize(*p);
            }
            for (Buffer& b : p->buffers)
                b.stale = Region(Rect{0, 0, INT32_MAX / 2, INT32_MAX / 2});
            p->dirty = true;
        }
    }
    wl_display_flush(display_);
}

// The platform's windows keep the size they are made with: a tiling compositor floats a window
// whose least and greatest sizes are the same.
void WaylandBackend::FixSize(Pane& p) {
    xdg_toplevel_set_min_size(p.toplevel, p.width, p.height);
    xdg_toplevel_set_max_size(p.toplevel, p.width, p.height);
}

// The compositor places toplevels: it moves the window, holding the pointer until the button is
// released, and sends this client neither the moves nor the release.
bool WaylandBackend::MoveByDesktop(uint16_t handle) {
    if (seat_ == nullptr || buttonSerial_ == 0)
        return false;
    for (auto& p : panes_)
        if (p->handle == handle && p->toplevel != nullptr) {
            xdg_toplevel_move(p->toplevel, seat_, buttonSerial_);
            wl_display_flush(display_);
            InputEvent up = Event(InputEvent::Type::ButtonUp);
            up.button = 0;
            up.x = lastX_;
            up.y = lastY_;
            pending_.push_back(up);
            return true;
        }
    return false;
}

} // namespace win16::wayland
