// The saver as a hack of a saver framework: drawn into the window XSCREENSAVER_WINDOW names (a
// window of the test's, as in xscreensaver's preview pane) and nothing else, and run by the real
// xscreensaver as its one hack.
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/picture.h"
#include "e2e/saver.h"
#include "e2e/session.h"
#include "e2e/xscreensaver.h"

using e2e::Child;
using e2e::Image;
using e2e::Ms;
using e2e::Session;

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";
// Where the test's window stands on the screen.
constexpr int WindowX = 50, WindowY = 40;

using e2e::ThePicture;

std::string FastLarge() {
    return e2e::Ini(100, "Large");
}

std::string ProtectedFastLarge() {
    return e2e::PasswordIni("lock", true, "Large");
}

std::string Hex(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// One hack in a white window of the test's on a fresh server.
struct Hack {
    Session session;
    int width, height;
    unsigned long window = 0;
    std::unique_ptr<Child> saver;

    Hack(int w, int h, const std::string& ini = FastLarge(), int serverWidth = 800,
         int serverHeight = 600)
        : session(serverWidth, serverHeight, Suppressions), width(w), height(h) {
        if (!session.Ready())
            return;
        session.Dir().Write("control.ini", ini);
        window = session.Client().MapWhiteWindow(WindowX, WindowY, w, h);
        saver = Start(window);
    }

    std::unique_ptr<Child> Start(unsigned long into,
                                 const std::vector<std::string>& args = {"/s"}) {
        return session.Start(Binary, args, {{"XSCREENSAVER_WINDOW", Hex(into)}});
    }

    Image Shown() { return session.Client().Capture(WindowX, WindowY, width, height); }

    void Resize(int w, int h) {
        session.Client().ResizeWindow(window, w, h);
        width = w;
        height = h;
    }

    // Waits until the window shows `expected`; on failure says how near it came.
    ::testing::AssertionResult Shows(const Image& expected, const Child& program) {
        if (!session.Ready())
            return ::testing::AssertionFailure() << "no X server: " << session.ServerLog();
        if (!ThePicture().Loaded())
            return ::testing::AssertionFailure() << "resources/picture.bmp unreadable";
        long fewest = -1;
        bool seen = e2e::Eventually(
            [&] {
                long wrong = e2e::Differences(Shown(), expected);
                fewest = fewest < 0 ? wrong : std::min(fewest, wrong);
                return wrong == 0;
            },
            Ms(20000), Ms(10));
        if (seen)
            return ::testing::AssertionSuccess();
        e2e::WritePng(Shown(), session.Dir().File("last.png"));
        return ::testing::AssertionFailure() << "fewest wrong pixels " << fewest << " of "
                                             << expected.pixels.size() << "; the program's log:\n"
                                             << program.Log();
    }
};

// ---- the picture in the window

struct Fit {
    int width, height;               // the window
    int logicalWidth, logicalHeight; // the saver's logical screen
    std::vector<int> rect;           // where it lands in the window
};

void PrintTo(const Fit& f, std::ostream* os) {
    *os << f.width << "x" << f.height;
}

class HackWindow : public ::testing::TestWithParam<Fit> {};

TEST_P(HackWindow, ShowsTheWholePictureFittedAtTheCycleEnd) {
    const Fit& f = GetParam();
    Hack h(f.width, f.height, FastLarge(), 1400, 1050);
    ASSERT_TRUE(h.saver);
    EXPECT_TRUE(h.Shows(
        e2e::Fitted(ThePicture(), f.logicalWidth, f.logicalHeight, f.width, f.height, f.rect),
        *h.saver));
    h.saver->Signal(SIGTERM);
    EXPECT_EQ(h.saver->WaitExit(Ms(5000)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HackWindow,
    ::testing::Values(
        // The preview pane: the whole 640 x 480 screen scaled down, black beside or above it.
        Fit{200, 150, 640, 480, {0, 0, 200, 150}}, Fit{200, 170, 640, 480, {0, 10, 200, 150}},
        Fit{241, 150, 640, 480, {20, 0, 200, 150}}, Fit{639, 480, 640, 480, {0, 0, 639, 479}},
        // Larger windows: the usual logical screen, scale and centring.
        Fit{700, 500, 700, 500, {0, 0, 700, 500}}, Fit{1290, 980, 645, 490, {0, 0, 1290, 980}}));

TEST(Hack, FollowsTheWindowsSizeChanges) {
    Hack h(200, 150);
    ASSERT_TRUE(h.saver);
    ASSERT_TRUE(h.Shows(e2e::Fitted(ThePicture(), 640, 480, 200, 150, {0, 0, 200, 150}), *h.saver));
    // Larger: the logical screen it began with, centred at a whole scale.
    h.Resize(700, 500);
    EXPECT_TRUE(
        h.Shows(e2e::Fitted(ThePicture(), 640, 480, 700, 500, {30, 10, 640, 480}), *h.saver));
    h.Resize(160, 130);
    EXPECT_TRUE(h.Shows(e2e::Fitted(ThePicture(), 640, 480, 160, 130, {0, 5, 160, 120}), *h.saver));
    EXPECT_TRUE(h.saver->Running());
}

// ---- nothing but the window

TEST(Hack, MakesNoWindowTakesNoGrabAndIgnoresInputUntilSigterm) {
    // Protected: a wake-up would show the prompt over the picture.
    Hack h(200, 150, ProtectedFastLarge());
    ASSERT_TRUE(h.saver);
    const Image whole = e2e::Fitted(ThePicture(), 640, 480, 200, 150, {0, 0, 200, 150});
    ASSERT_TRUE(h.Shows(whole, *h.saver));
    e2e::XClient& x = h.session.Client();
    EXPECT_EQ(x.MappedTopLevels(), std::vector<unsigned long>{h.window});
    EXPECT_TRUE(x.WindowsOf(h.saver->Pid()).empty());
    EXPECT_FALSE(x.KeyboardTaken());
    EXPECT_FALSE(x.PointerTaken());
    // What wakes the saver elsewhere goes past it here: the window's owner has the input.
    x.MovePointer(WindowX + 20, WindowY + 20);
    x.MovePointer(WindowX + 150, WindowY + 120);
    x.TapKey("space");
    x.TapKey("Escape");
    x.Click(1);
    x.Click(3);
    EXPECT_TRUE(h.Shows(whole, *h.saver)) << "no prompt, and the reveal goes on";
    EXPECT_TRUE(h.saver->Running());
    EXPECT_EQ(x.MappedTopLevels(), std::vector<unsigned long>{h.window});
    h.saver->Signal(SIGTERM);
    EXPECT_EQ(h.saver->WaitExit(Ms(2000)), 0) << h.saver->Log();
    EXPECT_EQ(h.saver->Log(), "");
}

// The hack convention's root window: the picture on the whole screen, nothing held.
TEST(Hack, WithRootAfterTheSaversWordItDrawsOnTheRootWindowAndHoldsNothing) {
    const std::vector<std::vector<std::string>> lines = {{"/s", "--root"}, {"-S", "-root"}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line[0] + " " + line[1]);
        Session s(800, 600, Suppressions);
        ASSERT_TRUE(s.Ready());
        s.Dir().Write("control.ini", FastLarge());
        auto saver = s.Start(Binary, line);
        const Image whole = e2e::Fitted(ThePicture(), 800, 600, 800, 600, {0, 0, 800, 600});
        EXPECT_TRUE(e2e::Eventually(
            [&] { return e2e::Differences(s.Client().Capture(), whole) == 0; }, Ms(20000), Ms(10)))
            << saver->Log();
        EXPECT_TRUE(s.Client().WindowsOf(saver->Pid()).empty());
        EXPECT_FALSE(s.Client().KeyboardTaken());
        EXPECT_FALSE(s.Client().PointerTaken());
        s.Client().TapKey("space");
        EXPECT_TRUE(saver->Running()) << "a key ended it";
        saver->Signal(SIGTERM);
        EXPECT_EQ(saver->WaitExit(Ms(2000)), 0) << saver->Log();
        EXPECT_EQ(saver->Log(), "");
    }
}

TEST(Hack, EndsWhenTheWindowIsDestroyed) {
    Hack h(200, 150);
    ASSERT_TRUE(h.saver);
    ASSERT_TRUE(h.Shows(e2e::Fitted(ThePicture(), 640, 480, 200, 150, {0, 0, 200, 150}), *h.saver));
    h.session.Client().DestroyWindow(h.window);
    EXPECT_EQ(h.saver->WaitExit(Ms(2000)), 0) << h.saver->Log();
    EXPECT_EQ(h.saver->Log(), "");
}

TEST(Hack, InAWaylandSessionItStillDrawsIntoTheXWindow) {
    // xscreensaver on XWayland hands its hacks the session's WAYLAND_DISPLAY too.
    Session s(800, 600, Suppressions);
    ASSERT_TRUE(s.Ready());
    s.Dir().Write("control.ini", FastLarge());
    const unsigned long window = s.Client().MapWhiteWindow(WindowX, WindowY, 200, 150);
    auto saver = s.Start(Binary, {"/s"},
                         {{"XSCREENSAVER_WINDOW", Hex(window)}, {"WAYLAND_DISPLAY", "wayland-77"}});
    const Image expected = e2e::Fitted(ThePicture(), 640, 480, 200, 150, {0, 0, 200, 150});
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            return e2e::Differences(s.Client().Capture(WindowX, WindowY, 200, 150), expected) == 0;
        },
        Ms(20000), Ms(10)))
        << saver->Log();
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(5000)), 0);
}

TEST(Hack, TwoAtOnceEachDrawTheirOwnWindow) {
    // xscreensaver may run its preview beside the saver itself: no instance lock between them.
    Hack h(200, 150);
    ASSERT_TRUE(h.saver);
    unsigned long second = h.session.Client().MapWhiteWindow(WindowX, WindowY + 200, 160, 120);
    // As xscreensaver's settings start their preview: the window also after the command line.
    std::unique_ptr<Child> other = h.session.Start(Binary, {"/s", "--window-id", Hex(second)},
                                                   {{"XSCREENSAVER_WINDOW", Hex(second)}});
    EXPECT_TRUE(h.Shows(e2e::Fitted(ThePicture(), 640, 480, 200, 150, {0, 0, 200, 150}), *h.saver));
    const Image expected = e2e::Fitted(ThePicture(), 640, 480, 160, 120, {0, 0, 160, 120});
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            return e2e::Differences(h.session.Client().Capture(WindowX, WindowY + 200, 160, 120),
                                    expected) == 0;
        },
        Ms(20000), Ms(10)))
        << other->Log();
    EXPECT_TRUE(h.saver->Running());
    EXPECT_TRUE(other->Running());
}

TEST(Hack, AValueThatNamesNoWindowEndsWithOneLineAndCode2) {
    Session s(640, 480, Suppressions);
    ASSERT_TRUE(s.Ready());
    for (const char* value :
         {"0x3fffff1", "4194289", "nonsense", "0x", "12abc", "-5", "0x1ffffffff"}) {
        SCOPED_TRACE(value);
        auto saver = s.Start(Binary, {"/s"}, {{"XSCREENSAVER_WINDOW", value}});
        EXPECT_EQ(saver->WaitExit(Ms(10000)), 2);
        std::string log = saver->Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(log.rfind(std::string("zova: XSCREENSAVER_WINDOW=") + value, 0), 0u) << log;
        EXPECT_TRUE(s.Client().MappedTopLevels().empty());
    }
}

TEST(Hack, TheConfigurationShowsItsOwnWindowsWhateverTheVariable) {
    Hack h(200, 150);
    ASSERT_TRUE(h.saver);
    std::unique_ptr<Child> config = h.Start(h.window, {"/c"});
    EXPECT_TRUE(e2e::Eventually(
        [&] { return !h.session.Client().WindowsOf(config->Pid()).empty(); }, Ms(10000)))
        << config->Log();
    config->Signal(SIGTERM);
    EXPECT_TRUE(config->WaitExit(Ms(5000)).has_value());
}

// ---- the real xscreensaver

TEST(XScreenSaver, RunsZovaAsItsHackUntilItDeactivates) {
    const std::string why = e2e::XScreenSaver::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    Session s(800, 600, Suppressions);
    ASSERT_TRUE(s.Ready());
    ASSERT_TRUE(ThePicture().Loaded());
    s.Dir().Write("control.ini", FastLarge());
    // The line the manual page gives for ~/.xscreensaver, with this build's program.
    const std::string zova = e2e::XScreenSaver::Runnable(s, Binary);
    e2e::XScreenSaver xss(s, "\"ZOVA\" " + zova + " /s");
    ASSERT_TRUE(xss.Started()) << xss.Log();
    // xscreensaver's window covers the screen; ZOVA's usual placement on it.
    const e2e::PictureOnScreen view(ThePicture(), 80, 60, 1, 4);
    const std::string mine = "ZOVA_WINDIR=" + s.Dir().Path();
    for (const char* end : {"-deactivate", "a key"}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(xss.Command("-activate")) << xss.Log();
        std::vector<pid_t> hacks;
        EXPECT_TRUE(e2e::Eventually(
            [&] {
                hacks = e2e::ProcessesOf(zova, mine);
                return hacks.size() == 1;
            },
            Ms(10000)))
            << xss.Log();
        long fewest = -1;
        EXPECT_TRUE(e2e::Eventually(
            [&] {
                long wrong = view.Mismatches(s.Client().Capture());
                fewest = fewest < 0 ? wrong : std::min(fewest, wrong);
                return wrong == 0;
            },
            Ms(20000), Ms(10)))
            << "fewest wrong pixels " << fewest << "; xscreensaver's log:\n"
            << xss.Log();
        // In xscreensaver's window (which xscreensaver marks with the hack's process), with
        // none of its own.
        if (hacks.size() == 1) {
            const unsigned long given = std::strtoul(
                e2e::EnvironmentOf(hacks[0], "XSCREENSAVER_WINDOW").c_str(), nullptr, 0);
            for (unsigned long w : s.Client().WindowsOf(hacks[0]))
                EXPECT_EQ(w, given);
        }
        const bool byCommand = std::string(end) == "-deactivate";
        if (byCommand) {
            EXPECT_TRUE(xss.Command("-deactivate")) << xss.Log();
        }
        // A key reaches xscreensaver, which ignores what comes in the first moments after it
        // blanked: typed again until it wakes.
        EXPECT_TRUE(e2e::Eventually(
            [&] {
                if (!byCommand)
                    s.Client().TapKey("space");
                return e2e::ProcessesOf(zova, mine).empty();
            },
            Ms(10000), Ms(250)))
            << xss.Log();
    }
    const std::string log = xss.Log();
    EXPECT_EQ(log.find("zova:"), std::string::npos) << log;
}

TEST(XScreenSaver, ItsSettingsPreviewTheWholePictureInTheirPane) {
    const std::string why = e2e::XScreenSaver::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    Session s(1024, 768, Suppressions);
    ASSERT_TRUE(s.Ready());
    ASSERT_TRUE(ThePicture().Loaded());
    s.Dir().Write("control.ini", FastLarge());
    const std::string zova = e2e::XScreenSaver::Runnable(s, Binary);
    e2e::XScreenSaver xss(s, "\"ZOVA\" " + zova + " /s");
    std::unique_ptr<Child> settings = xss.Settings();
    // The settings start the selected hack in their preview pane, a window of theirs.
    const std::string mine = "ZOVA_WINDIR=" + s.Dir().Path();
    std::vector<pid_t> hacks;
    std::vector<int> pane;
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            hacks = e2e::ProcessesOf(zova, mine);
            if (hacks.size() == 1)
                pane = s.Client().WindowRect(std::strtoul(
                    e2e::EnvironmentOf(hacks[0], "XSCREENSAVER_WINDOW").c_str(), nullptr, 0));
            return pane.size() == 4;
        },
        Ms(20000)))
        << settings->Log();
    ASSERT_TRUE(pane[2] < 640 && pane[3] < 480) << pane[2] << "x" << pane[3];
    const Image expected =
        e2e::Fitted(ThePicture(), 640, 480, pane[2], pane[3], e2e::FitRect(pane[2], pane[3]));
    long fewest = -1;
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            long wrong =
                e2e::Differences(s.Client().Capture(pane[0], pane[1], pane[2], pane[3]), expected);
            fewest = fewest < 0 ? wrong : std::min(fewest, wrong);
            return wrong == 0;
        },
        Ms(20000), Ms(10)))
        << "fewest wrong pixels " << fewest << " in the " << pane[2] << "x" << pane[3]
        << " pane; the settings' log:\n"
        << settings->Log();
    EXPECT_TRUE(s.Client().WindowsOf(hacks[0]).empty());
    EXPECT_EQ(settings->Log().find("zova:"), std::string::npos) << settings->Log();
}

} // namespace
