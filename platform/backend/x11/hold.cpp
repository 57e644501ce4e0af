// The saver's hold on the display: the covering window and the black covers, the grabs taken
// again after every batch of events, the focus as the server judges it, and whatever another
// program does to the saver's windows undone at once: unmapped, moved, resized, reparented,
// reshaped, made translucent, destroyed or covered. The stacking of every window on the screen
// is watched, as a server with a compositing manager tells no window that it is covered (the
// compositor draws the windows in that order); against a program that raises its window as
// fast as the saver does, the saver moves into the composite overlay window where no
// compositor runs. The sleep-lock descriptor goes once the screen is held.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include "backend/x11/backend_x11.h"

namespace win16::x11 {
namespace {

// At most one raise per this many milliseconds: a program that raises itself the instant the
// saver does cannot make the two of them spin, and a raise held back gets a wake-up of its own
// at the end of the interval, well within a frame.
constexpr uint64_t RaiseIntervalMs = 5;
// More raises than this in a second against other windows is a raising war: where no
// compositor runs, the saver's windows move into the composite overlay window, which the
// server keeps above every other window.
constexpr uint32_t WarRaisesPerSecond = 10;
// Another program's drawing into the saver's windows is repaired at once, and then at most once
// per this many milliseconds, about a frame.
constexpr uint64_t RepairIntervalMs = 15;
// A grab another program holds is tried again this often.
constexpr uint64_t GrabRetryMs = 100;
// A compositing manager that starts while the saver runs may go on drawing the windows it found
// as they were (xfwm4 does): this long after it claims its selection, once it has taken the
// screen over, the saver's windows are made anew.
constexpr uint64_t RemakeAfterCompositorMs = 100;
// How many destroyed windows of the saver's are remembered, for their errors.
constexpr size_t GoneLimit = 64;
// How many of the saver's latest drawing requests are remembered, to tell its own drawing from
// another program's.
constexpr size_t OwnDrawingLimit = 256;

constexpr uint64_t Ms(uint64_t ms) {
    return ms * 1000000u;
}

// What the pointer's grab reports.
constexpr uint32_t PointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

} // namespace

bool X11Backend::IsSaverWindow(xcb_window_t w) const {
    return w != 0 && (w == saver_ || std::find(covers_.begin(), covers_.end(), w) != covers_.end());
}

Rect X11Backend::HomeOf(xcb_window_t w) const {
    if (w == saver_)
        return monitor_;
    for (size_t i = 0; i < covers_.size(); ++i)
        if (covers_[i] == w)
            return coverRects_[i];
    return {};
}

void X11Backend::SetSaverHold(const SaverHold& hold) {
    if (hold.cover) {
        if (saver_ != 0 || refusedHold_)
            return;
        // XWayland's grabs hold only its own clients: the compositor's keyboard goes on to its
        // other programs and its bindings, so a password would guard nothing.
        if (xwayland_ && hold.mustHold) {
            std::fprintf(stderr, "zova: the X display is XWayland, which cannot hold the "
                                 "compositor's keyboard, so the password-protected saver does not "
                                 "start (without ZOVA_BACKEND=x11 it takes the compositor's own "
                                 "lock where there is one)\n");
            refusedHold_ = true;
            InputEvent e{InputEvent::Type::EndSession, clock_.Now()};
            e.code = ExitCannotHold;
            pending_.push_back(e);
            return;
        }
        EnterSaverMode();
        return;
    }
    LeaveSaverMode();
}

xcb_window_t X11Backend::Parent() const {
    return parent_ != 0 ? parent_ : screen_->root;
}

bool X11Backend::TakeOverlay(bool besideOthers) {
    if (!composite_ || xwayland_ || overlay_ != 0)
        return false;
    // A compositor draws there, or onto the root over everything in it: the saver goes there
    // under one only after another program's windows.
    if (!besideOthers) {
        auto o = Await<xcb_get_selection_owner_reply_t>(
            xcb_get_selection_owner(c_, atoms_.netWmCm).sequence);
        const bool compositor = o == nullptr || o->owner != XCB_NONE;
        if (compositor)
            return false;
    }
    auto r = Await<xcb_composite_get_overlay_window_reply_t>(
        xcb_composite_get_overlay_window(c_, screen_->root).sequence);
    overlay_ = r != nullptr ? r->overlay_win : XCB_NONE;
    if (overlay_ == XCB_NONE)
        return false;
    uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, overlay_, XCB_CW_EVENT_MASK, &watch);
    return true;
}

X11Backend::OverlayCookies X11Backend::AskOverlay() {
    // The server gives the overlay window one id for as long as it runs, also when it makes the
    // window anew: asked once, as the saver's windows map, and let go at once. Asked after them,
    // so that letting go of it uncovers the saver's black windows, which the server fills at once,
    // not the desktop, whose pattern it draws again (milliseconds on a large screen), and the
    // first frame does not wait for it.
    if (!composite_ || xwayland_ || overlayTried_)
        return {};
    overlayTried_ = true;
    // The id, the release and a reply after it, asked at once.
    OverlayCookies o;
    o.id = xcb_composite_get_overlay_window(c_, screen_->root).sequence;
    // A server that cannot let go of it (Xinerama joining screens) would leave it over every
    // window: then it is unmapped and not watched.
    o.release = xcb_composite_release_overlay_window_checked(c_, screen_->root).sequence;
    o.after = xcb_get_input_focus(c_).sequence;
    return o;
}

void X11Backend::LearnOverlay(const OverlayCookies& o) {
    if (o.id == 0)
        return;
    overlayAsked_ = static_cast<uint16_t>(o.id);
    overlayMapDue_ = true;
    auto r = Await<xcb_composite_get_overlay_window_reply_t>(o.id);
    overlayId_ = r != nullptr ? r->overlay_win : XCB_NONE;
    auto sync = Await<xcb_get_input_focus_reply_t>(o.after);
    if (sync == nullptr) {
        xcb_discard_reply(c_, o.release);
        return;
    }
    if (Reply<xcb_generic_error_t> e{xcb_request_check(c_, xcb_void_cookie_t{o.release})}) {
        if (overlayId_ != 0)
            xcb_unmap_window(c_, overlayId_);
        overlayId_ = 0;
    }
}

void X11Backend::WatchOverlay(bool taken) {
    if (overlayId_ == 0 || overlay_ != 0)
        return;
    // It exists while some program holds it; where none does, the error is expected. The
    // windows a compositor keeps in it (mutter's, xfwm4's) are there before the saver starts;
    // another program's window there once another program takes it while the saver runs is
    // the saver's cue to join it.
    uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, overlayId_, XCB_CW_EVENT_MASK, &watch);
    if (!taken)
        return;
    auto tree = Await<xcb_query_tree_reply_t>(xcb_query_tree(c_, overlayId_).sequence);
    const bool windows = tree != nullptr && xcb_query_tree_children_length(tree.get()) > 0;
    if (windows)
        JoinOverlay();
}

void X11Backend::JoinOverlay() {
    // Another program's windows in the overlay stand above every window on the root: the
    // saver's go in there too, above them.
    warTried_ = true;
    if (TakeOverlay(true))
        Rehome(overlay_);
}

void X11Backend::Rehome(xcb_window_t parent) {
    // The new windows are shown and take the grabs before the old ones go: the screen and the
    // input stay held throughout.
    std::vector<xcb_window_t> old = covers_;
    old.push_back(saver_);
    parent_ = parent;
    MakeSaverWindow();
    for (size_t i = 0; i < covers_.size(); ++i)
        covers_[i] = MakeHoldWindow(coverRects_[i]);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, saver_, XCB_CURRENT_TIME);
    KeepHold(pending_);
    for (xcb_window_t w : old) {
        xcb_destroy_window(c_, w);
        Forget(w);
    }
    RaiseSaver();
}

void X11Backend::Forget(xcb_window_t w) {
    gone_.push_back(w);
    if (gone_.size() > GoneLimit)
        gone_.erase(gone_.begin());
}

void X11Backend::CoveredByOther() {
    RequestRaise();
    const uint64_t now = MonotonicNs();
    if (now - warSinceNs_ > Ms(1000)) {
        warSinceNs_ = now;
        warRaises_ = 0;
    }
    if (++warRaises_ > WarRaisesPerSecond && overlay_ == 0)
        warDue_ = true;
}

void X11Backend::EnterSaverMode() {
    DropShown();
    // What must come before the window shows is asked at once and its answers awaited
    // together: one round trip on the way to the first frame.
    const Rect real = monitor_;
    // The platform learns where the pointer stood as the saver appeared: asked before the
    // window shows, so that no move made once the screen is black can become the reference.
    const unsigned pointerAsked = xcb_query_pointer(c_, screen_->root).sequence;
    // The stacking of every window on the screen, where no VisibilityNotify tells.
    uint32_t watch = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &watch);
    // The input is held before anything of the saver's shows: no key typed once the screen
    // looks covered reaches another program.
    const GrabCookies grabs = SendGrabs();
    auto pointer = Await<xcb_query_pointer_reply_t>(pointerAsked);
    grabbed_ = Held(grabs);
    lastHoldNs_ = MonotonicNs();
    MakeSaverWindow();
    if (pointer != nullptr) {
        InputEvent e{InputEvent::Type::MouseMove, clock_.Now()};
        e.keep = true; // where the saver's movement is measured from, so never merged away
        if (ToScreen(saver_, pointer->root_x - real.left, pointer->root_y - real.top, e.x, e.y))
            pending_.push_back(e);
    }
    MakeCanvas(saverCanvas_, saver_, real.Width(), real.Height(), false);
    MakeCovers();
    LearnOverlay(AskOverlay());
    WatchOverlay(false);
    saverShown_ = false;
    raised_ = false;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, saver_, XCB_CURRENT_TIME);
    StandInForTheServersSaver(true);
    KeepHold(pending_);
}

void X11Backend::StandInForTheServersSaver(bool on) {
    // At its timeout (or on DPMS standby) the server blanks or tiles the screen over every
    // window, unless a client gives it a window to show instead: an input-only one, which hides
    // nothing. Its idle time, its timeouts and the monitor's power stay as they are.
    if (screenSaverMajor_ == 0)
        return;
    if (!on) {
        xcb_screensaver_unset_attributes(c_, screen_->root);
        return;
    }
    uint32_t cursor = blankCursor_;
    xcb_screensaver_set_attributes(
        c_, screen_->root, 0, 0, static_cast<uint16_t>(std::max(1, root_.Width())),
        static_cast<uint16_t>(std::max(1, root_.Height())), 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0,
        XCB_COPY_FROM_PARENT, XCB_CW_CURSOR, &cursor);
}

void X11Backend::LeaveSaverMode() {
    if (saver_ == 0)
        return;
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    StandInForTheServersSaver(false);
    uint32_t none = 0;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &none);
    DropCovers();
    DropCanvas(saverCanvas_);
    xcb_destroy_window(c_, saver_);
    saver_ = 0;
    if (overlayId_ != 0)
        xcb_change_window_attributes(c_, overlayId_, XCB_CW_EVENT_MASK, &none);
    if (overlay_ != 0) {
        xcb_composite_release_overlay_window(c_, screen_->root);
        overlay_ = 0;
    }
    parent_ = 0;
    warDue_ = warTried_ = false;
    remakeDueNs_ = 0;
    repairDueNs_ = 0;
    foreignDrawing_.clear();
    grabbed_ = false;
    raisePending_ = false;
    holdDue_ = false;
    xcb_flush(c_);
}

xcb_window_t X11Backend::MakeHoldWindow(const Rect& real) {
    // Substructure redirection, which one client at a time may hold, is taken as the window is
    // made: a window another program makes inside it never maps without the saver's word, and
    // one that maps all the same (override-redirect) is reported at once.
    xcb_window_t w =
        MakeWindow(real, true, "ZOVA", false, Parent(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    uint32_t cursor = blankCursor_;
    xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &cursor);
    uint32_t bypass = 1;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmBypassCompositor,
                        XCB_ATOM_CARDINAL, 32, 1, &bypass);
    if (shape_)
        xcb_shape_select_input(c_, w, 1);
    // Every drawing into the window is reported; it goes with the window.
    if (damageEvent_ != 0)
        xcb_damage_create(c_, xcb_generate_id(c_), w, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_map_window(c_, w);
    return w;
}

void X11Backend::RestoreHoldAttributes(xcb_window_t w) {
    const uint32_t v[] = {screen_->black_pixel, screen_->black_pixel, 1,
                          w == saver_ ? SaverCursor() : blankCursor_};
    xcb_change_window_attributes(
        c_, w, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_CURSOR,
        v);
}

void X11Backend::OwnDrawing(unsigned sequence, xcb_window_t w, const Rect& area) {
    ownDrawing_.push_back({sequence, w, area});
    if (ownDrawing_.size() > OwnDrawingLimit)
        ownDrawing_.erase(ownDrawing_.begin(), ownDrawing_.begin() + OwnDrawingLimit / 2);
    // A request that asks nothing: drawing by another program right after the saver's own then
    // comes with this one's number, not the drawing's.
    xcb_no_operation(c_);
}

void X11Backend::RepairForeignDrawing(xcb_window_t w, const Rect& area, uint16_t sequence) {
    // The server numbers each event with the last request of ours it took up: drawing caused
    // by our own request carries that request's number and lies inside what it drew.
    for (auto it = ownDrawing_.rbegin(); it != ownDrawing_.rend(); ++it)
        if ((it->sequence & 0xFFFF) == sequence && it->window == w &&
            area.Intersect(it->area) == area)
            return;
    foreignDrawing_[w] = foreignDrawing_[w].Empty() ? area : foreignDrawing_[w].Union(area);
    // At most once per interval: a compositor that draws over the windows again whenever they
    // change (xcompmgr onto the root, over the overlay) cannot make the two of them spin.
    if (repairDueNs_ == 0)
        repairDueNs_ = std::max(MonotonicNs(), lastRepairNs_ + Ms(RepairIntervalMs));
}

void X11Backend::RepairDrawing() {
    repairDueNs_ = 0;
    lastRepairNs_ = MonotonicNs();
    for (const auto& [w, area] : foreignDrawing_) {
        if (!IsSaverWindow(w))
            continue;
        RestoreHoldAttributes(w);
        unsigned clear =
            xcb_clear_area(c_, 0, w, static_cast<int16_t>(area.left),
                           static_cast<int16_t>(area.top), static_cast<uint16_t>(area.Width()),
                           static_cast<uint16_t>(area.Height()))
                .sequence;
        OwnDrawing(clear, w, area);
        if (w == saver_ && screenSurface_ != nullptr) {
            const int n = place_.scale;
            auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
            Rect logical{floorDiv(area.left - place_.offsetX, n),
                         floorDiv(area.top - place_.offsetY, n),
                         floorDiv(area.right - place_.offsetX + n - 1, n),
                         floorDiv(area.bottom - place_.offsetY + n - 1, n)};
            saverDamage_.Add(logical.Intersect(screenSurface_->Bounds()));
        }
    }
    foreignDrawing_.clear();
}

void X11Backend::DropForeignChild(xcb_window_t w) {
    if (std::find(gone_.begin(), gone_.end(), w) != gone_.end())
        return;
    // The protocol lets any client destroy any window; its errors, once gone, are expected.
    xcb_destroy_window(c_, w);
    Forget(w);
}

void X11Backend::MakeSaverWindow() {
    saver_ = MakeHoldWindow(monitor_);
    uint32_t shown = SaverCursor();
    xcb_change_window_attributes(c_, saver_, XCB_CW_CURSOR, &shown);
    // A window made anew is drawn whole; a put to the window before it never completes.
    saverCanvas_.window = saver_;
    saverCanvas_.putInFlight = false;
    saverDamage_.Clear();
    if (screenSurface_ != nullptr)
        saverDamage_.Add(screenSurface_->Bounds());
}

void X11Backend::MakeCovers() {
    DropCovers();
    coverRects_ = CoverRects(monitors_, 0, root_);
    for (const Rect& r : coverRects_)
        covers_.push_back(MakeHoldWindow(r));
    RaiseSaver();
}

void X11Backend::DropCovers() {
    for (xcb_window_t w : covers_)
        xcb_destroy_window(c_, w);
    covers_.clear();
    coverRects_.clear();
}

void X11Backend::OnSaverDestroyed(xcb_window_t w) {
    Forget(w);
    if (w == saver_) {
        MakeSaverWindow();
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, saver_, XCB_CURRENT_TIME);
    } else {
        for (size_t i = 0; i < covers_.size(); ++i)
            if (covers_[i] == w)
                covers_[i] = MakeHoldWindow(coverRects_[i]);
    }
    grabbed_ = false;
    holdDue_ = true;
    raisePending_ = true;
}

uint64_t X11Backend::RaiseDeadlineNs() const {
    uint64_t deadline = UINT64_MAX;
    if (saver_ == 0)
        return deadline;
    const uint64_t now = MonotonicNs();
    if (raisePending_) {
        uint64_t due = raised_ ? lastRaiseNs_ + Ms(RaiseIntervalMs) : 0;
        deadline = due > now ? due - now : 0;
    }
    if (remakeDueNs_ != 0)
        deadline = std::min(deadline, remakeDueNs_ > now ? remakeDueNs_ - now : 0);
    if (repairDueNs_ != 0)
        deadline = std::min(deadline, repairDueNs_ > now ? repairDueNs_ - now : 0);
    if (!grabbed_) {
        uint64_t due = lastHoldNs_ + Ms(GrabRetryMs);
        deadline = std::min(deadline, due > now ? due - now : 0);
    }
    return deadline;
}

void X11Backend::RequestRaise() {
    raisePending_ = true;
}

void X11Backend::RaiseSaver() {
    raisePending_ = false;
    if (saver_ == 0)
        return;
    // The saver on top and each cover right below it: requests that change nothing when the
    // stacking is already so, which the server then does not report.
    uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, saver_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    for (xcb_window_t w : covers_) {
        uint32_t below[] = {saver_, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             below);
    }
    lastRaiseNs_ = MonotonicNs();
    raised_ = true;
}

bool X11Backend::OnHoldEvent(xcb_generic_event_t* ev, bool sent) {
    const uint8_t type = ev->response_type & 0x7F;
    // What others send is no change to the saver's windows, and is not trusted as one.
    const bool watched = saver_ != 0 && !sent;
    switch (type) {
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        if (!watched)
            return saver_ != 0;
        if (IsSaverWindow(e->window)) {
            if (e->event != e->window)
                return true;
            Rect home = HomeOf(e->window);
            if (e->x != home.left || e->y != home.top || e->width != home.Width() ||
                e->height != home.Height() || e->border_width != 0) {
                uint32_t v[] = {static_cast<uint32_t>(home.left), static_cast<uint32_t>(home.top),
                                static_cast<uint32_t>(home.Width()),
                                static_cast<uint32_t>(home.Height()), 0};
                xcb_configure_window(c_, e->window,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                                         XCB_CONFIG_WINDOW_BORDER_WIDTH,
                                     v);
            }
            RestoreHoldAttributes(e->window);
            RequestRaise(); // lowered, perhaps
        } else if (e->event == Parent()) {
            CoveredByOther();
        }
        return true;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        // The overlay window mapped as the saver asked for its id, let go at once: no other
        // program's window, and no raise against it. Only that one event, in the batch that
        // follows, carries that request's number (another program's mapping of it would come
        // after the release).
        if (overlayMapDue_ && e->window == overlayId_ && overlayId_ != 0 &&
            e->sequence == overlayAsked_) {
            overlayMapDue_ = false;
            return saver_ != 0;
        }
        if (watched && IsSaverWindow(e->event) && !IsSaverWindow(e->window))
            DropForeignChild(e->window);
        else if (watched && e->event == Parent() && !IsSaverWindow(e->window))
            CoveredByOther();
        if (watched && e->event == screen_->root && e->window == overlayId_ && overlayId_ != 0)
            WatchOverlay(true); // taken by another program, perhaps made anew
        else if (watched && e->event == overlayId_ && e->window != overlayId_ && overlay_ == 0 &&
                 !IsSaverWindow(e->window))
            JoinOverlay(); // a window mapped inside it, not the overlay's own mapping
        return saver_ != 0;
    }
    case XCB_MAP_REQUEST: {
        // A window another program made inside the saver's: never mapped.
        auto* e = reinterpret_cast<xcb_map_request_event_t*>(ev);
        if (watched && IsSaverWindow(e->parent))
            DropForeignChild(e->window);
        return saver_ != 0;
    }
    case XCB_CONFIGURE_REQUEST:
    case XCB_CIRCULATE_REQUEST: return saver_ != 0; // only of such windows: refused
    case XCB_CIRCULATE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_circulate_notify_event_t*>(ev);
        if (watched && e->event == Parent())
            CoveredByOther();
        return saver_ != 0;
    }
    case XCB_REPARENT_NOTIFY: {
        auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
        if (!watched)
            return saver_ != 0;
        if (IsSaverWindow(e->window) && e->event == e->window && e->parent != Parent()) {
            // Taken into another program's window: back home, shown, the grabs taken again.
            Rect home = HomeOf(e->window);
            xcb_reparent_window(c_, e->window, Parent(), static_cast<int16_t>(home.left),
                                static_cast<int16_t>(home.top));
            RestoreHoldAttributes(e->window);
            xcb_map_window(c_, e->window);
            grabbed_ = false;
            holdDue_ = true;
            RequestRaise();
        } else if (!IsSaverWindow(e->window) && IsSaverWindow(e->parent)) {
            DropForeignChild(e->window); // taken into a window of the saver's
        } else if (!IsSaverWindow(e->window) && e->parent == Parent()) {
            CoveredByOther();
        }
        return true;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
        if (!watched)
            return saver_ != 0;
        if (e->window == overlay_ && overlay_ != 0) {
            xcb_map_window(c_, overlay_);
            grabbed_ = false;
            holdDue_ = true;
        } else if (IsSaverWindow(e->window) && e->event == e->window) {
            OnSaverUnmapped(e->window);
        }
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
        if (!watched)
            return saver_ != 0;
        if (e->window == overlay_ && overlay_ != 0) {
            // The windows in it went with it: made anew on the root.
            overlay_ = parent_ = 0;
            parentLost_ = true;
        } else if (IsSaverWindow(e->window) && e->event == e->window && !parentLost_) {
            OnSaverDestroyed(e->window);
        }
        return true;
    }
    case XCB_CREATE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
        if (watched && IsSaverWindow(e->parent) && !IsSaverWindow(e->window))
            DropForeignChild(e->window);
        return saver_ != 0;
    }
    case XCB_GRAVITY_NOTIFY: return saver_ != 0;
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (!watched || !IsSaverWindow(e->window))
            return true;
        // Opacity another program sets goes; the hint to bypass a compositor comes back when
        // deleted (the saver's own changes come back as events too, and change nothing here).
        if (e->atom == atoms_.netWmWindowOpacity && e->state == XCB_PROPERTY_NEW_VALUE) {
            xcb_delete_property(c_, e->window, atoms_.netWmWindowOpacity);
        } else if (e->atom == atoms_.netWmBypassCompositor && e->state == XCB_PROPERTY_DELETE) {
            uint32_t bypass = 1;
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e->window, atoms_.netWmBypassCompositor,
                                XCB_ATOM_CARDINAL, 32, 1, &bypass);
        }
        return true;
    }
    default: break;
    }
    if (damageEvent_ != 0 && type == damageEvent_) {
        auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
        if (watched && IsSaverWindow(e->drawable))
            RepairForeignDrawing(
                e->drawable,
                Rect{e->area.x, e->area.y, e->area.x + e->area.width, e->area.y + e->area.height},
                e->sequence);
        return true;
    }
    if (cursorEvent_ != 0 && type == cursorEvent_) {
        // A cursor shown: the saver's windows' and the grab's are set again, should another
        // program have changed them.
        if (watched) {
            RestoreHoldAttributes(saver_);
            for (xcb_window_t w : covers_)
                RestoreHoldAttributes(w);
            if (grabbed_)
                xcb_change_active_pointer_grab(c_, SaverCursor(), XCB_CURRENT_TIME, PointerEvents);
        }
        return true;
    }
    if (xfixesEvent_ != 0 && type == xfixesEvent_) {
        if (watched)
            remakeDueNs_ = MonotonicNs() + Ms(RemakeAfterCompositorMs);
        return true;
    }
    if (shape_ && type == shapeEvent_ + XCB_SHAPE_NOTIFY) {
        auto* e = reinterpret_cast<xcb_shape_notify_event_t*>(ev);
        if (watched && IsSaverWindow(e->affected_window) && e->shaped != 0)
            xcb_shape_mask(c_, XCB_SHAPE_SO_SET, e->shape_kind, e->affected_window, 0, 0, XCB_NONE);
        return true;
    }
    return false;
}

void X11Backend::OnSaverUnmapped(xcb_window_t w) {
    // Any program on the display may unmap the saver's windows, which would show the desktop:
    // they are shown again at once, as override-redirect windows, and the grabs taken back.
    RestoreHoldAttributes(w);
    xcb_map_window(c_, w);
    RequestRaise();
    grabbed_ = false;
    holdDue_ = true;
}

void X11Backend::OnSaverCovered(xcb_window_t) {
    RequestRaise();
}

void X11Backend::FollowMonitors(std::vector<InputEvent>& out) {
    std::vector<Rect> monitors = ReadMonitors();
    if (!monitors.empty())
        monitors_ = monitors;
    if (!(monitors_.front() == monitor_)) {
        // The first monitor moved or changed its size: the logical screen follows it, placed as
        // at the start, and the saver's window covers it at once.
        monitor_ = monitors_.front();
        Placement place = PlaceScreen(monitor_.Width(), monitor_.Height(), ForcedScale());
        const bool resized = place.width != place_.width || place.height != place_.height;
        place_ = place;
        windowScale_ = std::min(windowScale_, place_.scale);
        windowOffsetX_ = (monitor_.Width() - place_.width * windowScale_) / 2;
        windowOffsetY_ = (monitor_.Height() - place_.height * windowScale_) / 2;
        if (saver_ != 0) {
            uint32_t v[] = {
                static_cast<uint32_t>(monitor_.left), static_cast<uint32_t>(monitor_.top),
                static_cast<uint32_t>(monitor_.Width()), static_cast<uint32_t>(monitor_.Height())};
            xcb_configure_window(c_, saver_,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 v);
            DropCanvas(saverCanvas_);
            MakeCanvas(saverCanvas_, saver_, monitor_.Width(), monitor_.Height(), false);
            saverDamage_.Clear();
            if (screenSurface_ != nullptr)
                saverDamage_.Add(screenSurface_->Bounds());
        }
        if (resized) {
            InputEvent e{InputEvent::Type::ScreenChanged, clock_.Now()};
            e.x = place_.width;
            e.y = place_.height;
            out.push_back(e);
        }
    }
    if (saver_ != 0)
        MakeCovers();
}

void X11Backend::KeepHoldAfterBatch(bool any, std::vector<InputEvent>& out) {
    overlayMapDue_ = false;
    if (saver_ == 0)
        return;
    if (parentLost_) {
        parentLost_ = false;
        parent_ = 0;
        for (xcb_window_t w : covers_)
            Forget(w);
        Forget(saver_);
        MakeSaverWindow();
        for (size_t i = 0; i < covers_.size(); ++i)
            covers_[i] = MakeHoldWindow(coverRects_[i]);
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, saver_, XCB_CURRENT_TIME);
        grabbed_ = false;
        holdDue_ = raisePending_ = true;
    }
    if (remakeDueNs_ != 0 && MonotonicNs() >= remakeDueNs_) {
        remakeDueNs_ = 0;
        // In the overlay, a compositor would now draw over the saver: back on the root.
        const xcb_window_t overlay = overlay_;
        overlay_ = 0;
        Rehome(0);
        if (overlay != 0)
            xcb_composite_release_overlay_window(c_, screen_->root);
    }
    if (warDue_ && !warTried_) {
        warDue_ = false;
        warTried_ = true;
        if (TakeOverlay(false))
            Rehome(overlay_);
    }
    const bool retry = !grabbed_ && MonotonicNs() - lastHoldNs_ >= Ms(GrabRetryMs);
    if (holdDue_ || retry || (any && !WakeReady()))
        KeepHold(out);
    if (repairDueNs_ != 0 && MonotonicNs() >= repairDueNs_)
        RepairDrawing();
    if (raisePending_ && RaiseDeadlineNs() == 0)
        RaiseSaver();
}

X11Backend::GrabCookies X11Backend::SendGrabs() {
    // Both are held on the root, which no program can unmap or destroy: a grab on the saver's
    // own window would end for the instant another program unmaps it, and a key typed or a
    // click made then would reach that program. The saver's windows still get the input they
    // have the focus for or lie under; the rest comes on the root. The pointer stays on the
    // saver's monitor by being brought back (input.cpp), as a grab confined to a window ends
    // with that window's unmapping too.
    return {xcb_grab_keyboard(c_, 1, screen_->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC)
                .sequence,
            xcb_grab_pointer(c_, 1, screen_->root, PointerEvents, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, SaverCursor(), XCB_CURRENT_TIME)
                .sequence};
}

bool X11Backend::Held(const GrabCookies& grabs) {
    auto k = Await<xcb_grab_keyboard_reply_t>(grabs.keyboard);
    auto p = Await<xcb_grab_pointer_reply_t>(grabs.pointer);
    const bool held = k != nullptr && p != nullptr && k->status == XCB_GRAB_STATUS_SUCCESS &&
                      p->status == XCB_GRAB_STATUS_SUCCESS;
    return held;
}

void X11Backend::KeepHold(std::vector<InputEvent>& out) {
    if (saver_ == 0)
        return;
    holdDue_ = false;
    lastHoldNs_ = MonotonicNs();
    const GrabCookies grabs = SendGrabs();
    xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(c_);
    grabbed_ = Held(grabs);
    auto f = Await<xcb_get_input_focus_reply_t>(focus.sequence);
    if (f != nullptr) {
        bool focused = f->focus == saver_;
        if (focused != focused_) {
            focused_ = focused;
            out.push_back(
                InputEvent{focused ? InputEvent::Type::FocusGained : InputEvent::Type::FocusLost,
                           clock_.Now()});
        }
    }
    // A display that went, or a session that ends, holds nothing against the saver.
    if (!grabbed_ && !grabMissReported_ && !WakeReady() && !lost_ && !ended_)
        std::fprintf(stderr, "zova: another program holds the keyboard or the pointer; the saver "
                             "takes them as soon as it lets go\n");
    grabMissReported_ = grabMissReported_ || !grabbed_;
    CloseSleepLock();
}

void X11Backend::CloseSleepLock() {
    // xss-lock waits for its sleep-lock descriptor to close before the system sleeps: that is
    // once the saver holds the screen, its first frame shown and the grabs taken.
    if (sleepLockClosed_ || !saverShown_ || !grabbed_)
        return;
    sleepLockClosed_ = true;
    ScreenHeld();
    const char* v = std::getenv("XSS_SLEEP_LOCK_FD");
    if (v == nullptr || v[0] == 0)
        return;
    char* end = nullptr;
    long fd = std::strtol(v, &end, 10);
    if (*end == 0 && fd > 2 && fd < 65536 && fcntl(static_cast<int>(fd), F_GETFD) != -1)
        close(static_cast<int>(fd));
    unsetenv("XSS_SLEEP_LOCK_FD");
}

} // namespace win16::x11
