// The Wayland backend's own declarations, shared by its files: the buffers, the surfaces of
// ours (panes), the outputs, the backend class and the listeners' tables. Each file holds one
// concern: connection.cpp the connection, the globals and every wait, outputs.cpp the outputs
// and their scales, lock.cpp the saver's holds (session lock, layer shell with the inhibitor,
// fullscreen), toplevels.cpp the configuration's windows, input.cpp keyboard, pointer and
// clipboard, buffers.cpp the panes, their shared-memory buffers and the drawing.
#pragma once

#include "backend/wayland/wayland.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <map>
#include <poll.h>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "backend/wayland/clipboard.h"
#include "backend/xkb/keyboard.h"
#include "backend/xkb/library.h"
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

namespace win16::wayland {

// How long the compositor may take to read the unlock before the program goes on anyway.
constexpr int FinalFlushMs = 1000;
// How long the compositor may take to answer at the start before the program gives up on it.
constexpr int ConnectMs = 5000;
// The unused top byte of XRGB8888: some renderers (pixman's among them) read it as alpha.
constexpr uint32_t Opaque = 0xFF000000u;

// How many rectangles a buffer's pixels still to draw may be before they become their bounds.
constexpr size_t MaxStaleRects = 16;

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
    IndexedSurface own;
    bool configured = false;
    bool committed = false; // a buffer was committed
    bool dirty = false;     // something changed since its last commit
    Buffer buffers[2];
    int last = -1; // the buffer committed last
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
    // Handles the events read so far and appends the input among them, reading nothing.
    void Collect(std::vector<InputEvent>& out);
    void Present(const IndexedSurface& screen, const std::vector<Rect>& changed) override;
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
    // Compiles the keymap the compositor sent, once a key needs it; false when there is none.
    bool CompileKeymap();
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
    // Serves the connection, waiting up to `timeout` (none: without end), or until `alsoFd` is
    // readable too; true when the wait ended because the wake descriptor (or, `forInput`, the
    // event descriptor) is readable.
    bool Service(const timespec* timeout, bool watchWake = true, bool forInput = true,
                 int alsoFd = -1);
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
    // The keymap the compositor sent and not yet compiled (-1: none), and the latest modifier
    // state: depressed, latched, locked, group.
    int keymapFd_ = -1;
    uint32_t keymapSize_ = 0;
    uint32_t mask_[4] = {};

    MillisecondClock clock_;
    Placement place_;
    int realWidth_ = 0, realHeight_ = 0;

    // saver mode
    bool saver_ = false;
    bool mustHold_ = false; // the saver's hold is required (SaverHold)
    ext_session_lock_v1* lock_ = nullptr;
    bool locked_ = false;
    zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
    uint32_t pictureOutput_ = 0;
    bool ended_ = false;
    bool heldAsked_ = false;

    std::vector<std::unique_ptr<Pane>> panes_;
    std::vector<Rect> drawn_; // the rectangles of the buffer that Draw drew
    std::vector<TopLevelWindow> topLevels_;
    const IndexedSurface* screen_ = nullptr;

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
    // Syncs whose wait ended unanswered, each with whether its answer came since: an unanswered
    // one goes with the connection.
    std::deque<std::pair<wl_callback*, bool>> lateSyncs_;
    bool settled_ = false; // the last Settle's sync was answered
};

// The listeners, each in the file of its concern.
extern const wl_registry_listener RegistryListener;
extern const xdg_wm_base_listener WmListener;
extern const wl_shm_listener ShmListener;
// The one backend; outputs carry only their own data.
extern WaylandBackend* outputOwner;
extern const wl_output_listener OutputListener;
extern const wl_seat_listener SeatListener;
extern const wl_keyboard_listener KeyboardListener;
extern const wl_pointer_listener PointerListener;
extern const wl_buffer_listener BufferListener;
extern const ext_session_lock_surface_v1_listener LockSurfaceListener;
extern const ext_session_lock_v1_listener LockListener;
extern const zwlr_layer_surface_v1_listener LayerListener;
extern const xdg_surface_listener XdgSurfaceListener;
extern const xdg_toplevel_listener ToplevelListener;
extern const wp_fractional_scale_v1_listener FractionalScaleListener;
extern const wl_callback_listener SyncListener;
extern const wl_callback_listener HeldListener;

} // namespace win16::wayland
