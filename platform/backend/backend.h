// The display backend contract: everything the platform asks of the display it shows on. The
// platform draws into one in-memory screen (logical pixels); a backend shows it, delivers input
// as events, keeps the clock and blocks until something happens. Each backend lives in a folder
// of its own under backend/ and reaches the rest of the platform only through this header and
// base/. Calls come from the platform's one thread.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cursor.h"
#include "base/exit_code.h"
#include "base/region.h"
#include "base/surface.h"

namespace win16 {

struct InputEvent {
    enum class Type : uint8_t {
        MouseMove,  // x, y: new pointer position on the screen
        ButtonDown, // button 0 left, 1 right, 2 middle, at x, y
        ButtonUp,
        KeyDown, // vk, ch (the character the key types in the ANSI code page, 0 for none)
        KeyUp,
        CloseRequest,  // the desktop asks the top-level window `window` to close
        FocusLost,     // another program took the keyboard focus
        FocusGained,   // the program has the keyboard focus again
        ScreenChanged, // the logical screen is now x by y pixels (monitors changed)
        EndSession,    // the session ends (a test's end of script; signals wake the wait); a
                       // non-zero `code` (an ExitCode) is the exit code of a display that
                       // cannot go on
    };
    Type type = Type::MouseMove;
    uint32_t time = 0;
    int x = 0, y = 0;
    int button = 0;
    uint16_t vk = 0;
    uint8_t ch = 0;
    uint16_t window = 0;
    int code = 0;
    bool keep = false; // a pointer move that later moves must not merge into (a window appeared)
};

// A visible top-level window as the platform reports it to the backend.
struct TopLevelWindow {
    uint16_t handle = 0;
    uint16_t owner = 0; // the window it stays above, 0 for none
    Rect rect;          // screen coordinates
    bool topmost = false;
    std::string title; // ANSI
};

// What saver mode asks of the display while a full-screen topmost window exists.
struct SaverHold {
    // Cover: one topmost window per monitor, the platform's screen on the first and plain black
    // on the others (monitors that appear later too), the pointer hidden and kept on the first.
    // The desktop never shows between the covers' appearing and the first frame.
    bool cover = false;
    // Hold: keyboard and pointer go to this program alone.
    bool holdInput = false;
    // The hold is required (a wake-up asks for a password): a display that has no way to hold
    // the input shows nothing and ends the session with ExitCannotHold, and one whose hold is
    // refused or lost ends it with ExitHoldLost. Told with the cover, and kept while it lasts.
    bool mustHold = false;
    // Cover and hold are kept against other programs for as long as they are asked for: covered,
    // moved, unmapped or destroyed windows are restored and raised, lost grabs and focus taken
    // back.
    bool operator==(const SaverHold&) const = default;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // ---- the screen and its monitors
    // The platform's screen in logical pixels; constant until a ScreenChanged event.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    // The monitors in screen coordinates, the saver's first. Optional: one monitor, the screen.
    virtual std::vector<Rect> Monitors() const {
        return {Rect{0, 0, ScreenWidth(), ScreenHeight()}};
    }

    // ---- the clock
    // Milliseconds since some start, wrapping at 2^32.
    virtual uint32_t Now() = 0;
    // Blocks until the clock has moved past `last` (now or up to 2^31 ms ahead), servicing the
    // display meanwhile (the saver's hold is kept) but delivering no input. The platform's
    // pending drawing is shown first.
    void WaitPastMillisecond(uint32_t last) {
        BeforeBlocking();
        DoWaitPastMillisecond(last);
    }

    // ---- waiting and input
    // Appends whatever input is ready, without blocking.
    virtual void Poll(std::vector<InputEvent>& out) = 0;
    // Blocks until input is ready, the clock reaches `deadline` (none: no deadline) or the wake
    // descriptor becomes readable, then appends what is ready. Never blocks on a display server
    // that stops answering beyond the deadline or the wake-up. Pending drawing is shown first.
    void Wait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) {
        BeforeBlocking();
        DoWait(deadline, out);
    }
    // What the waits watch and do is the process's, whichever backend is installed (and set
    // before any is).
    // A descriptor that becomes readable when the program must stop waiting (the end of the
    // session, as signals tell it); every blocking wait watches it. -1 for none.
    static void SetWakeFd(int fd) { wakeFd_ = fd; }
    static int WakeFd() { return wakeFd_; }
    // A descriptor of the platform's own that has news when it becomes readable (a helper
    // process's answer), -1 for none: Wait also ends when it is readable; the clock's waits and
    // the waits for the display's replies leave it for the next Poll.
    static void SetEventFd(int fd) { eventFd_ = fd; }
    static int EventFd() { return eventFd_; }
    // Where no wake descriptor could be made (no descriptors left), the session's signals are
    // held back outside the waits instead: every blocking wait passes `mask` to ppoll, which
    // lets them through, and `raised` becomes non-zero when one came. Null: the wake descriptor
    // does it.
    static void SetWaitMask(const sigset_t* mask, const volatile sig_atomic_t* raised) {
        waitMask_ = mask;
        raised_ = raised;
    }
    static const sigset_t* WaitMask() { return waitMask_; }
    // True when the wait must end: the wake descriptor is readable, or a held-back signal came.
    static bool Woken();
    // Work the platform does before any blocking wait (showing its pending drawing).
    static void SetBeforeBlocking(std::function<void()> work) { beforeBlocking_ = std::move(work); }
    // Work for the moment saver mode first holds the screen: covered, its first frame shown,
    // and the input held (see SaverHold). The backend runs it once; one that holds nothing
    // never does.
    static void SetHeldWork(std::function<void()> work) { held_ = std::move(work); }

    // ---- presenting
    // Shows the changed rectangles (screen coordinates) of the screen. Nothing else is sent.
    virtual void Present(const IndexedSurface& screen, const std::vector<Rect>& changed) = 0;

    // ---- the pointer
    virtual void WarpPointer(int x, int y) = 0;
    // The shape the pointer shows over the program's windows (DrawCursor gives its pixels);
    // Hidden shows none. Over the black covers of other monitors it never shows.
    virtual void SetPointerShape(PointerShape shape) = 0;

    // ---- windows
    // The visible top-level windows, front first, after every change (shown, hidden, moved,
    // restacked, retitled). Optional: a backend that shows only the screen ignores it.
    virtual void TopLevelWindows(const std::vector<TopLevelWindow>& frontFirst) {
        (void)frontFirst;
    }
    // The platform refused a deactivation: take the keyboard focus back. Optional.
    virtual void ReclaimFocus() {}
    // The left button, just pressed, took top-level window `handle` by its caption. True when
    // the desktop moves the window itself from here on (a compositor that places windows), so
    // that the platform leaves the drag to it. Optional: the platform moves the window.
    virtual bool MoveByDesktop(uint16_t handle) {
        (void)handle;
        return false;
    }

    // The program's icon (its icon resource 100; `opaque` 1 where it covers what is beneath),
    // for the desktop to show with its windows. Optional.
    virtual void SetProgramIcon(const Surface& image, const std::vector<uint8_t>& opaque) {
        (void)image;
        (void)opaque;
    }

    // ---- the clipboard, text in the ANSI code page
    // Makes `text` the desktop's clipboard, which other programs read until one of them (or
    // this one) puts something else there. Optional: the text stays in this program.
    virtual void SetClipboardText(const std::string& text) { (void)text; }
    // The text of the desktop's clipboard (this program's own or another's, converted from
    // Unicode; characters the code page lacks become '?'), waiting at most a second for its
    // owner and never past the wake descriptor; nothing when it holds no text. Optional: none.
    virtual std::optional<std::string> ClipboardText() { return std::nullopt; }

    // ---- saver mode
    // The display this backend reached, the same for every way of naming it (for the instance
    // lock: one saver per display). Optional: empty, the display's name in the environment.
    virtual std::string DisplayIdentity() const { return {}; }
    // Called whenever what saver mode asks changes (see SaverHold). Optional: a backend without
    // a desktop (in memory) has nothing to cover or hold.
    virtual void SetSaverHold(const SaverHold& hold) { (void)hold; }

    // ---- the end
    // The program ends with `exitCode`: close the display. From here on nothing the display
    // does (a lost connection, errors) changes the exit code. Optional.
    virtual void Shutdown(int exitCode) { (void)exitCode; }

  protected:
    // What a wait of WaitFor saw.
    struct WaitSeen {
        bool timedOut = false; // nothing came before the timeout
        short display = 0;     // what the display's descriptor reported (its revents)
        bool woken = false;    // a watched wake or event descriptor, or a held-back signal
    };
    // The one blocking wait of every backend: at most `timeout` (null: none), until `displayFd`
    // (-1: none) reports one of `events`, the wake descriptor (with `watchWake`), the event
    // descriptor (with `watchEvents`) or `alsoFd` (-1: none) is readable, or a held-back
    // session signal comes.
    static WaitSeen WaitFor(int displayFd, short events, const timespec* timeout, bool watchWake,
                            bool watchEvents, int alsoFd = -1);
    // The screen is held (see SetHeldWork); later calls do nothing.
    static void ScreenHeld() {
        std::function<void()> work = std::move(held_);
        held_ = nullptr;
        if (work)
            work();
    }
    virtual void DoWaitPastMillisecond(uint32_t last) = 0;
    virtual void DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) = 0;

  private:
    static void BeforeBlocking() {
        if (beforeBlocking_)
            beforeBlocking_();
    }

    static inline int wakeFd_ = -1;
    static inline int eventFd_ = -1;
    static inline const sigset_t* waitMask_ = nullptr;
    static inline const volatile sig_atomic_t* raised_ = nullptr;
    static inline std::function<void()> beforeBlocking_;
    static inline std::function<void()> held_;
};

// The backend in use. The start-up code (or the test host) installs one before the platform
// runs: the contract knows no backend of its own, and a call with none installed is a fault
// that ends the process with one line.
Backend& TheBackend();
// The backend in use, null when none is installed.
Backend* InstalledBackend();
// Installs a backend; returns the previous one.
std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend);

} // namespace win16
