// Saver mode's holds: the session lock (ext-session-lock-v1) with a lock surface on every output,
// else overlay layer surfaces with the input inhibitor, else a fullscreen toplevel that holds
// nothing and is refused while a password guards the saver; the lock's end.
#include "backend/wayland/backend_wayland.h"

namespace win16::wayland {

// Covers the outputs while the saver runs and gives them back afterwards. SetSaverHold calls
// EnterSaver or LeaveSaver when the wanted state changes; EnterSaver picks the strongest hold on
// offer, and CoverOutput gives each ready output a pane. The compositor's configure events reach
// Configure through the pane's owner. Once the hold is in place and all panes are committed,
// CheckHeld asks for a round trip, and its answer leads to ScreenHeld. LockFinished handles a lock
// that the compositor refuses or ends.
void OnLockSurfaceConfigure(void* data, ext_session_lock_surface_v1* s, uint32_t serial,
                            uint32_t width, uint32_t height) {
    auto* p = static_cast<Pane*>(data);
    ext_session_lock_surface_v1_ack_configure(s, serial);
    p->owner->Configure(*p, static_cast<int>(width), static_cast<int>(height));
}
const ext_session_lock_surface_v1_listener LockSurfaceListener = {OnLockSurfaceConfigure};

void OnLocked(void* data, ext_session_lock_v1*) {
    static_cast<WaylandBackend*>(data)->Locked();
}
void OnFinished(void* data, ext_session_lock_v1*) {
    static_cast<WaylandBackend*>(data)->LockFinished();
}
const ext_session_lock_v1_listener LockListener = {OnLocked, OnFinished};

void OnLayerConfigure(void* data, zwlr_layer_surface_v1* s, uint32_t serial, uint32_t width,
                      uint32_t height) {
    auto* p = static_cast<Pane*>(data);
    // Acknowledged first, so that any commit made in Configure comes after the ack, as the
    // protocol requires.
    zwlr_layer_surface_v1_ack_configure(s, serial);
    p->owner->Configure(*p, static_cast<int>(width), static_cast<int>(height));
}
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
    auto* p = static_cast<Pane*>(data);
    p->owner->PaneClosed(*p);
}
const zwlr_layer_surface_v1_listener LayerListener = {OnLayerConfigure, OnLayerClosed};

void WaylandBackend::CoverOutput(Output& o) {
    // An output not yet described is skipped; OutputDone calls again once its details are in.
    if (!o.done || o.width <= 0)
        return;
    // An output sends done again after later changes, so one that already has a pane is left as it
    // is.
    for (auto& p : panes_)
        if (p->output == o.name)
            return;
    std::unique_ptr<Pane> p = NewPane();
    p->output = o.name;
    // One output shows the picture. If none was chosen, the first one covered takes it, and those
    // after it find another name in pictureOutput_.
    p->picture = pictureOutput_ == 0 || pictureOutput_ == o.name;
    if (p->picture)
        pictureOutput_ = o.name;
    p->rect = Rect{0, 0, place_.width, place_.height};
    p->bufferScale = o.scale;
    FollowFractionalScale(*p);
    // A lock surface is not committed here: a commit before its first configure is acknowledged is
    // a protocol error.
    if (lock_ != nullptr) {
        p->lock = ext_session_lock_v1_get_lock_surface(lock_, p->surface, o.output);
        ext_session_lock_surface_v1_add_listener(p->lock, &LockSurfaceListener, p.get());
    } else {
        p->layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, p->surface, o.output,
                                                         ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zova");
        zwlr_layer_surface_v1_add_listener(p->layer, &LayerListener, p.get());
        zwlr_layer_surface_v1_set_anchor(
            p->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // Size 0 with all four edges anchored lets the compositor fill the output; the zone of -1
        // below makes it ignore the space that panels reserve.
        zwlr_layer_surface_v1_set_size(p->layer, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(p->layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(p->layer, 1);
        // This first commit carries no buffer; the compositor answers it with the first configure.
        wl_surface_commit(p->surface);
    }
    // The listeners hold the Pane's address, which stays the same when the unique_ptr moves.
    panes_.push_back(std::move(p));
}

void WaylandBackend::EnterSaver() {
    saver_ = true;
    // DropPane has to take the pane out of panes_, or this loop would not end.
    while (!panes_.empty())
        DropPane(*panes_.back());
    pictureOutput_ = 0;
    if (Output* first = FirstOutput())
        pictureOutput_ = first->name;
    if (lockManager_ != nullptr) {
        // Only a request so far: Locked or LockFinished brings the answer. Lock surfaces may be
        // made meanwhile, so the outputs are covered below without waiting.
        lock_ = ext_session_lock_manager_v1_lock(lockManager_);
        ext_session_lock_v1_add_listener(lock_, &LockListener, this);
    } else if (layerShell_ != nullptr && inhibitManager_ != nullptr) {
        inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibitManager_);
    } else {
        if (mustHold_) {
            std::fprintf(stderr,
                         "zova: this compositor offers no way to hold the keyboard (neither "
                         "ext-session-lock-v1 nor wlr-layer-shell with wlr-input-inhibitor), so "
                         "the password-protected saver does not start\n");
            EndWith(ExitCannotHold);
            return;
        }
        if (wm_ == nullptr) {
            std::fprintf(stderr, "zova: the compositor offers no way to show a window\n");
            EndWith(0);
            return;
        }
        // Only the picture: the input goes wherever the compositor sends it.
        std::unique_ptr<Pane> p = NewPane();
        Output* first = FindOutput(pictureOutput_);
        p->output = pictureOutput_;
        p->bufferScale = first != nullptr ? first->scale : 1;
        FollowFractionalScale(*p);
        p->rect = Rect{0, 0, place_.width, place_.height};
        p->xdg = xdg_wm_base_get_xdg_surface(wm_, p->surface);
        xdg_surface_add_listener(p->xdg, &XdgSurfaceListener, p.get());
        p->toplevel = xdg_surface_get_toplevel(p->xdg);
        xdg_toplevel_add_listener(p->toplevel, &ToplevelListener, p.get());
        xdg_toplevel_set_title(p->toplevel, "ZOVA");
        // With a null output the compositor chooses where the window goes.
        xdg_toplevel_set_fullscreen(p->toplevel, first != nullptr ? first->output : nullptr);
        wl_surface_commit(p->surface);
        panes_.push_back(std::move(p));
        // Neither locked_ nor inhibitor_ is set on this path, so CheckHeld goes no further and
        // never asks for the round trip.
        return;
    }
    for (auto& o : outputs_)
        CoverOutput(*o);
    wl_display_flush(display_);
}

void WaylandBackend::LeaveSaver() {
    if (!saver_)
        return;
    // Cleared first, so a sync answer still on its way finds the saver over and HeldSynced ignores
    // it.
    saver_ = false;
    while (!panes_.empty())
        DropPane(*panes_.back());
    // Unlocking before the locked event is a protocol error, so a lock still waiting for its
    // answer is destroyed plainly.
    if (lock_ != nullptr) {
        // A lock once taken is only ever given back by unlocking it.
        if (locked_)
            ext_session_lock_v1_unlock_and_destroy(lock_);
        else
            ext_session_lock_v1_destroy(lock_);
        lock_ = nullptr;
        locked_ = false;
    }
    if (inhibitor_ != nullptr) {
        zwlr_input_inhibitor_v1_destroy(inhibitor_);
        inhibitor_ = nullptr;
    }
    // A compositor drops the requests of a client that hangs up before it read them: the
    // unlock must have been read before the program may end.
    Settle(FinalFlushMs);
}

void WaylandBackend::Locked() {
    locked_ = true;
    // The lock may be granted after the last pane was committed, so the check is made here too.
    CheckHeld();
}

void OnHeldSynced(void* data, wl_callback* cb, uint32_t) {
    wl_callback_destroy(cb);
    static_cast<WaylandBackend*>(data)->HeldSynced();
}
const wl_callback_listener HeldListener = {OnHeldSynced};

void WaylandBackend::CheckHeld() {
    if (heldAsked_ || !saver_ || ended_ || panes_.empty() || !(locked_ || inhibitor_ != nullptr))
        return;
    for (auto& p : panes_)
        if (!p->committed)
            return;
    // Set before asking, so that further calls do not ask again.
    heldAsked_ = true;
    // The compositor handles requests in order, so the answer shows that it has processed the
    // commits sent before this one.
    wl_callback* cb = wl_display_sync(display_);
    wl_callback_add_listener(cb, &HeldListener, this);
    wl_display_flush(display_);
}

void WaylandBackend::HeldSynced() {
    if (saver_ && !ended_)
        ScreenHeld();
}

void WaylandBackend::LockFinished() {
    // Tells an ended lock from a refused one; locked_ itself is cleared below, before the exit
    // code is chosen.
    bool was = locked_;
    std::fprintf(stderr, was ? "zova: the compositor ended the session lock\n"
                             : "zova: the compositor refused to lock the session\n");
    // The lock surfaces go with the rest as the program ends: the compositor may still send
    // events that name them (the keyboard leaving them).
    for (auto& p : panes_)
        if (p->lock != nullptr) {
            // Only the lock role goes. The pane and its surface stay in panes_, where PaneOf can
            // still find them.
            ext_session_lock_surface_v1_destroy(p->lock);
            p->lock = nullptr;
        }
    ext_session_lock_v1_destroy(lock_);
    lock_ = nullptr;
    locked_ = false;
    // Only a refused lock with no password to guard ends with 0.
    EndWith(was || mustHold_ ? ExitHoldLost : 0);
}

void WaylandBackend::SetSaverHold(const SaverHold& hold) {
    // Set before EnterSaver, which reads it to decide whether a window that holds nothing will do.
    // It is also updated when the cover stays as it was, and LockFinished then goes by the new
    // value.
    mustHold_ = hold.cover && hold.mustHold;
    if (hold.cover && !saver_)
        EnterSaver();
    else if (!hold.cover && saver_)
        LeaveSaver();
}

} // namespace win16::wayland
