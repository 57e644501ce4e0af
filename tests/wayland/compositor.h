// A small Wayland compositor for the end-to-end tests, on libwayland-server in a thread of its
// own: wl_compositor, wl_shm, a wl_seat with a keyboard (a US xkb keymap) and a pointer, outputs
// that come and go, xdg_wm_base, ext_session_lock_manager_v1, the layer shell's global and a
// selection of its own. It is strict about the protocols (a request out of turn is a protocol
// error that ends the client) and keeps what clients committed, so tests read the screen as
// pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/xserver.h" // Image

namespace wltest {

struct Toplevel {
    std::string title;
    std::string parentTitle;
    bool fullscreen = false;
    int moves = 0;                        // xdg_toplevel.move requests
    std::pair<int, int> minSize, maxSize; // as set, 0 x 0 when not
    e2e::Image image;
};

struct LockState {
    int locks = 0;                 // lock requests
    bool active = false;           // a lock object exists
    bool locked = false;           // `locked` was sent
    int unlocks = 0;               // unlock_and_destroy requests
    int destroyedLocked = 0;       // lock objects gone while locked without unlock_and_destroy
    bool clientLeftLocked = false; // a client disconnected holding a locked lock
    int finishedSent = 0;
};

class Compositor {
  public:
    // Listens on `runtimeDir`/`socketName`. `lockManager`: whether ext_session_lock_manager_v1
    // is offered.
    Compositor(const std::string& runtimeDir, const std::string& socketName,
               bool lockManager = true);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    bool Started() const;

    // Outputs, by the order they were added; each `width` x `height` real pixels at `scale`.
    int AddOutput(int width, int height, int scale = 1);
    void RemoveOutput(int id);

    // What output `id` shows: the lock surface on it while the session is locked or a lock
    // surface exists, else the fullscreen toplevel on it, else a grey desktop.
    e2e::Image Screen(int id);
    // Whether output `id` has a lock surface with a committed buffer.
    bool LockSurfaceShown(int id);
    LockState Lock();
    // Ends the lock as a compositor that gives up on it.
    void FinishLock();
    std::vector<Toplevel> Toplevels();
    // The cursor the pointer's client set last: none (hidden) when it gave no surface, else its
    // surface's committed pixels and the hotspot; `set` false before any set_cursor.
    struct CursorState {
        bool set = false, hidden = false;
        e2e::Image image;
        int hotX = 0, hotY = 0;
    };
    CursorState Cursor();
    // The selection: `utf8` offered as text/plain;charset=utf-8 by the compositor itself (empty:
    // none). Each of the next `replaceOnRead` reads asked of the newest offer finds it replaced
    // by a new one first, as a compositor replaces its offer when the seat's keyboard changes,
    // and gets nothing.
    void SetSelection(const std::string& utf8, int replaceOnRead = 0);
    // The protocol errors posted to clients so far, one line each.
    std::vector<std::string> Errors();
    int Clients();

    // Input to whatever has the focus: the lock surface while locked, else the newest toplevel.
    void Key(uint32_t evdevCode, bool down);
    void TapKey(uint32_t evdevCode);
    // Types lower-case letters, digits and Return ('\n').
    void Type(const std::string& text);
    // The pointer to (x, y) on output `id`'s surface, in surface units.
    void MovePointer(int id, double x, double y);
    void Button(uint32_t evdevButton, bool down);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace wltest
