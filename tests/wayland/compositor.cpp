#include "wayland/compositor.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <linux/input-event-codes.h>
#include <list>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include "ext-session-lock-v1-server-protocol.h"
// The protocol names an argument `namespace`, a keyword of C++.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include "xdg-shell-server-protocol.h"

namespace wltest {
namespace {

constexpr uint32_t Desktop = 0x808080;

struct Out;
struct SessionLock;

enum class Role { None, Xdg, SessionLock };

struct Surf {
    wl_resource* resource = nullptr;
    wl_resource* pending = nullptr; // the attached buffer, until commit
    bool attached = false;
    wl_listener pendingGone{};
    int pendingScale = 1, scale = 1;
    std::vector<wl_resource*> frames;
    e2e::Image image; // the committed buffer's pixels
    bool hasBuffer = false;
    Role role = Role::None;
    // xdg
    wl_resource* xdg = nullptr;
    wl_resource* toplevel = nullptr;
    bool configureSent = false, acked = false;
    uint32_t lastSerial = 0;
    std::string title;
    Surf* parent = nullptr;
    bool fullscreen = false;
    int moves = 0;
    std::pair<int, int> minSize, maxSize;
    uint64_t mapOrder = 0;
    // lock
    wl_resource* lockSurface = nullptr;
    SessionLock* lock = nullptr;
    Out* output = nullptr;
    int configW = 0, configH = 0;
};

struct Out {
    int id = 0;
    int width = 0, height = 0, scale = 1;
    wl_global* global = nullptr;
    std::vector<wl_resource*> resources;
};

struct SessionLock {
    wl_resource* resource = nullptr;
    bool locked = false;
    bool finished = false;
    bool unlocking = false;
    std::vector<Surf*> surfaces;
};

} // namespace

struct Compositor::Impl {
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    int wakeFd = -1;
    wl_event_source* wakeSource = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool stop = false;
    bool started = false;

    bool offerLock = true;
    std::list<Out> outputs;
    int nextOutput = 0;
    std::list<Surf> surfaces;
    SessionLock* lock = nullptr;
    LockState lockState;
    std::vector<std::string> errors;
    uint32_t serial = 1;
    uint64_t mapCounter = 0;
    uint32_t timeMs = 0;

    std::vector<wl_resource*> keyboards, pointers;
    Surf* keyFocus = nullptr;
    Surf* pointerFocus = nullptr;
    bool cursorSet = false;
    wl_resource* cursorSurface = nullptr;
    int cursorHotX = 0, cursorHotY = 0;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    std::string keymapText;

    // The selection, the compositor's own text; each data device's newest offer of it, and each
    // offer's device (none once that device is gone).
    std::string selection;
    int replaceOnRead = 0;
    std::map<wl_resource*, wl_resource*> newestOffer, offerDevice;

    uint32_t NextSerial() { return ++serial; }

    // Runs `f` on the compositor's thread and waits for it.
    template <typename F> auto Run(F f) -> decltype(f()) {
        using R = decltype(f());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> result = task->get_future();
        {
            std::lock_guard<std::mutex> g(mutex);
            work.push_back([task] { (*task)(); });
        }
        uint64_t one = 1;
        ssize_t n = write(wakeFd, &one, sizeof one);
        (void)n;
        return result.get();
    }

    void Error(wl_resource* r, uint32_t code, const std::string& what) {
        errors.push_back(std::string(wl_resource_get_class(r)) + ": " + what);
        wl_resource_post_error(r, code, "%s", what.c_str());
    }

    Surf* SurfOf(wl_resource* r) { return static_cast<Surf*>(wl_resource_get_user_data(r)); }

    // A key pressed or released, sent to the client with the keyboard focus.
    void Key(uint32_t evdevCode, bool down) {
        timeMs += 10;
        UpdateFocus();
        Surf* f = keyFocus;
        xkb_state_update_key(state, evdevCode + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        if (f == nullptr)
            return;
        for (wl_resource* k : keyboards)
            if (wl_resource_get_client(k) == wl_resource_get_client(f->resource))
                wl_keyboard_send_key(k, NextSerial(), timeMs, evdevCode,
                                     down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                          : WL_KEYBOARD_KEY_STATE_RELEASED);
        SendModifiers(f);
    }

    // ---- focus
    Surf* Focused() {
        if (lock != nullptr || lockState.clientLeftLocked) {
            // Only the lock surface of the first output takes keys while the session locks.
            if (lock == nullptr)
                return nullptr;
            for (Surf* s : lock->surfaces)
                if (s->hasBuffer && !outputs.empty() && s->output == &outputs.front())
                    return s;
            for (Surf* s : lock->surfaces)
                if (s->hasBuffer)
                    return s;
            return nullptr;
        }
        Surf* best = nullptr;
        for (Surf& s : surfaces)
            if (s.role == Role::Xdg && s.toplevel != nullptr && s.hasBuffer &&
                (best == nullptr || s.mapOrder > best->mapOrder))
                best = &s;
        return best;
    }

    void SendModifiers(Surf* to) {
        uint32_t dep = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
        uint32_t lat = xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED);
        uint32_t lck = xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED);
        uint32_t grp = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        for (wl_resource* k : keyboards)
            if (wl_resource_get_client(k) == wl_resource_get_client(to->resource))
                wl_keyboard_send_modifiers(k, NextSerial(), dep, lat, lck, grp);
    }

    void UpdateFocus() {
        Surf* f = Focused();
        if (f == keyFocus)
            return;
        if (keyFocus != nullptr)
            for (wl_resource* k : keyboards)
                if (wl_resource_get_client(k) == wl_resource_get_client(keyFocus->resource))
                    wl_keyboard_send_leave(k, NextSerial(), keyFocus->resource);
        keyFocus = f;
        if (f == nullptr)
            return;
        wl_array keys;
        wl_array_init(&keys);
        for (wl_resource* k : keyboards)
            if (wl_resource_get_client(k) == wl_resource_get_client(f->resource))
                wl_keyboard_send_enter(k, NextSerial(), f->resource, &keys);
        wl_array_release(&keys);
        SendModifiers(f);
    }

    void Forget(Surf* s) {
        if (keyFocus == s)
            keyFocus = nullptr;
        if (pointerFocus == s)
            pointerFocus = nullptr;
        for (Surf& o : surfaces)
            if (o.parent == s)
                o.parent = nullptr;
    }

    // ---- the lock
    void CheckLocked() {
        if (lock == nullptr || lock->locked || lock->finished)
            return;
        for (Out& o : outputs) {
            bool covered = std::any_of(lock->surfaces.begin(), lock->surfaces.end(),
                                       [&](Surf* s) { return s->output == &o && s->hasBuffer; });
            if (!covered)
                return;
        }
        lock->locked = true;
        lockState.locked = true;
        ext_session_lock_v1_send_locked(lock->resource);
    }

    void SendLockConfigure(Surf& s) {
        s.configW = s.output->width / s.output->scale;
        s.configH = s.output->height / s.output->scale;
        s.lastSerial = NextSerial();
        ext_session_lock_surface_v1_send_configure(s.lockSurface, s.lastSerial, s.configW,
                                                   s.configH);
    }

    // ---- what the screen shows
    e2e::Image ScreenOf(Out& o) {
        e2e::Image img;
        img.width = o.width;
        img.height = o.height;
        img.pixels.assign(static_cast<size_t>(o.width) * o.height, Desktop);
        const Surf* shown = nullptr;
        if (lock != nullptr || lockState.clientLeftLocked) {
            std::fill(img.pixels.begin(), img.pixels.end(), 0u);
            if (lock != nullptr)
                for (Surf* s : lock->surfaces)
                    if (s->output == &o && s->hasBuffer)
                        shown = s;
        } else {
            for (Surf& s : surfaces)
                if (s.role == Role::Xdg && s.fullscreen && s.hasBuffer)
                    shown = &s;
        }
        if (shown != nullptr)
            for (int y = 0; y < std::min(o.height, shown->image.height); ++y)
                for (int x = 0; x < std::min(o.width, shown->image.width); ++x)
                    img.pixels[static_cast<size_t>(y) * o.width + x] = shown->image.At(x, y);
        return img;
    }

    Surf* ShownOn(Out& o) {
        if (lock != nullptr) {
            for (Surf* s : lock->surfaces)
                if (s->output == &o && s->hasBuffer)
                    return s;
            return nullptr;
        }
        Surf* best = nullptr;
        for (Surf& s : surfaces)
            if (s.role == Role::Xdg && s.hasBuffer &&
                (best == nullptr || s.mapOrder > best->mapOrder))
                best = &s;
        return best;
    }

    // ---- commit
    void Commit(Surf& s) {
        if (s.role == Role::Xdg && s.attached && s.pending != nullptr && !s.acked) {
            Error(s.xdg, XDG_SURFACE_ERROR_UNCONFIGURED_BUFFER, "a buffer before the configure");
            return;
        }
        if (s.role == Role::SessionLock && !s.acked) {
            Error(s.lockSurface, EXT_SESSION_LOCK_SURFACE_V1_ERROR_COMMIT_BEFORE_FIRST_ACK,
                  "a commit before the first ack_configure");
            return;
        }
        s.scale = s.pendingScale;
        if (s.attached) {
            s.attached = false;
            if (s.pending == nullptr) {
                if (s.role == Role::SessionLock) {
                    Error(s.lockSurface, EXT_SESSION_LOCK_SURFACE_V1_ERROR_NULL_BUFFER,
                          "a null buffer on a lock surface");
                    return;
                }
                s.hasBuffer = false;
            } else {
                wl_shm_buffer* shm = wl_shm_buffer_get(s.pending);
                if (shm == nullptr) {
                    Error(s.resource, 0, "only wl_shm buffers here");
                    return;
                }
                int w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
                int stride = wl_shm_buffer_get_stride(shm);
                if (s.role == Role::SessionLock &&
                    (w != s.configW * s.scale || h != s.configH * s.scale)) {
                    Error(s.lockSurface, EXT_SESSION_LOCK_SURFACE_V1_ERROR_DIMENSIONS_MISMATCH,
                          "buffer " + std::to_string(w) + "x" + std::to_string(h) +
                              " for a configure of " + std::to_string(s.configW) + "x" +
                              std::to_string(s.configH) + " at scale " + std::to_string(s.scale));
                    return;
                }
                s.image.width = w;
                s.image.height = h;
                s.image.pixels.resize(static_cast<size_t>(w) * h);
                wl_shm_buffer_begin_access(shm);
                auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
                for (int y = 0; y < h; ++y) {
                    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
                    // As a renderer that reads XRGB8888's unused byte as alpha (pixman's
                    // does): a pixel without 0xFF there shows nothing of itself.
                    for (int x = 0; x < w; ++x)
                        s.image.pixels[static_cast<size_t>(y) * w + x] =
                            row[x] >> 24 == 0xFF ? row[x] & 0xFFFFFF : Desktop;
                }
                wl_shm_buffer_end_access(shm);
                wl_buffer_send_release(s.pending);
                if (!s.hasBuffer)
                    s.mapOrder = ++mapCounter;
                s.hasBuffer = true;
                wl_list_remove(&s.pendingGone.link);
                wl_list_init(&s.pendingGone.link);
                s.pending = nullptr;
            }
        }
        if (s.role == Role::Xdg && !s.configureSent && s.toplevel != nullptr) {
            wl_array states;
            wl_array_init(&states);
            if (s.fullscreen) {
                auto* st = static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t)));
                *st = XDG_TOPLEVEL_STATE_FULLSCREEN;
            }
            int w = 0, h = 0;
            if (s.fullscreen && !outputs.empty()) {
                w = outputs.front().width / outputs.front().scale;
                h = outputs.front().height / outputs.front().scale;
            }
            xdg_toplevel_send_configure(s.toplevel, w, h, &states);
            wl_array_release(&states);
            s.lastSerial = NextSerial();
            xdg_surface_send_configure(s.xdg, s.lastSerial);
            s.configureSent = true;
        }
        for (wl_resource* f : s.frames) {
            wl_callback_send_done(f, timeMs);
            wl_resource_destroy(f);
        }
        s.frames.clear();
        CheckLocked();
        UpdateFocus();
    }
};

namespace {

using Impl = Compositor::Impl;

Impl* theImpl = nullptr; // the compositor thread's own; one compositor per test process

void DestroyResource(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}

// ---- wl_region
const struct wl_region_interface RegionImpl = {
    .destroy = DestroyResource,
    .add = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .subtract = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
};

// ---- wl_surface
void PendingGone(wl_listener* l, void*) {
    Surf* s = wl_container_of(l, s, pendingGone);
    s->pending = nullptr;
    wl_list_remove(&l->link);
    wl_list_init(&l->link);
}

const struct wl_surface_interface SurfaceImpl = {
    .destroy = DestroyResource,
    .attach =
        [](wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
            Surf* s = theImpl->SurfOf(r);
            wl_list_remove(&s->pendingGone.link);
            wl_list_init(&s->pendingGone.link);
            s->pending = buffer;
            s->attached = true;
            if (buffer != nullptr)
                wl_resource_add_destroy_listener(buffer, &s->pendingGone);
        },
    .damage = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .frame =
        [](wl_client* c, wl_resource* r, uint32_t id) {
            wl_resource* cb = wl_resource_create(c, &wl_callback_interface, 1, id);
            theImpl->SurfOf(r)->frames.push_back(cb);
            wl_resource_set_implementation(cb, nullptr, theImpl->SurfOf(r), [](wl_resource* f) {
                for (Surf& s : theImpl->surfaces)
                    std::erase(s.frames, f);
            });
        },
    .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .commit = [](wl_client*, wl_resource* r) { theImpl->Commit(*theImpl->SurfOf(r)); },
    .set_buffer_transform = [](wl_client*, wl_resource*, int32_t) {},
    .set_buffer_scale =
        [](wl_client*, wl_resource* r, int32_t scale) {
            if (scale < 1) {
                theImpl->Error(r, WL_SURFACE_ERROR_INVALID_SCALE, "buffer scale below 1");
                return;
            }
            theImpl->SurfOf(r)->pendingScale = scale;
        },
    .damage_buffer = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .offset = [](wl_client*, wl_resource*, int32_t, int32_t) {},
};

void SurfaceGone(wl_resource* r) {
    if (theImpl->cursorSurface == r)
        theImpl->cursorSurface = nullptr;
    Surf* s = theImpl->SurfOf(r);
    theImpl->Forget(s);
    wl_list_remove(&s->pendingGone.link);
    for (wl_resource* f : s->frames)
        wl_resource_set_user_data(f, nullptr);
    if (s->lock != nullptr)
        std::erase(s->lock->surfaces, s);
    if (s->lockSurface != nullptr)
        wl_resource_set_user_data(s->lockSurface, nullptr);
    if (s->xdg != nullptr)
        wl_resource_set_user_data(s->xdg, nullptr);
    if (s->toplevel != nullptr)
        wl_resource_set_user_data(s->toplevel, nullptr);
    theImpl->surfaces.remove_if([&](const Surf& x) { return &x == s; });
    theImpl->UpdateFocus();
}

// ---- wl_compositor
const struct wl_compositor_interface CompositorImpl = {
    .create_surface =
        [](wl_client* c, wl_resource* r, uint32_t id) {
            wl_resource* res =
                wl_resource_create(c, &wl_surface_interface, wl_resource_get_version(r), id);
            Surf& s = theImpl->surfaces.emplace_back();
            s.resource = res;
            wl_list_init(&s.pendingGone.link);
            s.pendingGone.notify = PendingGone;
            wl_resource_set_implementation(res, &SurfaceImpl, &s, SurfaceGone);
        },
    .create_region =
        [](wl_client* c, wl_resource*, uint32_t id) {
            wl_resource* res = wl_resource_create(c, &wl_region_interface, 1, id);
            wl_resource_set_implementation(res, &RegionImpl, nullptr, nullptr);
        },
};

// ---- wl_seat
const struct wl_keyboard_interface KeyboardImpl = {.release = DestroyResource};
const struct wl_pointer_interface PointerImpl = {
    .set_cursor =
        [](wl_client*, wl_resource*, uint32_t, wl_resource* surface, int32_t x, int32_t y) {
            theImpl->cursorSet = true;
            theImpl->cursorSurface = surface;
            theImpl->cursorHotX = x;
            theImpl->cursorHotY = y;
        },
    .release = DestroyResource,
};

const struct wl_seat_interface SeatImpl = {
    .get_pointer =
        [](wl_client* c, wl_resource* r, uint32_t id) {
            wl_resource* p =
                wl_resource_create(c, &wl_pointer_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(
                p, &PointerImpl, nullptr, [](wl_resource* x) { std::erase(theImpl->pointers, x); });
            theImpl->pointers.push_back(p);
        },
    .get_keyboard =
        [](wl_client* c, wl_resource* r, uint32_t id) {
            wl_resource* k =
                wl_resource_create(c, &wl_keyboard_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(k, &KeyboardImpl, nullptr, [](wl_resource* x) {
                std::erase(theImpl->keyboards, x);
            });
            theImpl->keyboards.push_back(k);
            const std::string& text = theImpl->keymapText;
            int fd = memfd_create("keymap", MFD_CLOEXEC);
            if (fd >= 0 &&
                write(fd, text.c_str(), text.size() + 1) == static_cast<ssize_t>(text.size() + 1)) {
                wl_keyboard_send_keymap(k, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                        static_cast<uint32_t>(text.size() + 1));
            }
            if (fd >= 0)
                close(fd);
            if (wl_resource_get_version(k) >= 4)
                wl_keyboard_send_repeat_info(k, 0, 0);
            Surf* f = theImpl->keyFocus;
            if (f != nullptr && wl_resource_get_client(f->resource) == c) {
                wl_array keys;
                wl_array_init(&keys);
                wl_keyboard_send_enter(k, theImpl->NextSerial(), f->resource, &keys);
                wl_array_release(&keys);
            }
        },
    .get_touch = [](wl_client*, wl_resource*, uint32_t) {},
    .release = DestroyResource,
};

void BindSeat(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &SeatImpl, nullptr, nullptr);
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
    if (version >= 2)
        wl_seat_send_name(r, "seat0");
}

void BindCompositor(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &CompositorImpl, nullptr, nullptr);
}

// ---- wl_data_device_manager: the selection offered is the compositor's own text
void SendSelection(wl_resource* device);

const struct wl_data_offer_interface OfferImpl = {
    .accept = [](wl_client*, wl_resource*, uint32_t, const char*) {},
    .receive =
        [](wl_client*, wl_resource* offer, const char*, int32_t fd) {
            wl_resource* device = theImpl->offerDevice[offer];
            const bool live = device != nullptr && theImpl->newestOffer[device] == offer;
            if (live && theImpl->replaceOnRead > 0) {
                // Replaced as it is asked: the offer asked goes inert and gives nothing.
                --theImpl->replaceOnRead;
                SendSelection(device);
            } else if (live) {
                const std::string& text = theImpl->selection;
                ssize_t n = write(fd, text.data(), text.size());
                (void)n;
            }
            close(fd);
        },
    .destroy = DestroyResource,
    .finish = [](wl_client*, wl_resource*) {},
    .set_actions = [](wl_client*, wl_resource*, uint32_t, uint32_t) {},
};

void SendSelection(wl_resource* device) {
    if (theImpl->selection.empty()) {
        theImpl->newestOffer[device] = nullptr;
        wl_data_device_send_selection(device, nullptr);
        return;
    }
    wl_resource* offer =
        wl_resource_create(wl_resource_get_client(device), &wl_data_offer_interface,
                           wl_resource_get_version(device), 0);
    wl_resource_set_implementation(offer, &OfferImpl, nullptr,
                                   [](wl_resource* x) { theImpl->offerDevice.erase(x); });
    theImpl->offerDevice[offer] = device;
    theImpl->newestOffer[device] = offer;
    wl_data_device_send_data_offer(device, offer);
    wl_data_offer_send_offer(offer, "text/plain;charset=utf-8");
    wl_data_device_send_selection(device, offer);
}

const struct wl_data_source_interface SourceImpl = {
    .offer = [](wl_client*, wl_resource*, const char*) {},
    .destroy = DestroyResource,
    .set_actions = [](wl_client*, wl_resource*, uint32_t) {},
};

const struct wl_data_device_interface DeviceImpl = {
    .start_drag = [](wl_client*, wl_resource*, wl_resource*, wl_resource*, wl_resource*,
                     uint32_t) {},
    .set_selection = [](wl_client*, wl_resource*, wl_resource*, uint32_t) {},
    .release = DestroyResource,
};

const struct wl_data_device_manager_interface DataManagerImpl = {
    .create_data_source =
        [](wl_client* c, wl_resource* r, uint32_t id) {
            wl_resource* source =
                wl_resource_create(c, &wl_data_source_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(source, &SourceImpl, nullptr, nullptr);
        },
    .get_data_device =
        [](wl_client* c, wl_resource* r, uint32_t id, wl_resource*) {
            wl_resource* device =
                wl_resource_create(c, &wl_data_device_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(device, &DeviceImpl, nullptr, [](wl_resource* x) {
                theImpl->newestOffer.erase(x);
                for (auto& [offer, owner] : theImpl->offerDevice)
                    if (owner == x)
                        owner = nullptr;
            });
            SendSelection(device);
        },
};

void BindDataManager(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r =
        wl_resource_create(c, &wl_data_device_manager_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &DataManagerImpl, nullptr, nullptr);
}

// ---- wl_output
const struct wl_output_interface OutputImpl = {.release = DestroyResource};

void BindOutput(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto* o = static_cast<Out*>(data);
    wl_resource* r = wl_resource_create(c, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &OutputImpl, o, [](wl_resource* x) {
        for (Out& out : theImpl->outputs)
            std::erase(out.resources, x);
    });
    o->resources.push_back(r);
    wl_output_send_geometry(r, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, o->width, o->height, 60000);
    if (version >= 2) {
        wl_output_send_scale(r, o->scale);
        wl_output_send_done(r);
    }
}

Out* OutputOf(wl_resource* r) {
    if (r == nullptr)
        return nullptr;
    auto* o = static_cast<Out*>(wl_resource_get_user_data(r));
    for (Out& out : theImpl->outputs)
        if (&out == o)
            return o;
    return nullptr;
}

// ---- xdg_wm_base
const struct xdg_toplevel_interface ToplevelImpl = {
    .destroy = DestroyResource,
    .set_parent =
        [](wl_client*, wl_resource* r, wl_resource* parent) {
            Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r));
            if (s == nullptr)
                return;
            s->parent =
                parent != nullptr ? static_cast<Surf*>(wl_resource_get_user_data(parent)) : nullptr;
        },
    .set_title =
        [](wl_client*, wl_resource* r, const char* title) {
            if (Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r)))
                s->title = title;
        },
    .set_app_id = [](wl_client*, wl_resource*, const char*) {},
    .show_window_menu = [](wl_client*, wl_resource*, wl_resource*, uint32_t, int32_t, int32_t) {},
    .move =
        [](wl_client*, wl_resource* r, wl_resource*, uint32_t) {
            if (Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r)))
                ++s->moves;
        },
    .resize = [](wl_client*, wl_resource*, wl_resource*, uint32_t, uint32_t) {},
    .set_max_size =
        [](wl_client*, wl_resource* r, int32_t w, int32_t h) {
            if (Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r)))
                s->maxSize = {w, h};
        },
    .set_min_size =
        [](wl_client*, wl_resource* r, int32_t w, int32_t h) {
            if (Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r)))
                s->minSize = {w, h};
        },
    .set_maximized = [](wl_client*, wl_resource*) {},
    .unset_maximized = [](wl_client*, wl_resource*) {},
    .set_fullscreen =
        [](wl_client*, wl_resource* r, wl_resource*) {
            if (Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r)))
                s->fullscreen = true;
        },
    .unset_fullscreen = [](wl_client*, wl_resource*) {},
    .set_minimized = [](wl_client*, wl_resource*) {},
};

const struct xdg_surface_interface XdgSurfaceImpl = {
    .destroy = DestroyResource,
    .get_toplevel =
        [](wl_client* c, wl_resource* r, uint32_t id) {
            Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r));
            wl_resource* t =
                wl_resource_create(c, &xdg_toplevel_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(t, &ToplevelImpl, s, [](wl_resource* x) {
                if (Surf* sx = static_cast<Surf*>(wl_resource_get_user_data(x))) {
                    sx->toplevel = nullptr;
                    sx->hasBuffer = false;
                    theImpl->Forget(sx);
                    theImpl->UpdateFocus();
                }
            });
            if (s == nullptr)
                return;
            if (s->toplevel != nullptr) {
                theImpl->Error(r, XDG_SURFACE_ERROR_ALREADY_CONSTRUCTED, "a second role object");
                return;
            }
            s->toplevel = t;
        },
    .get_popup = [](wl_client*, wl_resource*, uint32_t, wl_resource*, wl_resource*) {},
    .set_window_geometry = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .ack_configure =
        [](wl_client*, wl_resource* r, uint32_t serial) {
            Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r));
            if (s == nullptr)
                return;
            if (!s->configureSent || serial > s->lastSerial) {
                theImpl->Error(r, XDG_SURFACE_ERROR_INVALID_SERIAL, "ack of an unsent configure");
                return;
            }
            s->acked = true;
        },
};

const struct xdg_wm_base_interface WmImpl = {
    .destroy = DestroyResource,
    .create_positioner = [](wl_client*, wl_resource*, uint32_t) {},
    .get_xdg_surface =
        [](wl_client* c, wl_resource* r, uint32_t id, wl_resource* surface) {
            Surf* s = theImpl->SurfOf(surface);
            wl_resource* x =
                wl_resource_create(c, &xdg_surface_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(x, &XdgSurfaceImpl, s, [](wl_resource* y) {
                if (Surf* sy = static_cast<Surf*>(wl_resource_get_user_data(y)))
                    sy->xdg = nullptr;
            });
            if (s->role != Role::None || s->hasBuffer) {
                theImpl->Error(r, XDG_WM_BASE_ERROR_ROLE, "the surface has a role or a buffer");
                return;
            }
            s->role = Role::Xdg;
            s->xdg = x;
        },
    .pong = [](wl_client*, wl_resource*, uint32_t) {},
};

void BindWm(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &xdg_wm_base_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &WmImpl, nullptr, nullptr);
}

// ---- zwlr_layer_shell_v1: offered at version 4 as the wlroots compositors do, for the
// versions clients bind it at; it makes no layer surfaces (the inhibitor is not offered).
const struct zwlr_layer_shell_v1_interface LayerShellImpl = {
    .get_layer_surface = [](wl_client*, wl_resource* r, uint32_t, wl_resource*, wl_resource*,
                            uint32_t,
                            const char*) { theImpl->Error(r, 0, "no layer surfaces here"); },
    .destroy = DestroyResource,
};

void BindLayerShell(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r =
        wl_resource_create(c, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &LayerShellImpl, nullptr, nullptr);
}

// ---- ext_session_lock_manager_v1
const struct ext_session_lock_surface_v1_interface LockSurfaceImpl = {
    .destroy = DestroyResource,
    .ack_configure =
        [](wl_client*, wl_resource* r, uint32_t serial) {
            Surf* s = static_cast<Surf*>(wl_resource_get_user_data(r));
            if (s == nullptr)
                return;
            if (serial > s->lastSerial) {
                theImpl->Error(r, EXT_SESSION_LOCK_SURFACE_V1_ERROR_INVALID_SERIAL,
                               "ack of an unsent configure");
                return;
            }
            s->acked = true;
        },
};

void LockGone(wl_resource* r) {
    auto* l = static_cast<SessionLock*>(wl_resource_get_user_data(r));
    if (l == nullptr)
        return;
    Impl& im = *theImpl;
    if (l->locked && !l->unlocking) {
        // Destroyed while locked without unlocking (the client died): the session stays locked.
        ++im.lockState.destroyedLocked;
        im.lockState.clientLeftLocked = true;
    }
    for (Surf* s : l->surfaces)
        s->lock = nullptr;
    if (im.lock == l) {
        im.lock = nullptr;
        im.lockState.active = false;
        im.lockState.locked = im.lockState.clientLeftLocked;
    }
    delete l;
    im.UpdateFocus();
}

const struct ext_session_lock_v1_interface LockImpl = {
    .destroy =
        [](wl_client*, wl_resource* r) {
            auto* l = static_cast<SessionLock*>(wl_resource_get_user_data(r));
            if (l != nullptr && l->locked && !l->finished) {
                theImpl->Error(r, EXT_SESSION_LOCK_V1_ERROR_INVALID_DESTROY,
                               "destroy of a lock that is locked");
                return;
            }
            wl_resource_destroy(r);
        },
    .get_lock_surface =
        [](wl_client* c, wl_resource* r, uint32_t id, wl_resource* surface, wl_resource* output) {
            auto* l = static_cast<SessionLock*>(wl_resource_get_user_data(r));
            Surf* s = theImpl->SurfOf(surface);
            wl_resource* ls = wl_resource_create(c, &ext_session_lock_surface_v1_interface,
                                                 wl_resource_get_version(r), id);
            wl_resource_set_implementation(ls, &LockSurfaceImpl, s, [](wl_resource* x) {
                if (Surf* sx = static_cast<Surf*>(wl_resource_get_user_data(x))) {
                    sx->lockSurface = nullptr;
                    if (sx->lock != nullptr)
                        std::erase(sx->lock->surfaces, sx);
                    sx->lock = nullptr;
                    sx->hasBuffer = false;
                    theImpl->UpdateFocus();
                }
            });
            if (l == nullptr || l->finished)
                return;
            if (s->role != Role::None) {
                theImpl->Error(r, EXT_SESSION_LOCK_V1_ERROR_ROLE, "the surface has a role");
                return;
            }
            if (s->hasBuffer || s->attached) {
                theImpl->Error(r, EXT_SESSION_LOCK_V1_ERROR_ALREADY_CONSTRUCTED,
                               "the surface has a buffer");
                return;
            }
            Out* o = OutputOf(output);
            for (Surf* other : l->surfaces)
                if (o != nullptr && other->output == o) {
                    theImpl->Error(r, EXT_SESSION_LOCK_V1_ERROR_DUPLICATE_OUTPUT,
                                   "a second lock surface on one output");
                    return;
                }
            s->role = Role::SessionLock;
            s->lockSurface = ls;
            s->lock = l;
            s->output = o;
            l->surfaces.push_back(s);
            if (o != nullptr)
                theImpl->SendLockConfigure(*s);
        },
    .unlock_and_destroy =
        [](wl_client*, wl_resource* r) {
            auto* l = static_cast<SessionLock*>(wl_resource_get_user_data(r));
            if (l == nullptr || !l->locked) {
                theImpl->Error(r, EXT_SESSION_LOCK_V1_ERROR_INVALID_UNLOCK,
                               "unlock of a lock that was never locked");
                return;
            }
            l->unlocking = true;
            ++theImpl->lockState.unlocks;
            theImpl->lockState.clientLeftLocked = false;
            wl_resource_destroy(r);
        },
};

const struct ext_session_lock_manager_v1_interface LockManagerImpl = {
    .destroy = DestroyResource,
    .lock =
        [](wl_client* c, wl_resource* r, uint32_t id) {
            Impl& im = *theImpl;
            wl_resource* lr = wl_resource_create(c, &ext_session_lock_v1_interface,
                                                 wl_resource_get_version(r), id);
            auto* l = new SessionLock;
            l->resource = lr;
            wl_resource_set_implementation(lr, &LockImpl, l, LockGone);
            ++im.lockState.locks;
            if (im.lock != nullptr) {
                // One lock at a time.
                l->finished = true;
                ++im.lockState.finishedSent;
                ext_session_lock_v1_send_finished(lr);
                return;
            }
            im.lock = l;
            im.lockState.active = true;
            im.lockState.locked = false;
            im.UpdateFocus();
        },
};

void BindLockManager(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &ext_session_lock_manager_v1_interface,
                                        static_cast<int>(version), id);
    wl_resource_set_implementation(r, &LockManagerImpl, nullptr, nullptr);
}

} // namespace

Compositor::Compositor(const std::string& runtimeDir, const std::string& socketName,
                       bool lockManager)
    : impl_(std::make_unique<Impl>()) {
    Impl& im = *impl_;
    theImpl = &im;
    im.offerLock = lockManager;
    im.display = wl_display_create();
    im.loop = wl_display_get_event_loop(im.display);
    // The socket at a path of the test's choosing, so that runs side by side never meet.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = runtimeDir + "/" + socketName;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 16) != 0 || wl_display_add_socket_fd(im.display, fd) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    wl_display_init_shm(im.display);
    wl_global_create(im.display, &wl_compositor_interface, 4, nullptr, BindCompositor);
    wl_global_create(im.display, &wl_seat_interface, 5, nullptr, BindSeat);
    wl_global_create(im.display, &wl_data_device_manager_interface, 3, nullptr, BindDataManager);
    wl_global_create(im.display, &xdg_wm_base_interface, 2, nullptr, BindWm);
    wl_global_create(im.display, &zwlr_layer_shell_v1_interface, 4, nullptr, BindLayerShell);
    if (lockManager)
        wl_global_create(im.display, &ext_session_lock_manager_v1_interface, 1, nullptr,
                         BindLockManager);
    im.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    im.keymap = xkb_keymap_new_from_names(im.xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (im.keymap == nullptr)
        return;
    char* text = xkb_keymap_get_as_string(im.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    im.keymapText = text;
    free(text);
    im.state = xkb_state_new(im.keymap);
    im.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    im.wakeSource = wl_event_loop_add_fd(
        im.loop, im.wakeFd, WL_EVENT_READABLE,
        [](int wake, uint32_t, void* data) {
            auto* i = static_cast<Impl*>(data);
            uint64_t n;
            ssize_t r = read(wake, &n, sizeof n);
            (void)r;
            std::deque<std::function<void()>> todo;
            {
                std::lock_guard<std::mutex> g(i->mutex);
                todo.swap(i->work);
            }
            for (auto& f : todo)
                f();
            wl_display_flush_clients(i->display);
            return 0;
        },
        &im);
    im.started = true;
    im.thread = std::thread([&im] {
        while (!im.stop) {
            wl_display_flush_clients(im.display);
            wl_event_loop_dispatch(im.loop, -1);
        }
    });
}

Compositor::~Compositor() {
    Impl& im = *impl_;
    if (im.thread.joinable()) {
        im.Run([&im] { im.stop = true; });
        im.thread.join();
    }
    if (im.wakeSource != nullptr)
        wl_event_source_remove(im.wakeSource);
    if (im.display != nullptr) {
        wl_display_destroy_clients(im.display);
        wl_display_destroy(im.display);
    }
    if (im.state != nullptr)
        xkb_state_unref(im.state);
    if (im.keymap != nullptr)
        xkb_keymap_unref(im.keymap);
    if (im.xkb != nullptr)
        xkb_context_unref(im.xkb);
    if (im.wakeFd >= 0)
        close(im.wakeFd);
    theImpl = nullptr;
}

bool Compositor::Started() const {
    return impl_->started;
}

int Compositor::AddOutput(int width, int height, int scale) {
    Impl& im = *impl_;
    return im.Run([&] {
        Out& o = im.outputs.emplace_back();
        o.id = im.nextOutput++;
        o.width = width;
        o.height = height;
        o.scale = scale;
        o.global = wl_global_create(im.display, &wl_output_interface, 3, &o, BindOutput);
        // A locked session stays covered: the new output shows black until it has its surface.
        if (im.lock != nullptr && im.lock->locked)
            im.lock->locked = true;
        return o.id;
    });
}

void Compositor::RemoveOutput(int id) {
    Impl& im = *impl_;
    im.Run([&] {
        for (auto it = im.outputs.begin(); it != im.outputs.end(); ++it) {
            if (it->id != id)
                continue;
            wl_global_destroy(it->global);
            for (wl_resource* r : it->resources)
                wl_resource_set_user_data(r, nullptr);
            for (Surf& s : im.surfaces)
                if (s.output == &*it)
                    s.output = nullptr;
            im.outputs.erase(it);
            break;
        }
        im.CheckLocked();
    });
}

e2e::Image Compositor::Screen(int id) {
    Impl& im = *impl_;
    return im.Run([&] {
        for (Out& o : im.outputs)
            if (o.id == id)
                return im.ScreenOf(o);
        return e2e::Image{};
    });
}

bool Compositor::LockSurfaceShown(int id) {
    Impl& im = *impl_;
    return im.Run([&] {
        if (im.lock == nullptr)
            return false;
        for (Surf* s : im.lock->surfaces)
            if (s->output != nullptr && s->output->id == id && s->hasBuffer)
                return true;
        return false;
    });
}

LockState Compositor::Lock() {
    Impl& im = *impl_;
    return im.Run([&] { return im.lockState; });
}

void Compositor::FinishLock() {
    Impl& im = *impl_;
    im.Run([&] {
        if (im.lock == nullptr)
            return;
        im.lock->finished = true;
        im.lock->locked = false;
        ++im.lockState.finishedSent;
        ext_session_lock_v1_send_finished(im.lock->resource);
        for (Surf* s : im.lock->surfaces)
            s->lock = nullptr;
        im.lock->surfaces.clear();
        im.lock = nullptr;
        im.lockState.active = false;
        im.lockState.locked = false;
        im.UpdateFocus();
    });
}

std::vector<Toplevel> Compositor::Toplevels() {
    Impl& im = *impl_;
    return im.Run([&] {
        std::vector<Toplevel> out;
        for (Surf& s : im.surfaces)
            if (s.role == Role::Xdg && s.toplevel != nullptr && s.hasBuffer)
                out.push_back({s.title, s.parent != nullptr ? s.parent->title : "", s.fullscreen,
                               s.moves, s.minSize, s.maxSize, s.image});
        return out;
    });
}

Compositor::CursorState Compositor::Cursor() {
    Impl& im = *impl_;
    return im.Run([&] {
        CursorState c;
        c.set = im.cursorSet;
        c.hidden = im.cursorSurface == nullptr;
        c.hotX = im.cursorHotX;
        c.hotY = im.cursorHotY;
        for (Surf& s : im.surfaces)
            if (s.resource == im.cursorSurface && s.hasBuffer)
                c.image = s.image;
        return c;
    });
}

void Compositor::SetSelection(const std::string& utf8, int replaceOnRead) {
    Impl& im = *impl_;
    im.Run([&] {
        im.selection = utf8;
        im.replaceOnRead = replaceOnRead;
        std::vector<wl_resource*> devices;
        for (auto& [device, offer] : im.newestOffer)
            devices.push_back(device);
        for (wl_resource* device : devices)
            SendSelection(device);
    });
}

std::vector<std::string> Compositor::Errors() {
    Impl& im = *impl_;
    return im.Run([&] { return im.errors; });
}

int Compositor::Clients() {
    Impl& im = *impl_;
    return im.Run([&] {
        int n = 0;
        wl_client* c;
        wl_client_for_each(c, wl_display_get_client_list(im.display)) {
            ++n;
        }
        return n;
    });
}

void Compositor::Key(uint32_t evdevCode, bool down) {
    Impl& im = *impl_;
    im.Run([&] { im.Key(evdevCode, down); });
}

// Both in one go on the compositor's thread: the client that has the press gets the release,
// even when it ends its lock at once on the press.
void Compositor::TapKey(uint32_t evdevCode) {
    Impl& im = *impl_;
    im.Run([&] {
        im.Key(evdevCode, true);
        im.Key(evdevCode, false);
    });
}

void Compositor::Type(const std::string& text) {
    static const char* const Letters = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    for (char c : text) {
        uint32_t code = 0;
        if (c == '\n')
            code = KEY_ENTER;
        else if (c >= '1' && c <= '9')
            code = static_cast<uint32_t>(KEY_1 + (c - '1'));
        else if (c == '0')
            code = KEY_0;
        else
            for (uint32_t i = 0; i < 34; ++i)
                if (Letters[i] == c)
                    code = KEY_Q + i;
        if (code != 0)
            TapKey(code);
    }
}

void Compositor::MovePointer(int id, double x, double y) {
    Impl& im = *impl_;
    im.Run([&] {
        im.timeMs += 10;
        Out* o = nullptr;
        for (Out& out : im.outputs)
            if (out.id == id)
                o = &out;
        Surf* s = o != nullptr ? im.ShownOn(*o) : nullptr;
        if (s != im.pointerFocus) {
            if (im.pointerFocus != nullptr)
                for (wl_resource* p : im.pointers)
                    if (wl_resource_get_client(p) ==
                        wl_resource_get_client(im.pointerFocus->resource))
                        wl_pointer_send_leave(p, im.NextSerial(), im.pointerFocus->resource);
            im.pointerFocus = s;
            if (s != nullptr)
                for (wl_resource* p : im.pointers)
                    if (wl_resource_get_client(p) == wl_resource_get_client(s->resource))
                        wl_pointer_send_enter(p, im.NextSerial(), s->resource,
                                              wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (s != nullptr) {
            for (wl_resource* p : im.pointers)
                if (wl_resource_get_client(p) == wl_resource_get_client(s->resource))
                    wl_pointer_send_motion(p, im.timeMs, wl_fixed_from_double(x),
                                           wl_fixed_from_double(y));
        }
        if (s != nullptr)
            for (wl_resource* p : im.pointers)
                if (wl_resource_get_client(p) == wl_resource_get_client(s->resource) &&
                    wl_resource_get_version(p) >= 5)
                    wl_pointer_send_frame(p);
    });
}

void Compositor::Button(uint32_t evdevButton, bool down) {
    Impl& im = *impl_;
    im.Run([&] {
        im.timeMs += 10;
        Surf* s = im.pointerFocus;
        if (s == nullptr)
            return;
        for (wl_resource* p : im.pointers)
            if (wl_resource_get_client(p) == wl_resource_get_client(s->resource)) {
                wl_pointer_send_button(p, im.NextSerial(), im.timeMs, evdevButton,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED
                                            : WL_POINTER_BUTTON_STATE_RELEASED);
                if (wl_resource_get_version(p) >= 5)
                    wl_pointer_send_frame(p);
            }
    });
}

} // namespace wltest
