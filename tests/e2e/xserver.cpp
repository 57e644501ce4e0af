#include "e2e/xserver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>

#include "png_writer.h"

namespace e2e {

bool Image::All(int x, int y, int w, int h, uint32_t colour) const {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || width < x + w || height < y + h)
        return false;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (At(i, j) != colour)
                return false;
    return true;
}
namespace {

Display* D(void* d) {
    return static_cast<Display*>(d);
}

// A test reads windows that may go away under it; such errors are answers, not the end.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

bool WritePng(const Image& image, const std::string& path) {
    return win16host::WritePng(path, image.width, image.height, image.pixels.data());
}

namespace {

// Starts an X server that takes `-displayfd FD` and waits for the display number it reports.
std::unique_ptr<Child> StartServer(std::vector<std::string> argv, const EnvChanges& env,
                                   const std::string& logPath, std::string& name) {
    // The server picks a free display number and writes it to this pipe once it is ready.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // The write end has to survive exec: a copy without close-on-exec, at a known number.
    int inherited = fcntl(fds[1], F_DUPFD, 100);
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(inherited)});
    auto child = std::make_unique<Child>(argv, env, logPath);
    close(inherited);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    name = number.empty() ? "" : ":" + number;
    return child;
}

void Stop(std::unique_ptr<Child>& server) {
    if (server) {
        server->Signal(SIGTERM);
        if (!server->WaitExit(Ms(5000)))
            server->Signal(SIGKILL);
    }
    server.reset();
}

} // namespace

Xvfb::Xvfb(const ServerSpec& spec, const std::string& logPath) {
    const int monitors = std::max(1, spec.monitors);
    std::string screen = std::to_string(spec.width) + "x" + std::to_string(spec.height) + "x" +
                         std::to_string(spec.depth);
    std::vector<std::string> common{"-nolisten", "tcp", "-noreset", "-retro"};
    common.insert(common.end(), spec.args.begin(), spec.args.end());
    if (monitors == 1 && !spec.nested) {
        std::vector<std::string> argv{"/usr/bin/Xvfb", "-screen", "0", screen};
        argv.insert(argv.end(), common.begin(), common.end());
        child_ = StartServer(argv, EnvChanges{}, logPath, name_);
        return;
    }
    // Xephyr keeps a depth of its own only on a host of that depth (8 bits it converts).
    std::string host;
    std::string hostScreen = std::to_string(spec.width * monitors) + "x" +
                             std::to_string(spec.height) + "x" +
                             std::to_string(spec.depth == 8 ? 24 : spec.depth);
    host_ = StartServer({"/usr/bin/Xvfb", "-screen", "0", hostScreen, "-nolisten", "tcp"},
                        EnvChanges{}, logPath + ".host", host);
    if (host.empty())
        return;
    std::vector<std::string> argv{"/usr/bin/Xephyr"};
    if (monitors > 1)
        argv.push_back("+xinerama");
    for (int i = 0; i < monitors; ++i)
        argv.insert(argv.end(), {"-screen", screen});
    argv.insert(argv.end(), common.begin(), common.end());
    child_ = StartServer(argv, EnvChanges{{"DISPLAY", host}}, logPath, name_);
}

Xvfb::Xvfb(int width, int height, const std::string& logPath, int monitors)
    : Xvfb(ServerSpec{width, height, 24, monitors, monitors > 1, {}}, logPath) {}

Xvfb::~Xvfb() {
    Stop(child_);
    Stop(host_);
}

XClient::XClient(const std::string& display) {
    XSetErrorHandler(IgnoreError);
    display_ = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
    if (display_ != nullptr)
        XCloseDisplay(D(display_));
}

namespace {

// A channel of `bits` bits as 8: fewer bits repeated to fill them, more cut to the top 8.
uint32_t Widen(uint32_t value, int bits) {
    if (bits <= 0)
        return 0;
    if (bits >= 8)
        return (value >> (bits - 8)) & 0xFF;
    uint32_t out = 0;
    for (int have = 0; have < 8; have += bits)
        out |= (value << (8 - bits)) >> have;
    return out & 0xFF;
}

int Shift(unsigned long mask) {
    return mask == 0 ? 0 : __builtin_ctzl(mask);
}

int Bits(unsigned long mask) {
    return __builtin_popcountl(mask);
}

} // namespace

uint32_t ColourBits::Shown(uint32_t rgb) const {
    auto channel = [](uint32_t c, int bits) {
        return bits >= 8 ? c : Widen(c >> (8 - bits), bits);
    };
    return channel((rgb >> 16) & 0xFF, red) << 16 | channel((rgb >> 8) & 0xFF, green) << 8 |
           channel(rgb & 0xFF, blue);
}

Image XClient::Capture(int x, int y, int width, int height) {
    Image out;
    if (display_ == nullptr)
        return out;
    Display* d = D(display_);
    Window root = DefaultRootWindow(d);
    if (width < 0)
        width = DisplayWidth(d, DefaultScreen(d)) - x;
    if (height < 0)
        height = DisplayHeight(d, DefaultScreen(d)) - y;
    XImage* img = XGetImage(d, root, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (img == nullptr)
        return out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    // Pixels that index colour maps are read through the default one, as the screen shows them.
    Visual* visual = DefaultVisual(d, DefaultScreen(d));
    if (visual->c_class != TrueColor) {
        std::vector<XColor> cells;
        std::map<unsigned long, uint32_t> colours;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                colours.emplace(XGetPixel(img, col, row), 0);
        for (const auto& [pixel, rgb] : colours)
            cells.push_back(XColor{pixel, 0, 0, 0, 0, 0});
        XQueryColors(d, DefaultColormap(d, DefaultScreen(d)), cells.data(),
                     static_cast<int>(cells.size()));
        for (const XColor& c : cells)
            colours[c.pixel] =
                static_cast<uint32_t>((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                out.pixels[static_cast<size_t>(row) * width + col] =
                    colours[XGetPixel(img, col, row)];
        XDestroyImage(img);
        return out;
    }
    bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
                  img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
    const unsigned long masks[3] = {img->red_mask, img->green_mask, img->blue_mask};
    for (int row = 0; row < height; ++row) {
        const auto* src = reinterpret_cast<const uint32_t*>(img->data + row * img->bytes_per_line);
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(row) * width;
        for (int col = 0; col < width; ++col) {
            if (direct) {
                dst[col] = src[col] & 0xFFFFFF;
                continue;
            }
            unsigned long p = XGetPixel(img, col, row);
            uint32_t rgb = 0;
            for (unsigned long m : masks)
                rgb = rgb << 8 | Widen(static_cast<uint32_t>((p & m) >> Shift(m)), Bits(m));
            dst[col] = rgb;
        }
    }
    XDestroyImage(img);
    return out;
}

int XClient::Depth() {
    return display_ != nullptr ? DefaultDepth(D(display_), DefaultScreen(D(display_))) : 0;
}

ColourBits XClient::Colours() {
    if (display_ == nullptr)
        return {};
    Visual* v = DefaultVisual(D(display_), DefaultScreen(D(display_)));
    return {Bits(v->red_mask), Bits(v->green_mask), Bits(v->blue_mask)};
}

void XClient::MovePointer(int x, int y) {
    if (display_ == nullptr)
        return;
    XTestFakeMotionEvent(D(display_), -1, x, y, CurrentTime);
    XSync(D(display_), False);
}

void XClient::WarpPointer(int x, int y) {
    if (display_ == nullptr)
        return;
    XWarpPointer(D(display_), None, DefaultRootWindow(D(display_)), 0, 0, 0, 0, x, y);
    XSync(D(display_), False);
}

std::pair<int, int> XClient::PointerAt() {
    if (display_ == nullptr)
        return {-1, -1};
    Window root = 0, child = 0;
    int x = -1, y = -1, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(D(display_), DefaultRootWindow(D(display_)), &root, &child, &x, &y, &wx, &wy,
                  &mask);
    return {x, y};
}

bool XClient::Cursor::Blank() const {
    return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) == 0; });
}

XClient::Cursor XClient::ShownCursor() {
    Cursor c;
    int event = 0, error = 0;
    if (display_ == nullptr || !XFixesQueryExtension(D(display_), &event, &error))
        return c;
    XFixesCursorImage* image = XFixesGetCursorImage(D(display_));
    if (image == nullptr)
        return c;
    c.width = image->width;
    c.height = image->height;
    c.hotX = image->xhot;
    c.hotY = image->yhot;
    for (int i = 0; i < c.width * c.height; ++i)
        c.pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
    XFree(image);
    return c;
}

namespace {

unsigned long ClipboardWindowOf(Display* d, unsigned long& window) {
    if (window == 0)
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    return window;
}

} // namespace

void XClient::OfferClipboard(const std::string& utf8) {
    if (display_ == nullptr)
        return;
    Display* d = D(display_);
    clipboardText_ = utf8;
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False),
                       ClipboardWindowOf(d, clipboardWindow_), CurrentTime);
    XSync(d, False);
}

unsigned long XClient::ClipboardOwner() {
    if (display_ == nullptr)
        return 0;
    return XGetSelectionOwner(D(display_), XInternAtom(D(display_), "CLIPBOARD", False));
}

bool XClient::AnswerClipboard(Ms timeout) {
    if (display_ == nullptr)
        return false;
    Display* d = D(display_);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionRequest)
                continue;
            XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent n{};
            n.type = SelectionNotify;
            n.requestor = r.requestor;
            n.selection = r.selection;
            n.target = r.target;
            n.time = r.time;
            n.property = r.property;
            if (r.target == utf8 || r.target == XA_STRING) {
                XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(clipboardText_.data()),
                                static_cast<int>(clipboardText_.size()));
            } else if (r.target == targets) {
                Atom list[] = {targets, utf8};
                XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), 2);
            } else {
                n.property = None;
            }
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&n));
            XSync(d, False);
            return true;
        }
        auto left = std::chrono::duration_cast<Ms>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

std::optional<std::string>
XClient::ReadClipboard(const char* target, const std::function<void()>& meanwhile, Ms timeout) {
    if (display_ == nullptr)
        return std::nullopt;
    Display* d = D(display_);
    Window w = ClipboardWindowOf(d, clipboardWindow_);
    Atom property = XInternAtom(d, "E2E_CLIPBOARD", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, target, False),
                      property, w, CurrentTime);
    XFlush(d);
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionNotify || e.xselection.requestor != w)
                continue;
            if (e.xselection.property == None)
                return std::nullopt;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data);
            std::string value;
            if (data != nullptr && format == 8) {
                value.assign(reinterpret_cast<const char*>(data), count);
            } else if (data != nullptr && format == 32) {
                const Atom* atoms = reinterpret_cast<const Atom*>(data);
                for (unsigned long i = 0; i < count; ++i) {
                    char* name = XGetAtomName(d, atoms[i]);
                    value += std::string(name != nullptr ? name : "?") + "\n";
                    if (name != nullptr)
                        XFree(name);
                }
            }
            if (data != nullptr)
                XFree(data);
            return value;
        }
        if (meanwhile)
            meanwhile();
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 5);
    }
    return std::nullopt;
}

void XClient::TapKey(const char* keysym) {
    PressKey(keysym, true);
    PressKey(keysym, false);
}

void XClient::PressKey(const char* keysym, bool down) {
    if (display_ == nullptr)
        return;
    KeyCode code = XKeysymToKeycode(D(display_), XStringToKeysym(keysym));
    XTestFakeKeyEvent(D(display_), code, down ? True : False, CurrentTime);
    XSync(D(display_), False);
}

void XClient::Chord(const char* modifier, const char* key) {
    PressKey(modifier, true);
    TapKey(key);
    PressKey(modifier, false);
}

void XClient::RemapKey(const char* existing, const char* replacement) {
    if (display_ == nullptr)
        return;
    Display* d = D(display_);
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(existing));
    int perCode = 0;
    KeySym* old = XGetKeyboardMapping(d, code, 1, &perCode);
    if (old != nullptr)
        XFree(old);
    std::vector<KeySym> syms(static_cast<size_t>(std::max(1, perCode)),
                             XStringToKeysym(replacement));
    XChangeKeyboardMapping(d, code, static_cast<int>(syms.size()), syms.data(), 1);
    XSync(d, False);
}

void XClient::Click(int button) {
    PressButton(button, true);
    PressButton(button, false);
}

void XClient::PressButton(int button, bool down) {
    if (display_ == nullptr)
        return;
    XTestFakeButtonEvent(D(display_), static_cast<unsigned>(button), down ? True : False,
                         CurrentTime);
    XSync(D(display_), False);
}

std::vector<unsigned long> XClient::WindowsOf(pid_t pid) {
    std::vector<unsigned long> found;
    if (display_ == nullptr)
        return found;
    Display* d = D(display_);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
        return found;
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    for (unsigned i = 0; i < count; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr && items == 1 && format == 32 &&
            static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
            found.push_back(children[i]);
        if (data != nullptr)
            XFree(data);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

namespace {

// A whole property: its format and bytes (for format 32, one long per value, as Xlib hands
// them out).
bool ReadProperty(Display* d, Window w, const char* name, int& format, std::string& bytes,
                  unsigned long& items) {
    Atom type = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 24, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) != Success ||
        type == 0) {
        if (data != nullptr)
            XFree(data);
        return false;
    }
    size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    bytes.assign(reinterpret_cast<const char*>(data), items * unit);
    XFree(data);
    return true;
}

} // namespace

std::optional<std::string> XClient::Text(unsigned long window, const char* property) {
    int format = 0;
    unsigned long items = 0;
    std::string bytes;
    if (display_ == nullptr || !ReadProperty(D(display_), window, property, format, bytes, items) ||
        format != 8)
        return std::nullopt;
    return bytes;
}

std::vector<unsigned long> XClient::Values(unsigned long window, const char* property) {
    int format = 0;
    unsigned long items = 0;
    std::string bytes;
    std::vector<unsigned long> values;
    if (display_ == nullptr || !ReadProperty(D(display_), window, property, format, bytes, items) ||
        format != 32)
        return values;
    values.resize(items);
    std::memcpy(values.data(), bytes.data(), items * sizeof(long));
    return values;
}

unsigned long XClient::Root() {
    return display_ != nullptr ? DefaultRootWindow(D(display_)) : 0;
}

void XClient::SetRootText(const char* property, const std::string& text) {
    if (display_ == nullptr)
        return;
    Display* d = D(display_);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(d, False);
}

bool XClient::AcceptsDeleteWindow(unsigned long window) {
    if (display_ == nullptr)
        return false;
    Display* d = D(display_);
    Atom* protocols = nullptr;
    int count = 0;
    bool accepts = false;
    Atom wanted = XInternAtom(d, "WM_DELETE_WINDOW", False);
    if (XGetWMProtocols(d, window, &protocols, &count) != 0) {
        for (int i = 0; i < count; ++i)
            accepts = accepts || protocols[i] == wanted;
        XFree(protocols);
    }
    return accepts;
}

void XClient::SendDeleteWindow(unsigned long window) {
    if (display_ == nullptr)
        return;
    Display* d = D(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
}

bool XClient::OverrideRedirect(unsigned long window) {
    XWindowAttributes a;
    return display_ != nullptr && XGetWindowAttributes(D(display_), window, &a) != 0 &&
           a.override_redirect;
}

unsigned long XClient::MapWhiteWindow(int x, int y, int width, int height) {
    if (display_ == nullptr)
        return 0;
    Display* d = D(display_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(d, DefaultScreen(d));
    Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

void XClient::ResizeWindow(unsigned long window, int width, int height) {
    if (display_ == nullptr)
        return;
    XResizeWindow(D(display_), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(D(display_), False);
}

void XClient::DestroyWindow(unsigned long window) {
    if (display_ == nullptr)
        return;
    XDestroyWindow(D(display_), window);
    XSync(D(display_), False);
}

std::vector<int> XClient::WindowRect(unsigned long window) {
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    if (display_ == nullptr || XGetWindowAttributes(D(display_), window, &a) == 0 ||
        XTranslateCoordinates(D(display_), window, DefaultRootWindow(D(display_)), 0, 0, &x, &y,
                              &child) == 0)
        return {};
    return {x, y, a.width, a.height};
}

std::vector<unsigned long> XClient::MappedTopLevels() {
    std::vector<unsigned long> found;
    if (display_ == nullptr)
        return found;
    Display* d = D(display_);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state != IsUnmapped)
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

unsigned long XClient::Focus() {
    Window focus = 0;
    int revert = 0;
    if (display_ != nullptr)
        XGetInputFocus(D(display_), &focus, &revert);
    return focus;
}

void XClient::FocusRoot() {
    if (display_ == nullptr)
        return;
    XSetInputFocus(D(display_), DefaultRootWindow(D(display_)), RevertToParent, CurrentTime);
    XSync(D(display_), False);
}

bool XClient::KeyboardTaken() {
    if (display_ == nullptr)
        return false;
    Display* d = D(display_);
    int r =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess)
        XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return r == AlreadyGrabbed;
}

bool XClient::PointerTaken() {
    if (display_ == nullptr)
        return false;
    Display* d = D(display_);
    int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime);
    if (r == GrabSuccess)
        XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return r == AlreadyGrabbed;
}

bool XClient::HoldKeyboard(bool hold) {
    if (display_ == nullptr)
        return false;
    Display* d = D(display_);
    int r = GrabSuccess;
    if (hold)
        r = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime);
    else
        XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return r == GrabSuccess;
}

void XClient::Sync() {
    if (display_ != nullptr)
        XSync(D(display_), False);
}

long XClient::IdleMs() {
    int event = 0, error = 0;
    if (display_ == nullptr || !XScreenSaverQueryExtension(D(display_), &event, &error))
        return -1;
    XScreenSaverInfo info{};
    if (XScreenSaverQueryInfo(D(display_), DefaultRootWindow(D(display_)), &info) == 0)
        return -1;
    return static_cast<long>(info.idle);
}

bool XClient::ServerSaverOn() {
    int event = 0, error = 0;
    XScreenSaverInfo info{};
    return display_ != nullptr && XScreenSaverQueryExtension(D(display_), &event, &error) &&
           XScreenSaverQueryInfo(D(display_), DefaultRootWindow(D(display_)), &info) != 0 &&
           info.state == ScreenSaverOn;
}

bool XClient::ServerSaverShowsAClientsWindow() {
    int event = 0, error = 0;
    XScreenSaverInfo info{};
    return display_ != nullptr && XScreenSaverQueryExtension(D(display_), &event, &error) &&
           XScreenSaverQueryInfo(D(display_), DefaultRootWindow(D(display_)), &info) != 0 &&
           info.state == ScreenSaverOn && info.kind == ScreenSaverExternal;
}

void XClient::ForceScreenSaver(bool on) {
    if (display_ == nullptr)
        return;
    XForceScreenSaver(D(display_), on ? ScreenSaverActive : ScreenSaverReset);
    XSync(D(display_), False);
}

void XClient::SetScreenSaver(int timeoutSeconds, bool blank) {
    if (display_ == nullptr)
        return;
    XSetScreenSaver(D(display_), timeoutSeconds, 0, blank ? PreferBlanking : DontPreferBlanking,
                    AllowExposures);
    XSync(D(display_), False);
}

bool XClient::HasDpms() {
    int event = 0, error = 0;
    return display_ != nullptr && DPMSQueryExtension(D(display_), &event, &error) &&
           DPMSCapable(D(display_));
}

void XClient::ForceDpms(bool on) {
    if (display_ == nullptr)
        return;
    DPMSEnable(D(display_));
    DPMSForceLevel(D(display_), on ? DPMSModeOn : DPMSModeOff);
    XSync(D(display_), False);
}

} // namespace e2e
