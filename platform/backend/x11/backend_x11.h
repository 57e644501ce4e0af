// The X11 backend's parts, one class over several files: the connection and waiting
// (connection.cpp), desktop windows and their properties (windows.cpp), the saver's hold
// (hold.cpp), input (input.cpp) and presentation (present.cpp). Hack mode, drawing into another
// program's window, derives from it (hack.cpp) and overrides every duty that reaches the display
// or the input: a new override here needs its hack-mode one there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "backend/x11/x11.h"
#include "base/clock.h"

namespace win16::xkb {
class Keyboard;
}

namespace win16::x11 {

// What XCB hands out (a reply, an error) goes back with free().
struct Free {
    void operator()(void* p) const { std::free(p); }
};
// A reply of the server, an xcb_*_reply_t (or an xcb_generic_error_t), freed with its holder.
template <typename T> using Reply = std::unique_ptr<T, Free>;

// The atoms the backend uses, interned at the start in one round trip.
struct Atoms {
    xcb_atom_t wmProtocols = 0, wmDeleteWindow = 0, netWmName = 0, utf8String = 0, netWmIcon = 0,
               netWmState = 0, netWmStateAbove = 0, netWmStateSkipTaskbar = 0, netWmWindowType = 0,
               netWmWindowTypeNormal = 0, netWmWindowTypeDialog = 0, motifWmHints = 0, netWmPid = 0,
               netWmBypassCompositor = 0, netWmWindowOpacity = 0, netWmCm = 0, clipboard = 0,
               targets = 0, text = 0, incr = 0, zovaClipboard = 0;
};

// The events every window of the backend selects.
constexpr uint32_t WindowEvents =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE |
    XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;

// A window whose pixels the backend draws: the saver's or a desktop window.
struct Canvas {
    xcb_window_t window = 0;
    int width = 0, height = 0; // real pixels
    // Shared memory the server reads the frame from; none: plain PutImage.
    uint32_t shmSegment = 0;
    int shmId = -1;
    uint8_t* shm = nullptr;
    bool putInFlight = false; // the server may still read the shared memory
};

class X11Backend : public Backend {
  public:
    X11Backend(xcb_connection_t* c, int screenNumber);
    ~X11Backend() override;
    // Reads what the backend needs of the display; false with `why` when it cannot show on it.
    virtual bool Start(std::string& why);

    int ScreenWidth() const override { return place_.width; }
    int ScreenHeight() const override { return place_.height; }
    uint32_t Now() override { return clock_.Now(); }
    void Poll(std::vector<InputEvent>& out) override;
    void Present(const IndexedSurface& screen, const std::vector<Rect>& changed) override;
    void WarpPointer(int x, int y) override;
    void SetPointerShape(PointerShape shape) override;
    void TopLevelWindows(const std::vector<TopLevelWindow>& frontFirst) override;
    void ReclaimFocus() override;
    void SetSaverHold(const SaverHold& hold) override;
    void SetProgramIcon(const Surface& image, const std::vector<uint8_t>& opaque) override;
    void SetClipboardText(const std::string& text) override;
    std::optional<std::string> ClipboardText() override;
    void Shutdown(int exitCode) override;
    std::string DisplayIdentity() const override { return identity_; }

  protected:
    void DoWaitPastMillisecond(uint32_t last) override;
    void DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) override;

  private:
    friend class HackBackend;
    struct Shown {
        Canvas canvas;
        Rect rect; // logical
        uint16_t owner = 0;
        std::string title;
        bool redraw = true;
        bool mapped = false;
    };

    // ---- connection.cpp
    // Ends the session when the connection broke (EndWith).
    void CheckConnection();
    // Ends the session through the platform, with exit code `code` (0: the program's own): the
    // event goes out with the next input handed on; the display's errors are no longer said.
    void EndWith(int code);
    // Hands on what waits in pending_.
    void HandOnPending(std::vector<InputEvent>& out);
    // The reply (of type T) to request `sequence`, waiting at most `timeoutMs` and never past
    // the wake descriptor; null when none came (an error reply, no answer in time, the end of
    // the session).
    template <typename T> Reply<T> Await(unsigned sequence, uint32_t timeoutMs = 1000) {
        return Reply<T>(static_cast<T*>(AwaitReply(sequence, timeoutMs).release()));
    }
    Reply<void> AwaitReply(unsigned sequence, uint32_t timeoutMs);
    bool WakeReady() const;
    // Hands on the input held back, then services the connection (Service).
    void Pump(std::vector<InputEvent>& out);
    // Reads and handles every event the server has sent (held_ first) and keeps the saver's
    // hold; appends the input. Hack mode reads its own few.
    virtual void Service(std::vector<InputEvent>& out);
    void OnError(const xcb_generic_error_t& e);
    // The monitors in root coordinates, the first (RandR's primary) first; given `firstName`,
    // the RandR name of the first monitor the server lists goes there (empty without one).
    std::vector<Rect> ReadMonitors(std::string* firstName = nullptr);

    // ---- open.cpp
    // Takes the colours of a DirectColor screen from its default colour map (format_.lut);
    // false with `why` when the map has no room for them.
    bool MapDirectColour(std::string& why);

    // ---- windows.cpp
    xcb_window_t MakeWindow(const Rect& real, bool overrideRedirect, const std::string& title,
                            bool dialog, xcb_window_t parent = 0, uint32_t moreEvents = 0);
    void NameWindow(xcb_window_t w, const std::string& utf8Title);
    void SyncShown();
    void DropShown();
    Rect RealRect(const Rect& logical) const;
    Shown* ShownOf(xcb_window_t w);
    uint16_t HandleOf(xcb_window_t w) const;

    // ---- hold.cpp
    void EnterSaverMode();
    void LeaveSaverMode();
    // While the saver runs, the server's own screen saver shows an input-only window of ours.
    void StandInForTheServersSaver(bool on);
    // A window of the saver's, mapped, watched for every change another program makes to it.
    xcb_window_t MakeHoldWindow(const Rect& real);
    // Sets again what another program may have changed of a window of the saver's: override-
    // redirect (so that no window manager takes it when mapped), the black background and the
    // blank cursor.
    void RestoreHoldAttributes(xcb_window_t w);
    // Drawing into a window of the saver's (`area` in its pixels) that is not the saver's own:
    // the area cleared to black and drawn again.
    void RepairForeignDrawing(xcb_window_t w, const Rect& area, uint16_t sequence);
    void RepairDrawing();
    // Remembers a request of the saver's that draws `area` of its window `w`, so that the
    // drawing it reports is known as the saver's own.
    void OwnDrawing(unsigned sequence, xcb_window_t w, const Rect& area);
    // A window of another program's inside a window of the saver's: destroyed.
    void DropForeignChild(xcb_window_t w);
    // The keyboard's and the pointer's grabs on the root, asked; Held() says whether both hold.
    struct GrabCookies {
        unsigned keyboard, pointer;
    };
    GrabCookies SendGrabs();
    bool Held(const GrabCookies& grabs);
    void MakeSaverWindow();
    void MakeCovers();
    void DropCovers();
    bool IsSaverWindow(xcb_window_t w) const;
    // Where the saver's window `w` belongs, in real pixels of the root.
    Rect HomeOf(xcb_window_t w) const;
    // A raise now, or at the end of the rate limit's interval (RaiseDeadline).
    void RequestRaise();
    void RaiseSaver();
    // Nanoseconds until a raise held back by the rate limit is due; UINT64_MAX for none.
    uint64_t RaiseDeadlineNs() const;
    // Undoes what another program did to the saver's windows (hold.cpp); true when `ev` was
    // about them or about the stacking above them.
    bool OnHoldEvent(xcb_generic_event_t* ev, bool sent);
    void OnSaverDestroyed(xcb_window_t w);
    // Another window may cover the saver's: a raise, and a count against raising wars.
    void CoveredByOther();
    // The saver's windows' parent: the root, or the composite overlay window.
    xcb_window_t Parent() const;
    // Takes the composite overlay window (overlay_) and watches it: where no compositor runs, or
    // under one too with `besideOthers` (another program's windows are there).
    bool TakeOverlay(bool besideOthers);
    // Reads the overlay window's id (overlayId_).
    struct OverlayCookies {
        unsigned id = 0, release = 0, after = 0;
    };
    OverlayCookies AskOverlay();
    void LearnOverlay(const OverlayCookies& o);
    // Watches the overlay window while another program holds it; joins it when another
    // program's window maps there.
    void WatchOverlay(bool taken);
    void JoinOverlay();
    // Moves the saver's windows into `parent`, made anew and shown before the old ones go.
    void Rehome(xcb_window_t parent);
    // Remembers a window of the saver's that is gone, so that errors about it are expected.
    void Forget(xcb_window_t w);
    // The monitors read again after RandR told of a change: the covers made anew, the saver's
    // window and the logical screen following the first monitor (ScreenChanged when its size
    // changes).
    void FollowMonitors(std::vector<InputEvent>& out);
    // After a batch of events: the grabs taken again (when `any` event asks, a change needs it,
    // or a grab is still missed) and a raise that is due.
    void KeepHoldAfterBatch(bool any, std::vector<InputEvent>& out);
    // Takes the grabs again and asks where the focus is, in one round trip.
    void KeepHold(std::vector<InputEvent>& out);
    void OnSaverUnmapped(xcb_window_t w);
    void OnSaverCovered(xcb_window_t w);
    void CloseSleepLock();

    // ---- input.cpp
    // Handles one event; false when it was only about the stacking or the saver's windows and
    // asks no new look at the grabs.
    bool OnEvent(xcb_generic_event_t* ev, std::vector<InputEvent>& out);
    void OnKey(xcb_window_t w, uint8_t detail, uint16_t state, bool down, bool sent,
               std::vector<InputEvent>& out);
    bool ToScreen(xcb_window_t w, int x, int y, int& sx, int& sy) const;
    bool LoadKeymap();

    // ---- cursor.cpp
    // The server's cursor for `shape` at `scale`, made on first use.
    xcb_cursor_t CursorFor(PointerShape shape, int scale);
    // What the saver's window and its pointer grab show: the platform's shape at the saver's
    // scale.
    xcb_cursor_t SaverCursor() { return CursorFor(pointerShape_, place_.scale); }

    // ---- clipboard.cpp
    // An unmapped window of ours that owns the CLIPBOARD selection and receives what others send.
    xcb_window_t ClipboardWindow();
    // The selection's requests and answers; true when `ev` was one of them.
    bool OnClipboardEvent(xcb_generic_event_t* ev);
    void AnswerSelectionRequest(const xcb_selection_request_event_t& r);

    // ---- present.cpp
    bool MakeCanvas(Canvas& canvas, xcb_window_t w, int width, int height, bool shared);
    void DropCanvas(Canvas& canvas);
    void ReleaseShmName(Canvas& canvas);
    // Draws `area` (logical screen coordinates) of the screen into `canvas`, whose real pixel
    // (`offsetX`, `offsetY`) shows logical pixel (`originX`, `originY`) at `scale`; through the
    // canvas's shared memory when it has some and `shared` allows it.
    void Draw(Canvas& canvas, const IndexedSurface& screen, const Rect& area, int originX,
              int originY, int offsetX, int offsetY, int scale, bool shared = true);
    void PresentSaver();
    // Fills `area` (logical) of the saver's window with `colour` in one request.
    void FillSaver(const Rect& area, uint32_t colour);
    // Shows what is pending before a wait; hack mode shows its window's.
    virtual void RedrawPending();

    xcb_connection_t* c_;
    int screenNumber_;
    xcb_screen_t* screen_ = nullptr;
    Atoms atoms_;
    MillisecondClock clock_;
    PixelFormat format_;
    std::vector<uint32_t> lut_; // format_.lut's colours on a DirectColor screen
    uint8_t depth_ = 24;
    xcb_gcontext_t gc_ = 0;
    bool shmAvailable_ = false;
    uint8_t shmMajor_ = 0;
    std::pair<uint32_t, uint32_t> monitorMm_{0, 0};
    uint8_t shmCompletion_ = 0; // the event code of a finished shared-memory put
    uint8_t randrEvent_ = 0;
    bool randr_ = false;
    uint8_t shapeEvent_ = 0; // the event code of ShapeNotify; 0 without the extension
    bool shape_ = false;
    uint8_t screenSaverMajor_ = 0; // the MIT-SCREEN-SAVER extension's requests; 0 without it
    std::vector<Rect> monitors_;   // root coordinates, the saver's first
    Rect root_;                    // the whole desktop
    Rect monitor_;                 // the first
    Placement place_;
    int windowScale_ = 1; // real pixels per logical one in desktop windows
    int windowOffsetX_ = 0, windowOffsetY_ = 0;
    xcb_cursor_t blankCursor_ = 0;
    std::vector<uint32_t> icon_; // _NET_WM_ICON: width, height, ARGB pixels
    int exitCode_ = ExitConfigurationEnded;
    bool shuttingDown_ = false;
    std::string identity_; // the server's end of the connection (DisplayIdentity)
    bool lost_ = false;    // the connection broke
    bool ended_ = false;   // the session's end is asked for (EndWith)
    int errorsReported_ = 0;

    // the saver
    xcb_window_t saver_ = 0;
    Canvas saverCanvas_;
    std::vector<xcb_window_t> covers_;
    std::vector<Rect> coverRects_; // where each cover belongs
    xcb_window_t parent_ = 0;      // 0: the root
    xcb_window_t overlay_ = 0;     // the composite overlay window while the saver holds it
    xcb_window_t overlayId_ = 0;   // the overlay window's id, whoever holds it
    uint16_t overlayAsked_ = 0;    // the request that mapped it as the saver asked for its id
    bool overlayMapDue_ = false;   // that mapping's MapNotify, until the next batch of events ends
    bool overlayTried_ = false;
    bool parentLost_ = false; // the overlay went, and the windows in it
    uint32_t warRaises_ = 0;  // raises against other windows since warSinceNs_
    uint64_t warSinceNs_ = 0;
    bool warDue_ = false, warTried_ = false;
    bool composite_ = false, xwayland_ = false;
    bool refusedHold_ = false; // a protected saver that cannot hold the input was refused
    uint8_t xfixesEvent_ = 0;  // the event code of a selection's new owner; 0 for none
    uint8_t cursorEvent_ = 0;  // the event code of a new cursor shown; 0 for none
    uint8_t damageEvent_ = 0;  // the event code of drawing reported; 0 for none
    struct Drawing {
        unsigned sequence;
        xcb_window_t window;
        Rect area;
    };
    std::vector<Drawing> ownDrawing_;             // the saver's latest drawing requests
    std::map<xcb_window_t, Rect> foreignDrawing_; // to repair, in each window's pixels
    uint64_t repairDueNs_ = 0, lastRepairNs_ = 0;
    uint64_t remakeDueNs_ = 0;       // when the windows are made anew for a compositor that came
    std::vector<xcb_window_t> gone_; // the saver's windows destroyed: their errors are expected
    bool saverShown_ = false;
    bool grabbed_ = false;
    bool grabMissReported_ = false;
    bool focused_ = false;
    bool raisePending_ = false;
    bool raised_ = false;
    uint64_t lastRaiseNs_ = 0;
    bool holdDue_ = false; // the grabs are taken again after this batch
    uint64_t lastHoldNs_ = 0;
    xcb_generic_event_t* held_ = nullptr; // read while waiting, handled first by Service
    // Whether the connection may have bytes that are not read yet: a wait saw it readable and
    // no read came since, or it was last read or found empty some time ago. Otherwise Service
    // takes only the events already read, and a tick makes no read that finds nothing.
    bool mayRead_ = true;
    uint64_t readNs_ = 0;
    bool MayRead() const;
    // After a wait that watched the connection as `fd`.
    void Waited(short revents);
    Region saverDamage_; // drawn into the shared memory only once the server let it go
    bool sleepLockClosed_ = false;

    // the clipboard
    xcb_window_t clipboardWindow_ = 0;
    bool clipboardOwned_ = false;
    std::string clipboardText_; // ANSI, while owned
    struct Conversion {
        bool waiting = false, refused = false;
        std::optional<std::string> bytes; // in the target's encoding
    } conversion_;

    // desktop windows
    std::vector<TopLevelWindow> topLevels_;
    std::map<uint16_t, Shown> shown_;
    uint16_t front_ = 0;

    const IndexedSurface* screenSurface_ = nullptr;
    std::vector<InputEvent> pending_;
    std::vector<uint8_t> rowBuffer_;
    PointerShape pointerShape_ = PointerShape::Arrow;
    std::map<std::pair<int, int>, xcb_cursor_t> cursors_; // by shape and scale
    std::optional<uint32_t> fillPixel_;                   // the GC's foreground
    std::vector<uint8_t> fillRow_;                        // a row of the colour filled
    std::unique_ptr<xkb::Keyboard> keyboard_;
    bool keymapTried_ = false;
    bool focusSeen_ = false, focusIn_ = false;
    bool monitorsChanged_ = false;
};

// The display that the connection `fd` reached, by the server's end of it: ":N" for the local
// server's socket /tmp/.X11-unix/XN (its abstract name too), HOST:N for a TCP port 6000 + N.
std::string PeerDisplay(int fd);

// The backend for the display `c`: hack mode in `hackWindow` when there is one, the root window
// when it is empty (hack.cpp).
std::unique_ptr<X11Backend> NewX11Backend(xcb_connection_t* c, int screenNumber,
                                          const std::optional<std::string>& hackWindow);

} // namespace win16::x11
