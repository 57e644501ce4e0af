// Hack mode: the saver draws into a window of another program (a saver framework's, which owns
// the input, the lock and the window; the start-up code names it from XSCREENSAVER_WINDOW), or
// with `/s --root` into the root window, and does nothing else:
// no windows of its own, no grabs, no pointer, no focus, and no input delivered, so nothing
// wakes the saver. Only the window's size changes and exposures are watched. A window smaller
// than the logical screen shows all of it scaled down to fit, each real pixel the mean of the
// logical pixels it covers; a larger one shows it at a whole scale, centred.
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <xcb/shm.h>

#include "backend/x11/backend_x11.h"
#include "base/palette.h"

namespace win16::x11 {
namespace {

constexpr int LogicalWidth = 640, LogicalHeight = 480;

// A window id in decimal or 0x hexadecimal; 0 when the text is neither.
xcb_window_t ParseWindowId(const std::string& text) {
    int base = 10;
    const char* digits = text.c_str();
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    if (*digits == 0)
        return 0;
    uint64_t v = 0;
    for (const char* p = digits; *p != 0; ++p) {
        int d = *p >= '0' && *p <= '9'   ? *p - '0'
                : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                         : 99;
        if (d >= base)
            return 0;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<xcb_window_t>(v);
}

} // namespace

class HackBackend final : public X11Backend {
  public:
    HackBackend(xcb_connection_t* c, int screenNumber, std::string value)
        : X11Backend(c, screenNumber), value_(std::move(value)) {}
    ~HackBackend() override {
        shuttingDown_ = true;
        DropCanvas(canvas_);
    }

    bool Start(std::string& why) override;
    void Present(const IndexedSurface& screen, const std::vector<Rect>& changed) override {
        surface_ = &screen;
        for (const Rect& r : changed)
            damage_.Add(r);
        Show();
    }
    void WarpPointer(int, int) override {}
    void SetPointerShape(PointerShape) override {}
    // The window's owner has the input: nothing is cut, copied or pasted here.
    void SetClipboardText(const std::string&) override {}
    std::optional<std::string> ClipboardText() override { return std::nullopt; }
    void TopLevelWindows(const std::vector<TopLevelWindow>&) override {}
    void ReclaimFocus() override {}
    void SetSaverHold(const SaverHold& hold) override {
        showing_ = hold.cover;
        repaint_ = true;
    }

  private:
    // The waits are the desktop backend's, over these two.
    void Service(std::vector<InputEvent>& out) override;
    void RedrawPending() override { Show(); }
    // Where the logical screen goes in a window of `width` x `height`.
    void Lay(int width, int height);
    void Show();
    void DrawScaledDown(const Rect& area);
    void Put(int x, int y, int width, int height, const uint8_t* pixels, size_t stride);
    void OnEvent(const xcb_generic_event_t* ev, std::vector<InputEvent>& out);

    const std::string value_; // XSCREENSAVER_WINDOW; empty for the root window
    xcb_window_t target_ = 0;
    bool gone_ = false;
    Canvas canvas_;
    const IndexedSurface* surface_ = nullptr;
    Region damage_; // logical
    bool repaint_ = true;
    bool showing_ = false;
    // A whole scale `n_` >= 1, or scaled down to `fitWidth_` x `fitHeight_` (n_ == 0); at
    // `offsetX_`, `offsetY_` in the window.
    int n_ = 1;
    int fitWidth_ = 0, fitHeight_ = 0;
    int offsetX_ = 0, offsetY_ = 0;
    // The first logical column (row) each real one of the scaled-down picture covers, and one
    // past the last.
    std::vector<int> columns_, rows_;
    std::vector<uint32_t> line_;
    std::vector<uint8_t> converted_;
};

bool HackBackend::Start(std::string& why) {
    if (!X11Backend::Start(why))
        return false;
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    const std::string named = value_.empty() ? "the root window" : "XSCREENSAVER_WINDOW=" + value_;
    target_ = value_.empty() ? screen_->root : ParseWindowId(value_);
    if (target_ == 0) {
        why = "XSCREENSAVER_WINDOW=" + value_ +
              " is no window id (a number, decimal or 0x hexadecimal)";
        return false;
    }
    auto geometryCookie = xcb_get_geometry(c_, target_);
    auto attributesCookie = xcb_get_window_attributes(c_, target_);
    auto geometry = Await<xcb_get_geometry_reply_t>(geometryCookie.sequence);
    auto attributes = Await<xcb_get_window_attributes_reply_t>(attributesCookie.sequence);
    const bool window = geometry != nullptr && attributes != nullptr &&
                        attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    const xcb_visualid_t visualId = attributes != nullptr ? attributes->visual : 0;
    const int width = geometry != nullptr ? geometry->width : 0;
    const int height = geometry != nullptr ? geometry->height : 0;
    depth_ = geometry != nullptr ? geometry->depth : depth_;
    // A session that ended while the display was asked is told by the caller from this.
    if (!window) {
        why = named + " is not a window on the display " + display;
        return false;
    }
    // The window's own visual, which need not be the root's.
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const xcb_visualtype_t* visual = nullptr;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0 && !visual; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0 && !visual;
             xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visualId)
                    visual = v.data;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth_) {
            format_.bitsPerPixel = f.data->bits_per_pixel;
            format_.scanlinePad = f.data->scanline_pad;
        }
    format_.lut = nullptr; // the window's own visual is true colour or refused
    if (visual != nullptr) {
        format_.red = visual->red_mask;
        format_.green = visual->green_mask;
        format_.blue = visual->blue_mask;
    }
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || !Supported(format_)) {
        why =
            named + " is a window of depth " + std::to_string(depth_) + " that ZOVA cannot draw on";
        return false;
    }
    // Nothing that another client of the window could be refused: its size and exposures only.
    uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(c_, target_, XCB_CW_EVENT_MASK, &events);
    // Drawing on the window's depth, which need not be the root's.
    xcb_free_gc(c_, gc_);
    gc_ = xcb_generate_id(c_);
    uint32_t gcValues[] = {0, 0}; // black in true colour; no exposures of our own
    xcb_create_gc(c_, gc_, target_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    // The logical screen: the usual one where the window is large enough, else 640 x 480.
    if (width >= LogicalWidth && height >= LogicalHeight)
        place_ = PlaceScreen(width, height, ForcedScale());
    else
        place_ = Placement{1, LogicalWidth, LogicalHeight, 0, 0};
    Lay(width, height);
    xcb_flush(c_);
    return true;
}

void HackBackend::Lay(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    DropCanvas(canvas_);
    MakeCanvas(canvas_, target_, width, height, true);
    const int lw = place_.width, lh = place_.height;
    if (width >= lw && height >= lh) {
        n_ = std::min(width / lw, height / lh);
        offsetX_ = (width - lw * n_) / 2;
        offsetY_ = (height - lh * n_) / 2;
    } else {
        n_ = 0;
        if (static_cast<long>(width) * lh <= static_cast<long>(height) * lw) {
            fitWidth_ = width;
            fitHeight_ = std::max(1, static_cast<int>(static_cast<long>(lh) * width / lw));
        } else {
            fitHeight_ = height;
            fitWidth_ = std::max(1, static_cast<int>(static_cast<long>(lw) * height / lh));
        }
        offsetX_ = (width - fitWidth_) / 2;
        offsetY_ = (height - fitHeight_) / 2;
        // Real pixel x covers logical [ceil(x*lw/fw), ceil((x+1)*lw/fw)): every logical pixel
        // in exactly one, logical pixel s in real floor(s*fw/lw).
        auto cover = [](int real, int logical, std::vector<int>& starts) {
            starts.resize(static_cast<size_t>(real) + 1);
            for (int x = 0; x <= real; ++x)
                starts[static_cast<size_t>(x)] =
                    static_cast<int>((static_cast<long>(x) * logical + real - 1) / real);
        };
        cover(fitWidth_, lw, columns_);
        cover(fitHeight_, lh, rows_);
    }
    repaint_ = true;
}

void HackBackend::Put(int x, int y, int width, int height, const uint8_t* pixels, size_t stride) {
    if (width <= 0 || height <= 0)
        return;
    if (canvas_.shm != nullptr && shmAvailable_) {
        xcb_shm_put_image(c_, target_, gc_, static_cast<uint16_t>(canvas_.width),
                          static_cast<uint16_t>(canvas_.height), static_cast<uint16_t>(x),
                          static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), static_cast<int16_t>(x),
                          static_cast<int16_t>(y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          canvas_.shmSegment, 0);
        return;
    }
    const size_t limit = static_cast<size_t>(xcb_get_setup(c_)->maximum_request_length) * 4 - 64;
    const int rows = std::max<int>(1, static_cast<int>(limit / stride));
    for (int row = 0; row < height; row += rows) {
        int band = std::min(rows, height - row);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, target_, gc_, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(band), static_cast<int16_t>(x),
                      static_cast<int16_t>(y + row), 0, depth_,
                      static_cast<uint32_t>(stride * band), pixels + stride * row);
    }
}

void HackBackend::DrawScaledDown(const Rect& area) {
    const int lw = place_.width, lh = place_.height;
    Rect src = area.Intersect(Rect{0, 0, lw, lh}).Intersect(surface_->Bounds());
    if (src.Empty())
        return;
    const int x0 = static_cast<int>(static_cast<long>(src.left) * fitWidth_ / lw);
    const int x1 = static_cast<int>(static_cast<long>(src.right - 1) * fitWidth_ / lw) + 1;
    const int y0 = static_cast<int>(static_cast<long>(src.top) * fitHeight_ / lh);
    const int y1 = static_cast<int>(static_cast<long>(src.bottom - 1) * fitHeight_ / lh) + 1;
    const int w = x1 - x0, h = y1 - y0;
    const size_t bytes = static_cast<size_t>(format_.bitsPerPixel / 8);
    const bool shared = canvas_.shm != nullptr && shmAvailable_;
    const size_t stride = RowBytes(format_, shared ? canvas_.width : w);
    uint8_t* base = nullptr;
    if (shared) {
        base = canvas_.shm + static_cast<size_t>(offsetY_ + y0) * stride +
               static_cast<size_t>(offsetX_ + x0) * bytes;
    } else {
        converted_.resize(stride * static_cast<size_t>(h));
        base = converted_.data();
    }
    line_.resize(static_cast<size_t>(w));
    const uint32_t* colours = PaletteColours();
    for (int y = y0; y < y1; ++y) {
        const int top = rows_[static_cast<size_t>(y)], bottom = rows_[static_cast<size_t>(y) + 1];
        for (int x = x0; x < x1; ++x) {
            const int left = columns_[static_cast<size_t>(x)];
            const int right = columns_[static_cast<size_t>(x) + 1];
            uint32_t r = 0, g = 0, b = 0;
            for (int sy = top; sy < bottom; ++sy) {
                const uint8_t* row = surface_->Row(sy);
                for (int sx = left; sx < right; ++sx) {
                    const uint32_t c = colours[row[sx]];
                    r += (c >> 16) & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                }
            }
            const uint32_t count = static_cast<uint32_t>((bottom - top) * (right - left));
            line_[static_cast<size_t>(x - x0)] = ((r + count / 2) / count) << 16 |
                                                 ((g + count / 2) / count) << 8 |
                                                 (b + count / 2) / count;
        }
        ConvertRow(format_, line_.data(), w, 1, base + static_cast<size_t>(y - y0) * stride);
    }
    Put(offsetX_ + x0, offsetY_ + y0, w, h, base, stride);
}

void HackBackend::Show() {
    if (!showing_ || gone_ || surface_ == nullptr)
        return;
    const bool shared = canvas_.shm != nullptr && shmAvailable_;
    if (shared && canvas_.putInFlight)
        return; // drawn when the server has read the last frame
    if (repaint_) {
        repaint_ = false;
        damage_.Add(surface_->Bounds());
        // Black around the logical screen.
        const int w = n_ > 0 ? place_.width * n_ : fitWidth_;
        const int h = n_ > 0 ? place_.height * n_ : fitHeight_;
        auto box = [](int x, int y, int width, int height) {
            return xcb_rectangle_t{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                   static_cast<uint16_t>(std::max(0, width)),
                                   static_cast<uint16_t>(std::max(0, height))};
        };
        xcb_rectangle_t margins[] = {
            box(0, 0, canvas_.width, offsetY_),
            box(0, offsetY_ + h, canvas_.width, canvas_.height - offsetY_ - h),
            box(0, offsetY_, offsetX_, h),
            box(offsetX_ + w, offsetY_, canvas_.width - offsetX_ - w, h)};
        xcb_poly_fill_rectangle(c_, target_, gc_, 4, margins);
    }
    if (damage_.Empty())
        return;
    std::vector<Rect> rects = damage_.Rects();
    damage_.Clear();
    for (const Rect& r : rects) {
        if (n_ > 0)
            Draw(canvas_, *surface_, r, 0, 0, offsetX_, offsetY_, n_);
        else
            DrawScaledDown(r);
    }
    if (shared) {
        // A request that only tells when the server is done with the memory.
        xcb_shm_put_image(c_, target_, gc_, static_cast<uint16_t>(canvas_.width),
                          static_cast<uint16_t>(canvas_.height), 0, 0, 1, 1, 0, 0, depth_,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 1, canvas_.shmSegment, 0);
        canvas_.putInFlight = true;
    }
    xcb_flush(c_);
}

void HackBackend::OnEvent(const xcb_generic_event_t* ev, std::vector<InputEvent>& out) {
    const uint8_t type = ev->response_type & 0x7F;
    if (type == 0) {
        const auto* e = reinterpret_cast<const xcb_generic_error_t*>(ev);
        if (shmMajor_ != 0 && e->major_code == shmMajor_) {
            // A server that cannot reach our memory (another machine's) gets plain images.
            shmAvailable_ = false;
            canvas_.putInFlight = false;
            repaint_ = true;
        }
        // Other errors come from a window that went away under a request; its end is seen.
        return;
    }
    if (type == shmCompletion_ && shmCompletion_ != 0) {
        // Only the current memory's: a window's size change makes new memory.
        if (reinterpret_cast<const xcb_shm_completion_event_t*>(ev)->shmseg == canvas_.shmSegment)
            canvas_.putInFlight = false;
        return;
    }
    switch (type) {
    case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t*>(ev)->window == target_)
            repaint_ = true;
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
        if (c->window == target_ && (c->width != canvas_.width || c->height != canvas_.height))
            Lay(c->width, c->height);
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window == target_ && !gone_) {
            // Nothing left to draw into: the saver ends as at the end of the session.
            gone_ = true;
            out.push_back(InputEvent{InputEvent::Type::EndSession, clock_.Now()});
        }
        break;
    default: break;
    }
}

void HackBackend::Service(std::vector<InputEvent>& out) {
    xcb_generic_event_t* ev = held_;
    held_ = nullptr;
    if (ev == nullptr)
        ev = xcb_poll_for_event(c_);
    for (; ev != nullptr; ev = xcb_poll_for_event(c_)) {
        OnEvent(ev, out);
        std::free(ev);
    }
    CheckConnection();
}

std::unique_ptr<X11Backend> NewX11Backend(xcb_connection_t* c, int screenNumber,
                                          const std::optional<std::string>& hackWindow) {
    if (hackWindow)
        return std::make_unique<HackBackend>(c, screenNumber, *hackWindow);
    return std::make_unique<X11Backend>(c, screenNumber);
}

} // namespace win16::x11
