// Outputs: their modes, integer scales and removal, the first output the screen is placed on,
// and the fractional scale a compositor prefers for a surface (wp_fractional_scale_v1 with
// wp_viewporter).
#include "backend/wayland/backend_wayland.h"

namespace win16::wayland {

struct OutputListenerData {
    WaylandBackend* backend;
    Output* output;
};
void OnGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                const char*, int32_t) {}
void OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        auto* o = static_cast<Output*>(data);
        o->width = width;
        o->height = height;
    }
}
WaylandBackend* outputOwner = nullptr;
void OnOutputDone(void* data, wl_output*) {
    if (outputOwner != nullptr)
        outputOwner->OutputDone(*static_cast<Output*>(data));
}
void OnScale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}
const wl_output_listener OutputListener = {OnGeometry, OnMode, OnOutputDone, OnScale};

void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120) {
    auto* p = static_cast<Pane*>(data);
    p->owner->PreferredScale(*p, scale120);
}
const wp_fractional_scale_v1_listener FractionalScaleListener = {OnPreferredScale};

void WaylandBackend::OutputDone(Output& o) {
    o.done = true;
    // An output that appears while the saver runs is covered at once.
    if (saver_ && !ended_ && (lock_ != nullptr || inhibitor_ != nullptr))
        CoverOutput(o);
}

Output* WaylandBackend::FirstOutput() {
    for (auto& o : outputs_)
        if (o->width > 0 && o->height > 0)
            return o.get();
    return nullptr;
}

Output* WaylandBackend::FindOutput(uint32_t name) {
    for (auto& o : outputs_)
        if (o->name == name)
            return o.get();
    return nullptr;
}

std::vector<Rect> WaylandBackend::Monitors() const {
    return {Rect{0, 0, place_.width, place_.height}};
}

void WaylandBackend::FollowFractionalScale(Pane& p) {
    if (fractionalManager_ == nullptr || viewporter_ == nullptr)
        return;
    p.viewport = wp_viewporter_get_viewport(viewporter_, p.surface);
    p.fractional =
        wp_fractional_scale_manager_v1_get_fractional_scale(fractionalManager_, p.surface);
    wp_fractional_scale_v1_add_listener(p.fractional, &FractionalScaleListener, &p);
}

void WaylandBackend::PreferredScale(Pane& p, uint32_t scale120) {
    // A whole scale goes as the buffer scale, as without the protocol.
    uint32_t fraction = scale120 % 120 != 0 ? scale120 : 0;
    if (fraction == p.scale120)
        return;
    p.scale120 = fraction;
    p.dirty = true;
    for (Buffer& b : p.buffers)
        b.stale = Region(Rect{0, 0, INT32_MAX / 2, INT32_MAX / 2});
    Draw(p);
}

} // namespace win16::wayland
