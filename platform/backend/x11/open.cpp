// What the backend reads of the display at the start: the screen's visual, the extensions, the
// atoms, the monitors and the DPI; and the pointer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinerama.h>

#include "backend/x11/backend_x11.h"
#include "backend/xkb/keyboard.h"

namespace win16::x11 {

X11Backend::X11Backend(xcb_connection_t* c, int screenNumber)
    : c_(c), screenNumber_(screenNumber) {}

X11Backend::~X11Backend() {
    shuttingDown_ = true;
    LeaveSaverMode();
    DropShown();
    keyboard_.reset();
    // The server takes the windows down with the connection; nothing waits for it.
    xcb_disconnect(c_);
}

std::vector<Rect> X11Backend::ReadMonitors(std::string* firstName) {
    std::vector<Rect> monitors;
    // The root's size as it is now (the connection's setup tells only the size at the start)
    // and the monitors, asked at once.
    const unsigned geometry = xcb_get_geometry(c_, screen_->root).sequence;
    const unsigned listed = randr_ ? xcb_randr_get_monitors(c_, screen_->root, 1).sequence : 0;
    if (auto g = Await<xcb_get_geometry_reply_t>(geometry)) {
        root_ = Rect{0, 0, g->width, g->height};
    }
    if (randr_) {
        auto r = Await<xcb_randr_get_monitors_reply_t>(listed);
        if (r != nullptr) {
            unsigned name = 0;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem > 0;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t& m = *it.data;
                if (firstName != nullptr && name == 0)
                    name = xcb_get_atom_name(c_, m.name).sequence;
                // Clipped to the root: a server may report a monitor's old size for a while after
                // its screen shrank.
                Rect rect = Rect{m.x, m.y, m.x + m.width, m.y + m.height}.Intersect(root_);
                if (rect.Empty())
                    continue;
                if (m.primary)
                    monitors.insert(monitors.begin(), rect);
                else
                    monitors.push_back(rect);
                if (m.primary || monitors.size() == 1)
                    monitorMm_ = {m.width_in_millimeters, m.height_in_millimeters};
            }
            if (name != 0) {
                if (auto n = Await<xcb_get_atom_name_reply_t>(name))
                    firstName->assign(xcb_get_atom_name_name(n.get()),
                                      static_cast<size_t>(xcb_get_atom_name_name_length(n.get())));
            }
        }
    }
    if (monitors.empty() && xcb_get_extension_data(c_, &xcb_xinerama_id)->present) {
        auto x = Await<xcb_xinerama_query_screens_reply_t>(xcb_xinerama_query_screens(c_).sequence);
        if (x != nullptr) {
            for (auto it = xcb_xinerama_query_screens_screen_info_iterator(x.get()); it.rem > 0;
                 xcb_xinerama_screen_info_next(&it))
                monitors.push_back(Rect{it.data->x_org, it.data->y_org,
                                        it.data->x_org + it.data->width,
                                        it.data->y_org + it.data->height});
        }
    }
    if (monitors.empty())
        monitors.push_back(root_);
    return monitors;
}

bool X11Backend::MapDirectColour(std::string& why) {
    // A DirectColor pixel's channels index colour maps: a ramp of every level each channel can
    // show is taken from the default map (read-only cells, shared with other clients), and
    // each 8-bit value drawn as the level of its top bits.
    const uint32_t masks[3] = {format_.red, format_.green, format_.blue};
    int levels[3];
    int most = 0;
    for (int c = 0; c < 3; ++c) {
        levels[c] = 1 << std::min(8, __builtin_popcount(masks[c]));
        most = std::max(most, levels[c]);
    }
    std::vector<xcb_alloc_color_cookie_t> cookies;
    for (int k = 0; k < most; ++k) {
        uint16_t rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint16_t>(std::min(k, levels[c] - 1) * 65535 / (levels[c] - 1));
        cookies.push_back(xcb_alloc_color(c_, screen_->default_colormap, rgb[0], rgb[1], rgb[2]));
    }
    std::vector<uint32_t> pixels;
    for (const xcb_alloc_color_cookie_t& cookie : cookies) {
        auto r = Await<xcb_alloc_color_reply_t>(cookie.sequence);
        if (r != nullptr)
            pixels.push_back(r->pixel);
    }
    if (pixels.size() != cookies.size()) {
        why = "the display's colour map has no room for ZOVA's colours (a DirectColor screen)";
        return false;
    }
    lut_.assign(3 * 256, 0);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const int level = v * levels[c] / 256; // its top bits, as in true colour
            lut_[static_cast<size_t>(c) * 256 + static_cast<size_t>(v)] =
                pixels[static_cast<size_t>(level)] & masks[c];
        }
    format_.lut = lut_.data();
    return true;
}

bool X11Backend::Start(std::string& why) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber_ && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        why = "the display has no screen " + std::to_string(screenNumber_);
        return false;
    }
    screen_ = it.data;
    identity_ = PeerDisplay(xcb_get_file_descriptor(c_));
    root_ = Rect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
    depth_ = screen_->root_depth;
    // The root visual's layout; the program draws in true colour.
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0 && !visual;
         xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen_->root_visual)
                visual = v.data;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth_) {
            format_.bitsPerPixel = f.data->bits_per_pixel;
            format_.scanlinePad = f.data->scanline_pad;
        }
    format_.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    if (visual != nullptr) {
        format_.red = visual->red_mask;
        format_.green = visual->green_mask;
        format_.blue = visual->blue_mask;
    }
    const bool trueColour = visual != nullptr && (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                                                  visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR);
    if (!trueColour || !Supported(format_)) {
        why = "the display's screen is of depth " + std::to_string(depth_) +
              (trueColour ? "" : " without true colour") +
              ", which ZOVA cannot draw on; run the X server at depth 15, 16, 24 or 30";
        return false;
    }
    if (visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR && !MapDirectColour(why))
        return false;

    // Everything asked at once, then the answers: one round trip.
    xcb_prefetch_extension_data(c_, &xcb_shm_id);
    xcb_prefetch_extension_data(c_, &xcb_randr_id);
    xcb_prefetch_extension_data(c_, &xcb_xinerama_id);
    xcb_prefetch_extension_data(c_, &xcb_composite_id);
    xcb_prefetch_extension_data(c_, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c_, &xcb_damage_id);
    const std::string cm = "_NET_WM_CM_S" + std::to_string(screenNumber_);
    xcb_prefetch_extension_data(c_, &xcb_shape_id);
    xcb_prefetch_extension_data(c_, &xcb_screensaver_id);
    const char* const names[] = {"WM_PROTOCOLS",
                                 "WM_DELETE_WINDOW",
                                 "_NET_WM_NAME",
                                 "UTF8_STRING",
                                 "_NET_WM_ICON",
                                 "_NET_WM_STATE",
                                 "_NET_WM_STATE_ABOVE",
                                 "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_WINDOW_TYPE",
                                 "_NET_WM_WINDOW_TYPE_NORMAL",
                                 "_NET_WM_WINDOW_TYPE_DIALOG",
                                 "_MOTIF_WM_HINTS",
                                 "_NET_WM_PID",
                                 "_NET_WM_BYPASS_COMPOSITOR",
                                 "_NET_WM_WINDOW_OPACITY",
                                 cm.c_str(),
                                 "CLIPBOARD",
                                 "TARGETS",
                                 "TEXT",
                                 "INCR",
                                 "ZOVA_CLIPBOARD"};
    xcb_atom_t* slots[] = {&atoms_.wmProtocols,
                           &atoms_.wmDeleteWindow,
                           &atoms_.netWmName,
                           &atoms_.utf8String,
                           &atoms_.netWmIcon,
                           &atoms_.netWmState,
                           &atoms_.netWmStateAbove,
                           &atoms_.netWmStateSkipTaskbar,
                           &atoms_.netWmWindowType,
                           &atoms_.netWmWindowTypeNormal,
                           &atoms_.netWmWindowTypeDialog,
                           &atoms_.motifWmHints,
                           &atoms_.netWmPid,
                           &atoms_.netWmBypassCompositor,
                           &atoms_.netWmWindowOpacity,
                           &atoms_.netWmCm,
                           &atoms_.clipboard,
                           &atoms_.targets,
                           &atoms_.text,
                           &atoms_.incr,
                           &atoms_.zovaClipboard};
    constexpr size_t count = sizeof names / sizeof names[0];
    xcb_intern_atom_cookie_t cookies[count];
    for (size_t i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    // Under XWayland the overlay window is no place to draw: the compositor shows each X
    // window by a surface of its own.
    xcb_query_extension_cookie_t xwayland = xcb_query_extension(c_, 8, "XWAYLAND");
    xcb_get_property_cookie_t resources = xcb_get_property(
        c_, 0, screen_->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 65536);
    for (size_t i = 0; i < count; ++i) {
        auto r = Await<xcb_intern_atom_reply_t>(cookies[i].sequence);
        if (r == nullptr) {
            // At the session's end the caller tells the session's end from this.
            why = "the display " +
                  std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") +
                  " does not answer";
            return false;
        }
        *slots[i] = r->atom;
    }
    std::string resourceText;
    if (auto r = Await<xcb_get_property_reply_t>(resources.sequence)) {
        resourceText.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                            static_cast<size_t>(xcb_get_property_value_length(r.get())));
    }
    if (auto x = Await<xcb_query_extension_reply_t>(xwayland.sequence)) {
        xwayland_ = x->present != 0;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c_, &xcb_shm_id);
    shmAvailable_ = shm != nullptr && shm->present && std::getenv("ZOVA_NO_SHM") == nullptr;
    if (shmAvailable_) {
        shmMajor_ = shm->major_opcode;
        shmCompletion_ = static_cast<uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
    }
    // The extensions' versions, asked at once: one round trip.
    auto present = [this](xcb_extension_t* id) {
        const xcb_query_extension_reply_t* e = xcb_get_extension_data(c_, id);
        return e != nullptr && e->present ? e : nullptr;
    };
    const xcb_query_extension_reply_t* randr = present(&xcb_randr_id);
    const xcb_query_extension_reply_t* composite = present(&xcb_composite_id);
    const xcb_query_extension_reply_t* xfixes = present(&xcb_xfixes_id);
    const xcb_query_extension_reply_t* damage = present(&xcb_damage_id);
    const unsigned randrVersion = randr ? xcb_randr_query_version(c_, 1, 5).sequence : 0;
    const unsigned compositeVersion =
        composite ? xcb_composite_query_version(c_, 0, 4).sequence : 0;
    const unsigned xfixesVersion = xfixes ? xcb_xfixes_query_version(c_, 5, 0).sequence : 0;
    const unsigned damageVersion = damage ? xcb_damage_query_version(c_, 1, 1).sequence : 0;
    if (randr != nullptr) {
        auto v = Await<xcb_randr_query_version_reply_t>(randrVersion);
        randr_ = v != nullptr && (v->major_version > 1 || v->minor_version >= 5);
        if (randr_) {
            randrEvent_ = randr->first_event;
            xcb_randr_select_input(c_, screen_->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    // Shapes set on the saver's windows are undone.
    if (const xcb_query_extension_reply_t* shape = present(&xcb_shape_id)) {
        shape_ = true;
        shapeEvent_ = shape->first_event;
    }
    if (const xcb_query_extension_reply_t* saver = present(&xcb_screensaver_id))
        screenSaverMajor_ = saver->major_opcode;
    if (composite != nullptr) {
        auto v = Await<xcb_composite_query_version_reply_t>(compositeVersion);
        composite_ = v != nullptr && (v->major_version > 0 || v->minor_version >= 3);
    }
    // A compositing manager that starts while the saver runs claims its selection.
    if (xfixes != nullptr) {
        auto v = Await<xcb_xfixes_query_version_reply_t>(xfixesVersion);
        if (v != nullptr && v->major_version >= 1) {
            xfixesEvent_ = static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(c_, screen_->root, atoms_.netWmCm,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
            // Another program's cursor shown over the saver is hidden again.
            if (v->major_version >= 4) {
                cursorEvent_ = static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_CURSOR_NOTIFY);
                xcb_xfixes_select_cursor_input(c_, screen_->root,
                                               XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
            }
        }
    }
    // Another program's drawing into the saver's windows is reported, and repaired.
    if (damage != nullptr) {
        auto v = Await<xcb_damage_query_version_reply_t>(damageVersion);
        if (v != nullptr && v->major_version >= 1)
            damageEvent_ = static_cast<uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    }
    // XWayland before 23.1 has no extension of its own, but names its monitors so.
    std::string firstName;
    monitors_ = ReadMonitors(randr_ && !xwayland_ ? &firstName : nullptr);
    if (!xwayland_)
        xwayland_ = firstName.rfind("XWAYLAND", 0) == 0;
    monitor_ = monitors_.front();

    const int forced = ForcedScale();
    place_ = PlaceScreen(monitor_.Width(), monitor_.Height(), forced);
    // Desktop windows: by the DPI the desktop asks for, else the monitor's own. The server
    // states the size twice, RandR's monitor and the core screen, and fills in either at 96 dpi
    // where it knows no better (Xorg the screen, Xvfb and Xephyr the monitor): the larger knows.
    double dpi = XftDpi(resourceText);
    if (dpi <= 0) {
        if (monitorMm_.first > 0)
            dpi = monitor_.Width() * 25.4 / monitorMm_.first;
        if (screen_->width_in_millimeters > 0)
            dpi = std::max(dpi, screen_->width_in_pixels * 25.4 / screen_->width_in_millimeters);
    }
    windowScale_ = forced >= 1 ? place_.scale : DpiScale(dpi, place_.scale);
    windowOffsetX_ = (monitor_.Width() - place_.width * windowScale_) / 2;
    windowOffsetY_ = (monitor_.Height() - place_.height * windowScale_) / 2;

    gc_ = xcb_generate_id(c_);
    uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // The pointer's look while hidden: an empty one-pixel cursor.
    xcb_pixmap_t empty = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, empty, screen_->root, 1, 1);
    blankCursor_ = xcb_generate_id(c_);
    xcb_create_cursor(c_, blankCursor_, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c_, empty);
    xcb_flush(c_);
    return true;
}

void X11Backend::WarpPointer(int x, int y) {
    if (saver_ != 0) {
        xcb_warp_pointer(c_, XCB_NONE, saver_, 0, 0, 0, 0,
                         static_cast<int16_t>(place_.offsetX + x * place_.scale),
                         static_cast<int16_t>(place_.offsetY + y * place_.scale));
    } else {
        xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0,
                         static_cast<int16_t>(monitor_.left + windowOffsetX_ + x * windowScale_),
                         static_cast<int16_t>(monitor_.top + windowOffsetY_ + y * windowScale_));
    }
    xcb_flush(c_);
}

} // namespace win16::x11
