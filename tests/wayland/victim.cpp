// Another program on the desktop: a small toplevel that writes every key it gets, and every
// keyboard focus it gains, to a log, one line each. End-to-end tests show that none of the keys
// typed at the saver reaches it.
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

namespace {

FILE* logFile = nullptr;
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
wl_seat* seat = nullptr;
xdg_wm_base* wm = nullptr;
wl_surface* surface = nullptr;
wl_buffer* buffer = nullptr;
bool configured = false;

void Log(const char* what) {
    std::fprintf(logFile, "%s\n", what);
    std::fflush(logFile);
}

void OnKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
    close(fd);
}
void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    Log("focus");
}
void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    Log("unfocus");
}
void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    char line[64];
    std::snprintf(line, sizeof line, "key %u %s", key, state ? "down" : "up");
    Log(line);
}
void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener KeyboardListener = {OnKeymap, OnEnter,     OnLeave,
                                               OnKey,    OnModifiers, OnRepeat};

wl_keyboard* keyboard = nullptr;
void OnCaps(void*, wl_seat* s, uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard == nullptr) {
        keyboard = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(keyboard, &KeyboardListener, nullptr);
    }
}
void OnName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener = {OnCaps, OnName};

void OnGlobal(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    if (std::strcmp(iface, wl_compositor_interface.name) == 0)
        compositor =
            static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (std::strcmp(iface, wl_shm_interface.name) == 0)
        shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (std::strcmp(iface, wl_seat_interface.name) == 0 && seat == nullptr) {
        seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 5));
        wl_seat_add_listener(seat, &SeatListener, nullptr);
    } else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0)
        wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* b, uint32_t serial) {
    xdg_wm_base_pong(b, serial);
}
const xdg_wm_base_listener WmListener = {OnPing};

void OnXdgConfigure(void*, xdg_surface* x, uint32_t serial) {
    xdg_surface_ack_configure(x, serial);
    if (!configured) {
        configured = true;
        wl_surface_attach(surface, buffer, 0, 0);
        wl_surface_damage(surface, 0, 0, 200, 200);
    }
    wl_surface_commit(surface);
}
const xdg_surface_listener XdgListener = {OnXdgConfigure};
void OnTopConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void OnClose(void*, xdg_toplevel*) {}
const xdg_toplevel_listener TopListener = {OnTopConfigure, OnClose};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    logFile = std::fopen(argv[1], "w");
    wl_display* d = wl_display_connect(nullptr);
    if (logFile == nullptr || d == nullptr)
        return 1;
    wl_registry* reg = wl_display_get_registry(d);
    wl_registry_add_listener(reg, &RegistryListener, nullptr);
    wl_display_roundtrip(d);
    if (compositor == nullptr || shm == nullptr || wm == nullptr)
        return 1;
    xdg_wm_base_add_listener(wm, &WmListener, nullptr);
    const int size = 200 * 200 * 4;
    int fd = memfd_create("victim", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return 1;
    void* px = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (px == MAP_FAILED)
        return 1;
    std::memset(px, 0xFF, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    buffer = wl_shm_pool_create_buffer(pool, 0, 200, 200, 800, WL_SHM_FORMAT_XRGB8888);
    surface = wl_compositor_create_surface(compositor);
    xdg_surface* x = xdg_wm_base_get_xdg_surface(wm, surface);
    xdg_surface_add_listener(x, &XdgListener, nullptr);
    xdg_toplevel* t = xdg_surface_get_toplevel(x);
    xdg_toplevel_add_listener(t, &TopListener, nullptr);
    xdg_toplevel_set_title(t, "victim");
    wl_surface_commit(surface);
    Log("started");
    while (wl_display_dispatch(d) >= 0) {
    }
    return 0;
}
