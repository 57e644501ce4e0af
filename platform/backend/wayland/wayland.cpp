#include "backend/wayland/wayland.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <map>
#include <poll.h>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "backend/wayland/clipboard.h"
#include "backend/xkb/keyboard.h"
#include "base/clock.h"
#include "base/exit_code.h"
#include "base/placement.h"
#include "ext-session-lock-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
// The protocol names an argument `namespace`, a keyword of C++.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include "xdg-shell-client-protocol.h"

namespace win16 {
namespace {

// How long the compositor may take to read the unlock before the program goes on anyway.
constexpr int FinalFlushMs = 1000;
// How long the compositor may take to answer at the start before the program gives up on it.
constexpr int ConnectMs = 5000;
// The unused top byte of XRGB8888: some renderers (pixman's among them) read it as alpha.
constexpr uint32_t Opaque = 0xFF000000u;

// A shared-memory buffer the compositor reads; busy from its attach until it is released.
struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;
    Region stale; // real pixels still to be drawn into it
};

class WaylandBackend;

// One surface of ours: a lock surface, a layer surface or a toplevel, showing the platform's
// screen (or a part of it), or black.
struct Pane {
    WaylandBackend* owner = nullptr;
    wl_surface* surface = nullptr;
    ext_session_lock_surface_v1* lock = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    uint32_t output = 0; // the registry name of the output it covers, 0 for none
    bool picture = true; // shows the screen; else black
    uint16_t handle = 0; // the platform's window it shows in configuration mode
    Rect rect;           // the screen area it shows (the whole screen in saver mode)
    std::string title;
    uint16_t owner_window = 0;
    int width = 0, height = 0; // configured, in surface units
    int bufferScale = 1;
    // A fractional scale the compositor prefers, in 120ths (0: none): the buffer then has the
    // output's real pixels and a viewport shows it at the surface's size.
    wp_fractional_scale_v1* fractional = nullptr;
    wp_viewport* viewport = nullptr;
    uint32_t scale120 = 0;
    int BufferWidth() const {
        return scale120 != 0 ? (width * static_cast<int>(scale120) + 60) / 120
                             : width * bufferScale;
    }
    int BufferHeight() const {
        return scale120 != 0 ? (height * static_cast<int>(scale120) + 60) / 120
                             : height * bufferScale;
    }
    // Real pixels per surface unit.
    double Scale() const { return scale120 != 0 ? scale120 / 120.0 : bufferScale; }
    // A platform window's own pixels (logical, of `rect`): the screen's, except where a window in
    // front covers it, which shows in a surface of its own.
    Surface own;
    bool configured = false;
    bool committed = false; // a buffer was committed
    bool dirty = false;     // something changed since its last commit
    Buffer buffers[2];
};

struct Output {
    uint32_t name = 0;
    wl_output* output = nullptr;
    int width = 0, height = 0; // the current mode, real pixels
    int scale = 1;
    bool done = false;
};

class WaylandBackend final : public Backend {
  public:
    WaylandBackend(wl_display* display) : display_(display) {}
    ~WaylandBackend() override;
    bool Connect(std::string& why);

    int ScreenWidth() const override { return place_.width; }
    int ScreenHeight() const override { return place_.height; }
    std::vector<Rect> Monitors() const override;
    uint32_t Now() override { return clock_.Now(); }
    void Poll(std::vector<InputEvent>& out) override;
    void Present(const Surface& screen, const std::vector<Rect>& changed) override;
    void WarpPointer(int, int) override {} // Wayland lets no client move the pointer
    void SetPointerShape(PointerShape shape) override;
    void TopLevelWindows(const std::vector<TopLevelWindow>& frontFirst) override;
    bool MoveByDesktop(uint16_t handle) override;
    void SetSaverHold(const SaverHold& hold) override;
    void SetClipboardText(const std::string& text) override;
    std::optional<std::string> ClipboardText() override;
    void Shutdown(int exitCode) override;

    // ---- listeners' work
    void Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void GlobalRemove(uint32_t name);
    void OutputDone(Output& o);
    void SeatCapabilities(uint32_t caps);
    void Keymap(uint32_t format, int fd, uint32_t size);
    void KeyboardEnter(wl_surface* surface);
    void KeyboardLeave(wl_surface* surface);
    void Key(uint32_t key, uint32_t state);
    // The serial of the latest key or button, which a request for the selection names.
    void InputSerial(uint32_t serial) { inputSerial_ = serial; }
    void Modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    void PointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void PointerLeave(wl_surface* surface);
    void PointerMotion(wl_fixed_t x, wl_fixed_t y);
    void PointerButton(uint32_t serial, uint32_t button, uint32_t state);
    void Configure(Pane& p, int width, int height);
    void PreferredScale(Pane& p, uint32_t scale120);
    // Asks the compositor for the scale it prefers for `p`, where it offers fractional scales
    // and viewports.
    void FollowFractionalScale(Pane& p);
    void PaneClosed(Pane& p);
    void CloseRequest(Pane& p);
    void Locked();
    void LockFinished();
    void HeldSynced();
    void Released(wl_buffer* buffer);
    wl_shm* Shm() const { return shm_; }

  protected:
    void DoWaitPastMillisecond(uint32_t last) override;
    void DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) override;

  private:
    InputEvent Event(InputEvent::Type type) { return InputEvent{type, clock_.Now()}; }
    // Reads and handles what the compositor sent, waiting at most `timeout` (null: until
    // something comes) for the connection or, when `watchWake`, the wake descriptor (and for a
    // wait for input the platform's event descriptor).
    // Serves the connection, waiting up to `timeout` (none: without end); true when the wait
    // ended because the wake descriptor (or, `forInput`, the event descriptor) is readable.
    bool Service(const timespec* timeout, bool watchWake = true, bool forInput = true);
    // Whether the connection may have bytes not read yet (see Service).
    bool mayRead_ = true;
    uint64_t foundEmptyNs_ = 0;
    // Waits, at most `ms`, until the compositor has handled every request sent so far; `last`:
    // the connection ends next.
    // `watchWake`: a session that ends cuts the wait short.
    void Settle(int ms, bool last = false, bool watchWake = false);
    bool WakeReady() const;
    void CheckConnection();
    void EndWith(int code);

    Output* FirstOutput();
    Output* FindOutput(uint32_t name);
    Pane* PaneOf(wl_surface* surface);
    std::unique_ptr<Pane> NewPane();
    void DropPane(Pane& p);
    void CoverOutput(Output& o);
    void Draw(Pane& p);
    void DrawAll();
    bool Fill(Pane& p, Buffer& b);

    void EnterSaver();
    void LeaveSaver();
    // Once every cover has its first frame and the input is held, a sync with the compositor
    // tells when it has them all: the screen is held.
    void CheckHeld();
    void SyncShown();
    void FixSize(Pane& p);
    Region CoveredPart(const Pane& p) const;
    // Copies what `area` of the screen shows of the window `p` into its own pixels.
    void KeepOwn(Pane& p, const Rect& area);

    bool ToScreen(const Pane& p, wl_fixed_t x, wl_fixed_t y, int& sx, int& sy) const;
    // Gives the pointer over the pane it is in the platform's shape (none over a black cover).
    void ShowCursor(uint32_t serial);
    wl_buffer* CursorBuffer(PointerShape shape, int scale, int bufferScale);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    uint32_t compositorVersion_ = 0;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    xdg_wm_base* wm_ = nullptr;
    ext_session_lock_manager_v1* lockManager_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zwlr_input_inhibit_manager_v1* inhibitManager_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalManager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    wl_data_device_manager* dataManager_ = nullptr;
    std::unique_ptr<wayland::Clipboard> clipboard_;
    uint32_t inputSerial_ = 0;

    xkb_context* xkb_ = nullptr;
    std::unique_ptr<xkb::Keyboard> keys_;

    MillisecondClock clock_;
    Placement place_;
    int realWidth_ = 0, realHeight_ = 0;

    // saver mode
    bool saver_ = false;
    ext_session_lock_v1* lock_ = nullptr;
    bool locked_ = false;
    zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
    uint32_t pictureOutput_ = 0;
    bool ended_ = false;
    bool heldAsked_ = false;

    std::vector<std::unique_ptr<Pane>> panes_;
    std::vector<TopLevelWindow> topLevels_;
    const Surface* screen_ = nullptr;

    std::vector<InputEvent> pending_;
    Pane* pointerPane_ = nullptr;
    uint32_t pointerSerial_ = 0;
    uint32_t buttonSerial_ = 0;
    int lastX_ = 0, lastY_ = 0;
    PointerShape pointerShape_ = PointerShape::Arrow;
    wl_surface* cursorSurface_ = nullptr;
    // The cursor's buffers by shape, scale and buffer scale, kept for the whole run.
    std::map<std::tuple<int, int, int>, wl_buffer*> cursorBuffers_;
    int focusedPanes_ = 0;
    bool focused_ = false;
    bool lost_ = false;
    bool settleLate_ = false; // where a sync answered after its wait ended says so
    bool settled_ = false;    // the last Settle's sync was answered
};

// ---- listeners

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
WaylandBackend* outputOwner = nullptr; // the one backend; outputs carry only their own data
void OnOutputDone(void* data, wl_output*) {
    if (outputOwner != nullptr)
        outputOwner->OutputDone(*static_cast<Output*>(data));
}
void OnScale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}
const wl_output_listener OutputListener = {OnGeometry, OnMode, OnOutputDone, OnScale};

void OnCapabilities(void* data, wl_seat*, uint32_t caps) {
    static_cast<WaylandBackend*>(data)->SeatCapabilities(caps);
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener = {OnCapabilities, OnSeatName};

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    static_cast<WaylandBackend*>(data)->Keymap(format, fd, size);
}
void OnKeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
    static_cast<WaylandBackend*>(data)->KeyboardEnter(surface);
}
void OnKeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
    static_cast<WaylandBackend*>(data)->KeyboardLeave(surface);
}
void OnKey(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
    static_cast<WaylandBackend*>(data)->InputSerial(serial);
    static_cast<WaylandBackend*>(data)->Key(key, state);
}
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
    static_cast<WaylandBackend*>(data)->Modifiers(depressed, latched, locked, group);
}
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener KeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                               OnKey,    OnModifiers,     OnRepeatInfo};

void OnPointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
    static_cast<WaylandBackend*>(data)->PointerEnter(serial, surface, x, y);
}
void OnPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
    static_cast<WaylandBackend*>(data)->PointerLeave(surface);
}
void OnMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    static_cast<WaylandBackend*>(data)->PointerMotion(x, y);
}
void OnButton(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
    static_cast<WaylandBackend*>(data)->InputSerial(serial);
    static_cast<WaylandBackend*>(data)->PointerButton(serial, button, state);
}
void OnAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, uint32_t) {}
void OnAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener PointerListener = {OnPointerEnter, OnPointerLeave, OnMotion,
                                             OnButton,       OnAxis,         OnFrame,
                                             OnAxisSource,   OnAxisStop,     OnAxisDiscrete};

void OnRelease(void* data, wl_buffer* buffer) {
    static_cast<WaylandBackend*>(data)->Released(buffer);
}
const wl_buffer_listener BufferListener = {OnRelease};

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
    zwlr_layer_surface_v1_ack_configure(s, serial);
    p->owner->Configure(*p, static_cast<int>(width), static_cast<int>(height));
}
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
    auto* p = static_cast<Pane*>(data);
    p->owner->PaneClosed(*p);
}
const zwlr_layer_surface_v1_listener LayerListener = {OnLayerConfigure, OnLayerClosed};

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

void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120) {
    auto* p = static_cast<Pane*>(data);
    p->owner->PreferredScale(*p, scale120);
}
const wp_fractional_scale_v1_listener FractionalScaleListener = {OnPreferredScale};

// ---- the backend

WaylandBackend::~WaylandBackend() {
    LeaveSaver();
    while (!panes_.empty())
        DropPane(*panes_.back());
    keys_.reset();
    if (xkb_ != nullptr)
        xkb_context_unref(xkb_);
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

// ---- input

void WaylandBackend::SeatCapabilities(uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &KeyboardListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &PointerListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        pointerPane_ = nullptr;
    }
}

void WaylandBackend::Keymap(uint32_t format, int fd, uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    if (xkb_ == nullptr)
        xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    if (xkb_ != nullptr)
        keymap = xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(map),
                                            strnlen(static_cast<const char*>(map), size),
                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (keymap == nullptr)
        return;
    keys_ = std::make_unique<xkb::Keyboard>(keymap);
    xkb_keymap_unref(keymap);
}

Pane* WaylandBackend::PaneOf(wl_surface* surface) {
    if (surface == nullptr)
        return nullptr;
    for (auto& p : panes_)
        if (p->surface == surface)
            return p.get();
    return nullptr;
}

void WaylandBackend::KeyboardEnter(wl_surface* surface) {
    if (PaneOf(surface) != nullptr)
        ++focusedPanes_;
}

void WaylandBackend::KeyboardLeave(wl_surface* surface) {
    if (PaneOf(surface) != nullptr && focusedPanes_ > 0)
        --focusedPanes_;
}

void WaylandBackend::Key(uint32_t key, uint32_t state) {
    if (keys_ && focusedPanes_ > 0)
        keys_->Key(key + 8, state == WL_KEYBOARD_KEY_STATE_PRESSED, clock_.Now(), pending_);
}

void WaylandBackend::Modifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group) {
    if (!keys_)
        return;
    keys_->UpdateMask(depressed, latched, locked, group);
    if (focusedPanes_ > 0)
        keys_->SyncModifiers(clock_.Now(), pending_);
}

bool WaylandBackend::ToScreen(const Pane& p, wl_fixed_t x, wl_fixed_t y, int& sx, int& sy) const {
    const int n = place_.scale;
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // Surface units to the buffer's real pixels.
    int rx = static_cast<int>(wl_fixed_to_double(x) * p.Scale());
    int ry = static_cast<int>(wl_fixed_to_double(y) * p.Scale());
    if (p.handle == 0) {
        if (!p.picture)
            return false;
        int offX = (p.BufferWidth() - place_.width * n) / 2;
        int offY = (p.BufferHeight() - place_.height * n) / 2;
        sx = floorDiv(rx - offX, n);
        sy = floorDiv(ry - offY, n);
        return true;
    }
    sx = p.rect.left + floorDiv(rx, n);
    sy = p.rect.top + floorDiv(ry, n);
    return true;
}

void WaylandBackend::PointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x,
                                  wl_fixed_t y) {
    pointerSerial_ = serial;
    pointerPane_ = PaneOf(surface);
    if (pointerPane_ == nullptr)
        return;
    ShowCursor(serial);
    InputEvent e = Event(InputEvent::Type::MouseMove);
    // Where later movement is measured from, so never merged away.
    e.keep = true;
    if (ToScreen(*pointerPane_, x, y, e.x, e.y)) {
        lastX_ = e.x;
        lastY_ = e.y;
        pending_.push_back(e);
    }
}

void WaylandBackend::PointerLeave(wl_surface* surface) {
    if (pointerPane_ != nullptr && pointerPane_->surface == surface)
        pointerPane_ = nullptr;
}

void WaylandBackend::PointerMotion(wl_fixed_t x, wl_fixed_t y) {
    if (pointerPane_ == nullptr)
        return;
    InputEvent e = Event(InputEvent::Type::MouseMove);
    if (ToScreen(*pointerPane_, x, y, e.x, e.y)) {
        lastX_ = e.x;
        lastY_ = e.y;
        pending_.push_back(e);
    }
}

void WaylandBackend::PointerButton(uint32_t serial, uint32_t button, uint32_t state) {
    if (pointerPane_ == nullptr)
        return;
    buttonSerial_ = serial;
    int b = button == BTN_LEFT ? 0 : button == BTN_RIGHT ? 1 : button == BTN_MIDDLE ? 2 : -1;
    if (b < 0)
        return;
    InputEvent e = Event(state == WL_POINTER_BUTTON_STATE_PRESSED ? InputEvent::Type::ButtonDown
                                                                  : InputEvent::Type::ButtonUp);
    e.button = b;
    e.x = lastX_;
    e.y = lastY_;
    pending_.push_back(e);
}

void WaylandBackend::SetClipboardText(const std::string& text) {
    if (clipboard_ && inputSerial_ != 0)
        clipboard_->Set(text, inputSerial_);
}

std::optional<std::string> WaylandBackend::ClipboardText() {
    return clipboard_ ? clipboard_->Text(WakeFd()) : std::nullopt;
}

void WaylandBackend::SetPointerShape(PointerShape shape) {
    if (shape == pointerShape_)
        return;
    pointerShape_ = shape;
    ShowCursor(pointerSerial_);
}

wl_buffer* WaylandBackend::CursorBuffer(PointerShape shape, int scale, int bufferScale) {
    auto key = std::make_tuple(static_cast<int>(shape), scale, bufferScale);
    if (auto it = cursorBuffers_.find(key); it != cursorBuffers_.end())
        return it->second;
    CursorImage image = DrawCursor(shape, scale);
    // A buffer's size is a multiple of its scale.
    const int bw = (image.width + bufferScale - 1) / bufferScale * bufferScale;
    const int bh = (image.height + bufferScale - 1) / bufferScale * bufferScale;
    const size_t bytes = static_cast<size_t>(bw) * bh * 4;
    int fd = memfd_create("zova-cursor", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* map = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* pixels = static_cast<uint32_t*>(map);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t cell = image.cells[static_cast<size_t>(y) * image.width + x];
            pixels[static_cast<size_t>(y) * bw + x] = cell == 1   ? 0xFF000000u
                                                      : cell == 2 ? 0xFFFFFFFFu
                                                                  : 0u;
        }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, bw, bh, bw * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    munmap(map, bytes);
    cursorBuffers_.emplace(key, buffer);
    return buffer;
}

void WaylandBackend::ShowCursor(uint32_t serial) {
    if (pointer_ == nullptr || pointerPane_ == nullptr)
        return;
    const Pane& p = *pointerPane_;
    PointerShape shape = p.handle == 0 && !p.picture ? PointerShape::Hidden : pointerShape_;
    if (shape == PointerShape::Hidden || compositor_ == nullptr || shm_ == nullptr) {
        wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0);
        return;
    }
    if (cursorSurface_ == nullptr)
        cursorSurface_ = wl_compositor_create_surface(compositor_);
    // Buffer scales came with version 3 of the compositor.
    const int bufferScale = compositorVersion_ >= 3 ? std::max(1, p.bufferScale) : 1;
    wl_buffer* buffer = CursorBuffer(shape, place_.scale, bufferScale);
    if (buffer == nullptr)
        return;
    CursorImage image = DrawCursor(shape, place_.scale);
    if (bufferScale > 1)
        wl_surface_set_buffer_scale(cursorSurface_, bufferScale);
    wl_surface_attach(cursorSurface_, buffer, 0, 0);
    wl_surface_damage(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(cursorSurface_);
    wl_pointer_set_cursor(pointer_, serial, cursorSurface_, image.hotX / bufferScale,
                          image.hotY / bufferScale);
}

void WaylandBackend::CloseRequest(Pane& p) {
    InputEvent e = Event(InputEvent::Type::CloseRequest);
    e.window = p.handle;
    pending_.push_back(e);
}

// ---- waiting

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
    bool guarded = saver_ && (locked_ || inhibitor_ != nullptr || ProtectionOn());
    EndWith(guarded ? ExitHoldLost : 0);
}

bool WaylandBackend::Service(const timespec* timeout, bool watchWake, bool forInput) {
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
    pollfd fds[3] = {
        {wl_display_get_fd(display_), events, 0}, {WakeFd(), POLLIN, 0}, {EventFd(), POLLIN, 0}};
    int n = ppoll(fds, watchWake ? (forInput ? 3 : 2) : 1, timeout, WaitMask());
    // A held-back signal ends the ppoll as EINTR.
    const bool woken =
        watchWake &&
        (n > 0 ? fds[1].revents != 0 || (forInput && fds[2].revents != 0) : n < 0 && Woken());
    if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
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
    else
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(cb), &settleLate_);
}

void WaylandBackend::Poll(std::vector<InputEvent>& out) {
    timespec zero{};
    Service(&zero);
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
        Poll(out);
        if (!out.empty())
            return;
        uint64_t left = deadline ? clock_.NsUntil(*deadline) : UINT64_MAX;
        if (left == 0)
            return;
        timespec ts = ToTimespec(left);
        if (lost_) {
            pollfd wake[2] = {{WakeFd(), POLLIN, 0}, {EventFd(), POLLIN, 0}};
            if (Woken() || poll(&wake[1], 1, 0) > 0)
                return;
            ppoll(wake, 2, left == UINT64_MAX ? nullptr : &ts, WaitMask());
            Poll(out);
            return;
        }
        // The wake and event descriptors end the wait once the ppoll finds them readable.
        if (Service(left == UINT64_MAX ? nullptr : &ts))
            return;
    }
}

// ---- panes and buffers

std::unique_ptr<Pane> WaylandBackend::NewPane() {
    auto p = std::make_unique<Pane>();
    p->owner = this;
    p->surface = wl_compositor_create_surface(compositor_);
    return p;
}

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

void WaylandBackend::PaneClosed(Pane& p) {
    DropPane(p);
}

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
    for (Buffer& b : p.buffers)
        b.stale = Region(Rect{0, 0, INT32_MAX / 2, INT32_MAX / 2});
    Draw(p);
}

bool WaylandBackend::Fill(Pane& p, Buffer& b) {
    const int bw = p.BufferWidth(), bh = p.BufferHeight();
    if (b.buffer == nullptr || b.width != bw || b.height != bh) {
        if (b.buffer != nullptr)
            wl_buffer_destroy(b.buffer);
        if (b.pixels != nullptr)
            munmap(b.pixels, b.bytes);
        b = Buffer{};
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
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(b.buffer, &BufferListener, this);
        b.pixels = static_cast<uint32_t*>(map);
        b.bytes = bytes;
        b.width = bw;
        b.height = bh;
        // A fresh buffer is black; what shows the screen is drawn whole.
        std::fill_n(b.pixels, static_cast<size_t>(bw) * bh, Opaque);
        b.stale = p.picture ? Region(Rect{0, 0, bw, bh}) : Region();
        return true;
    }
    return true;
}

void WaylandBackend::Draw(Pane& p) {
    // Nothing shows before the platform's first frame, not even black on the picture's place.
    if (!p.configured || !p.dirty || ended_ || (p.picture && screen_ == nullptr))
        return;
    Buffer* b = nullptr;
    for (Buffer& c : p.buffers)
        if (!c.busy && (b == nullptr || c.buffer != nullptr))
            b = &c;
    if (b == nullptr)
        return; // drawn when one comes back
    bool fresh =
        b->buffer == nullptr || b->width != p.BufferWidth() || b->height != p.BufferHeight();
    if (!Fill(p, *b))
        return;
    const int bw = b->width, bh = b->height;
    b->stale.Intersect(Rect{0, 0, bw, bh});
    if (!fresh && b->stale.Empty()) {
        p.dirty = false;
        return;
    }
    std::vector<Rect> drawn;
    if (p.handle != 0 && (p.own.width != p.rect.Width() || p.own.height != p.rect.Height()))
        KeepOwn(p, p.rect);
    if (p.picture && screen_ != nullptr) {
        const int n = place_.scale;
        int offX = 0, offY = 0, originX = p.rect.left, originY = p.rect.top;
        if (p.handle == 0) {
            offX = (bw - place_.width * n) / 2;
            offY = (bh - place_.height * n) / 2;
            originX = originY = 0;
        }
        for (const Rect& r : b->stale.Rects()) {
            // Real pixels of the buffer to logical pixels of the screen, whole blocks.
            auto floorDiv = [](int a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
            Rect src{originX + floorDiv(r.left - offX, n), originY + floorDiv(r.top - offY, n),
                     originX + floorDiv(r.right - offX + n - 1, n),
                     originY + floorDiv(r.bottom - offY + n - 1, n)};
            src = src.Intersect(screen_->Bounds());
            Rect fits{originX + floorDiv(-offX + n - 1, n), originY + floorDiv(-offY + n - 1, n),
                      originX + floorDiv(bw - offX, n), originY + floorDiv(bh - offY, n)};
            src = src.Intersect(fits);
            if (src.Empty())
                continue;
            const int dx = offX + (src.left - originX) * n, dy = offY + (src.top - originY) * n;
            if (p.handle != 0)
                src = src.Intersect(p.rect);
            if (src.Empty())
                continue;
            for (int y = src.top; y < src.bottom; ++y) {
                const uint32_t* from = p.handle != 0
                                           ? p.own.Row(y - p.rect.top) + (src.left - p.rect.left)
                                           : screen_->Row(y) + src.left;
                uint32_t* row = b->pixels + static_cast<size_t>(dy + (y - src.top) * n) * bw + dx;
                uint32_t* to = row;
                for (int x = 0; x < src.Width(); ++x)
                    for (int k = 0; k < n; ++k)
                        *to++ = from[x] | Opaque;
                for (int k = 1; k < n; ++k)
                    std::memcpy(row + static_cast<size_t>(k) * bw, row,
                                static_cast<size_t>(src.Width()) * n * 4);
            }
            drawn.push_back({dx, dy, dx + src.Width() * n, dy + src.Height() * n});
        }
    }
    b->stale.Clear();
    p.dirty = false;
    if (fresh)
        drawn = {Rect{0, 0, bw, bh}};
    if (drawn.empty())
        return;
    if (p.viewport != nullptr) {
        // The real pixels at the surface's size; unset until a scale is preferred.
        if (p.scale120 != 0)
            wp_viewport_set_destination(p.viewport, p.width, p.height);
        else
            wp_viewport_set_destination(p.viewport, -1, -1);
    }
    if (compositorVersion_ >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(p.surface, p.scale120 != 0 ? 1 : p.bufferScale);
    wl_surface_attach(p.surface, b->buffer, 0, 0);
    for (const Rect& r : drawn) {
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
    b->busy = true;
    p.committed = true;
}

void WaylandBackend::DrawAll() {
    for (auto& p : panes_)
        Draw(*p);
    CheckHeld();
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
                        screen_->Row(y) + r.left, static_cast<size_t>(r.Width()) * 4);
}

void WaylandBackend::Present(const Surface& screen, const std::vector<Rect>& changed) {
    screen_ = &screen;
    const int n = place_.scale;
    for (auto& p : panes_) {
        if (!p->picture)
            continue;
        for (const Rect& r : changed)
            KeepOwn(*p, r);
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
                if (!c.Empty())
                    b.stale.Add(Rect{offX + (c.left - originX) * n, offY + (c.top - originY) * n,
                                     offX + (c.right - originX) * n,
                                     offY + (c.bottom - originY) * n});
            }
        }
    }
    DrawAll();
    wl_display_flush(display_);
}

// ---- saver mode

void WaylandBackend::CoverOutput(Output& o) {
    if (!o.done || o.width <= 0)
        return;
    for (auto& p : panes_)
        if (p->output == o.name)
            return;
    std::unique_ptr<Pane> p = NewPane();
    p->output = o.name;
    p->picture = pictureOutput_ == 0 || pictureOutput_ == o.name;
    if (p->picture)
        pictureOutput_ = o.name;
    p->rect = Rect{0, 0, place_.width, place_.height};
    p->bufferScale = o.scale;
    FollowFractionalScale(*p);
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
        zwlr_layer_surface_v1_set_size(p->layer, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(p->layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(p->layer, 1);
        wl_surface_commit(p->surface);
    }
    panes_.push_back(std::move(p));
}

void WaylandBackend::EnterSaver() {
    saver_ = true;
    while (!panes_.empty())
        DropPane(*panes_.back());
    pictureOutput_ = 0;
    if (Output* first = FirstOutput())
        pictureOutput_ = first->name;
    if (lockManager_ != nullptr) {
        lock_ = ext_session_lock_manager_v1_lock(lockManager_);
        ext_session_lock_v1_add_listener(lock_, &LockListener, this);
    } else if (layerShell_ != nullptr && inhibitManager_ != nullptr) {
        inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibitManager_);
    } else {
        if (ProtectionOn()) {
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
        xdg_toplevel_set_fullscreen(p->toplevel, first != nullptr ? first->output : nullptr);
        wl_surface_commit(p->surface);
        panes_.push_back(std::move(p));
        return;
    }
    for (auto& o : outputs_)
        CoverOutput(*o);
    wl_display_flush(display_);
}

void WaylandBackend::LeaveSaver() {
    if (!saver_)
        return;
    saver_ = false;
    while (!panes_.empty())
        DropPane(*panes_.back());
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
    heldAsked_ = true;
    wl_callback* cb = wl_display_sync(display_);
    wl_callback_add_listener(cb, &HeldListener, this);
    wl_display_flush(display_);
}

void WaylandBackend::HeldSynced() {
    if (saver_ && !ended_)
        ScreenHeld();
}

void WaylandBackend::LockFinished() {
    bool was = locked_;
    std::fprintf(stderr, was ? "zova: the compositor ended the session lock\n"
                             : "zova: the compositor refused to lock the session\n");
    // The lock surfaces go with the rest as the program ends: the compositor may still send
    // events that name them (the keyboard leaving them).
    for (auto& p : panes_)
        if (p->lock != nullptr) {
            ext_session_lock_surface_v1_destroy(p->lock);
            p->lock = nullptr;
        }
    ext_session_lock_v1_destroy(lock_);
    lock_ = nullptr;
    locked_ = false;
    EndWith(was || ProtectionOn() ? ExitHoldLost : 0);
}

void WaylandBackend::SetSaverHold(const SaverHold& hold) {
    if (hold.cover && !saver_)
        EnterSaver();
    else if (!hold.cover && saver_)
        LeaveSaver();
}

// ---- configuration mode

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

void WaylandBackend::Shutdown(int) {
    LeaveSaver();
    lost_ = true; // nothing the compositor does from here on counts
}

} // namespace

std::unique_ptr<Backend> OpenWaylandBackend(std::string& why, int wakeFd) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        why = std::string("cannot connect to the Wayland display ") +
              (name != nullptr ? name : "wayland-0") + " (" + std::strerror(errno) +
              "); set WAYLAND_DISPLAY or DISPLAY to a running display, run under xvfb-run, or "
              "use ZOVA_BACKEND=headless";
        return nullptr;
    }
    auto backend = std::make_unique<WaylandBackend>(display);
    backend->SetWakeFd(wakeFd);
    if (!backend->Connect(why)) {
        why = "cannot use the Wayland display " + std::string(name != nullptr ? name : "") + ": " +
              why;
        return nullptr;
    }
    return backend;
}

} // namespace win16
