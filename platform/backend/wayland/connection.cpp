// The connection: the globals bound at the versions whose requests are sent, the start's bounded
// waits, reading and dispatching, every wait on the compositor (bounded, woken by signals), the
// end of the connection, and the backend's opening.
#include "backend/wayland/backend_wayland.h"

namespace win16::wayland {

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    static_cast<WaylandBackend*>(data)->Global(registry, name, interface, version);
}
void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    static_cast<WaylandBackend*>(data)->GlobalRemove(name);
}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* wm, uint32_t serial) {
    xdg_wm_base_pong(wm, serial);
}
const xdg_wm_base_listener WmListener = {OnPing};

void OnShmFormat(void*, wl_shm*, uint32_t) {}
const wl_shm_listener ShmListener = {OnShmFormat};

WaylandBackend::~WaylandBackend() {
    LeaveSaver();
    while (!panes_.empty())
        DropPane(*panes_.back());
    keys_.reset();
    if (keymapFd_ >= 0)
        close(keymapFd_);
    if (xkb_ != nullptr)
        xkb::lib.xkb_context_unref(xkb_);
    // Every proxy goes before the connection: libwayland frees none of them itself.
    if (keyboard_ != nullptr)
        wl_keyboard_destroy(keyboard_);
    clipboard_.reset();
    if (dataManager_ != nullptr)
        wl_data_device_manager_destroy(dataManager_);
    for (auto& [key, buffer] : cursorBuffers_)
        wl_buffer_destroy(buffer);
    if (cursorSurface_ != nullptr)
        wl_surface_destroy(cursorSurface_);
    if (pointer_ != nullptr)
        wl_pointer_destroy(pointer_);
    if (seat_ != nullptr)
        wl_seat_destroy(seat_);
    for (auto& o : outputs_)
        wl_output_destroy(o->output);
    outputs_.clear();
    if (inhibitManager_ != nullptr)
        zwlr_input_inhibit_manager_v1_destroy(inhibitManager_);
    if (fractionalManager_ != nullptr)
        wp_fractional_scale_manager_v1_destroy(fractionalManager_);
    if (viewporter_ != nullptr)
        wp_viewporter_destroy(viewporter_);
    if (layerShell_ != nullptr) {
        if (zwlr_layer_shell_v1_get_version(layerShell_) >=
            ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(layerShell_);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
    }
    if (lockManager_ != nullptr)
        ext_session_lock_manager_v1_destroy(lockManager_);
    if (wm_ != nullptr)
        xdg_wm_base_destroy(wm_);
    if (shm_ != nullptr)
        wl_shm_destroy(shm_);
    if (compositor_ != nullptr)
        wl_compositor_destroy(compositor_);
    if (registry_ != nullptr)
        wl_registry_destroy(registry_);
    // A destroyed object's memory goes once the compositor confirms its end; no listener is
    // left to hear anything else by now.
    if (wl_display_get_error(display_) == 0) {
        lost_ = false;
        Settle(100, true);
    }
    for (auto& [cb, answered] : lateSyncs_)
        if (!answered)
            wl_callback_destroy(cb);
    outputOwner = nullptr;
    wl_display_disconnect(display_);
}

bool WaylandBackend::Connect(std::string& why) {
    outputOwner = this;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &RegistryListener, this);
    // The globals, then the outputs' and the seat's first events; a compositor that does not
    // answer, or a session that ends meanwhile, is never waited out.
    MillisecondClock waited;
    for (int i = 0; i < 2; ++i) {
        Settle(ConnectMs - static_cast<int>(std::min<uint32_t>(waited.Now(), ConnectMs)), false,
               true);
        if (WakeReady()) {
            // The session ended with nothing shown yet: the caller ends the program as at any
            // session's end.
            why = "the session ended";
            return false;
        }
        if (lost_ || wl_display_get_error(display_) != 0) {
            why = std::string("the compositor broke the connection: ") +
                  std::strerror(wl_display_get_error(display_));
            return false;
        }
        if (!settled_) {
            why = "the compositor does not answer";
            return false;
        }
    }
    if (compositor_ == nullptr || shm_ == nullptr) {
        why = "the compositor offers no wl_compositor or wl_shm";
        return false;
    }
    Output* first = FirstOutput();
    if (first == nullptr) {
        why = "the compositor reports no output";
        return false;
    }
    realWidth_ = first->width;
    realHeight_ = first->height;
    place_ = PlaceScreen(realWidth_, realHeight_, ForcedScale());
    if (dataManager_ != nullptr && seat_ != nullptr)
        clipboard_ = std::make_unique<wayland::Clipboard>(display_, dataManager_, seat_);
    return true;
}

void WaylandBackend::Global(wl_registry* registry, uint32_t name, const char* interface,
                            uint32_t version) {
    auto bind = [&](const wl_interface* i, uint32_t most) {
        return wl_registry_bind(registry, name, i, std::min(version, most));
    };
    std::string what = interface;
    if (what == wl_compositor_interface.name) {
        compositorVersion_ = std::min(version, 4u);
        compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (what == wl_shm_interface.name) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        wl_shm_add_listener(shm_, &ShmListener, this);
    } else if (what == wl_seat_interface.name && seat_ == nullptr) {
        seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(seat_, &SeatListener, this);
    } else if (what == wl_output_interface.name) {
        auto o = std::make_unique<Output>();
        o->name = name;
        o->output = static_cast<wl_output*>(bind(&wl_output_interface, 3));
        wl_output_add_listener(o->output, &OutputListener, o.get());
        outputs_.push_back(std::move(o));
    } else if (what == xdg_wm_base_interface.name) {
        wm_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(wm_, &WmListener, this);
    } else if (what == ext_session_lock_manager_v1_interface.name) {
        lockManager_ = static_cast<ext_session_lock_manager_v1*>(
            bind(&ext_session_lock_manager_v1_interface, 1));
    } else if (what == zwlr_layer_shell_v1_interface.name) {
        // Version 3 brings the shell's destroy; what is older goes without a word.
        layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 3));
    } else if (what == wp_viewporter_interface.name) {
        viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (what == wp_fractional_scale_manager_v1_interface.name) {
        fractionalManager_ = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (what == wl_data_device_manager_interface.name && dataManager_ == nullptr) {
        dataManager_ =
            static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
    } else if (what == zwlr_input_inhibit_manager_v1_interface.name) {
        inhibitManager_ = static_cast<zwlr_input_inhibit_manager_v1*>(
            bind(&zwlr_input_inhibit_manager_v1_interface, 1));
    }
}

void WaylandBackend::GlobalRemove(uint32_t name) {
    auto it = std::find_if(outputs_.begin(), outputs_.end(),
                           [&](const auto& o) { return o->name == name; });
    if (it == outputs_.end())
        return;
    // Its cover goes with it; the compositor no longer shows anything there.
    for (size_t i = panes_.size(); i-- > 0;)
        if (panes_[i]->output == name)
            DropPane(*panes_[i]);
    if (wl_output_get_version((*it)->output) >= 3)
        wl_output_release((*it)->output);
    else
        wl_output_destroy((*it)->output);
    outputs_.erase(it);
}

void WaylandBackend::EndWith(int code) {
    ended_ = true;
    InputEvent e = Event(InputEvent::Type::EndSession);
    e.code = code;
    pending_.push_back(e);
}

bool WaylandBackend::WakeReady() const {
    return Woken();
}

void WaylandBackend::CheckConnection() {
    if (lost_ || wl_display_get_error(display_) == 0)
        return;
    lost_ = true;
    int err = wl_display_get_error(display_);
    std::fprintf(stderr, "zova: the connection to the compositor ended: %s\n", std::strerror(err));
    bool guarded = saver_ && (locked_ || inhibitor_ != nullptr || mustHold_);
    EndWith(guarded ? ExitHoldLost : 0);
}

bool WaylandBackend::Service(const timespec* timeout, bool watchWake, bool forInput, int alsoFd) {
    if (lost_)
        return false;
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) {
            CheckConnection();
            return false;
        }
    // What is queued leaves first; a full socket is waited on with the rest.
    short events = POLLIN;
    if (wl_display_flush(display_) < 0 && errno == EAGAIN)
        events |= POLLOUT;
    // A look without waiting is skipped while the last wait or read found nothing, a moment
    // ago: the tick makes no poll that cannot find anything.
    constexpr uint64_t StaleNs = 5000000;
    const bool zero = timeout != nullptr && timeout->tv_sec == 0 && timeout->tv_nsec == 0;
    if (zero && events == POLLIN && !mayRead_ && MonotonicNs() - foundEmptyNs_ <= StaleNs) {
        wl_display_cancel_read(display_);
        if (wl_display_dispatch_pending(display_) < 0)
            CheckConnection();
        return false;
    }
    const WaitSeen seen = WaitFor(wl_display_get_fd(display_), events, timeout, watchWake,
                                  watchWake && forInput, alsoFd);
    const bool woken = seen.woken;
    if (seen.display & (POLLIN | POLLERR | POLLHUP)) {
        mayRead_ = true;
        if (wl_display_read_events(display_) < 0) {
            CheckConnection();
            return woken;
        }
    } else {
        mayRead_ = false;
        foundEmptyNs_ = MonotonicNs();
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0)
        CheckConnection();
    wl_display_flush(display_);
    CheckConnection();
    return woken;
}

void OnSynced(void* data, wl_callback* cb, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(cb);
}
const wl_callback_listener SyncListener = {OnSynced};

void WaylandBackend::Settle(int ms, bool last, bool watchWake) {
    bool synced = false;
    settled_ = false;
    wl_callback* cb = wl_display_sync(display_);
    wl_callback_add_listener(cb, &SyncListener, &synced);
    MillisecondClock waited;
    while (!synced && !lost_ && !(watchWake && WakeReady())) {
        uint64_t left = waited.NsUntil(static_cast<uint32_t>(ms));
        if (left == 0)
            break;
        timespec ts = ToTimespec(left);
        Service(&ts, watchWake);
    }
    settled_ = synced;
    if (synced)
        return;
    // A callback never answered goes when nothing more can answer it; else its answer may
    // still come, and is heard.
    if (lost_ || last)
        wl_callback_destroy(cb);
    else {
        lateSyncs_.emplace_back(cb, false);
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(cb), &lateSyncs_.back().second);
    }
}

void WaylandBackend::Poll(std::vector<InputEvent>& out) {
    timespec zero{};
    Service(&zero);
    Collect(out);
}

void WaylandBackend::Collect(std::vector<InputEvent>& out) {
    if (!lost_ && wl_display_dispatch_pending(display_) < 0)
        CheckConnection();
    DrawAll();
    // Focus moving between our own surfaces is no loss.
    bool focused = focusedPanes_ > 0;
    if (focused != focused_) {
        focused_ = focused;
        pending_.push_back(
            Event(focused ? InputEvent::Type::FocusGained : InputEvent::Type::FocusLost));
    }
    for (InputEvent& e : pending_)
        out.push_back(std::move(e));
    pending_.clear();
}

void WaylandBackend::DoWaitPastMillisecond(uint32_t last) {
    // The display is served meanwhile; its input waits for the next Poll.
    for (;;) {
        uint64_t left = clock_.NsUntil(last + 1);
        if (left == 0)
            return;
        timespec ts = ToTimespec(left);
        if (lost_) {
            clock_.WaitPast(last);
            return;
        }
        // The wake descriptor is not watched: it ends the session at the next Poll.
        Service(&ts, false);
    }
}

void WaylandBackend::DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) {
    for (;;) {
        // What was read is handled; what is still unread ends the wait below at once, so no
        // look without waiting comes first.
        Collect(out);
        if (!out.empty())
            return;
        uint64_t left = deadline ? clock_.NsUntil(*deadline) : UINT64_MAX;
        if (left == 0)
            return;
        timespec ts = ToTimespec(left);
        if (lost_) {
            timespec zero{};
            if (Woken() || WaitFor(-1, 0, &zero, false, true).woken)
                return;
            WaitFor(-1, 0, left == UINT64_MAX ? nullptr : &ts, true, true);
            Poll(out);
            return;
        }
        // The wake and event descriptors end the wait once the ppoll finds them readable.
        if (Service(left == UINT64_MAX ? nullptr : &ts))
            return;
    }
}

void WaylandBackend::Shutdown(int) {
    LeaveSaver();
    lost_ = true; // nothing the compositor does from here on counts
}

} // namespace win16::wayland

namespace win16 {

std::unique_ptr<Backend> OpenWaylandBackend(std::string& why) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        why = std::string("cannot connect to the Wayland display ") +
              (name != nullptr ? name : "wayland-0") + " (" + std::strerror(errno) +
              "); set WAYLAND_DISPLAY or DISPLAY to a running display, run under xvfb-run, or "
              "use ZOVA_BACKEND=headless";
        return nullptr;
    }
    auto backend = std::make_unique<wayland::WaylandBackend>(display);
    if (!backend->Connect(why)) {
        why = "cannot use the Wayland display " + std::string(name != nullptr ? name : "") + ": " +
              why;
        return nullptr;
    }
    return backend;
}

} // namespace win16
