// Windows: the properties every window carries, and the platform's top-level windows as desktop
// windows of their own (configuration mode).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "backend/x11/backend_x11.h"
#include "base/codepage.h"

namespace win16::x11 {
namespace {

constexpr char WmClass[] = "zova\0Zova"; // instance and class, each ended by a zero

} // namespace

void X11Backend::NameWindow(xcb_window_t w, const std::string& utf8) {
    // WM_NAME is Latin-1 text; characters outside it become '?'.
    std::string latin1;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            latin1 += static_cast<char>(b);
        } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            latin1 += cp < 0x100 ? static_cast<char>(cp) : '?';
            ++i;
        } else if (b >= 0xC0) {
            latin1 += '?';
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(latin1.size()), latin1.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmName, atoms_.utf8String, 8,
                        static_cast<uint32_t>(utf8.size()), utf8.data());
}

xcb_window_t X11Backend::MakeWindow(const Rect& r, bool overrideRedirect, const std::string& title,
                                    bool dialog, xcb_window_t parent, uint32_t moreEvents) {
    if (r.Width() > 32767 || r.Height() > 32767 || r.left < -32768 || r.top < -32768 ||
        r.left > 32767 || r.top > 32767) {
        if (!ended_)
            std::fprintf(stderr,
                         "zova: cannot make a window of %d x %d pixels on the display "
                         "(ZOVA_SCALE too large?)\n",
                         r.Width(), r.Height());
        EndWith(ExitNoDisplay);
        // An id that names no window: what is asked of it fails unsaid until the session ends.
        return xcb_generate_id(c_);
    }
    xcb_window_t w = xcb_generate_id(c_);
    // Black from the first instant, painted by the server before any frame of ours.
    uint32_t mask =
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    uint32_t values[] = {screen_->black_pixel, screen_->black_pixel, overrideRedirect ? 1u : 0u,
                         WindowEvents | moreEvents};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent != 0 ? parent : screen_->root,
                      static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                      static_cast<uint16_t>(std::max(1, r.Width())),
                      static_cast<uint16_t>(std::max(1, r.Height())), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
    NameWindow(w, title);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof WmClass, WmClass);
    xcb_atom_t protocols[] = {atoms_.wmDeleteWindow};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.wmProtocols, XCB_ATOM_ATOM, 32, 1,
                        protocols);
    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmPid, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    if (!icon_.empty())
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmIcon, XCB_ATOM_CARDINAL, 32,
                            static_cast<uint32_t>(icon_.size()), icon_.data());
    // Where the program places its windows and draws their frames itself.
    uint32_t hints[18] = {};
    hints[0] = 1 | 4 | 8; // user and program position, program size
    hints[1] = static_cast<uint32_t>(r.left);
    hints[2] = static_cast<uint32_t>(r.top);
    hints[3] = static_cast<uint32_t>(r.Width());
    hints[4] = static_cast<uint32_t>(r.Height());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    uint32_t motif[5] = {2, 0, 0, 0, 0}; // decorations: none
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.motifWmHints, atoms_.motifWmHints, 32,
                        5, motif);
    xcb_atom_t type = dialog ? atoms_.netWmWindowTypeDialog : atoms_.netWmWindowTypeNormal;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                        &type);
    return w;
}

void X11Backend::SetProgramIcon(const Surface& image, const std::vector<uint8_t>& opaque) {
    icon_.clear();
    if (image.width <= 0 || image.height <= 0 ||
        opaque.size() != static_cast<size_t>(image.width) * image.height)
        return;
    icon_.push_back(static_cast<uint32_t>(image.width));
    icon_.push_back(static_cast<uint32_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            icon_.push_back(opaque[static_cast<size_t>(y) * image.width + x] != 0
                                ? (0xFF000000u | image.Row(y)[x])
                                : 0u);
}

Rect X11Backend::RealRect(const Rect& r) const {
    const int n = windowScale_;
    return {monitor_.left + windowOffsetX_ + r.left * n, monitor_.top + windowOffsetY_ + r.top * n,
            monitor_.left + windowOffsetX_ + r.right * n,
            monitor_.top + windowOffsetY_ + r.bottom * n};
}

X11Backend::Shown* X11Backend::ShownOf(xcb_window_t w) {
    for (auto& [handle, s] : shown_)
        if (s.canvas.window == w)
            return &s;
    return nullptr;
}

uint16_t X11Backend::HandleOf(xcb_window_t w) const {
    for (const auto& [handle, s] : shown_)
        if (s.canvas.window == w)
            return handle;
    return 0;
}

void X11Backend::TopLevelWindows(const std::vector<TopLevelWindow>& frontFirst) {
    topLevels_ = frontFirst;
    if (saver_ == 0)
        SyncShown();
}

void X11Backend::SyncShown() {
    std::map<uint16_t, Shown> kept;
    for (const TopLevelWindow& t : topLevels_) {
        if (t.rect.Empty())
            continue;
        Shown s;
        auto it = shown_.find(t.handle);
        if (it != shown_.end()) {
            s = it->second;
            shown_.erase(it);
        }
        Rect real = RealRect(t.rect);
        std::string title = Utf8FromAnsi(t.title);
        if (s.canvas.window == 0) {
            xcb_window_t w = MakeWindow(real, false, title, t.owner != 0);
            uint32_t cursor = CursorFor(pointerShape_, windowScale_);
            xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &cursor);
            if (t.topmost) {
                xcb_atom_t above = atoms_.netWmStateAbove;
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmState, XCB_ATOM_ATOM,
                                    32, 1, &above);
            }
            MakeCanvas(s.canvas, w, real.Width(), real.Height(), false);
            s.title = t.title;
            s.redraw = true;
        } else if (!(s.rect == t.rect)) {
            uint32_t v[] = {static_cast<uint32_t>(real.left), static_cast<uint32_t>(real.top),
                            static_cast<uint32_t>(real.Width()),
                            static_cast<uint32_t>(real.Height())};
            xcb_configure_window(c_, s.canvas.window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 v);
            if (s.rect.Width() != t.rect.Width() || s.rect.Height() != t.rect.Height()) {
                xcb_window_t w = s.canvas.window;
                DropCanvas(s.canvas);
                MakeCanvas(s.canvas, w, real.Width(), real.Height(), false);
                s.redraw = true;
            }
        }
        if (s.title != t.title) {
            NameWindow(s.canvas.window, title);
            s.title = t.title;
        }
        s.rect = t.rect;
        s.owner = t.owner;
        kept.emplace(t.handle, s);
    }
    DropShown();
    shown_ = std::move(kept);
    // Owned windows stay above their owners: the window manager learns the owner, and without
    // one the stacking is set here, back to front.
    for (auto it = topLevels_.rbegin(); it != topLevels_.rend(); ++it) {
        auto s = shown_.find(it->handle);
        if (s == shown_.end())
            continue;
        auto owner = shown_.find(s->second.owner);
        if (owner != shown_.end())
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, s->second.canvas.window,
                                XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &owner->second.canvas.window);
        if (!s->second.mapped) {
            xcb_map_window(c_, s->second.canvas.window);
            s->second.mapped = true;
        }
    }
    uint16_t front = topLevels_.empty() ? 0 : topLevels_.front().handle;
    if (front != front_) {
        front_ = front;
        auto s = shown_.find(front);
        if (s != shown_.end()) {
            // The newest active window takes the keyboard, also where no window manager hands
            // it over.
            uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c_, s->second.canvas.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, s->second.canvas.window,
                                XCB_CURRENT_TIME);
        }
    }
}

void X11Backend::DropShown() {
    for (auto& [handle, s] : shown_) {
        xcb_window_t w = s.canvas.window;
        DropCanvas(s.canvas);
        xcb_destroy_window(c_, w);
    }
    shown_.clear();
    front_ = 0;
}

void X11Backend::ReclaimFocus() {
    if (saver_ != 0) {
        RaiseSaver();
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, saver_, XCB_CURRENT_TIME);
        return;
    }
    auto it = shown_.find(front_);
    if (it != shown_.end()) {
        uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_, it->second.canvas.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, it->second.canvas.window, XCB_CURRENT_TIME);
    }
}

} // namespace win16::x11
