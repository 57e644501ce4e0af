// The desktop's clipboard on X: the CLIPBOARD selection, owned by a window of ours while the
// program's text is on it, and asked of its owner otherwise. Text only: UTF-8 (UTF8_STRING,
// TEXT) and ISO 8859-1 (STRING), converted from and to the ANSI code page.
#include <cstdlib>
#include <poll.h>
#include <xcb/xcb.h>

#include "backend/x11/backend_x11.h"
#include "base/codepage.h"

namespace win16::x11 {

xcb_window_t X11Backend::ClipboardWindow() {
    if (clipboardWindow_ == 0) {
        clipboardWindow_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, clipboardWindow_, screen_->root, -1, -1, 1, 1,
                          0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    return clipboardWindow_;
}

void X11Backend::SetClipboardText(const std::string& text) {
    clipboardText_ = text;
    clipboardOwned_ = true;
    xcb_set_selection_owner(c_, ClipboardWindow(), atoms_.clipboard, XCB_CURRENT_TIME);
    xcb_flush(c_);
}

std::optional<std::string> X11Backend::ClipboardText() {
    if (clipboardOwned_)
        return clipboardText_;
    // UTF-8 first; an owner that refuses it may still give Latin-1.
    for (xcb_atom_t target : {atoms_.utf8String, static_cast<xcb_atom_t>(XCB_ATOM_STRING)}) {
        conversion_ = Conversion{};
        conversion_.waiting = true;
        xcb_convert_selection(c_, ClipboardWindow(), atoms_.clipboard, target, atoms_.zovaClipboard,
                              XCB_CURRENT_TIME);
        xcb_flush(c_);
        // The answer comes as an event; what else arrives meanwhile is handled as usual and
        // its input kept for the next Poll.
        const uint64_t until = MonotonicNs() + 1000000000u;
        while (conversion_.waiting) {
            Service(pending_);
            uint64_t now = MonotonicNs();
            if (!conversion_.waiting || now >= until || WakeReady())
                break;
            xcb_flush(c_);
            if ((held_ = xcb_poll_for_queued_event(c_)) != nullptr)
                continue;
            timespec ts = ToTimespec(until - now);
            WaitFor(xcb_get_file_descriptor(c_), POLLIN, &ts, true, false);
        }
        bool refused = conversion_.refused;
        conversion_.waiting = false;
        if (conversion_.bytes)
            return target == atoms_.utf8String ? AnsiFromUtf8(*conversion_.bytes)
                                               : AnsiFromLatin1(*conversion_.bytes);
        if (!refused)
            break; // no answer in time: asking again would wait as long
    }
    return std::nullopt;
}

void X11Backend::AnswerSelectionRequest(const xcb_selection_request_event_t& r) {
    // An old client names no property: the target is the property.
    xcb_atom_t property = r.property != XCB_NONE ? r.property : r.target;
    bool given = false;
    // In saver mode nothing goes to another program.
    if (r.owner == clipboardWindow_ && r.selection == atoms_.clipboard && clipboardOwned_ &&
        saver_ == 0) {
        if (r.target == atoms_.targets) {
            const xcb_atom_t targets[] = {atoms_.targets, atoms_.utf8String, atoms_.text,
                                          XCB_ATOM_STRING};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32,
                                4, targets);
            given = true;
        } else if (r.target == atoms_.utf8String || r.target == atoms_.text ||
                   r.target == XCB_ATOM_STRING) {
            bool latin1 = r.target == XCB_ATOM_STRING;
            std::string bytes =
                latin1 ? Latin1FromAnsi(clipboardText_) : Utf8FromAnsi(clipboardText_);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property,
                                latin1 ? static_cast<xcb_atom_t>(XCB_ATOM_STRING)
                                       : atoms_.utf8String,
                                8, static_cast<uint32_t>(bytes.size()), bytes.data());
            given = true;
        }
    }
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = given ? property : XCB_NONE;
    xcb_send_event(c_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
}

bool X11Backend::OnClipboardEvent(xcb_generic_event_t* ev) {
    switch (ev->response_type & 0x7F) {
    case XCB_SELECTION_REQUEST:
        AnswerSelectionRequest(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
        return true;
    case XCB_SELECTION_CLEAR: {
        auto* c = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
        if (c->owner != clipboardWindow_ || c->selection != atoms_.clipboard)
            return false;
        // Another program's text is on the clipboard now.
        clipboardOwned_ = false;
        clipboardText_.clear();
        return true;
    }
    case XCB_SELECTION_NOTIFY: {
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
        if (n->requestor != clipboardWindow_ || clipboardWindow_ == 0)
            return false;
        if (!conversion_.waiting)
            return true; // the answer to a question given up on
        conversion_.waiting = false;
        if (n->property == XCB_NONE) {
            conversion_.refused = true;
            return true;
        }
        // A text too large for one property (INCR) is not taken.
        auto p =
            Await<xcb_get_property_reply_t>(xcb_get_property(c_, 1, clipboardWindow_, n->property,
                                                             XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20)
                                                .sequence);
        if (p != nullptr && p->type != atoms_.incr && p->format == 8)
            conversion_.bytes =
                std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                            static_cast<size_t>(xcb_get_property_value_length(p.get())));
        return true;
    }
    default: return false;
    }
}

} // namespace win16::x11
