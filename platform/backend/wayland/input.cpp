// Input: the seat, the keyboard through the xkb keymap (modifiers from its state too), the
// pointer in the screen's logical pixels, the pointer's shapes, and the clipboard.
#include "backend/wayland/backend_wayland.h"

namespace win16::wayland {

// Turns the seat's Wayland events into InputEvents on pending_, and draws the cursor shown over
// the panes. The free functions are C callbacks that get the backend back from the listener's data
// pointer and forward to its methods. Enter and leave events settle which pane has the pointer and
// whether a pane has the keyboard; keys, motion and buttons are dropped while none does. Serials
// are kept along the way, because later requests for the cursor, the clipboard or a window move
// must quote one.
void OnCapabilities(void* data, wl_seat*, uint32_t caps) {
    static_cast<WaylandBackend*>(data)->SeatCapabilities(caps);
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener = {OnCapabilities, OnSeatName};

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    static_cast<WaylandBackend*>(data)->Keymap(format, fd, size);
}
void OnKeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
    static_cast<WaylandBackend*>(data)->KeyboardEnter(surface);
}
void OnKeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
    static_cast<WaylandBackend*>(data)->KeyboardLeave(surface);
}
void OnKey(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
    // Handed over before the key is handled, so a key that Key drops for want of focus still
    // leaves its serial.
    static_cast<WaylandBackend*>(data)->InputSerial(serial);
    static_cast<WaylandBackend*>(data)->Key(key, state);
}
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
    static_cast<WaylandBackend*>(data)->Modifiers(depressed, latched, locked, group);
}
// Wayland leaves key repeat to the client; the rate and delay offered here are ignored.
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener KeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                               OnKey,    OnModifiers,     OnRepeatInfo};

void OnPointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
    static_cast<WaylandBackend*>(data)->PointerEnter(serial, surface, x, y);
}
void OnPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
    static_cast<WaylandBackend*>(data)->PointerLeave(surface);
}
void OnMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    static_cast<WaylandBackend*>(data)->PointerMotion(x, y);
}
void OnButton(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
    static_cast<WaylandBackend*>(data)->InputSerial(serial);
    static_cast<WaylandBackend*>(data)->PointerButton(serial, button, state);
}
// Wheel and frame events have no use here, but libwayland aborts on an event whose listener entry
// is null, so they get empty functions.
void OnAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, uint32_t) {}
void OnAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
// Entries are matched to events by position. The table ends at axis_discrete, so the seat has to
// be bound at a version whose pointer events end there too.
const wl_pointer_listener PointerListener = {OnPointerEnter, OnPointerLeave, OnMotion,
                                             OnButton,       OnAxis,         OnFrame,
                                             OnAxisSource,   OnAxisStop,     OnAxisDiscrete};

// The compositor sends the full set of capabilities at each change, so each device is compared
// with what is already held: made when it appears, destroyed when it goes, left alone otherwise.
void WaylandBackend::SeatCapabilities(uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &KeyboardListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &PointerListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        // No leave event follows for a destroyed pointer, so the pane is forgotten here.
        pointerPane_ = nullptr;
    }
}

// Takes ownership of fd: an unusable keymap's is closed at once, a usable one's stays open in
// keymapFd_ until CompileKeymap or the next Keymap closes it.
void WaylandBackend::Keymap(uint32_t format, int fd, uint32_t size) {
    // The keymap is compiled when the first key needs it: until then xkbcommon stays unmapped.
    keys_.reset();
    if (keymapFd_ >= 0)
        close(keymapFd_);
    keymapFd_ = -1;
    // Leaves both keys_ and keymapFd_ empty, so CompileKeymap fails and Key falls back to BareKey.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    keymapFd_ = fd;
    keymapSize_ = size;
}

// True once keys_ is ready. The first attempt uses up the descriptor, so a failed compile is not
// tried again: later calls return false at once until Keymap brings a new one.
bool WaylandBackend::CompileKeymap() {
    if (keys_)
        return true;
    if (keymapFd_ < 0)
        return false;
    const int fd = keymapFd_;
    keymapFd_ = -1;
    // From version 7 of the seat the protocol demands a private mapping. The mapping outlives the
    // descriptor, which can be closed before the result is even checked.
    void* map = mmap(nullptr, keymapSize_, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return false;
    // The context is made once and reused for later keymaps.
    if (xkb_ == nullptr && xkb::Open())
        xkb_ = xkb::lib.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    // The announced size may count the closing NUL, which strnlen leaves out; text without a NUL
    // is read up to keymapSize_ and no further.
    if (xkb_ != nullptr)
        keymap = xkb::lib.xkb_keymap_new_from_buffer(
            xkb_, static_cast<const char*>(map),
            strnlen(static_cast<const char*>(map), keymapSize_), XKB_KEYMAP_FORMAT_TEXT_V1,
            XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, keymapSize_);
    if (keymap == nullptr)
        return false;
    keys_ = std::make_unique<xkb::Keyboard>(keymap);
    xkb::lib.xkb_keymap_unref(keymap);
    // Masks that came before the keymap was compiled were only stored. Without this, a Caps Lock
    // already on would not affect the first key.
    keys_->UpdateMask(mask_[0], mask_[1], mask_[2], mask_[3]);
    return true;
}

// Null for a surface that belongs to no pane, and for a null one, which libwayland passes when an
// event names a surface already destroyed here.
Pane* WaylandBackend::PaneOf(wl_surface* surface) {
    if (surface == nullptr)
        return nullptr;
    for (auto& p : panes_)
        if (p->surface == surface)
            return p.get();
    return nullptr;
}

void WaylandBackend::KeyboardEnter(wl_surface* surface) {
    if (PaneOf(surface) != nullptr)
        ++focusedPanes_;
}

// The count stops at zero, so after a stray leave the next enter still brings it to 1.
void WaylandBackend::KeyboardLeave(wl_surface* surface) {
    if (PaneOf(surface) != nullptr && focusedPanes_ > 0)
        --focusedPanes_;
}

void WaylandBackend::Key(uint32_t key, uint32_t state) {
    if (focusedPanes_ == 0)
        return;
    const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // The event carries an evdev code, and xkb keycodes are 8 higher: Escape arrives as 1 and is
    // looked up as 9.
    if (CompileKeymap())
        keys_->Key(key + 8, down, clock_.Now(), pending_);
    else
        xkb::BareKey(key + 8, down, clock_.Now(), pending_);
}

void WaylandBackend::Modifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group) {
    // Stored ahead of the early returns, because CompileKeymap reads these four values when it
    // builds the keymap later.
    mask_[0] = depressed;
    mask_[1] = latched;
    mask_[2] = locked;
    mask_[3] = group;
    // A modifier held over the saver is input as a key is; a locked one or the group only
    // changes what later keys type, which the keymap takes from the kept mask once compiled.
    if (!keys_ && (focusedPanes_ == 0 || (depressed == 0 && latched == 0)))
        return;
    if (!CompileKeymap())
        return;
    keys_->UpdateMask(depressed, latched, locked, group);
    // Without focus the keymap's state still follows the mask, but no events are queued.
    if (focusedPanes_ > 0)
        keys_->SyncModifiers(clock_.Now(), pending_);
}

// Turns a surface position into the screen's logical pixels. False means the pane shows no part of
// the screen, and the callers then queue nothing.
bool WaylandBackend::ToScreen(const Pane& p, wl_fixed_t x, wl_fixed_t y, int& sx, int& sy) const {
    const int n = place_.scale;
    // Rounds down, also below zero: with b = 2, -1 gives -1, where plain division gives 0 and
    // would put a point just left of the picture on its first column.
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // Surface units to the buffer's real pixels.
    int rx = static_cast<int>(wl_fixed_to_double(x) * p.Scale());
    int ry = static_cast<int>(wl_fixed_to_double(y) * p.Scale());
    if (p.handle == 0) {
        if (!p.picture)
            return false;
        // The saver's picture is centred in the buffer. With a 1920 wide buffer, a 640 wide screen
        // and scale 2, offX is (1920 - 1280) / 2 = 320, so rx 330 becomes column 5 and rx 100
        // becomes -110.
        int offX = (p.BufferWidth() - place_.width * n) / 2;
        int offY = (p.BufferHeight() - place_.height * n) / 2;
        sx = floorDiv(rx - offX, n);
        sy = floorDiv(ry - offY, n);
        return true;
    }
    sx = p.rect.left + floorDiv(rx, n);
    sy = p.rect.top + floorDiv(ry, n);
    return true;
}

void WaylandBackend::PointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x,
                                  wl_fixed_t y) {
    // Setting the cursor needs the serial of the latest enter; SetPointerShape uses this one
    // later.
    pointerSerial_ = serial;
    pointerPane_ = PaneOf(surface);
    if (pointerPane_ == nullptr)
        return;
    // The protocol leaves the cursor image undefined after an enter until the client sets one.
    ShowCursor(serial);
    InputEvent e = Event(InputEvent::Type::MouseMove);
    // Where later movement is measured from, so never merged away.
    e.keep = true;
    if (ToScreen(*pointerPane_, x, y, e.x, e.y)) {
        lastX_ = e.x;
        lastY_ = e.y;
        pending_.push_back(e);
    }
}

// A leave naming another surface does not disturb the pane the pointer is in now.
void WaylandBackend::PointerLeave(wl_surface* surface) {
    if (pointerPane_ != nullptr && pointerPane_->surface == surface)
        pointerPane_ = nullptr;
}

void WaylandBackend::PointerMotion(wl_fixed_t x, wl_fixed_t y) {
    if (pointerPane_ == nullptr)
        return;
    InputEvent e = Event(InputEvent::Type::MouseMove);
    if (ToScreen(*pointerPane_, x, y, e.x, e.y)) {
        lastX_ = e.x;
        lastY_ = e.y;
        pending_.push_back(e);
    }
}

void WaylandBackend::PointerButton(uint32_t serial, uint32_t button, uint32_t state) {
    if (pointerPane_ == nullptr)
        return;
    // Kept even for buttons that are not reported below; MoveByDesktop passes it to the compositor
    // when it starts a move.
    buttonSerial_ = serial;
    int b = button == BTN_LEFT ? 0 : button == BTN_RIGHT ? 1 : button == BTN_MIDDLE ? 2 : -1;
    if (b < 0)
        return;
    InputEvent e = Event(state == WL_POINTER_BUTTON_STATE_PRESSED ? InputEvent::Type::ButtonDown
                                                                  : InputEvent::Type::ButtonUp);
    e.button = b;
    // Wayland's button event has no position, so the last one from an enter or a motion is used.
    e.x = lastX_;
    e.y = lastY_;
    pending_.push_back(e);
}

// Taking the selection needs an input event's serial; while inputSerial_ is still 0 the text is
// dropped.
void WaylandBackend::SetClipboardText(const std::string& text) {
    if (clipboard_ && inputSerial_ != 0)
        clipboard_->Set(text, inputSerial_);
}

std::optional<std::string> WaylandBackend::ClipboardText() {
    if (!clipboard_)
        return std::nullopt;
    // Text waits through this callback, which runs Service with the descriptor and the time limit.
    // It yields false when Service returns true or lost_ is set.
    return clipboard_->Text([this](int fd, uint64_t ns) {
        timespec ts = ToTimespec(ns);
        return !Service(&ts, true, false, fd) && !lost_;
    });
}

// Off the panes ShowCursor does nothing, but the shape is kept and the next PointerEnter shows it.
void WaylandBackend::SetPointerShape(PointerShape shape) {
    if (shape == pointerShape_)
        return;
    pointerShape_ = shape;
    ShowCursor(pointerSerial_);
}

// Buffers are cached by shape, drawing scale and buffer scale. A failure returns null and caches
// nothing, so the next call tries again.
wl_buffer* WaylandBackend::CursorBuffer(PointerShape shape, int scale, int bufferScale) {
    auto key = std::make_tuple(static_cast<int>(shape), scale, bufferScale);
    if (auto it = cursorBuffers_.find(key); it != cursorBuffers_.end())
        return it->second;
    CursorImage image = DrawCursor(shape, scale);
    // A buffer's size is a multiple of its scale.
    const int bw = (image.width + bufferScale - 1) / bufferScale * bufferScale;
    // Rounded up: a height of 33 at buffer scale 2 becomes 34. The added row is never written and
    // stays transparent, since ftruncate fills the file with zeros.
    const int bh = (image.height + bufferScale - 1) / bufferScale * bufferScale;
    const size_t bytes = static_cast<size_t>(bw) * bh * 4;
    int fd = memfd_create("zova-cursor", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Starts as failed so that a failed ftruncate takes the same way out; writing to a mapping
    // beyond the file's end would raise SIGBUS.
    void* map = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* pixels = static_cast<uint32_t*>(map);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t cell = image.cells[static_cast<size_t>(y) * image.width + x];
            // Rows are bw apart in the buffer but image.width apart in the cells. Cell 1 is opaque
            // black, 2 opaque white, anything else transparent.
            pixels[static_cast<size_t>(y) * bw + x] = cell == 1   ? 0xFF000000u
                                                      : cell == 2 ? 0xFFFFFFFFu
                                                                  : 0u;
        }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, bw, bh, bw * 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive in the compositor, and libwayland has duplicated
    // the descriptor for sending, so all three can be released here.
    wl_shm_pool_destroy(pool);
    close(fd);
    munmap(map, bytes);
    cursorBuffers_.emplace(key, buffer);
    return buffer;
}

void WaylandBackend::ShowCursor(uint32_t serial) {
    if (pointer_ == nullptr || pointerPane_ == nullptr)
        return;
    const Pane& p = *pointerPane_;
    // A saver pane without the picture shows no cursor, whatever shape is set.
    PointerShape shape = p.handle == 0 && !p.picture ? PointerShape::Hidden : pointerShape_;
    if (shape == PointerShape::Hidden || compositor_ == nullptr || shm_ == nullptr) {
        wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0);
        return;
    }
    if (cursorSurface_ == nullptr)
        cursorSurface_ = wl_compositor_create_surface(compositor_);
    // Buffer scales came with version 3 of the compositor.
    const int bufferScale = compositorVersion_ >= 3 ? std::max(1, p.bufferScale) : 1;
    wl_buffer* buffer = CursorBuffer(shape, place_.scale, bufferScale);
    if (buffer == nullptr)
        return;
    // Only the pixels are cached, so the image is drawn again for its hot spot.
    CursorImage image = DrawCursor(shape, place_.scale);
    if (bufferScale > 1)
        wl_surface_set_buffer_scale(cursorSurface_, bufferScale);
    wl_surface_attach(cursorSurface_, buffer, 0, 0);
    wl_surface_damage(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(cursorSurface_);
    // The hot spot is given in surface units, not buffer pixels: hotX 9 at buffer scale 2 becomes
    // 4.
    wl_pointer_set_cursor(pointer_, serial, cursorSurface_, image.hotX / bufferScale,
                          image.hotY / bufferScale);
}

} // namespace win16::wayland
