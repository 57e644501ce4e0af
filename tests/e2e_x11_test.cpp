// The X11 backend against real servers, Xvfb and a nested Xephyr: a server that stops answering,
// the screen's depth, the DPI of the configuration's windows, power management left to the
// desktop, the sleep-lock descriptor, and what every window tells the window manager.
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include "backend/x11/x11.h"
#include "e2e/saver.h"
#include "e2e/viewer.h"
#include "support/bmp.h"

using e2e::Child;
using e2e::Ini;
using e2e::Ms;
using e2e::Running;
using e2e::ServerSpec;
using e2e::Session;

namespace {

enum class Server { Xvfb, Xephyr };

const char* NameOf(Server s) {
    return s == Server::Xvfb ? "Xvfb" : "Xephyr";
}

void PrintTo(Server s, std::ostream* os) {
    *os << NameOf(s);
}

const auto BothServers = ::testing::Values(Server::Xvfb, Server::Xephyr);

ServerSpec Spec(Server s, int width = 800, int height = 600, int depth = 24,
                std::vector<std::string> args = {}) {
    return ServerSpec{width, height, depth, 1, s == Server::Xephyr, std::move(args)};
}

const char* SignalName(int s) {
    return s == SIGTERM ? "Term" : s == SIGINT ? "Int" : "Hup";
}

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---- a server that stops answering

// A process's state letter from /proc ('T' when stopped), or 0.
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Whether the program runs (exec done) and has a socket open: the display's, once it connects.
bool Connecting(pid_t pid) {
    char exe[4096] = {};
    if (readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1) <= 0 ||
        e2e::ZovaBinary() != exe)
        return false;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[64] = {};
        if (readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0)
            found = found || std::string(target).rfind("socket:", 0) == 0;
    }
    closedir(d);
    return found;
}

// Stops the X server for its lifetime (SIGSTOP), and lets it go on at the end.
class Stopped {
  public:
    explicit Stopped(pid_t server) : pid_(server) {
        kill(pid_, SIGSTOP);
        e2e::Eventually([&] { return ProcessState(pid_) == 'T'; }, Ms(5000), Ms(1));
    }
    ~Stopped() { kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool Holds() const { return ProcessState(pid_) == 'T'; }

  private:
    pid_t pid_;
};

enum class When { AfterTheFirstFrame, BeforeItConnects };

void PrintTo(When w, std::ostream* os) {
    *os << (w == When::AfterTheFirstFrame ? "after the first frame" : "before it connects");
}

using StopCase = std::tuple<Server, When, int>;

class StoppedServer : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedServer, ASessionSignalEndsTheSaverWithExitCode0) {
    auto [server, when, signal] = GetParam();
    Session session(Spec(server), e2e::LsanSuppressions());
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    session.Dir().Write("control.ini", Ini(100, "Small"));
    std::unique_ptr<Child> saver;
    std::unique_ptr<Stopped> stopped;
    if (when == When::BeforeItConnects) {
        stopped = std::make_unique<Stopped>(session.ServerPid());
        saver = session.Start(e2e::ZovaBinary(), {"/s"});
        ASSERT_TRUE(e2e::Eventually([&] { return Connecting(saver->Pid()) || !saver->Running(); },
                                    Ms(10000), Ms(1)))
            << "it never connected; its log:\n"
            << saver->Log();
    } else {
        saver = session.Start(e2e::ZovaBinary(), {"/s"});
        e2e::PictureOnScreen view(e2e::ThePicture(), 80, 60, 1, 16);
        ASSERT_TRUE(e2e::Eventually(
            [&] { return view.PiecesShown(session.Client().Capture()) >= 0 || !saver->Running(); },
            Ms(20000)));
        stopped = std::make_unique<Stopped>(session.ServerPid());
    }
    ASSERT_TRUE(stopped->Holds());
    ASSERT_TRUE(saver->Running()) << saver->Log();
    auto start = std::chrono::steady_clock::now();
    saver->Signal(signal);
    // A deadline that only tells a hang from an end; bench/stopped-server measures how soon.
    std::optional<int> code = saver->WaitExit(Ms(5000));
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("ended %.1f ms after the signal\n", ms);
    EXPECT_EQ(code, 0) << saver->Log();
    EXPECT_TRUE(stopped->Holds()) << "the server went on before the saver ended";
    EXPECT_EQ(saver->Log(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedServer,
                         ::testing::Combine(BothServers,
                                            ::testing::Values(When::AfterTheFirstFrame,
                                                              When::BeforeItConnects),
                                            ::testing::Values(SIGTERM, SIGINT, SIGHUP)),
                         [](const auto& p) {
                             return std::string(NameOf(std::get<0>(p.param))) +
                                    (std::get<1>(p.param) == When::AfterTheFirstFrame
                                         ? "AfterTheFirstFrame"
                                         : "BeforeItConnects") +
                                    SignalName(std::get<2>(p.param));
                         });

// ---- servers that answer wrongly, or not at all, or go away

// A listening socket where a client looks for display :N (the abstract name
// "/tmp/.X11-unix/XN", which xcb tries first), for a number that no server uses.
class FakeServer {
  public:
    FakeServer() {
        for (int n = 1140; n < 1240 && fd_ < 0; ++n) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un at{};
            at.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            name.copy(at.sun_path + 1, sizeof at.sun_path - 2);
            const auto size =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(fd, reinterpret_cast<sockaddr*>(&at), size) == 0 && listen(fd, 1) == 0) {
                fd_ = fd;
                display_ = ":" + std::to_string(n);
            } else {
                close(fd);
            }
        }
    }
    ~FakeServer() {
        if (client_ >= 0)
            close(client_);
        if (fd_ >= 0)
            close(fd_);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    const std::string& Display() const { return display_; }
    // Takes the program's connection and sends it `bytes`; false when none came.
    bool Greet(const std::string& bytes) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return false;
        client_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0 &&
               write(client_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

  private:
    int fd_ = -1;
    int client_ = -1;
    std::string display_;
};

// A greeting that says "success" and a length that holds, with lists that run past its end.
std::string GreetingWithListsPastItsEnd() {
    std::string g(48, '\0');
    g[0] = 1;           // success
    g[2] = 11;          // protocol 11.0
    g[6] = 10;          // 10 more words: 40 bytes
    g[8 + 16] = '\xFF'; // vendor length 0xFFFF
    g[8 + 17] = '\xFF';
    g[8 + 18] = '\xFF'; // maximum request length
    g[8 + 19] = '\xFF';
    g[8 + 20] = 1; // one screen
    g[8 + 21] = 1; // one pixmap format
    return g;
}

struct BadGreeting {
    const char* name;
    std::string bytes;
};

class BadServer : public ::testing::TestWithParam<BadGreeting> {};

// Garbage, a greeting whose lists run past its end, or no greeting at all: one line, exit 2,
// within the greeting's time limit, in either mode. Which of the two lines depends on how much
// of the garbage xcb waits for, which depends on how the bytes arrive.
TEST_P(BadServer, SaysSoInOneLineAndEndsWithExitCode2) {
    for (const char* mode : {"/s", "/c"}) {
        FakeServer server;
        ASSERT_FALSE(server.Display().empty()) << "no free name for a fake display";
        e2e::TempDir dir;
        Child child({e2e::ZovaBinary(), mode},
                    {{"DISPLAY", server.Display()},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"ZOVA_BACKEND", std::nullopt},
                     {"XSCREENSAVER_WINDOW", std::nullopt},
                     {"ZOVA_WINDIR", dir.Path()},
                     {"XDG_RUNTIME_DIR", dir.Path()},
                     {"LSAN_OPTIONS", "suppressions=" + e2e::LsanSuppressions()}},
                    dir.File("log"));
        ASSERT_TRUE(server.Greet(GetParam().bytes)) << mode;
        EXPECT_EQ(child.WaitExit(Ms(20000)), 2) << mode << ": " << child.Log();
        const std::string silent = "zova: the display " + server.Display() + " does not answer\n";
        const std::string malformed =
            "zova: the display " + server.Display() + " answered with a malformed greeting\n";
        if (GetParam().bytes.empty())
            EXPECT_EQ(child.Log(), silent) << mode;
        else
            EXPECT_TRUE(child.Log() == silent || child.Log() == malformed)
                << mode << ": " << child.Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Greetings, BadServer,
                         ::testing::Values(BadGreeting{"Silence", ""},
                                           BadGreeting{"ShortGarbage", std::string(20000, 'G')},
                                           BadGreeting{"LongGarbage", std::string(80000, 'G')},
                                           BadGreeting{"ListsPastTheEnd",
                                                       GreetingWithListsPastItsEnd()}),
                         [](const auto& p) { return std::string(p.param.name); });

// Waits until process `pid` maps a window on `display`, looking from a process of its own, so
// that no connection of the test's is left when the server goes.
bool MapsAWindow(const std::string& display, pid_t pid) {
    pid_t looker = fork();
    if (looker == 0) {
        e2e::XClient x(display);
        e2e::Viewer viewer(display);
        std::vector<unsigned long> seen;
        _exit(viewer.WaitMapped(x, pid, 1, &seen, Ms(10000)) != 0 ? 0 : 1);
    }
    int status = 0;
    return looker > 0 && waitpid(looker, &status, 0) == looker && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The X server goes away (killed, or ended by its own SIGTERM): the program says so in one line
// and ends as at any session's end, the saver with the code of a lost hold, the configuration
// with its own.
TEST(LostServer, EndsWithOneLineAndTheModesCode) {
    struct Case {
        const char* mode;
        int signal;
        int code;
    } cases[] = {{"/s", SIGTERM, 4}, {"/s", SIGKILL, 4}, {"/c", SIGTERM, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << strsignal(c.signal));
        e2e::TempDir dir;
        e2e::Xvfb server(Spec(Server::Xvfb), dir.File("xvfb.log"));
        ASSERT_TRUE(server.Started()) << dir.Read("xvfb.log");
        dir.Write("control.ini", Ini(100, "Small"));
        Child child({e2e::ZovaBinary(), c.mode},
                    {{"DISPLAY", server.Name()},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"ZOVA_BACKEND", std::nullopt},
                     {"ZOVA_WINDIR", dir.Path()},
                     {"XDG_RUNTIME_DIR", dir.Path()},
                     {"LSAN_OPTIONS", "suppressions=" + e2e::LsanSuppressions()}},
                    dir.File("log"));
        ASSERT_TRUE(MapsAWindow(server.Name(), child.Pid())) << child.Log();
        kill(server.Pid(), c.signal);
        EXPECT_EQ(child.WaitExit(Ms(10000)), c.code) << child.Log();
        EXPECT_EQ(child.Log(), "zova: the connection to the display was lost\n");
    }
}

// Without a usable keyboard library (one of its name that holds none of its functions comes
// first on the library path) the saver says so once, and a key still ends it.
TEST(NoKeyboardLibrary, AKeyStillEndsTheSaver) {
    Running r(Spec(Server::Xvfb), Ini(100, "Small"), 80, 60, 1, 16,
              {{"LD_LIBRARY_PATH", std::string(ZOVA_NO_XKBCOMMON_DIR)}});
    ASSERT_TRUE(r.CoversScreen());
    r.session.Client().TapKey("space");
    EXPECT_EQ(r.Exit(), 0);
    EXPECT_EQ(r.saver->Log(),
              "zova: no keyboard: libxkbcommon.so.0 lacks a function it should have\n");
}

// ---- the screen's depth

using DepthCase = std::tuple<Server, int>;

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, ShowsThePictureExactlyOrSaysInOneLineWhyNot) {
    auto [server, depth] = GetParam();
    Running r(Spec(server, 800, 600, depth), Ini(100, "Large"), 80, 60, 1, 4);
    ASSERT_TRUE(r.session.Ready()) << r.session.ServerLog();
    if (r.session.Client().Depth() != depth)
        GTEST_SKIP() << NameOf(server) << " gives depth " << r.session.Client().Depth()
                     << " when asked for " << depth;
    if (depth == 8) {
        // No true colour: the saver and the configuration both say so and end.
        std::unique_ptr<Child> config = r.session.Start(e2e::ZovaBinary(), {"/c"});
        for (Child* c : {r.saver.get(), config.get()}) {
            EXPECT_EQ(c->WaitExit(Ms(10000)), 2) << c->Log();
            EXPECT_EQ(Lines(c->Log()), 1u) << c->Log();
            EXPECT_NE(c->Log().find("depth 8"), std::string::npos) << c->Log();
        }
        return;
    }
    ASSERT_TRUE(r.CoversScreen());
    EXPECT_TRUE(r.ShowsThePicture());
    r.session.Client().TapKey("space");
    EXPECT_EQ(r.Exit(), 0) << r.saver->Log();
}

INSTANTIATE_TEST_SUITE_P(Depths, Depth,
                         ::testing::Combine(BothServers, ::testing::Values(8, 15, 16, 24, 30)),
                         [](const auto& p) {
                             return std::string(NameOf(std::get<0>(p.param))) + "Depth" +
                                    std::to_string(std::get<1>(p.param));
                         });

// At 15 and 16 bits per pixel a row of an odd width is padded to the server's 32 bits: the
// configuration dialog (331 pixels wide) and a saver on an odd screen are drawn, plain images
// and shared memory alike, and the server reports no error.
using OddRowCase = std::tuple<int, bool>; // depth, shared memory

class OddRows : public ::testing::TestWithParam<OddRowCase> {};

TEST_P(OddRows, TheDialogAndTheSaverAreDrawnWithoutAnXError) {
    auto [depth, shared] = GetParam();
    e2e::EnvChanges env;
    if (!shared)
        env["ZOVA_NO_SHM"] = "1";
    {
        Session session(Spec(Server::Xvfb, 800, 600, depth), e2e::LsanSuppressions());
        ASSERT_TRUE(session.Ready()) << session.ServerLog();
        e2e::Viewer viewer(session.Display());
        std::unique_ptr<Child> config = session.Start(e2e::ZovaBinary(), {"/c"}, env);
        std::vector<unsigned long> seen;
        unsigned long dialog =
            viewer.WaitMapped(session.Client(), config->Pid(), 1, &seen, Ms(10000));
        ASSERT_NE(dialog, 0u) << config->Log();
        const std::array<int, 4> at = viewer.Place(dialog);
        // Most of the dialog is its white face.
        auto drawn = [&] {
            e2e::Image shot = session.Client().Capture(at[0], at[1], at[2], at[3]);
            size_t white =
                static_cast<size_t>(std::count(shot.pixels.begin(), shot.pixels.end(), 0xFFFFFFu));
            return !shot.pixels.empty() && white * 2 > shot.pixels.size();
        };
        EXPECT_TRUE(e2e::Eventually(drawn, Ms(10000))) << config->Log();
        config->Signal(SIGTERM);
        EXPECT_EQ(config->WaitExit(Ms(10000)), 1);
        EXPECT_EQ(config->Log(), "");
    }
    Running r(Spec(Server::Xvfb, 801, 601, depth), Ini(100, "Large"), 80, 60, 1, 4, env);
    ASSERT_TRUE(r.CoversScreen());
    EXPECT_TRUE(r.ShowsThePicture());
    r.session.Client().TapKey("space");
    EXPECT_EQ(r.Exit(), 0);
    EXPECT_EQ(r.saver->Log(), "");
}

// A DirectColor screen (its pixels index colour maps) shows the picture in its true colours, at
// 24 and 16 bits.
TEST(DirectColour, ShowsThePictureExactly) {
    for (int depth : {24, 16}) {
        SCOPED_TRACE(depth);
        Running r(Spec(Server::Xvfb, 800, 600, depth, {"-cc", "5"}), Ini(100, "Large"), 80, 60, 1,
                  4);
        ASSERT_TRUE(r.CoversScreen());
        EXPECT_TRUE(r.ShowsThePicture());
        r.session.Client().TapKey("space");
        EXPECT_EQ(r.Exit(), 0);
        EXPECT_EQ(r.saver->Log(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, OddRows,
                         ::testing::Combine(::testing::Values(15, 16), ::testing::Bool()),
                         [](const auto& p) {
                             return "Depth" + std::to_string(std::get<0>(p.param)) +
                                    (std::get<1>(p.param) ? "Shared" : "Plain");
                         });

class TooLarge : public ::testing::TestWithParam<Server> {};

// The saver's window is the monitor's, whatever the scale; a configuration window is scaled.
TEST_P(TooLarge, AWindowThatCannotBeMadeEndsItWithOneLineAndExitCode2) {
    Session session(Spec(GetParam()), e2e::LsanSuppressions());
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    std::unique_ptr<Child> child =
        session.Start(e2e::ZovaBinary(), {"/c"}, {{"ZOVA_SCALE", "600"}});
    EXPECT_EQ(child->WaitExit(Ms(10000)), 2) << child->Log();
    EXPECT_EQ(Lines(child->Log()), 1u) << child->Log();
    EXPECT_NE(child->Log().find("ZOVA_SCALE"), std::string::npos) << child->Log();
}

INSTANTIATE_TEST_SUITE_P(Servers, TooLarge, BothServers,
                         [](const auto& p) { return std::string(NameOf(p.param)); });

class Centred : public ::testing::TestWithParam<Server> {};

// At scale 2 a 1280 x 1024 monitor holds 640 x 480 logical pixels in its middle, the picture
// with them (on Xvfb: PictureOnDisplay).
TEST_P(Centred, ThePictureStandsInTheMiddleOf1280x1024) {
    Running r(Spec(GetParam(), 1280, 1024), Ini(100, "Large"), 0, 32, 2, 4);
    ASSERT_TRUE(r.CoversScreen());
    EXPECT_TRUE(r.ShowsThePicture());
    r.session.Client().TapKey("space");
    EXPECT_EQ(r.Exit(), 0) << r.saver->Log();
}

INSTANTIATE_TEST_SUITE_P(Servers, Centred, ::testing::Values(Server::Xephyr),
                         [](const auto& p) { return std::string(NameOf(p.param)); });

// ---- the DPI of configuration windows

class Dpi : public ::testing::TestWithParam<Server> {};

TEST_P(Dpi, ScalesTheDialogByXftDpiElseByTheMonitorsSize) {
    struct Case {
        const char* resources; // RESOURCE_MANAGER, or null for none
        const char* dpi;       // the server's -dpi: the monitor's physical size
        int scale;
    };
    // 1280 x 960 leaves the saver scale 2, the most a window may take.
    const Case cases[] = {
        {nullptr, "96", 1},
        {"Xft.antialias:\t1\nXft.dpi:\t192\n", "96", 2},
        {nullptr, "192", 2},
        {"Xft.dpi:\t96\n", "192", 1},
    };
    e2e::Image base;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resources ? c.resources : "no resources") + ", -dpi " + c.dpi);
        Session session(Spec(GetParam(), 1280, 960, 24, {"-dpi", c.dpi}), e2e::LsanSuppressions());
        ASSERT_TRUE(session.Ready()) << session.ServerLog();
        e2e::Viewer viewer(session.Display());
        if (c.resources != nullptr)
            session.Client().SetRootText("RESOURCE_MANAGER", c.resources);
        std::unique_ptr<Child> config = session.Start(e2e::ZovaBinary(), {"/c"});
        std::vector<unsigned long> seen;
        unsigned long dialog =
            viewer.WaitMapped(session.Client(), config->Pid(), 1, &seen, Ms(10000));
        ASSERT_NE(dialog, 0u) << "no configuration window; its log:\n" << config->Log();
        // Its pixels, once the dialog is active and drawn: at scale 2 each of the 96 dpi
        // dialog's pixels is a block of 2 x 2.
        e2e::Image shot, before;
        bool same = e2e::Eventually(
            [&] {
                std::array<int, 4> f = viewer.Place(dialog);
                before = std::move(shot);
                shot = session.Client().Capture(f[0], f[1], f[2], f[3]);
                if (base.pixels.empty())
                    return session.Client().Focus() == dialog && shot == before;
                if (shot.width != base.width * c.scale || shot.height != base.height * c.scale)
                    return false;
                for (int y = 0; y < shot.height; ++y)
                    for (int x = 0; x < shot.width; ++x)
                        if (shot.At(x, y) != base.At(x / c.scale, y / c.scale))
                            return false;
                return true;
            },
            Ms(5000), Ms(100));
        if (base.pixels.empty())
            base = shot;
        else
            EXPECT_TRUE(same) << "the dialog is " << shot.width << " x " << shot.height
                              << ", at 96 dpi " << base.width << " x " << base.height;
        session.Client().TapKey("Escape");
        EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Dpi, BothServers,
                         [](const auto& p) { return std::string(NameOf(p.param)); });

// ---- power management stays the desktop's

class Power : public ::testing::TestWithParam<Server> {};

TEST_P(Power, TheServersIdleTimeKeepsGrowingWhileTheSaverRuns) {
    Running r(Spec(GetParam()), Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(r.CoversScreen());
    long first = r.session.Client().IdleMs();
    ASSERT_GE(first, 0) << "the server has no screen-saver extension";
    long last = first;
    auto start = std::chrono::steady_clock::now();
    bool reset = false;
    // Five seconds, as the saver reveals piece after piece.
    e2e::Eventually(
        [&] {
            long now = r.session.Client().IdleMs();
            reset = reset || now < last;
            last = now;
            return reset || std::chrono::steady_clock::now() - start >= std::chrono::seconds(5);
        },
        Ms(20000), Ms(50));
    EXPECT_FALSE(reset) << "the idle time went back to " << last;
    EXPECT_GE(last - first, 4500) << "from " << first << " ms to " << last << " ms";
    EXPECT_TRUE(r.KeepsRevealing(1));
}

TEST_P(Power, ThePictureIsBackWhenTheMonitorWakes) {
    Running r(Spec(GetParam()), Ini(100, "Large"), 80, 60, 1, 4);
    ASSERT_TRUE(r.session.Ready()) << r.session.ServerLog();
    if (!r.session.Client().HasDpms())
        GTEST_SKIP() << NameOf(GetParam()) << " has no display power management (DPMS)";
    ASSERT_TRUE(r.CoversScreen());
    r.session.Client().ForceDpms(false);
    ASSERT_TRUE(r.KeepsRevealing(1));
    r.session.Client().ForceDpms(true);
    EXPECT_TRUE(r.ShowsThePicture());
    EXPECT_TRUE(r.saver->Running());
}

INSTANTIATE_TEST_SUITE_P(Servers, Power, BothServers,
                         [](const auto& p) { return std::string(NameOf(p.param)); });

// How the server's own screen saver comes on.
struct Blanking {
    const char* name;
    int timeout; // seconds of idleness, or 0: forced on
    bool blank;  // else it tiles the screen with the root's background
    bool first;  // on before the saver starts, as when it starts the saver through xss-lock
};

void PrintTo(const Blanking& b, std::ostream* os) {
    *os << b.name;
}

using BlankCase = std::tuple<Server, Blanking>;

class ServerSaver : public ::testing::TestWithParam<BlankCase> {};

TEST_P(ServerSaver, LeavesThePictureInViewAndBackAfterIt) {
    auto [server, blanking] = GetParam();
    auto comeOn = [b = blanking](e2e::XClient& c) {
        c.SetScreenSaver(b.timeout, b.blank);
        if (b.timeout == 0)
            c.ForceScreenSaver(true);
    };
    Running r(Spec(server), Ini(100, "Large"), 80, 60, 1, 4, {}, [&](e2e::XClient& c) {
        if (blanking.first)
            comeOn(c);
    });
    ASSERT_TRUE(r.CoversScreen());
    e2e::XClient& x = r.session.Client();
    if (!blanking.first)
        comeOn(x);
    ASSERT_TRUE(e2e::Eventually([&] { return x.ServerSaverOn(); }, Ms(10000)))
        << "the server's screen saver never came on";
    EXPECT_TRUE(r.ShowsThePicture()) << "while the server's screen saver is on";
    // Neither server blanks a screen visibly: it says whether it would.
    EXPECT_TRUE(e2e::Eventually([&] { return x.ServerSaverShowsAClientsWindow(); }, Ms(5000)))
        << "the server blanks or tiles the screen";
    x.ForceScreenSaver(false);
    EXPECT_TRUE(r.KeepsRevealing(1));
    EXPECT_TRUE(r.ShowsThePicture()) << "after the server's screen saver";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ServerSaver,
    ::testing::Combine(BothServers,
                       ::testing::Values(Blanking{"ForcedBlank", 0, true, false},
                                         Blanking{"ForcedTile", 0, false, false},
                                         Blanking{"AfterItsTimeout", 1, true, false},
                                         Blanking{"TileBeforeTheSaverStarts", 0, false, true},
                                         Blanking{"BlankBeforeTheSaverStarts", 0, true, true})),
    [](const auto& p) {
        return std::string(NameOf(std::get<0>(p.param))) + std::get<1>(p.param).name;
    });

// ---- the sleep-lock descriptor

using LockCase = std::tuple<Server, bool>;

class SleepLock : public ::testing::TestWithParam<LockCase> {};

// Whether the read end of a pipe has reached its end: every write end closed.
bool Ended(int fd, Ms wait) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) != 1)
        return false;
    char c;
    return read(fd, &c, 1) == 0;
}

TEST_P(SleepLock, ClosesOnceTheScreenIsHeldAndTheSaverRunsOn) {
    auto [server, keyboardHeld] = GetParam();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // The write end, at a number of its own, only for the saver: made once the server runs.
    int inherited = -1;
    Running r(Spec(server), Ini(100, "Small"), 80, 60, 1, 16, {{"XSS_SLEEP_LOCK_FD", "50"}},
              [&](e2e::XClient& c) {
                  inherited = dup2(fds[1], 50);
                  // Another program's grab keeps the saver from holding the screen until it
                  // lets go.
                  if (keyboardHeld)
                      c.HoldKeyboard(true);
              });
    ASSERT_TRUE(r.session.Ready()) << r.session.ServerLog();
    ASSERT_EQ(inherited, 50);
    close(inherited);
    close(fds[1]);
    if (keyboardHeld) {
        ASSERT_TRUE(r.CoversScreen());
        ASSERT_TRUE(e2e::Eventually(
            [&] { return r.saver->Log().find("holds the keyboard") != std::string::npos; },
            Ms(10000)))
            << r.saver->Log();
        EXPECT_FALSE(Ended(fds[0], Ms(0))) << "closed without the keyboard";
        r.session.Client().HoldKeyboard(false);
    }
    ASSERT_TRUE(Ended(fds[0], Ms(10000))) << "never closed; its log:\n" << r.saver->Log();
    // At once: the screen already black, keyboard and pointer already the saver's.
    e2e::XClient checker(r.session.Display());
    EXPECT_GE(r.view.PiecesShown(r.Screen()), 0) << "closed before the screen was covered";
    EXPECT_TRUE(checker.KeyboardTaken());
    EXPECT_TRUE(checker.PointerTaken());
    close(fds[0]);
    EXPECT_TRUE(r.KeepsRevealing(2));
    r.session.Client().TapKey("a");
    EXPECT_EQ(r.Exit(), 0) << r.saver->Log();
}

INSTANTIATE_TEST_SUITE_P(Servers, SleepLock, ::testing::Combine(BothServers, ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(NameOf(std::get<0>(p.param))) +
                                    (std::get<1>(p.param) ? "KeyboardHeldFirst" : "");
                         });

// ---- zova /s --fork, for an idle daemon that waits before the system sleeps

// The saver that the parent left behind: a child of this test, which reaps orphans.
pid_t ForkedSaver(pid_t parent) {
    pid_t found = -1;
    DIR* d = opendir("/proc");
    while (d != nullptr && found < 0) {
        dirent* e = readdir(d);
        if (e == nullptr)
            break;
        if (std::atoi(e->d_name) <= 0)
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        size_t close = stat.rfind(')');
        pid_t ppid = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1 && ppid == getpid() &&
            std::atoi(e->d_name) != parent && Connecting(std::atoi(e->d_name)))
            found = std::atoi(e->d_name);
    }
    if (d != nullptr)
        closedir(d);
    return found;
}

class ForkOnHold : public ::testing::TestWithParam<bool> {};

TEST_P(ForkOnHold, TheCommandReturns0OnceTheScreenIsHeldAndTheSaverRunsOn) {
    const bool keyboardHeld = GetParam();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Session session(Spec(Server::Xvfb), e2e::LsanSuppressions());
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    session.Dir().Write("control.ini", Ini(100, "Small"));
    // Another program's grab keeps the saver from holding the screen until it lets go.
    if (keyboardHeld) {
        ASSERT_TRUE(session.Client().HoldKeyboard(true));
    }
    std::unique_ptr<Child> command = session.Start(e2e::ZovaBinary(), {"/s", "--fork"});
    e2e::PictureOnScreen view(e2e::ThePicture(), 80, 60, 1, 16);
    if (keyboardHeld) {
        ASSERT_TRUE(e2e::Eventually(
            [&] { return command->Log().find("holds the keyboard") != std::string::npos; },
            Ms(10000)))
            << command->Log();
        ASSERT_GE(view.PiecesShown(session.Client().Capture()), 0) << "not even covered";
        EXPECT_FALSE(command->WaitExit(Ms(300)).has_value()) << "returned without the keyboard";
        session.Client().HoldKeyboard(false);
    }
    ASSERT_EQ(command->WaitExit(Ms(10000)), 0) << command->Log();
    // At once: the screen already black, keyboard and pointer already the saver's.
    e2e::XClient checker(session.Display());
    EXPECT_GE(view.PiecesShown(checker.Capture()), 0) << "returned before the screen was covered";
    EXPECT_TRUE(checker.KeyboardTaken());
    EXPECT_TRUE(checker.PointerTaken());
    pid_t saver = ForkedSaver(command->Pid());
    ASSERT_GT(saver, 0) << "no saver left running";
    session.Client().TapKey("a");
    int status = -1;
    EXPECT_TRUE(
        e2e::Eventually([&] { return waitpid(saver, &status, WNOHANG) == saver; }, Ms(10000)))
        << command->Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(checker.KeyboardTaken());
}

INSTANTIATE_TEST_SUITE_P(Xvfb, ForkOnHold, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "KeyboardHeldFirst" : "Free"; });

// ---- what every window tells the window manager

class WindowProperties : public ::testing::TestWithParam<Server> {};

TEST_P(WindowProperties, NameClassIconAndNoneTransientForTheRoot) {
    const IconFile icon(std::string(ZOVA_SOURCE_DIR) + "/resources/zova.ico");
    ASSERT_TRUE(icon.Loaded());
    Session session(Spec(GetParam()), e2e::LsanSuppressions());
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    e2e::XClient& x = session.Client();
    e2e::Viewer viewer(session.Display());
    session.Dir().Write("control.ini", "[ScreenSaver.VELTANO]\nPWProtected=1\n");
    std::unique_ptr<Child> config = session.Start(e2e::ZovaBinary(), {"/c"});
    std::vector<unsigned long> seen;
    struct Named {
        unsigned long window;
        std::string name; // or its beginning
    };
    std::vector<Named> windows;
    windows.push_back({viewer.WaitMapped(x, config->Pid(), 1, &seen, Ms(10000)), "ZOVA"});
    ASSERT_NE(windows.back().window, 0u) << config->Log();
    ASSERT_TRUE(e2e::Eventually([&] { return x.Focus() == windows.back().window; }, Ms(10000)));
    x.Chord("Alt_L", "s");
    windows.push_back(
        {viewer.WaitMapped(x, config->Pid(), 2, &seen, Ms(10000)), "Change Password"});
    ASSERT_NE(windows.back().window, 0u) << config->Log();
    ASSERT_TRUE(e2e::Eventually([&] { return x.Focus() == windows.back().window; }, Ms(10000)));
    x.TapKey("F1");
    windows.push_back({viewer.WaitMapped(x, config->Pid(), 3, &seen, Ms(10000)), "Help - "});
    ASSERT_NE(windows.back().window, 0u) << "F1 opened no help window; its log:\n" << config->Log();
    // The saver covers the screen while the dialogs stay open.
    session.Dir().Write("control.ini", Ini(100, "Small"));
    std::unique_ptr<Child> saver = session.Start(e2e::ZovaBinary(), {"/s"});
    seen.clear();
    windows.push_back({viewer.WaitMapped(x, saver->Pid(), 1, &seen, Ms(10000)), "ZOVA"});
    ASSERT_NE(windows.back().window, 0u) << saver->Log();

    for (const Named& n : windows) {
        SCOPED_TRACE(n.name);
        std::optional<std::string> name = x.Text(n.window, "WM_NAME");
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->rfind(n.name, 0), 0u) << *name;
        EXPECT_EQ(x.Text(n.window, "_NET_WM_NAME"), name) << "the same text, in UTF-8";
        EXPECT_EQ(x.Text(n.window, "WM_CLASS"), std::string("zova\0Zova\0", 10));
        std::vector<unsigned long> transient = x.Values(n.window, "WM_TRANSIENT_FOR");
        EXPECT_TRUE(transient.empty() || transient[0] != x.Root()) << "transient for the root";
        std::vector<unsigned long> v = x.Values(n.window, "_NET_WM_ICON");
        ASSERT_GE(v.size(), 2u) << "no icon";
        EXPECT_EQ(v[0], static_cast<unsigned long>(icon.Width()));
        EXPECT_EQ(v[1], static_cast<unsigned long>(icon.Height()));
        ASSERT_EQ(v.size(), 2 + v[0] * v[1]);
        long wrong = 0, opaque = 0;
        for (int y = 0; y < icon.Height(); ++y)
            for (int x0 = 0; x0 < icon.Width(); ++x0) {
                uint32_t shown = static_cast<uint32_t>(v[2 + y * icon.Width() + x0]);
                wrong += shown != icon.At(x0, y);
                opaque += shown >> 24 == 0xFF;
            }
        EXPECT_EQ(wrong, 0) << "pixels unlike the icon's";
        EXPECT_GT(opaque, 0);
    }
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    config->Signal(SIGTERM);
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowProperties, BothServers,
                         [](const auto& p) { return std::string(NameOf(p.param)); });

} // namespace

// ---- the clipboard, by the backend itself (the program's dialogs hold only password fields,
// which never copy)

namespace {

TEST(X11Clipboard, TheBackendOffersItsTextInUtf8AndLatin1AndTakesAnotherProgramsText) {
    Session session(800, 600);
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    setenv("DISPLAY", session.Display().c_str(), 1);
    std::string why;
    std::unique_ptr<win16::Backend> backend = win16::OpenX11Backend(why);
    ASSERT_NE(backend, nullptr) << why;
    std::vector<win16::InputEvent> events;
    auto serve = [&] { backend->Poll(events); };
    e2e::XClient& x = session.Client();

    EXPECT_EQ(backend->ClipboardText(), std::nullopt) << "an empty clipboard gave text";
    backend->SetClipboardText("caf\xE9 \x80");
    // The server takes the new owner from the backend's connection, in its own time.
    ASSERT_TRUE(e2e::Eventually([&] { return x.ClipboardOwner() != 0; }, Ms(5000)));
    EXPECT_EQ(x.ReadClipboard("UTF8_STRING", serve, Ms(5000)), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(x.ReadClipboard("STRING", serve, Ms(5000)), "caf\xE9 ?");
    std::optional<std::string> targets = x.ReadClipboard("TARGETS", serve, Ms(5000));
    ASSERT_TRUE(targets.has_value());
    EXPECT_NE(targets->find("UTF8_STRING\n"), std::string::npos) << *targets;
    EXPECT_EQ(x.ReadClipboard("PIXMAP", serve, Ms(5000)), std::nullopt);
    EXPECT_EQ(backend->ClipboardText(), "caf\xE9 \x80") << "its own text, without asking";

    // Another program takes the clipboard; it answers from a process of its own while the
    // backend waits for it.
    pid_t owner = fork();
    if (owner == 0) {
        e2e::XClient other(session.Display());
        other.OfferClipboard("\xC3\xBC\xE2\x82\xAC\xE2\x86\x92");
        for (int i = 0; i < 100; ++i)
            other.AnswerClipboard(Ms(100));
        _exit(0);
    }
    ASSERT_GT(owner, 0);
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            serve();
            return backend->ClipboardText() != std::optional<std::string>("caf\xE9 \x80");
        },
        Ms(5000)));
    EXPECT_EQ(backend->ClipboardText(), "\xFC\x80?") << "ü, the euro sign and an arrow";
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    backend.reset();
}

// ---- what a running saver maps

// The font libraries are opened with the first text and the keyboard's with the first key: a
// saver that shows only the picture maps none of them, the prompt over it (opened by a key) all.
TEST(Mapped, TheFontAndKeyboardLibrariesOnlyOnceUsed) {
    const std::initializer_list<const char*> fonts = {"libfreetype", "libfontconfig"};
    const std::initializer_list<const char*> keyboard = {"libxkbcommon", "libxcb-xkb"};
    Running r(e2e::Protected());
    ASSERT_TRUE(r.CoversScreen());
    ASSERT_TRUE(r.KeepsRevealing(3));
    EXPECT_FALSE(e2e::MapsAny(r.saver->Pid(), fonts));
    EXPECT_FALSE(e2e::MapsAny(r.saver->Pid(), keyboard));
    ASSERT_TRUE(r.OpensPrompt());
    EXPECT_TRUE(e2e::MapsAny(r.saver->Pid(), fonts));
    for (const char* name : {"libxkbcommon.so", "libxkbcommon-x11.so", "libxcb-xkb.so"})
        EXPECT_TRUE(e2e::MapsAny(r.saver->Pid(), {name})) << name;
    EXPECT_TRUE(r.Unlocks());
}

} // namespace
