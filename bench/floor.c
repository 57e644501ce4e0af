/* zova_floor: the least an X client can do to show what the saver shows, for bench/desktop to
 * measure the saver against. A black override-redirect window over the whole screen, the keyboard
 * and the pointer grabbed, the cursor hidden; every 100 ms one hidden piece of a 640 x 480 picture
 * (16 x 16 pieces, or 4 x 4 with Large), scaled and centred as the saver places it, goes in one
 * plain PutImage; once all show, one sleep of a second, a clear, and the next cycle. Between ticks
 * it waits in one ppoll. It ends with status 0 at SIGTERM, SIGINT or SIGHUP, or at a key, a
 * button or a pointer move.
 *
 *   zova_floor [Small|Large]
 */
#define _GNU_SOURCE
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

static volatile sig_atomic_t ending;

static void End(int signal) {
    (void)signal;
    ending = 1;
}

static uint64_t NowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

/* Waits until `until` (monotonic ns), a signal or an event; true when the floor must end. */
static int Wait(xcb_connection_t* c, uint64_t until, const sigset_t* open) {
    for (;;) {
        xcb_generic_event_t* e;
        while ((e = xcb_poll_for_event(c)) != NULL) {
            uint8_t type = e->response_type & 0x7f;
            free(e);
            if (type == XCB_KEY_PRESS || type == XCB_BUTTON_PRESS || type == XCB_MOTION_NOTIFY)
                return 1;
        }
        if (ending || xcb_connection_has_error(c))
            return 1;
        uint64_t now = NowNs();
        if (now >= until)
            return 0;
        struct timespec left = {(time_t)((until - now) / 1000000000u),
                                (long)((until - now) % 1000000000u)};
        struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
        if (ppoll(&fd, 1, &left, open) == 0)
            return 0;
    }
}

static int Grabbed(xcb_connection_t* c, xcb_window_t w) {
    xcb_grab_keyboard_reply_t* k = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        NULL);
    xcb_grab_pointer_reply_t* p = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 1, w, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, w, XCB_NONE, XCB_CURRENT_TIME),
        NULL);
    int ok = k != NULL && k->status == XCB_GRAB_STATUS_SUCCESS && p != NULL &&
             p->status == XCB_GRAB_STATUS_SUCCESS;
    free(k);
    free(p);
    return ok;
}

int main(int argc, char** argv) {
    const int grid = argc > 1 && strcmp(argv[1], "Large") == 0 ? 4 : 16;
    sigset_t blocked, open;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, &open);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = End;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int sw = s->width_in_pixels, sh = s->height_in_pixels;
    int scale = sw / 640 < sh / 480 ? sw / 640 : sh / 480;
    if (scale < 1)
        scale = 1;
    const int ox = (sw - 640 * scale) / 2, oy = (sh - 480 * scale) / 2;

    xcb_pixmap_t empty = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, empty, s->root, 1, 1);
    xcb_cursor_t hidden = xcb_generate_id(c);
    xcb_create_cursor(c, hidden, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_window_t w = xcb_generate_id(c);
    uint32_t values[] = {s->black_pixel, 1,
                         XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_POINTER_MOTION,
                         hidden};
    xcb_create_window(
        c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, (uint16_t)sw, (uint16_t)sh, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    xcb_map_window(c, w);
    uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, NULL);
    xcb_flush(c);
    while (!Grabbed(c, w))
        if (Wait(c, NowNs() + 10000000u, &open))
            return 0;

    /* One piece's pixels at the screen's depth (32 bits a pixel at depths 24 and 32). */
    const int pw = 640 / grid * scale, ph = 480 / grid * scale;
    uint32_t* piece = malloc((size_t)pw * (size_t)ph * 4);
    char hiddenCells[256];
    uint64_t next = NowNs();
    for (;;) {
        memset(hiddenCells, 1, sizeof hiddenCells);
        for (int left = grid * grid; left > 0; --left) {
            next += 100000000u;
            if (Wait(c, next, &open))
                return 0;
            int cell;
            do
                cell = rand() % (grid * grid);
            while (!hiddenCells[cell]);
            hiddenCells[cell] = 0;
            const int col = cell % grid, row = cell / grid;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    piece[y * pw + x] = (uint32_t)((col * 16) << 16 | (row * 16) << 8 |
                                                   ((x / scale) ^ (y / scale)));
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, (uint16_t)pw, (uint16_t)ph,
                          (int16_t)(ox + col * pw), (int16_t)(oy + row * ph), 0, s->root_depth,
                          (uint32_t)pw * (uint32_t)ph * 4, (const uint8_t*)piece);
            xcb_flush(c);
        }
        next += 1000000000u;
        if (Wait(c, next, &open))
            return 0;
        xcb_clear_area(c, 0, w, 0, 0, 0, 0);
        xcb_flush(c);
    }
}
