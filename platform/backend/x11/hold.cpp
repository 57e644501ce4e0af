// The saver's hold on the display: the covering window and the black covers, the grabs taken
// again after every batch of events, the focus as the server judges it, windows shown and raised
// again when another program unmaps or covers them, and the sleep-lock descriptor let go once
// the screen is held.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/randr.h>

#include "backend/x11/backend_x11.h"

namespace win16::x11 {

// At most one raise per this many milliseconds against a window that covers the saver.
constexpr uint32_t RaiseIntervalMs = 100;

bool X11Backend::IsSaverWindow(xcb_window_t w) const {
    return w != 0 && (w == saver_ || std::find(covers_.begin(), covers_.end(), w) != covers_.end());
}

void X11Backend::SetSaverHold(const SaverHold& hold) {
    if (hold.cover) {
        if (saver_ == 0)
            EnterSaverMode();
        return;
    }
    LeaveSaverMode();
}

void X11Backend::EnterSaverMode() {
    DropShown();
    const Rect real = monitor_;
    // The platform learns where the pointer stood as the saver appeared: asked before the
    // window shows, so that no move made once the screen is black can become the reference.
    auto* pointer = static_cast<xcb_query_pointer_reply_t*>(
        Await(xcb_query_pointer(c_, screen_->root).sequence));
    saver_ = MakeWindow(real, true, "ZOVA", false);
    uint32_t cursor = blankCursor_;
    xcb_change_window_attributes(c_, saver_, XCB_CW_CURSOR, &cursor);
    uint32_t bypass = 1;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, saver_, atoms_.netWmBypassCompositor,
                        XCB_ATOM_CARDINAL, 32, 1, &bypass);
    if (pointer != nullptr) {
        InputEvent e{InputEvent::Type::MouseMove, clock_.Now()};
        e.keep = true; // where the saver's movement is measured from, so never merged away
        if (ToScreen(saver_, pointer->root_x - real.left, pointer->root_y - real.top, e.x, e.y))
            pending_.push_back(e);
        std::free(pointer);
    }
    MakeCanvas(saverCanvas_, saver_, real.Width(), real.Height(), true);
    xcb_map_window(c_, saver_);
    MakeCovers();
    saverShown_ = false;
    grabbed_ = false;
    raised_ = false;
    saverDamage_.Clear();
    if (screenSurface_ != nullptr)
        saverDamage_.Add(screenSurface_->Bounds());
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, saver_, XCB_CURRENT_TIME);
    std::vector<InputEvent> none;
    KeepHold(pending_);
}

void X11Backend::LeaveSaverMode() {
    if (saver_ == 0)
        return;
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    DropCovers();
    DropCanvas(saverCanvas_);
    xcb_destroy_window(c_, saver_);
    saver_ = 0;
    grabbed_ = false;
    raisePending_ = false;
    xcb_flush(c_);
}

void X11Backend::MakeCovers() {
    DropCovers();
    for (const Rect& r : CoverRects(
             monitors_, 0, Rect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels})) {
        xcb_window_t w = MakeWindow(r, true, "ZOVA", false);
        uint32_t cursor = blankCursor_;
        xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &cursor);
        xcb_map_window(c_, w);
        covers_.push_back(w);
    }
    // The saver's own window stays above the covers.
    uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, saver_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void X11Backend::DropCovers() {
    for (xcb_window_t w : covers_)
        xcb_destroy_window(c_, w);
    covers_.clear();
}

void X11Backend::RaiseSaver() {
    raisePending_ = false;
    if (saver_ == 0)
        return;
    uint32_t above = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t w : covers_)
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_configure_window(c_, saver_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    lastRaise_ = clock_.Now();
    raised_ = true;
}

void X11Backend::OnSaverUnmapped(xcb_window_t w) {
    // Any program on the display may unmap the saver's windows, which would show the desktop
    // and end the grabs: they are shown again at once and the grabs taken back.
    xcb_map_window(c_, w);
    raisePending_ = true;
    grabbed_ = false;
}

void X11Backend::OnSaverCovered(xcb_window_t) {
    raisePending_ = true;
}

void X11Backend::KeepHold(std::vector<InputEvent>& out) {
    if (saver_ == 0)
        return;
    const uint32_t events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    xcb_grab_keyboard_cookie_t keyboard = xcb_grab_keyboard(
        c_, 1, saver_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_pointer_cookie_t pointer =
        xcb_grab_pointer(c_, 1, saver_, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, saver_,
                         blankCursor_, XCB_CURRENT_TIME);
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
    if (!grabbed_ && !grabMissReported_ && !WakeReady())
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
