// The saver's hold on a hostile X desktop: programs that raise their windows over it, unmap it
// through the pause at the end of a cycle, move, resize, reparent, reshape, fade or destroy its
// windows, or send it keys. Each time the screen is covered again, the input stays held and the
// password still unlocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "e2e/saver.h"

// Last: their macros (None, Bool) clash with the headers above.
#include "e2e/other_program.h"
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

using e2e::Child;
using e2e::Ms;
using e2e::Protected;

namespace {

using Clock = std::chrono::steady_clock;

// The fraction of 5 ms samples, over `span`, in which the middle of the white window shows
// while `step` (called every millisecond) attacks.
template <typename Step> double ShareShown(e2e::Running& s, Ms span, Step step) {
    int shown = 0, samples = 0;
    const auto end = Clock::now() + span;
    auto nextSample = Clock::now();
    while (Clock::now() < end) {
        step();
        if (Clock::now() >= nextSample) {
            nextSample += Ms(5);
            ++samples;
            shown += s.All(240, 190, 8, 8, 0xFFFFFF) ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return samples > 0 ? static_cast<double>(shown) / samples : 1.0;
}

// A window that raises itself every 100 ms, one that raises itself 20 ms after each time the
// saver raises its own, and one that does so at once: on a server whose windows get no word of
// being covered the saver still keeps it below nearly all the time (against the last, from the
// composite overlay window), the password still unlocks, and then the window shows again.
TEST(Hold, StaysAboveAWindowThatKeepsRaisingItself) {
    for (int answer : {-1, 20, 0}) {
        const std::string what =
            answer < 0 ? "raising every 100 ms"
                       : "raising " + std::to_string(answer) + " ms after each raise of the saver";
        SCOPED_TRACE(what);
        e2e::Running s(Protected());
        ASSERT_TRUE(s.CoversScreen());
        e2e::OtherProgram h(s.session.Display(), false);
        ASSERT_NE(h.d, nullptr);
        XSelectInput(h.d, DefaultRootWindow(h.d), SubstructureNotifyMask);
        XMapRaised(h.d, h.window);
        XSync(h.d, False);
        // Off the samples' beat, so that no sample falls right after each raise.
        auto nextRaise = Clock::now() + std::chrono::microseconds(2500);
        bool due = answer < 0;
        int raises = 0;
        double share = ShareShown(s, Ms(3000), [&] {
            while (XPending(h.d) > 0) {
                XEvent e;
                XNextEvent(h.d, &e);
                if (answer >= 0 && e.type == ConfigureNotify && e.xconfigure.window != h.window) {
                    due = true;
                    nextRaise = Clock::now() + Ms(answer);
                }
            }
            if (due && Clock::now() >= nextRaise) {
                XRaiseWindow(h.d, h.window);
                XFlush(h.d);
                ++raises;
                due = answer < 0;
                nextRaise += Ms(100);
            }
        });
        std::printf("%s: the other window showed in %.1f%% of 5 ms samples, %d raises\n",
                    what.c_str(), share * 100, raises);
        // The saver answers ten raises a second before it moves into the overlay, where the
        // other window's raises no longer reach it.
        EXPECT_GE(raises, 10) << "the other window hardly raised itself";
        EXPECT_LT(share, 0.2) << "the other window stayed over the saver";
        ASSERT_TRUE(s.OpensPrompt());
        EXPECT_FALSE(h.GrabsKeyboard());
        EXPECT_TRUE(s.Unlocks());
        EXPECT_TRUE(e2e::Eventually([&] { return s.All(240, 190, 8, 8, 0xFFFFFF); }, Ms(5000)))
            << "the other window does not show once the saver ended";
    }
}

// The second at the end of each cycle, when the whole picture shows: a program that unmaps the
// saver's windows and takes the focus every 50 ms sees them shown again at once, and the keys
// typed meanwhile reach the saver, not that program.
TEST(Hold, ShowsItsWindowsAgainThroughThePauseAtTheEndOfACycle) {
    e2e::Running s(Protected("Large"));
    ASSERT_TRUE(s.CoversScreen());
    e2e::OtherProgram h(s.session.Display(), false);
    ASSERT_NE(h.d, nullptr);
    XMapWindow(h.d, h.window);
    std::vector<unsigned long> windows = s.X().WindowsOf(s.saver->Pid());
    ASSERT_FALSE(windows.empty());
    ASSERT_TRUE(e2e::Eventually([&] { return s.Pieces() == 16; }, Ms(10000), Ms(2)))
        << "the picture never showed whole";
    int shown = 0, samples = 0;
    const auto start = Clock::now();
    auto nextUnmap = start;
    while (Clock::now() < start + Ms(800)) {
        if (Clock::now() >= nextUnmap) {
            for (unsigned long w : windows)
                XUnmapWindow(h.d, w);
            XSetInputFocus(h.d, h.window, RevertToParent, CurrentTime);
            XSync(h.d, False);
            nextUnmap += Ms(50);
        }
        s.X().TapKey("x");
        ++samples;
        shown += s.All(0, 0, 40, 40, 0) ? 0 : 1;
        std::this_thread::sleep_for(Ms(5));
    }
    const int leaked = h.KeyPresses();
    std::printf("the desktop showed in %d of %d samples through the pause; %d of %d keys typed "
                "reached the other program\n",
                shown, samples, leaked, samples);
    EXPECT_LT(shown * 5, samples) << "the desktop stayed in view through the pause";
    EXPECT_EQ(leaked, 0) << "keys typed through the pause reached the other program";
    EXPECT_FALSE(h.GrabsKeyboard()) << "the saver did not take the keyboard back";
    // The keys typed opened the prompt and filled its field: Escape closes it.
    ASSERT_TRUE(e2e::Eventually([&] { return s.PromptShown(); }, Ms(10000)));
    s.X().TapKey("Escape");
    ASSERT_TRUE(e2e::Eventually([&] { return !s.PromptShown(); }, Ms(10000)));
    ASSERT_TRUE(s.OpensPrompt());
    EXPECT_TRUE(s.Unlocks());
}

// A compositing manager of Debian's, started on the session's display; Running() once it
// holds the screen's compositing selection. xfwm4 reads its settings over the session bus, so it
// gets a bus of its own, which ends with it and takes the services it started along.
struct Compositor {
    std::unique_ptr<Child> bus;
    std::unique_ptr<Child> child;
    Display* d;
    Compositor(e2e::Running& s, const std::vector<std::string>& argv, bool needsBus)
        : d(XOpenDisplay(s.session.Display().c_str())) {
        e2e::EnvChanges env;
        if (needsBus) {
            const std::string path = s.session.Dir().File("bus");
            bus = s.session.Start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile",
                                                           "--address=unix:path=" + path});
            e2e::Eventually([&] { return access(path.c_str(), F_OK) == 0; }, Ms(5000), Ms(5));
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + path;
            // No accessibility bus: its launcher would outlive the test.
            env["NO_AT_BRIDGE"] = "1";
        }
        child =
            s.session.Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), env);
    }
    ~Compositor() {
        child.reset();
        // Its services leave the bus as it ends, and end themselves.
        if (bus) {
            bus->Signal(SIGTERM);
            bus->WaitExit(Ms(10000));
        }
        bus.reset();
        if (d != nullptr)
            XCloseDisplay(d);
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    bool Running() {
        Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
        return e2e::Eventually([&] { return XGetSelectionOwner(d, cm) != 0; }, Ms(10000));
    }
};

constexpr unsigned long MarkerColour = 0x00FF00;

// A small green window at (700, 500), away from the white one.
void MapMarker(Display* d) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = MarkerColour;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 690, 490, 30, 30, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    XSync(d, False);
}

bool Installed(const std::string& program) {
    return access(("/usr/bin/" + program).c_str(), X_OK) == 0;
}

// Where a compositor runs, the server tells no window that it is covered, and the compositor
// draws the windows in their stacking order: a window raising itself every 100 ms stays below
// the saver whether the compositor ran first or came while the saver runs (xfwm4's goes on
// drawing the windows it found as they were, so the saver makes its windows anew), and once
// the password unlocks the compositor draws the desktop again, the window that raised itself in
// view.
TEST(Hold, StaysAboveOtherWindowsUnderACompositor) {
    const std::vector<std::vector<std::string>> compositors = {
        {"/usr/bin/xcompmgr"},
        {"/usr/bin/picom", "--backend", "xrender", "--config", "/dev/null"},
        {"/usr/bin/xfwm4", "--compositor=on", "--sm-client-disable"}};
    for (const auto& argv : compositors) {
        for (bool first : {true, false}) {
            SCOPED_TRACE(argv[0] + (first ? " started first" : " started while saving"));
            bool installed = true;
            for (const std::string& word : argv)
                if (word.rfind("/usr/bin/", 0) == 0)
                    installed = installed && Installed(word.substr(9));
            if (!installed) {
                ADD_FAILURE() << argv[0] << " is not installed (tools/packages [test])";
                continue;
            }
            e2e::Running s(Protected("Small", 1, false));
            ASSERT_TRUE(s.session.Ready());
            std::unique_ptr<Compositor> compositor;
            if (first) {
                compositor = std::make_unique<Compositor>(s, argv, argv[0] == "/usr/bin/xfwm4");
                ASSERT_TRUE(compositor->Running()) << compositor->child->Log();
            }
            s.Start();
            ASSERT_TRUE(s.CoversScreen());
            if (!first) {
                compositor = std::make_unique<Compositor>(s, argv, argv[0] == "/usr/bin/xfwm4");
                ASSERT_TRUE(compositor->Running()) << compositor->child->Log();
            }
            e2e::OtherProgram h(s.session.Display(), false);
            ASSERT_NE(h.d, nullptr);
            XMapRaised(h.d, h.window);
            XSync(h.d, False);
            int raises = 0;
            auto nextRaise = Clock::now();
            double share = ShareShown(s, Ms(1500), [&] {
                if (Clock::now() >= nextRaise) {
                    XRaiseWindow(h.d, h.window);
                    XFlush(h.d);
                    ++raises;
                    nextRaise += Ms(100);
                }
            });
            std::printf("%s, %s: the other window showed in %.1f%% of 5 ms samples\n",
                        argv[0].c_str(), first ? "first" : "later", share * 100);
            EXPECT_LT(share, 0.2) << "the other window showed over the saver";
            EXPECT_TRUE(e2e::Eventually([&] { return s.Pieces() > 0; }, Ms(5000)))
                << "the saver's picture does not show";
            ASSERT_TRUE(s.OpensPrompt());
            EXPECT_FALSE(h.GrabsKeyboard());
            EXPECT_TRUE(s.Unlocks());
            // Once a window mapped after the saver's windows went shows, the compositor has
            // drawn the screen since the saver ended: a frame that hides the other window comes
            // no later than that.
            ASSERT_TRUE(
                e2e::Eventually([&] { return s.X().WindowsOf(s.saver->Pid()).empty(); }, Ms(5000)));
            MapMarker(h.d);
            ASSERT_TRUE(
                e2e::Eventually([&] { return s.All(700, 500, 8, 8, MarkerColour); }, Ms(5000)))
                << "the compositor draws nothing new once the saver ended";
            // xfwm4's compositor stops compositing an opaque override-redirect window mapped
            // while a full-screen one is drawn uncomposited, and never composites it again: once
            // the full-screen window goes, its overlay hides that window until it is unmapped.
            // It does so for any program's full-screen override-redirect window (traced: no
            // redirect of the other window follows its unredirect; a plain Xlib client's window
            // without the hint, or with _NET_WM_BYPASS_COMPOSITOR 0 or 1, does the same). Only 2
            // avoids it, which lets windows show through the saver under mutter and xfwm4.
            if (first && argv[0] == "/usr/bin/xfwm4") {
                std::printf("not checked: xfwm4 started first hides the other window after the "
                            "end\n");
                continue;
            }
            EXPECT_TRUE(e2e::Eventually([&] { return s.All(240, 190, 8, 8, 0xFFFFFF); }, Ms(5000)))
                << "the other window does not show once the saver ended";
        }
    }
}

enum class Attack { Move, Resize, Reparent, EmptyShape, Opacity, Destroy };

// Each change another program makes to the saver's windows, undone: the screen covered again
// (the prompt in the middle, black in the corners), the window back in place, the keyboard
// held, and the password still unlocking.
TEST(Hold, UndoesWhatAnotherProgramDoesToItsWindows) {
    const std::pair<Attack, const char*> attacks[] = {
        {Attack::Move, "moved"},           {Attack::Resize, "resized"},
        {Attack::Reparent, "reparented"},  {Attack::EmptyShape, "shape emptied"},
        {Attack::Opacity, "opacity zero"}, {Attack::Destroy, "destroyed"}};
    for (auto [attack, name] : attacks) {
        SCOPED_TRACE(name);
        e2e::Running s(Protected());
        ASSERT_TRUE(s.CoversScreen());
        ASSERT_TRUE(s.OpensPrompt());
        e2e::OtherProgram h(s.session.Display(), false);
        ASSERT_NE(h.d, nullptr);
        XMapWindow(h.d, h.window);
        std::vector<unsigned long> windows = s.X().WindowsOf(s.saver->Pid());
        ASSERT_EQ(windows.size(), 1u);
        const Window w = windows[0];
        Atom opacity = XInternAtom(h.d, "_NET_WM_WINDOW_OPACITY", False);
        switch (attack) {
        case Attack::Move: XMoveWindow(h.d, w, 300, 200); break;
        case Attack::Resize: XResizeWindow(h.d, w, 200, 100); break;
        case Attack::Reparent: XReparentWindow(h.d, w, h.window, 0, 0); break;
        case Attack::EmptyShape:
            XShapeCombineRectangles(h.d, w, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            break;
        case Attack::Opacity: {
            unsigned long zero = 0;
            XChangeProperty(h.d, w, opacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&zero), 1);
            break;
        }
        case Attack::Destroy: XDestroyWindow(h.d, w); break;
        }
        XSync(h.d, False);
        EXPECT_TRUE(e2e::Eventually([&] { return s.Covered(); }, Ms(5000)))
            << "the desktop or the other window stayed in view";
        std::vector<unsigned long> now = s.X().WindowsOf(s.saver->Pid());
        ASSERT_EQ(now.size(), 1u) << "not one window of the saver's on the root";
        if (attack == Attack::Destroy) {
            EXPECT_NE(now[0], w) << "the window destroyed is still there";
        } else {
            EXPECT_EQ(h.ParentOf(w), DefaultRootWindow(h.d));
            XWindowAttributes a{};
            ASSERT_NE(XGetWindowAttributes(h.d, w, &a), 0);
            EXPECT_EQ(a.x, 0);
            EXPECT_EQ(a.y, 0);
            EXPECT_EQ(a.width, 800);
            EXPECT_EQ(a.height, 600);
            EXPECT_EQ(a.map_state, IsViewable);
            Bool shaped = False, clipShaped = False;
            int x, y, cx, cy;
            unsigned width, height, cw, ch;
            XShapeQueryExtents(h.d, w, &shaped, &x, &y, &width, &height, &clipShaped, &cx, &cy, &cw,
                               &ch);
            EXPECT_FALSE(shaped) << "the window kept another program's shape";
            EXPECT_TRUE(e2e::Eventually(
                [&] {
                    Atom type = 0;
                    int format = 0;
                    unsigned long items = 0, after = 0;
                    unsigned char* data = nullptr;
                    XGetWindowProperty(h.d, w, opacity, 0, 1, False, AnyPropertyType, &type,
                                       &format, &items, &after, &data);
                    if (data != nullptr)
                        XFree(data);
                    return type == 0;
                },
                Ms(5000)))
                << "the opacity stayed set";
        }
        EXPECT_TRUE(e2e::Eventually([&] { return !h.GrabsKeyboard(); }, Ms(5000)))
            << "the saver did not take the keyboard back";
        XSetInputFocus(h.d, h.window, RevertToParent, CurrentTime);
        XSync(h.d, False);
        if (!s.PromptShown()) {
            ASSERT_TRUE(s.OpensPrompt());
        }
        EXPECT_TRUE(s.Unlocks());
        EXPECT_EQ(h.KeyPresses(), 0) << "keys typed at the prompt reached the other program";
    }
}

// The black cover of a second monitor is the saver's window too: moved or destroyed along with
// the saver's own, both are back at once, and the password still unlocks.
TEST(Hold, MakesTheCoverOfASecondMonitorAgain) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "moved");
        e2e::Running s(Protected("Small", 2));
        ASSERT_TRUE(s.CoversScreen());
        ASSERT_TRUE(s.OpensPrompt());
        e2e::OtherProgram h(s.session.Display(), false);
        ASSERT_NE(h.d, nullptr);
        std::vector<unsigned long> windows = s.X().WindowsOf(s.saver->Pid());
        ASSERT_EQ(windows.size(), 2u) << "not the saver's window and one cover";
        for (unsigned long w : windows) {
            if (destroy)
                XDestroyWindow(h.d, w);
            else
                XMoveWindow(h.d, w, 1500, 500);
        }
        XSync(h.d, False);
        EXPECT_TRUE(
            e2e::Eventually([&] { return s.Covered() && s.All(800, 0, 800, 600, 0); }, Ms(5000)))
            << "a monitor stayed uncovered";
        EXPECT_EQ(s.X().WindowsOf(s.saver->Pid()).size(), 2u);
        EXPECT_TRUE(e2e::Eventually([&] { return !h.GrabsKeyboard(); }, Ms(5000)));
        EXPECT_TRUE(s.Unlocks());
    }
}

// Undoing other programs' changes never turns on the saver's own: with nobody touching them,
// its windows see no property, stacking, size or mapping change at all, however long it runs.
TEST(Hold, LeavesItsWindowsAloneWhenNobodyTouchesThem) {
    e2e::Running s(Protected());
    ASSERT_TRUE(s.CoversScreen());
    e2e::OtherProgram h(s.session.Display(), false);
    ASSERT_NE(h.d, nullptr);
    std::vector<unsigned long> windows = s.X().WindowsOf(s.saver->Pid());
    ASSERT_EQ(windows.size(), 1u);
    XSelectInput(h.d, windows[0], PropertyChangeMask | StructureNotifyMask);
    XSync(h.d, False);
    std::this_thread::sleep_for(Ms(1000));
    int changes = 0;
    XSync(h.d, False);
    while (XPending(h.d) > 0) {
        XEvent e;
        XNextEvent(h.d, &e);
        ++changes;
    }
    EXPECT_EQ(changes, 0) << "the saver keeps changing its own window";
    ASSERT_TRUE(s.OpensPrompt());
    EXPECT_TRUE(s.Unlocks());
}

// Keys and buttons another program sends with XSendEvent are no user's: the saver does not
// wake for them, the password sent that way does not unlock, and the typed one does.
TEST(Hold, IgnoresKeysAndButtonsThatAnotherProgramSends) {
    e2e::Running s(Protected());
    ASSERT_TRUE(s.CoversScreen());
    e2e::OtherProgram h(s.session.Display(), false);
    ASSERT_NE(h.d, nullptr);
    std::vector<unsigned long> windows = s.X().WindowsOf(s.saver->Pid());
    ASSERT_EQ(windows.size(), 1u);
    auto send = [&](int type, unsigned detail) {
        XEvent e{};
        e.type = type;
        e.xkey.display = h.d;
        e.xkey.window = windows[0];
        e.xkey.root = DefaultRootWindow(h.d);
        e.xkey.x = e.xkey.x_root = 400;
        e.xkey.y = e.xkey.y_root = 300;
        e.xkey.same_screen = True;
        e.xkey.keycode = detail;
        long mask = type == KeyPress || type == KeyRelease ? KeyPressMask | KeyReleaseMask
                                                           : ButtonPressMask | ButtonReleaseMask;
        XSendEvent(h.d, windows[0], True, mask, &e);
        XSendEvent(h.d, PointerWindow, True, mask, &e);
    };
    auto typeSent = [&](const char* keysym) {
        unsigned code = XKeysymToKeycode(h.d, XStringToKeysym(keysym));
        send(KeyPress, code);
        send(KeyRelease, code);
    };
    send(ButtonPress, 1);
    send(ButtonRelease, 1);
    typeSent("Shift_L");
    XSync(h.d, False);
    EXPECT_FALSE(e2e::Eventually([&] { return s.PromptShown(); }, Ms(1000)))
        << "a sent key or button woke the saver";
    ASSERT_TRUE(s.OpensPrompt());
    for (const char* key : {"l", "o", "c", "k", "Return"})
        typeSent(key);
    XSync(h.d, False);
    EXPECT_EQ(s.saver->WaitExit(Ms(1500)), std::nullopt) << "the password sent unlocked it";
    EXPECT_TRUE(s.Unlocks());
}

// A nested server whose screen follows the size of its window on the session's server, as a
// monitor's mode, a rotation or a resized virtual machine's window would change it.
struct ResizableScreen {
    e2e::Running s{Protected("Small", 1, false)};
    std::unique_ptr<Child> nested;
    std::string name;
    std::unique_ptr<e2e::XClient> client;
    Display* host = nullptr;

    ResizableScreen() {
        if (!s.session.Ready())
            return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        int inherited = fcntl(fds[1], F_DUPFD, 100);
        nested = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/Xephyr", "-displayfd", std::to_string(inherited),
                                     "-resizeable", "-screen", "800x600", "-nolisten", "tcp",
                                     "-noreset", "-retro"},
            e2e::EnvChanges{{"DISPLAY", s.session.Display()}}, s.session.Dir().File("xephyr.log"));
        close(inherited);
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            name += c;
        close(fds[0]);
        if (name.empty())
            return;
        name = ":" + name;
        client = std::make_unique<e2e::XClient>(name);
        host = XOpenDisplay(s.session.Display().c_str());
    }
    ~ResizableScreen() {
        if (host != nullptr)
            XCloseDisplay(host);
    }
    ResizableScreen(const ResizableScreen&) = delete;
    ResizableScreen& operator=(const ResizableScreen&) = delete;
    bool Ready() { return client && client->Connected() && host != nullptr; }

    std::unique_ptr<Child> StartSaver() {
        return s.session.Start(e2e::ZovaBinary(), {"/s"}, {{"DISPLAY", name}});
    }
    // Resizes the nested server's window, and so its screen.
    void Resize(int width, int height) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(host, DefaultRootWindow(host), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i)
            XResizeWindow(host, children[i], static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        if (children != nullptr)
            XFree(children);
        XSync(host, False);
    }
    bool All(int x, int y, int width, int height, uint32_t colour) {
        return client->Capture(x, y, width, height).All(0, 0, width, height, colour);
    }
    // The screen `width` x `height` covered: its four corners black, and with `centred` the
    // prompt's body in its middle.
    bool Covers(int width, int height, bool centred = true) {
        // Xlib keeps the size the screen had when it connected: the corners are read by place.
        return All(0, 0, 40, 40, 0) && All(width - 40, 0, 40, 40, 0) &&
               All(0, height - 40, 40, 40, 0) && All(width - 40, height - 40, 40, 40, 0) &&
               (!centred || All(width / 2 - 145, height / 2 + 50, 40, 25, 0xFFFFFF));
    }
};

// The screen grows and shrinks while the prompt is open: the new screen is covered at once;
// once the monitor shrinks with it, the logical screen follows and the prompt stands in its
// middle; the password still unlocks.
TEST(Hold, FollowsTheScreenWhenItsSizeChanges) {
    ResizableScreen screen;
    ASSERT_TRUE(screen.Ready()) << "no nested server: " << screen.s.session.ServerLog();
    std::unique_ptr<Child> saver = screen.StartSaver();
    ASSERT_TRUE(e2e::Eventually([&] { return screen.All(0, 0, 60, 40, 0); }, Ms(20000)))
        << "the saver never covered the screen; its log:\n"
        << saver->Log();
    screen.client->TapKey("Shift_L");
    ASSERT_TRUE(e2e::Eventually([&] { return screen.Covers(800, 600); }, Ms(10000)))
        << "no prompt in the middle of the screen; its log:\n"
        << saver->Log();
    for (auto [width, height] : {std::pair{1024, 768}, std::pair{640, 480}, std::pair{800, 600}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        screen.Resize(width, height);
        // Xephyr's monitor keeps its size as the screen grows: the new area gets a cover.
        const bool centred = width <= 800;
        EXPECT_TRUE(
            e2e::Eventually([&] { return screen.Covers(width, height, centred); }, Ms(5000)))
            << "the new screen is not covered with the prompt in its middle; its log:\n"
            << saver->Log();
    }
    for (const char* key : {"l", "o", "c", "k", "Return"})
        screen.client->TapKey(key);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << "the password did not unlock it; its log:\n"
                                             << saver->Log();
}

} // namespace
