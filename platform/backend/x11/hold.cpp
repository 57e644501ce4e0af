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
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shape.h>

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
constexpr uint32_t WarRaisesPerSecond = 50;
// A grab another program holds is tried again this often.
constexpr uint64_t GrabRetryMs = 100;
// A compositing manager that starts while the saver runs may go on drawing the windows it found
// as they were (xfwm4 does): this long after it claims its selection, once it has taken the
// screen over, the saver's windows are made anew.
constexpr uint64_t RemakeAfterCompositorMs = 100;
// How many destroyed windows of the saver's are remembered, for their errors.
constexpr size_t GoneLimit = 64;

constexpr uint64_t Ms(uint64_t ms) {
    return ms * 1000000u;
}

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
        if (xwayland_ && ProtectionOn()) {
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

bool X11Backend::TakeOverlay() {
    if (!composite_ || xwayland_)
        return false;
    // A compositor draws into the overlay itself, over what is in it.
    auto* o = static_cast<xcb_get_selection_owner_reply_t*>(
        Await(xcb_get_selection_owner(c_, atoms_.netWmCm).sequence));
    const bool compositor = o == nullptr || o->owner != XCB_NONE;
    std::free(o);
    if (compositor)
        return false;
    auto* r = static_cast<xcb_composite_get_overlay_window_reply_t*>(
        Await(xcb_composite_get_overlay_window(c_, screen_->root).sequence));
    overlay_ = r != nullptr ? r->overlay_win : XCB_NONE;
    std::free(r);
    if (overlay_ == XCB_NONE)
        return false;
    uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, overlay_, XCB_CW_EVENT_MASK, &watch);
    return true;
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
    const Rect real = monitor_;
    // The platform learns where the pointer stood as the saver appeared: asked before the
    // window shows, so that no move made once the screen is black can become the reference.
    auto* pointer = static_cast<xcb_query_pointer_reply_t*>(
        Await(xcb_query_pointer(c_, screen_->root).sequence));
    // The stacking of every window on the screen, where no VisibilityNotify tells.
    uint32_t watch = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &watch);
    MakeSaverWindow();
    if (pointer != nullptr) {
        InputEvent e{InputEvent::Type::MouseMove, clock_.Now()};
        e.keep = true; // where the saver's movement is measured from, so never merged away
        if (ToScreen(saver_, pointer->root_x - real.left, pointer->root_y - real.top, e.x, e.y))
            pending_.push_back(e);
        std::free(pointer);
    }
    MakeCanvas(saverCanvas_, saver_, real.Width(), real.Height(), false);
    MakeCovers();
    saverShown_ = false;
    grabbed_ = false;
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
    if (overlay_ != 0) {
        xcb_change_window_attributes(c_, overlay_, XCB_CW_EVENT_MASK, &none);
        xcb_composite_release_overlay_window(c_, screen_->root);
        overlay_ = 0;
    }
    parent_ = 0;
    warDue_ = warTried_ = false;
    remakeDueNs_ = 0;
    grabbed_ = false;
    raisePending_ = false;
    holdDue_ = false;
    xcb_flush(c_);
}

xcb_window_t X11Backend::MakeHoldWindow(const Rect& real) {
    xcb_window_t w = MakeWindow(real, true, "ZOVA", false, Parent());
    uint32_t cursor = blankCursor_;
    xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &cursor);
    uint32_t bypass = 1;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmBypassCompositor,
                        XCB_ATOM_CARDINAL, 32, 1, &bypass);
    if (shape_)
        xcb_shape_select_input(c_, w, 1);
    xcb_map_window(c_, w);
    return w;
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
            RequestRaise(); // lowered, perhaps
        } else if (e->event == Parent()) {
            CoveredByOther();
        }
        return true;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        if (watched && e->event == Parent() && !IsSaverWindow(e->window))
            CoveredByOther();
        return saver_ != 0;
    }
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
            xcb_map_window(c_, e->window);
            grabbed_ = false;
            holdDue_ = true;
            RequestRaise();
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
    case XCB_CREATE_NOTIFY:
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
    // Any program on the display may unmap the saver's windows, which would show the desktop
    // and end the grabs: they are shown again at once and the grabs taken back.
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
        if (TakeOverlay())
            Rehome(overlay_);
    }
    const bool retry = !grabbed_ && MonotonicNs() - lastHoldNs_ >= Ms(GrabRetryMs);
    if (holdDue_ || retry || (any && !WakeReady()))
        KeepHold(out);
    if (raisePending_ && RaiseDeadlineNs() == 0)
        RaiseSaver();
}

void X11Backend::KeepHold(std::vector<InputEvent>& out) {
    if (saver_ == 0)
        return;
    holdDue_ = false;
    lastHoldNs_ = MonotonicNs();
    const uint32_t events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // The keyboard is held on the root, which no program can unmap or destroy: a grab on the
    // saver's own window would end for the instant another program unmaps it, and a key typed
    // then would reach that program. The saver's window still gets the keys it has the focus
    // for; the others come on the root.
    xcb_grab_keyboard_cookie_t keyboard = xcb_grab_keyboard(
        c_, 1, screen_->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_pointer_cookie_t pointer =
        xcb_grab_pointer(c_, 1, saver_, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, saver_,
                         SaverCursor(), XCB_CURRENT_TIME);
    xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(c_);
    auto* k = static_cast<xcb_grab_keyboard_reply_t*>(Await(keyboard.sequence));
    auto* p = static_cast<xcb_grab_pointer_reply_t*>(Await(pointer.sequence));
    auto* f = static_cast<xcb_get_input_focus_reply_t*>(Await(focus.sequence));
    grabbed_ = k != nullptr && p != nullptr && k->status == XCB_GRAB_STATUS_SUCCESS &&
               p->status == XCB_GRAB_STATUS_SUCCESS;
    if (f != nullptr) {
        bool focused = f->focus == saver_;
        if (focused != focused_) {
            focused_ = focused;
            out.push_back(
                InputEvent{focused ? InputEvent::Type::FocusGained : InputEvent::Type::FocusLost,
                           clock_.Now()});
        }
    }
    std::free(k);
    std::free(p);
    std::free(f);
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
