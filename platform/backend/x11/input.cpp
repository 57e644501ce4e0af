// Events from the server: keys through xkbcommon, the pointer and buttons in logical pixels,
// close requests, and what the saver's hold watches for.
#include <algorithm>
#include <cstdlib>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include "backend/x11/backend_x11.h"
#include "backend/xkb/keyboard.h"
#include "backend/xkb/library.h"

namespace win16::x11 {
namespace {

int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

bool X11Backend::LoadKeymap() {
    keymapTried_ = true;
    keyboard_.reset();
    if (!xkb::OpenX11() ||
        xkb::lib.xkb_x11_setup_xkb_extension(
            c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0)
        return false;
    int32_t device = xkb::lib.xkb_x11_get_core_keyboard_device_id(c_);
    xkb_context* context = xkb::lib.xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (context == nullptr || device < 0) {
        xkb::lib.xkb_context_unref(context);
        return false;
    }
    xkb_keymap* keymap =
        xkb::lib.xkb_x11_keymap_new_from_device(context, c_, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb::lib.xkb_context_unref(context);
    if (keymap == nullptr)
        return false;
    keyboard_ = std::make_unique<xkb::Keyboard>(keymap);
    xkb::lib.xkb_keymap_unref(keymap);
    return true;
}

bool X11Backend::ToScreen(xcb_window_t w, int x, int y, int& sx, int& sy) const {
    if (saver_ != 0) {
        if (w != saver_)
            return false;
        sx = FloorDiv(x - place_.offsetX, place_.scale);
        sy = FloorDiv(y - place_.offsetY, place_.scale);
        return true;
    }
    return false;
}

void X11Backend::OnKey(xcb_window_t w, uint8_t detail, uint16_t state, bool down, bool sent,
                       std::vector<InputEvent>& out) {
    // Keys another program sends (rather than types) are no user's keys while the saver runs.
    if (sent && saver_ != 0)
        return;
    if (saver_ == 0 && HandleOf(w) == 0)
        return;
    if (!keymapTried_)
        LoadKeymap();
    if (!keyboard_) {
        xkb::BareKey(detail, down, clock_.Now(), out);
        return;
    }
    // The event's state holds the modifiers and, for a client of the keyboard extension, the
    // group in bits 13 and 14.
    keyboard_->UpdateMask(state & 0xFF, 0, 0, (state >> 13) & 3);
    keyboard_->Key(detail, down, clock_.Now(), out);
}

bool X11Backend::OnEvent(xcb_generic_event_t* ev, std::vector<InputEvent>& out) {
    const uint8_t type = ev->response_type & 0x7F;
    const bool sent = (ev->response_type & 0x80) != 0;
    if (type != 0 && OnHoldEvent(ev, sent))
        return false;
    if (OnClipboardEvent(ev))
        return false;
    switch (type) {
    case 0: OnError(*reinterpret_cast<xcb_generic_error_t*>(ev)); break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
        OnKey(k->event, k->detail, k->state, type == XCB_KEY_PRESS, sent, out);
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
        if (sent && saver_ != 0)
            break;
        int button = b->detail == 1 ? 0 : b->detail == 3 ? 1 : b->detail == 2 ? 2 : -1;
        if (button < 0)
            break;
        InputEvent e{type == XCB_BUTTON_PRESS ? InputEvent::Type::ButtonDown
                                              : InputEvent::Type::ButtonUp,
                     clock_.Now()};
        e.button = button;
        if (saver_ != 0) {
            if (!ToScreen(b->event, b->event_x, b->event_y, e.x, e.y))
                break;
        } else {
            if (HandleOf(b->event) == 0)
                break;
            e.x = FloorDiv(b->root_x - monitor_.left - windowOffsetX_, windowScale_);
            e.y = FloorDiv(b->root_y - monitor_.top - windowOffsetY_, windowScale_);
        }
        out.push_back(e);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        if (sent && saver_ != 0)
            break;
        if (saver_ != 0 && (m->root_x < monitor_.left || m->root_x >= monitor_.right ||
                            m->root_y < monitor_.top || m->root_y >= monitor_.bottom)) {
            // Off the saver's monitor (moved there, or warped by another program): brought
            // back to its nearest edge.
            xcb_warp_pointer(
                c_, XCB_NONE, screen_->root, 0, 0, 0, 0,
                static_cast<int16_t>(std::clamp<int>(m->root_x, monitor_.left, monitor_.right - 1)),
                static_cast<int16_t>(
                    std::clamp<int>(m->root_y, monitor_.top, monitor_.bottom - 1)));
            break;
        }
        InputEvent e{InputEvent::Type::MouseMove, clock_.Now()};
        if (saver_ != 0) {
            if (!ToScreen(m->event, m->event_x, m->event_y, e.x, e.y))
                break;
        } else {
            if (HandleOf(m->event) == 0)
                break;
            e.x = FloorDiv(m->root_x - monitor_.left - windowOffsetX_, windowScale_);
            e.y = FloorDiv(m->root_y - monitor_.top - windowOffsetY_, windowScale_);
        }
        out.push_back(e);
        break;
    }
    case XCB_EXPOSE: {
        auto* x = reinterpret_cast<xcb_expose_event_t*>(ev);
        if (x->window == saver_ && screenSurface_ != nullptr) {
            // Only what another window uncovered is drawn again, in logical pixels.
            const int n = place_.scale;
            Rect area{FloorDiv(x->x - place_.offsetX, n), FloorDiv(x->y - place_.offsetY, n),
                      FloorDiv(x->x + x->width - place_.offsetX + n - 1, n),
                      FloorDiv(x->y + x->height - place_.offsetY + n - 1, n)};
            saverDamage_.Add(area.Intersect(screenSurface_->Bounds()));
            return false;
        }
        if (Shown* s = ShownOf(x->window))
            s->redraw = true;
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(ev);
        if (v->state != XCB_VISIBILITY_UNOBSCURED && saver_ != 0 && !sent &&
            IsSaverWindow(v->window))
            OnSaverCovered(v->window);
        return saver_ == 0;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
        if (m->type == atoms_.wmProtocols && m->format == 32 &&
            m->data.data32[0] == atoms_.wmDeleteWindow) {
            // The window manager (or another program) asks a window to close; the platform
            // decides.
            InputEvent close{InputEvent::Type::CloseRequest, clock_.Now()};
            close.window = HandleOf(m->window);
            out.push_back(close);
        }
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        // Judged once the batch is in, as focus moving between our own windows is no loss; in
        // saver mode the server is asked instead.
        auto* f = reinterpret_cast<xcb_focus_in_event_t*>(ev);
        if (saver_ != 0 || f->mode == XCB_NOTIFY_MODE_GRAB || f->mode == XCB_NOTIFY_MODE_UNGRAB ||
            f->detail == XCB_NOTIFY_DETAIL_POINTER || f->detail == XCB_NOTIFY_DETAIL_INFERIOR)
            break;
        focusSeen_ = true;
        focusIn_ = type == XCB_FOCUS_IN;
        break;
    }
    case XCB_MAPPING_NOTIFY: keymapTried_ = keymapTried_ && sent; break;
    default:
        if (shmCompletion_ != 0 && type == shmCompletion_) {
            // Only the server's own word that it read the memory lets the next frame in.
            if (!sent)
                saverCanvas_.putInFlight = false;
            return false;
        }
        if (randr_ && !sent &&
            (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
             type == randrEvent_ + XCB_RANDR_NOTIFY))
            monitorsChanged_ = true;
        break;
    }
    return true;
}

} // namespace win16::x11
