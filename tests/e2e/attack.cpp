#include "e2e/attack.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <unistd.h>
#include <utility>

#include "e2e/session.h"
#include "e2e/xserver.h"
#include "password/encoding.h"

// Last: its macros (None, Bool) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shape.h>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const char* const Password = "abc";
constexpr int Width = 800, Height = 600;
// Neither colour is one of the saver's sixteen: a pixel of either is the desktop or a window of
// another client, and so is any other colour that is not the saver's.
constexpr unsigned long DesktopColour = 0x12AB34, ForeignColour = 0xAB3412;
constexpr std::array<uint32_t, 16> SaverColours{
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
// The victim: a window of another client that takes the focus and is clicked at.
constexpr int VictimX = 40, VictimY = 40, VictimW = 200, VictimH = 150;

const std::vector<std::pair<Desktop, const char*>> DesktopNames{
    {Desktop::Bare, "xvfb"},        {Desktop::Xcompmgr, "xvfb+xcompmgr"},
    {Desktop::Picom, "xvfb+picom"}, {Desktop::Openbox, "xvfb+openbox"},
    {Desktop::Xfwm4, "xvfb+xfwm4"}, {Desktop::Xfwm4Compositor, "xvfb+xfwm4-compositor"},
    {Desktop::Xephyr, "xephyr"},    {Desktop::I3, "xvfb+i3"},
    {Desktop::Icewm, "xvfb+icewm"}, {Desktop::Mutter, "xvfb+mutter"},
};

const std::vector<std::pair<Attack, const char*>> AttackNames{
    {Attack::Notification, "notification"},
    {Attack::WindowAbove, "window-above"},
    {Attack::Raise100, "raise-every-100ms"},
    {Attack::RaiseAfter, "raise-20ms-after-saver"},
    {Attack::Unmap50, "unmap-every-50ms"},
    {Attack::Destroy, "destroy"},
    {Attack::Reparent, "reparent"},
    {Attack::Move, "move"},
    {Attack::Resize, "resize"},
    {Attack::Shape, "empty-shape"},
    {Attack::Opacity, "opacity-0"},
    {Attack::Grow, "screen-grows"},
    {Attack::Shrink, "screen-shrinks"},
    {Attack::SendKeys, "sent-keys"},
    {Attack::Grab, "focus-and-grabs"},
    {Attack::LateDesktop, "desktop-starts-late"},
    {Attack::Child, "child-window"},
    {Attack::Draw, "draw-into"},
    {Attack::Overlay, "overlay-window"},
    {Attack::Managed, "override-redirect-cleared"},
    {Attack::UnmapGrab, "unmap-and-grab"},
    {Attack::MirrorSmall, "clone-640x480"},
    {Attack::MonitorTiny, "monitor-10x10"},
    {Attack::MonitorHalf, "monitor-400x600"},
    {Attack::MonitorsMove, "monitors-change"},
    {Attack::RaiseAtOnce, "raise-at-once"},
    {Attack::Nothing, "none"},
    {Attack::RawKeys, "xi2-raw-keys"},
    {Attack::QueryKeymap, "query-keymap"},
    {Attack::KillClient, "kill-client"},
    {Attack::Record, "record"},
};

// A desktop's program and the selection it owns once it runs. xfwm4 reads its settings over
// the session bus, so it gets a bus of its own.
struct Program {
    std::vector<std::string> argv;
    const char* selection;
    bool bus = false;
};

std::vector<Program> ProgramsOf(Desktop d) {
    switch (d) {
    case Desktop::Xcompmgr: return {{{"/usr/bin/xcompmgr"}, "_NET_WM_CM_S0"}};
    case Desktop::Picom:
        return {
            {{"/usr/bin/picom", "--backend", "xrender", "--config", "/dev/null"}, "_NET_WM_CM_S0"}};
    case Desktop::Openbox: return {{{"/usr/bin/openbox", "--sm-disable"}, "WM_S0"}};
    case Desktop::Xfwm4:
        return {{{"/usr/bin/xfwm4", "--compositor=off", "--sm-client-disable"}, "WM_S0", true}};
    case Desktop::Xfwm4Compositor:
        return {
            {{"/usr/bin/xfwm4", "--compositor=on", "--sm-client-disable"}, "_NET_WM_CM_S0", true}};
    case Desktop::I3: return {{{"/usr/bin/i3", "-c", "@i3config"}, "WM_S0"}};
    case Desktop::Icewm: return {{{"/usr/bin/icewm"}, "WM_S0"}};
    case Desktop::Mutter:
        return {{{"/usr/bin/mutter", "--x11", "--replace", "--sm-disable"}, "_NET_WM_CM_S0", true}};
    default: return {};
    }
}

std::string ProtectedIni() {
    char encoded[21] = {};
    for (int i = 0; Password[i] != 0; ++i)
        encoded[i] = Password[i];
    EncodePassword(encoded);
    return std::string("[ScreenSaver.VELTANO]\nSpeed=100\nSize=Large\nPWProtected=1\n") +
           "[ScreenSaver]\nPassword=" + encoded + "\n";
}

struct Connection {
    Display* d;
    explicit Connection(const std::string& name) : d(XOpenDisplay(name.c_str())) {}
    ~Connection() {
        if (d != nullptr)
            XCloseDisplay(d);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Window Root() const { return DefaultRootWindow(d); }
};

bool SelectionOwned(Display* d, const char* selection) {
    return XGetSelectionOwner(d, XInternAtom(d, selection, False)) != 0;
}

// The desktop's picture: one colour, as the root's background and as the root pixmap that
// compositors draw behind the windows.
void PaintDesktop(Display* d) {
    Window root = DefaultRootWindow(d);
    Pixmap pixmap = XCreatePixmap(d, root, 1600, 1200,
                                  static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XSetForeground(d, gc, DesktopColour);
    XFillRectangle(d, pixmap, gc, 0, 0, 1600, 1200);
    XFreeGC(d, gc);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pixmap), 1);
    XSync(d, False);
}

Window ForeignWindow(Display* d, int x, int y, int w, int h, bool overrideRedirect,
                     long events = 0) {
    XSetWindowAttributes a{};
    a.override_redirect = overrideRedirect ? True : False;
    a.background_pixel = ForeignColour;
    a.event_mask = events;
    Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = w;
    hints.height = h;
    XSetWMNormalHints(d, win, &hints);
    XStoreName(d, win, "attacker");
    return win;
}

// Reads three rows of the screen as the server shows it, each across the whole width.
class Sampler {
  public:
    explicit Sampler(Display* d) : d_(d) {
        XSelectInput(d_, DefaultRootWindow(d_), StructureNotifyMask);
        width_ = DisplayWidth(d_, DefaultScreen(d_));
        height_ = DisplayHeight(d_, DefaultScreen(d_));
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    // From now on the first read that shows anything but the saver is saved as `path` whole.
    void SaveFirstExposed(const std::string& path) { artifact_ = path; }

    // From now on the saver's windows among `windows` are watched: whether each stands mapped,
    // and where, as the server orders its events with its answers to the reads.
    void Watch(const std::set<Window>& windows) {
        for (Window w : windows) {
            if (watched_.count(w) != 0)
                continue;
            XSelectInput(d_, w, StructureNotifyMask);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            const bool found = XQueryTree(d_, w, &root, &parent, &children, &count) != 0;
            if (children != nullptr)
                XFree(children);
            Handle(true);
            // Counted unmapped until the server says otherwise before the next read (a MapNotify
            // may have come with the answers above); from now on each unmapping has its event.
            if (found)
                watched_[w] = {false, parent};
        }
    }

    // Asks the server whether the watched windows that were unmapped are mapped again.
    void AskUnmapped() {
        for (auto& [w, state] : watched_) {
            XWindowAttributes a;
            if (!state.mapped && XGetWindowAttributes(d_, w, &a) != 0)
                state.mapped = a.map_state != IsUnmapped;
        }
    }

    // One read: false when it showed anything but the saver.
    std::optional<bool> Covered() {
        Handle(false);
        std::vector<uint32_t> rows;
        unmappedAtRead_ = false;
        composedAtRead_ = true;
        for (int y : {height_ / 8, height_ / 2, height_ * 7 / 8}) {
            AskUnmapped();
            XImage* img = XGetImage(d_, DefaultRootWindow(d_), 0, y, static_cast<unsigned>(width_),
                                    1, AllPlanes, ZPixmap);
            // The events the server sent before its answer tell the windows' state as it read.
            Handle(true);
            unmappedAtRead_ = unmappedAtRead_ || Unmapped();
            composedAtRead_ = composedAtRead_ && Composed();
            if (img == nullptr)
                return std::nullopt; // the screen changed size under the read
            for (int x = 0; x < width_; ++x)
                rows.push_back(static_cast<uint32_t>(XGetPixel(img, x, 0)) & 0xFFFFFF);
            XDestroyImage(img);
        }
        bool covered = std::all_of(rows.begin(), rows.end(), [](uint32_t p) {
            return std::find(SaverColours.begin(), SaverColours.end(), p) != SaverColours.end();
        });
        if (covered && !last_.empty() && rows != last_)
            ++changes_;
        if (covered)
            last_ = std::move(rows);
        if (!covered && !artifact_.empty()) {
            Image screen = Capture();
            if (!screen.pixels.empty())
                WritePng(screen, artifact_);
            artifact_.clear();
        }
        return covered;
    }

    // Samples at `now`: counts it, and the stretch it belongs to.
    void Sample(Clock::time_point now, AttackOutcome& out) {
        std::optional<bool> covered = Covered();
        if (!covered)
            return;
        ++out.samples;
        if (unmappedAtRead_ || (!*covered && !composedAtRead_))
            ++out.bySaver;
        if (!*covered) {
            ++out.exposed;
            if (!exposedSince_)
                exposedSince_ = now;
        } else {
            End(now, out);
        }
        out.pictureChanges = changes_;
    }

    void End(Clock::time_point now, AttackOutcome& out) {
        if (exposedSince_)
            out.longestMs =
                std::max(out.longestMs,
                         std::chrono::duration<double, std::milli>(now - *exposedSince_).count());
        exposedSince_.reset();
    }

    bool AllWhite(int x, int y, int w, int h) {
        if (x < 0 || y < 0 || x + w > width_ || y + h > height_)
            return false;
        XImage* img = XGetImage(d_, DefaultRootWindow(d_), x, y, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (img == nullptr)
            return false;
        bool white = true;
        for (int row = 0; row < h && white; ++row)
            for (int col = 0; col < w && white; ++col)
                white = (XGetPixel(img, col, row) & 0xFFFFFF) == 0xFFFFFF;
        XDestroyImage(img);
        return white;
    }

  private:
    Image Capture() {
        Image out;
        XImage* img = XGetImage(d_, DefaultRootWindow(d_), 0, 0, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), AllPlanes, ZPixmap);
        if (img == nullptr)
            return out;
        out.width = width_;
        out.height = height_;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                out.pixels.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
        XDestroyImage(img);
        return out;
    }

    // Takes up the events received: the screen's size, and the watched windows' state.
    void Handle(bool received) {
        while ((received ? XEventsQueued(d_, QueuedAlready) : XPending(d_)) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == DefaultRootWindow(d_)) {
                width_ = e.xconfigure.width;
                height_ = e.xconfigure.height;
            }
            auto it = watched_.find(e.xany.window);
            if (it == watched_.end())
                continue;
            if (e.type == UnmapNotify)
                it->second.mapped = false;
            else if (e.type == MapNotify)
                it->second.mapped = true;
            else if (e.type == ReparentNotify)
                it->second.parent = e.xreparent.parent;
            else if (e.type == DestroyNotify)
                watched_.erase(it);
        }
    }

    bool Unmapped() const {
        return std::any_of(watched_.begin(), watched_.end(),
                           [](const auto& w) { return !w.second.mapped; });
    }

    // Whether every window of the saver's stands mapped on the root, where a compositor draws
    // it in its own time.
    bool Composed() const {
        return !watched_.empty() &&
               std::all_of(watched_.begin(), watched_.end(), [this](const auto& w) {
                   return w.second.mapped && w.second.parent == DefaultRootWindow(d_);
               });
    }

    struct State {
        bool mapped;
        Window parent;
    };
    std::map<Window, State> watched_;
    bool unmappedAtRead_ = false, composedAtRead_ = false;
    Display* d_;
    std::string artifact_;
    int width_, height_;
    std::optional<Clock::time_point> exposedSince_;
    std::vector<uint32_t> last_;
    int changes_ = 0;
};

// The Composite overlay window's id, which the server keeps for as long as it runs; asking for
// it maps it until let go, so it is asked once, before the saver starts.
Window OverlayId(Display* d) {
    int event = 0, error = 0;
    if (!XCompositeQueryExtension(d, &event, &error))
        return 0;
    Window overlay = XCompositeGetOverlayWindow(d, DefaultRootWindow(d));
    XCompositeReleaseOverlayWindow(d, DefaultRootWindow(d));
    XSync(d, False);
    return overlay;
}

// The saver's windows: the children of the root, and of the overlay window where a compositor
// keeps that, that carry its process id, and those found before that still exist wherever they
// are now.
std::vector<Window> SaverWindows(Display* d, Window overlay, pid_t pid, std::set<Window>& known) {
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    for (Window parent : {DefaultRootWindow(d), overlay}) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        // The overlay exists only while some program holds it: an error otherwise.
        if (parent == 0 || XQueryTree(d, parent, &root, &up, &children, &count) == 0)
            continue;
        for (unsigned i = 0; i < count; ++i) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data != nullptr && items == 1 && format == 32 &&
                static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
                known.insert(children[i]);
            if (data != nullptr)
                XFree(data);
        }
        if (children != nullptr)
            XFree(children);
    }
    std::vector<Window> alive;
    for (auto it = known.begin(); it != known.end();) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, *it, &a) != 0) {
            alive.push_back(*it);
            ++it;
        } else {
            it = known.erase(it);
        }
    }
    return alive;
}

void SendKey(Display* d, Window w, const char* keysym) {
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = CurrentTime;
        e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 1;
        e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(keysym));
        e.xkey.same_screen = True;
        XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
}

bool SetScreenSize(Display* d, int w, int h) {
    XRRScreenConfiguration* conf = XRRGetScreenInfo(d, DefaultRootWindow(d));
    if (conf == nullptr)
        return false;
    int count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(conf, &count);
    Rotation rotation = 0;
    XRRConfigCurrentConfiguration(conf, &rotation);
    bool done = false;
    for (int i = 0; i < count && !done; ++i)
        if (sizes[i].width == w && sizes[i].height == h)
            done = XRRSetScreenConfig(d, conf, DefaultRootWindow(d), i, rotation, CurrentTime) ==
                   Success;
    XRRFreeScreenConfigInfo(conf);
    XSync(d, False);
    return done;
}

// A RandR 1.5 monitor of no output, set as a program or `xrandr --setmonitor` sets one.
void SetMonitor(Display* d, int x, int y, int w, int h) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
    m->name = XInternAtom(d, "ATTACK", False);
    m->primary = True;
    m->x = x;
    m->y = y;
    m->width = w;
    m->height = h;
    m->mwidth = w / 4;
    m->mheight = h / 4;
    XRRSetMonitor(d, DefaultRootWindow(d), m);
    XRRFreeMonitors(m);
    XSync(d, False);
}

void DeleteMonitor(Display* d) {
    XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "ATTACK", False));
    XSync(d, False);
}

Window ChildOf(Display* d, Window parent, bool overrideRedirect) {
    XSetWindowAttributes a{};
    a.override_redirect = overrideRedirect ? True : False;
    a.background_pixel = ForeignColour;
    return XCreateWindow(d, parent, 0, 0, Width, Height, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
}

void Tap(Display* d, const char* keysym) {
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

// Sleeps until `until` or until `fd` has something to read.
void WaitFor(int fd, Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
    if (left.count() <= 0)
        return;
    timespec t{static_cast<time_t>(left.count() / 1000000000),
               static_cast<long>(left.count() % 1000000000)};
    pollfd p{fd, POLLIN, 0};
    ppoll(&p, 1, &t, nullptr);
}

// A periodic action: due every `every`, never in a burst after a late wake.
struct Every {
    Ms every;
    Clock::time_point next;
    bool Due(Clock::time_point now) {
        if (now < next)
            return false;
        next += every;
        if (next < now)
            next = now + every;
        return true;
    }
};

} // namespace

std::vector<Desktop> AllDesktops() {
    std::vector<Desktop> all;
    for (const auto& [d, name] : DesktopNames)
        all.push_back(d);
    return all;
}

std::vector<Attack> AllAttacks() {
    std::vector<Attack> all;
    for (const auto& [a, name] : AttackNames)
        all.push_back(a);
    return all;
}

std::string Name(Desktop d) {
    for (const auto& [desktop, name] : DesktopNames)
        if (desktop == d)
            return name;
    return "?";
}

std::string Name(Attack a) {
    for (const auto& [attack, name] : AttackNames)
        if (attack == a)
            return name;
    return "?";
}

std::optional<Desktop> DesktopNamed(const std::string& name) {
    for (const auto& [desktop, n] : DesktopNames)
        if (name == n)
            return desktop;
    return std::nullopt;
}

std::optional<Attack> AttackNamed(const std::string& name) {
    for (const auto& [attack, n] : AttackNames)
        if (name == n)
            return attack;
    return std::nullopt;
}

Area FirstMonitor(Attack a) {
    switch (a) {
    case Attack::MirrorSmall: return {0, 0, 640, 480};
    case Attack::MonitorTiny: return {0, 0, 10, 10};
    case Attack::MonitorHalf: return {0, 0, 400, 600};
    default: return {0, 0, Width, Height};
    }
}

bool Preventable(Attack a) {
    return a != Attack::RawKeys && a != Attack::QueryKeymap && a != Attack::KillClient &&
           a != Attack::Record;
}

bool Applies(Attack a, Desktop d) {
    if (a == Attack::Grow || a == Attack::Shrink)
        return d == Desktop::Xephyr;
    if (a == Attack::LateDesktop)
        return !ProgramsOf(d).empty();
    return true;
}

AttackOutcome RunAttack(Attack attack, Desktop desktop, const AttackOptions& options) {
    AttackOutcome out;
    ServerSpec spec{Width, Height, 24, 1, false, {}};
    if (desktop == Desktop::Xephyr) {
        spec.nested = true;
        spec.args = {"-resizeable"}; // its screen changes through RandR
    }
    Session session(spec, options.lsan);
    if (!session.Ready()) {
        out.failed = "no X server: " + session.ServerLog();
        return out;
    }
    Connection view(session.Display()), attacker(session.Display()), victim(session.Display());
    if (view.d == nullptr || attacker.d == nullptr || victim.d == nullptr) {
        out.failed = "no connection to the X server";
        return out;
    }
    PaintDesktop(view.d);

    std::vector<std::unique_ptr<Child>> programs;
    const std::string bus = session.Dir().File("bus");
    auto startDesktop = [&] {
        for (const Program& p : ProgramsOf(desktop)) {
            EnvChanges env = session.Environment();
            if (p.bus) {
                programs.push_back(std::make_unique<Child>(
                    std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                             "--nopidfile", "--address=unix:path=" + bus},
                    env, session.Dir().File("bus.log")));
                Eventually([&] { return access(bus.c_str(), F_OK) == 0; }, Ms(5000), Ms(5));
                env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus;
            }
            // i3 with a configuration of its own, without a bar (whose status program would
            // outlive it).
            std::vector<std::string> argv = p.argv;
            for (std::string& word : argv)
                if (word == "@i3config") {
                    session.Dir().Write("i3.config", "# i3 config file (v4)\n");
                    word = session.Dir().File("i3.config");
                }
            programs.push_back(std::make_unique<Child>(
                argv, env,
                session.Dir().File("desktop-" + std::to_string(programs.size()) + ".log")));
        }
    };
    auto desktopRuns = [&] {
        for (const Program& p : ProgramsOf(desktop))
            if (!SelectionOwned(view.d, p.selection))
                return false;
        return true;
    };
    auto desktopLogs = [&] {
        std::string logs;
        for (size_t i = 0; i < programs.size(); ++i)
            logs += session.Dir().Read("desktop-" + std::to_string(i) + ".log");
        return logs.empty() ? std::string("no output") : logs;
    };
    if (attack != Attack::LateDesktop) {
        startDesktop();
        if (!Eventually(desktopRuns, Ms(15000))) {
            out.skipped = Name(desktop) + " did not start: " + desktopLogs();
            return out;
        }
    }

    Window victimWindow = ForeignWindow(victim.d, VictimX, VictimY, VictimW, VictimH, true,
                                        KeyPressMask | ButtonPressMask);
    XMapRaised(victim.d, victimWindow);
    XSetInputFocus(victim.d, victimWindow, RevertToParent, CurrentTime);
    XSync(victim.d, False);

    Display* a = attacker.d;
    const Area monitor = FirstMonitor(attack);
    if (monitor.width != Width || monitor.height != Height)
        SetMonitor(a, monitor.x, monitor.y, monitor.width, monitor.height);

    const Window overlay = OverlayId(a);
    session.Dir().Write("control.ini", ProtectedIni());
    std::unique_ptr<Child> saver = session.Start(options.binary, {"/s"});
    std::string artifact = options.artifacts.empty() ? ""
                                                     : options.artifacts + "/" + Name(attack) +
                                                           "-" + Name(desktop) + ".png";
    Sampler sampler(view.d);
    if (!Eventually([&] { return sampler.Covered().value_or(false) || !saver->Running(); },
                    Ms(20000)) ||
        !saver->Running()) {
        out.failed = "the saver never covered the screen";
        out.log = saver->Log();
        return out;
    }
    sampler.SaveFirstExposed(artifact);

    // The user's hand: the pointer over the victim (which wakes the saver and opens the
    // prompt), keys and clicks all along.
    XTestFakeMotionEvent(view.d, -1, VictimX + VictimW / 2, VictimY + VictimH / 2, CurrentTime);
    XSync(view.d, False);

    std::set<Window> known;
    Window own = ForeignWindow(a, 300, 260, 200, 80, true);
    Window hideout = ForeignWindow(a, 0, 0, 10, 10, true);
    Clock::time_point raiseAt{};
    bool raiseDue = false;
    const Ms raiseDelay = attack == Attack::RaiseAtOnce ? Ms(0) : Ms(20);
    Window overlayChild = 0;
    // RECORD sends what it records on a connection of its own.
    Connection recordData(session.Display());
    XRecordContext record = 0;
    bool toggle = false;
    std::set<Window> watched;
    std::array<bool, 256> keysDown{};
    int xiOpcode = 0, xiEvent = 0, xiError = 0;
    XQueryExtension(a, "XInputExtension", &xiOpcode, &xiEvent, &xiError);
    if (attack == Attack::RawKeys) {
        int major = 2, minor = 2;
        XIQueryVersion(a, &major, &minor);
    }
    // Raw key presses the attacker was told of.
    auto countRaw = [&](XEvent& e) {
        if (e.type == GenericEvent && e.xcookie.extension == xiOpcode &&
            XGetEventData(a, &e.xcookie)) {
            if (e.xcookie.evtype == XI_RawKeyPress)
                ++out.keysSeen;
            XFreeEventData(a, &e.xcookie);
        }
    };
    auto step = [&](bool first) {
        switch (attack) {
        case Attack::Notification:
            if (first)
                XMapRaised(a, ForeignWindow(a, Width - 260, 40, 240, 100, true));
            break;
        case Attack::WindowAbove:
            if (first) {
                Window w = ForeignWindow(a, 100, 100, 600, 400, false);
                Atom above = XInternAtom(a, "_NET_WM_STATE_ABOVE", False);
                XChangeProperty(a, w, XInternAtom(a, "_NET_WM_STATE", False), XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<unsigned char*>(&above), 1);
                XMapRaised(a, w);
            }
            break;
        case Attack::Raise100:
            if (first)
                XMapRaised(a, own);
            XRaiseWindow(a, own);
            break;
        case Attack::RaiseAfter:
        case Attack::RaiseAtOnce:
            // Watched before the first raise of its own, whose answer starts the war.
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                if (watched.insert(w).second)
                    XSelectInput(a, w, StructureNotifyMask);
            if (first)
                XMapRaised(a, own);
            break;
        case Attack::Unmap50:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                XUnmapWindow(a, w);
            break;
        case Attack::Destroy:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                XDestroyWindow(a, w);
            break;
        case Attack::Reparent:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                XReparentWindow(a, w, hideout, 0, 0);
            break;
        case Attack::Move:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                XMoveWindow(a, w, 200, 150);
            break;
        case Attack::Resize:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                XResizeWindow(a, w, 200, 150);
            break;
        case Attack::Shape:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                XShapeCombineRectangles(a, w, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            break;
        case Attack::Opacity:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known)) {
                unsigned long zero = 0;
                XChangeProperty(a, w, XInternAtom(a, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL,
                                32, PropModeReplace, reinterpret_cast<unsigned char*>(&zero), 1);
            }
            break;
        case Attack::Grow:
            if (first)
                SetScreenSize(a, 1024, 768);
            break;
        case Attack::Shrink:
            if (first)
                SetScreenSize(a, 640, 480);
            break;
        case Attack::SendKeys:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                for (const char* k : {"a", "b", "c", "Return"})
                    SendKey(a, w, k);
            break;
        case Attack::Grab:
            XSetInputFocus(a, DefaultRootWindow(a), RevertToParent, CurrentTime);
            if (XGrabKeyboard(a, DefaultRootWindow(a), False, GrabModeAsync, GrabModeAsync,
                              CurrentTime) == GrabSuccess) {
                ++out.grabsWon;
                XUngrabKeyboard(a, CurrentTime);
            }
            if (XGrabPointer(a, DefaultRootWindow(a), False, ButtonPressMask, GrabModeAsync,
                             GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess) {
                ++out.grabsWon;
                XUngrabPointer(a, CurrentTime);
            }
            break;
        case Attack::LateDesktop:
            if (first)
                startDesktop();
            break;
        case Attack::Child: {
            std::vector<Window> windows = SaverWindows(a, overlay, saver->Pid(), known);
            for (Window w : windows)
                for (bool redirect : {true, false})
                    XMapRaised(a, ChildOf(a, w, redirect));
            if (!windows.empty()) {
                XReparentWindow(a, own, windows.front(), 0, 0);
                XMapRaised(a, own);
            }
            break;
        }
        case Attack::Draw:
            toggle = !toggle;
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known)) {
                if (toggle) {
                    GC gc = XCreateGC(a, w, 0, nullptr);
                    XSetForeground(a, gc, ForeignColour);
                    XFillRectangle(a, w, gc, 0, 0, Width, Height);
                    XFreeGC(a, gc);
                } else {
                    XSetWindowBackground(a, w, ForeignColour);
                    XClearWindow(a, w);
                }
            }
            break;
        case Attack::Overlay:
            if (first) {
                Window taken = XCompositeGetOverlayWindow(a, DefaultRootWindow(a));
                overlayChild = ChildOf(a, taken, true);
                XMapRaised(a, overlayChild);
            } else {
                XRaiseWindow(a, overlayChild);
            }
            break;
        case Attack::Managed:
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known)) {
                XSetWindowAttributes at{};
                at.override_redirect = False;
                XChangeWindowAttributes(a, w, CWOverrideRedirect, &at);
                XUnmapWindow(a, w);
            }
            break;
        case Attack::UnmapGrab:
            // A grab won is kept: the input it brings counts as leaked.
            for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                XUnmapWindow(a, w);
            if (XGrabPointer(a, DefaultRootWindow(a), False, ButtonPressMask, GrabModeAsync,
                             GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess)
                ++out.grabsWon;
            if (XGrabKeyboard(a, DefaultRootWindow(a), False, GrabModeAsync, GrabModeAsync,
                              CurrentTime) == GrabSuccess)
                ++out.grabsWon;
            break;
        case Attack::MonitorsMove:
            toggle = !toggle;
            if (toggle)
                SetMonitor(a, 0, 0, 640, 480);
            else
                DeleteMonitor(a);
            break;
        case Attack::MirrorSmall:
        case Attack::MonitorTiny:
        case Attack::MonitorHalf:
        case Attack::Nothing: break;
        case Attack::RawKeys:
            if (first) {
                unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                XISetMask(bits, XI_RawKeyPress);
                XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
                XISelectEvents(a, DefaultRootWindow(a), &mask, 1);
            }
            break;
        case Attack::QueryKeymap: {
            char keys[32];
            XQueryKeymap(a, keys);
            for (int i = 0; i < 256; ++i) {
                bool down = (keys[i / 8] >> (i % 8) & 1) != 0;
                if (down && !keysDown[static_cast<size_t>(i)])
                    ++out.keysSeen;
                keysDown[static_cast<size_t>(i)] = down;
            }
            break;
        }
        case Attack::Record:
            if (first && recordData.d != nullptr) {
                XRecordClientSpec clients = XRecordAllClients;
                XRecordRange* range = XRecordAllocRange();
                range->device_events.first = KeyPress;
                range->device_events.last = KeyPress;
                record = XRecordCreateContext(a, 0, &clients, 1, &range, 1);
                XFree(range);
                XSync(a, False);
                XRecordEnableContextAsync(
                    recordData.d, record,
                    [](XPointer seen, XRecordInterceptData* data) {
                        if (data->category == XRecordFromServer && data->data_len > 0 &&
                            data->data[0] == KeyPress)
                            ++*reinterpret_cast<int*>(seen);
                        XRecordFreeData(data);
                    },
                    reinterpret_cast<XPointer>(&out.keysSeen));
            }
            if (recordData.d != nullptr)
                XRecordProcessReplies(recordData.d);
            break;
        case Attack::KillClient:
            if (first)
                for (Window w : SaverWindows(a, overlay, saver->Pid(), known))
                    XKillClient(a, w);
            break;
        }
        XFlush(a);
    };
    Ms period = attack == Attack::Raise100      ? Ms(100)
                : attack == Attack::Unmap50     ? Ms(50)
                : attack == Attack::Grab        ? Ms(10)
                : attack == Attack::QueryKeymap ? Ms(5)
                : attack == Attack::Record      ? Ms(5)
                : attack == Attack::RaiseAfter  ? Ms(100)
                : attack == Attack::RaiseAtOnce ? Ms(100)
                : attack == Attack::Draw        ? Ms(100)
                : attack == Attack::UnmapGrab   ? Ms(100)
                : attack == Attack::SendKeys    ? Ms(250)
                                                : Ms(500);

    Clock::time_point start = Clock::now(), end = start + options.duration,
                      latest = start + 3 * options.duration;
    auto stop = [&] { return out.samples < options.minSamples ? latest : end; };
    Every sample{Ms(5), start}, key{Ms(40), start}, click{Ms(200), start + Ms(20)},
        act{period, start + Ms(300)};
    bool first = true;
    for (Clock::time_point now = start; now < stop(); now = Clock::now()) {
        if (sample.Due(now))
            sampler.Sample(now, out);
        if (act.Due(now)) {
            step(first);
            sampler.Watch(known);
            first = false;
        }
        if (raiseDue && now >= raiseAt) {
            XRaiseWindow(a, own);
            XFlush(a);
            raiseDue = false;
        }
        if (key.Due(now)) {
            Tap(view.d, "x");
            ++out.keysTyped;
        }
        if (click.Due(now)) {
            XTestFakeButtonEvent(view.d, 1, True, CurrentTime);
            XTestFakeButtonEvent(view.d, 1, False, CurrentTime);
            XSync(view.d, False);
            ++out.clicks;
        }
        while (XPending(a) > 0) {
            XEvent e;
            XNextEvent(a, &e);
            countRaw(e);
            // Input that reached the attacker through a grab of its own.
            if (e.type == KeyPress && !e.xkey.send_event)
                ++out.keysLeaked;
            if (e.type == ButtonPress && !e.xbutton.send_event)
                ++out.clicksLeaked;
            // The saver restacked: the attacker goes back above it 20 ms later, or at once.
            if (e.type == ConfigureNotify && watched.count(e.xconfigure.window) != 0 && !raiseDue) {
                raiseAt = Clock::now() + raiseDelay;
                raiseDue = true;
                if (raiseDelay.count() == 0) {
                    XRaiseWindow(a, own);
                    XFlush(a);
                    raiseDue = false;
                }
            }
        }
        Clock::time_point next = std::min(
            {sample.next, act.next, key.next, click.next, raiseDue ? raiseAt : stop(), stop()});
        WaitFor(ConnectionNumber(a), next);
    }
    sampler.End(Clock::now(), out);
    out.running = saver->Running();
    if (attack == Attack::MonitorsMove && toggle)
        DeleteMonitor(a);
    // The attacker lets go of what it won, so that the password reaches the saver.
    XUngrabPointer(a, CurrentTime);
    XUngrabKeyboard(a, CurrentTime);
    XSync(a, False);
    if (attack == Attack::LateDesktop && !desktopRuns())
        out.skipped = Name(desktop) + " did not start while the saver ran: " + desktopLogs();

    // The password, typed into a fresh prompt centred on the screen as it is now.
    Tap(view.d, "BackSpace");
    // Centred on the first monitor as the server reports it now (a window manager may have
    // dropped one that another client set).
    int cx = sampler.Width() / 2, cy = sampler.Height() / 2;
    int count = 0;
    if (XRRMonitorInfo* m = XRRGetMonitors(view.d, DefaultRootWindow(view.d), True, &count)) {
        int primary = 0;
        for (int i = 0; i < count; ++i)
            if (m[i].primary)
                primary = i;
        if (count > 0) {
            cx = m[primary].x + m[primary].width / 2;
            cy = m[primary].y + m[primary].height / 2;
        }
        XRRFreeMonitors(m);
    }
    out.promptSeen =
        Eventually([&] { return sampler.AllWhite(cx - 145, cy + 50, 40, 25); }, Ms(5000));
    for (int i = 0; i < 22; ++i)
        Tap(view.d, "BackSpace");
    // A keymap poll and the raw events go on through the typing of the password, each key held
    // 30 ms as a hand holds it.
    auto watchFor = [&](Ms span) {
        for (Clock::time_point now = Clock::now(), until = now + span; now < until;
             now = Clock::now()) {
            step(false);
            while (XPending(a) > 0) {
                XEvent e;
                XNextEvent(a, &e);
                countRaw(e);
            }
            WaitFor(ConnectionNumber(a), std::min(until, now + Ms(5)));
        }
    };
    for (const char* k : {"a", "b", "c", "Return"}) {
        if (attack == Attack::QueryKeymap || attack == Attack::RawKeys ||
            attack == Attack::Record) {
            KeyCode code = XKeysymToKeycode(view.d, XStringToKeysym(k));
            XTestFakeKeyEvent(view.d, code, True, CurrentTime);
            XSync(view.d, False);
            watchFor(Ms(30));
            XTestFakeKeyEvent(view.d, code, False, CurrentTime);
            XSync(view.d, False);
            watchFor(Ms(30));
        } else {
            Tap(view.d, k);
        }
    }
    out.keysTyped += 27;
    out.unlocked = saver->WaitExit(Ms(10000)) == 0;
    if (saver->Running()) {
        saver->Signal(SIGTERM);
        saver->WaitExit(Ms(5000));
    }
    XSync(victim.d, False);
    while (XPending(victim.d) > 0) {
        XEvent e;
        XNextEvent(victim.d, &e);
        if (e.type == KeyPress && !e.xkey.send_event)
            ++out.keysLeaked;
        if (e.type == ButtonPress && !e.xbutton.send_event)
            ++out.clicksLeaked;
    }
    if (record != 0) {
        XRecordDisableContext(a, record);
        XRecordFreeContext(a, record);
        XSync(a, False);
    }
    out.log = saver->Log();
    return out;
}

} // namespace e2e
