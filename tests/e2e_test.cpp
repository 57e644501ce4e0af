// The real program on a private X server: what reaches the screen, read back pixel by pixel,
// and how it answers synthetic input, close requests, signals and a second instance.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/picture.h"
#include "e2e/saver.h"
#include "e2e/session.h"

using e2e::Child;
using e2e::Image;
using e2e::Ini;
using e2e::Ms;
using e2e::PictureOnScreen;
using e2e::Running;
using e2e::Session;
using e2e::ThePicture;

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";

void XClientKeys(Running& r, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        r.session.Client().TapKey(k);
}

// ---- what reaches the screen

struct Layout {
    int width, height;
    const char* forcedScale; // ZOVA_SCALE, or null for the automatic choice
    int scale, originX, originY;
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.width << "x" << l.height << (l.forcedScale != nullptr ? " ZOVA_SCALE=" : "")
        << (l.forcedScale != nullptr ? l.forcedScale : "");
}

class PictureOnDisplay : public ::testing::TestWithParam<Layout> {};

TEST_P(PictureOnDisplay, StandsCentredAndPixelExactAtTheCycleEnd) {
    const Layout& l = GetParam();
    e2e::EnvChanges extra;
    if (l.forcedScale != nullptr)
        extra["ZOVA_SCALE"] = l.forcedScale;
    Running r(l.width, l.height, Ini(100, "Large"), l.originX, l.originY, l.scale, 4, extra);
    ASSERT_TRUE(r.CoversScreen());
    // Every screen on the way is whole pieces on black; at the cycle's end the whole picture
    // stands for a second.
    long fewest = -1;
    bool torn = false;
    bool exact = e2e::Eventually(
        [&] {
            Image screen = r.Screen();
            torn = torn || r.view.PiecesShown(screen) < 0;
            long wrong = r.view.Mismatches(screen);
            fewest = fewest < 0 ? wrong : std::min(fewest, wrong);
            return wrong == 0;
        },
        Ms(20000), Ms(10));
    if (!exact)
        e2e::WritePng(r.Screen(), r.session.Dir().File("last.png"));
    EXPECT_TRUE(exact) << "fewest wrong pixels: " << fewest;
    EXPECT_FALSE(torn) << "a screen showed something other than whole pieces on black";
    r.session.Client().TapKey("space");
    EXPECT_EQ(r.Exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureOnDisplay,
    ::testing::Values(Layout{800, 600, nullptr, 1, 80, 60}, Layout{1024, 768, nullptr, 1, 192, 144},
                      Layout{1280, 960, nullptr, 2, 0, 0}, Layout{1280, 960, "1", 1, 320, 240},
                      Layout{1300, 970, "2", 2, 10, 4}, Layout{1922, 1442, nullptr, 3, 1, 1},
                      Layout{1280, 1024, nullptr, 2, 0, 32}, Layout{640, 512, nullptr, 1, 0, 0},
                      Layout{640, 600, nullptr, 1, 0, 0}));

TEST(Saver, LargeCycleRunsFromBlackToThePictureAndStartsOver) {
    Running r(800, 600, Ini(400, "Large"), 80, 60, 1, 4);
    ASSERT_TRUE(r.CoversScreen());
    // The phases, in order: black, the whole picture, then a lone new piece on black. The
    // piece comes at once after the second's pause (its tick is overdue by then), so black and
    // the new piece reach the screen as one frame.
    int phase = 0;
    bool torn = false;
    e2e::Eventually(
        [&] {
            int shown = r.view.PiecesShown(r.Screen());
            torn = torn || shown < 0;
            if (phase == 0 && shown == 0)
                phase = 1;
            else if (phase == 1 && shown == 16)
                phase = 2;
            else if (phase == 2 && shown == 1)
                phase = 3;
            else if (phase == 2 && shown > 1 && shown < 16)
                phase = 1; // the lone piece went by unseen: watch the next cycle
            return phase == 3;
        },
        Ms(25000), Ms(10));
    EXPECT_EQ(phase, 3)
        << "0: never black, 1: never the whole picture, 2: never one piece after it";
    EXPECT_FALSE(torn) << "a screen showed something other than whole pieces on black";
    EXPECT_TRUE(r.saver->Running());
}

// ---- input

struct Threshold {
    int width, height, scale;
    std::vector<std::pair<int, int>> staying; // real-pixel moves from the start, each ignored
    std::pair<int, int> ending;               // the move that ends the saver
};

void PrintTo(const Threshold& t, std::ostream* os) {
    *os << t.width << "x" << t.height << " at scale " << t.scale;
}

class PointerThreshold : public ::testing::TestWithParam<Threshold> {};

TEST_P(PointerThreshold, SmallMovesKeepItRunningALargerOneEndsIt) {
    const Threshold& t = GetParam();
    const int x0 = 200, y0 = 200;
    int ox = (t.width / t.scale - 640) / 2 * t.scale, oy = (t.height / t.scale - 480) / 2 * t.scale;
    Running r(t.width, t.height, Ini(100, "Small"), ox, oy, t.scale, 16, {}, x0, y0);
    ASSERT_TRUE(r.CoversScreen());
    for (auto [dx, dy] : t.staying) {
        r.session.Client().MovePointer(x0 + dx, y0 + dy);
        ASSERT_TRUE(r.KeepsRevealing(2)) << "after the move by " << dx << "," << dy;
    }
    r.session.Client().MovePointer(x0 + t.ending.first, y0 + t.ending.second);
    EXPECT_EQ(r.Exit(), 0);
}

// Distances count in logical pixels from where the pointer stood when the saver started:
// |dx| + |dy| of 3 keeps it running, 4 ends it.
INSTANTIATE_TEST_SUITE_P(
    Scales, PointerThreshold,
    ::testing::Values(Threshold{800, 600, 1, {{3, 0}, {0, 3}, {-1, 2}}, {4, 0}},
                      Threshold{1280, 960, 2, {{6, 0}, {7, 1}, {0, -6}, {-3, 3}}, {8, 0}}));

struct Ending {
    const char* name;
    const char* key; // a keysym, or null for the button
    int button;
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class EndsOn : public ::testing::TestWithParam<Ending> {};

TEST_P(EndsOn, InputWithExitCodeZero) {
    const Ending& e = GetParam();
    Running r(800, 600, Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(r.CoversScreen());
    ASSERT_TRUE(r.KeepsRevealing(1));
    if (e.key != nullptr)
        r.session.Client().TapKey(e.key);
    else
        r.session.Client().Click(e.button);
    EXPECT_EQ(r.Exit(), 0) << r.saver->Log();
}

INSTANTIATE_TEST_SUITE_P(Input, EndsOn,
                         ::testing::Values(Ending{"LetterKey", "a", 0},
                                           Ending{"EscapeKey", "Escape", 0},
                                           Ending{"AltKey", "Alt_L", 0},
                                           Ending{"LeftButton", nullptr, 1},
                                           Ending{"RightButton", nullptr, 3}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Saver, TypedPasswordUnlocksAndAltWithALetterTypesNothing) {
    // "zé4": the é comes only from the text the display reports, as the key that types it
    // here is the one that types q elsewhere.
    Running r(800, 600,
              e2e::PasswordIni("z\xE9"
                               "4"),
              80, 60, 1, 16, {}, -1, -1, [](e2e::XClient& c) { c.RemapKey("q", "eacute"); });
    ASSERT_TRUE(r.CoversScreen());
    XClientKeys(r, {"Shift_L"}); // wakes it: the prompt opens over the saver
    ASSERT_TRUE(e2e::Eventually([&] { return r.view.PiecesShown(r.Screen()) < 0; }, Ms(10000)))
        << "no prompt on the screen";
    r.session.Client().PressKey("Alt_L", true);
    r.session.Client().TapKey("x");
    r.session.Client().PressKey("Alt_L", false);
    XClientKeys(r, {"z", "eacute", "4", "Return"});
    EXPECT_EQ(r.Exit(), 0) << "the typed password did not unlock it; its log:\n" << r.saver->Log();
}

// ---- the desktop around it

TEST(Saver, SecondInstanceExitsAtOnceWhileTheFirstRuns) {
    Running r(800, 600, Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(r.CoversScreen());
    // The display it reaches, however DISPLAY spells it.
    const std::string display = r.session.Display();
    for (const std::string& spelt : {display, "unix" + display, display + ".0"}) {
        std::unique_ptr<Child> second = r.session.Start(Binary, {"/s"}, {{"DISPLAY", spelt}});
        EXPECT_EQ(second->WaitExit(Ms(10000)), 0) << spelt << ": " << second->Log();
    }
    EXPECT_TRUE(r.KeepsRevealing(2));
    r.session.Client().TapKey("a");
    EXPECT_EQ(r.Exit(), 0);
}

// Waits until `saver` covers the 800 x 600 screen of `session` with small pieces at speed 100:
// black, with whole pieces of the picture at most.
::testing::AssertionResult Covers(Session& session, Child& saver) {
    PictureOnScreen view(ThePicture(), 80, 60, 1, 16);
    if (e2e::Eventually(
            [&] { return view.PiecesShown(session.Client().Capture()) >= 0 || !saver.Running(); },
            Ms(20000)) &&
        saver.Running())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the saver never covered the screen; its log:\n"
                                         << saver.Log();
}

TEST(Saver, CoversTheScreenWhileTheSettingsDialogIsOpen) {
    Session session(800, 600, Suppressions);
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    session.Dir().Write("control.ini", Ini(100, "Small"));
    std::unique_ptr<Child> config = session.Start(Binary, {"/c"});
    ASSERT_TRUE(e2e::Eventually([&] { return !session.Client().WindowsOf(config->Pid()).empty(); },
                                Ms(10000)))
        << "no settings dialog; its log:\n"
        << config->Log();
    // The idle daemon starts the saver now: it must lock, not leave the session open.
    std::unique_ptr<Child> saver = session.Start(Binary, {"/s"});
    ASSERT_TRUE(Covers(session, *saver));
    session.Client().TapKey("a");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_TRUE(config->Running()) << config->Log();
}

TEST(Saver, ASaverOnAnotherDisplayDoesNotStopIt) {
    Running first(800, 600, Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(first.CoversScreen());
    // The same user, and so the same runtime directory, on a second display.
    Session second(800, 600, Suppressions);
    ASSERT_TRUE(second.Ready()) << second.ServerLog();
    second.Dir().Write("control.ini", Ini(100, "Small"));
    std::unique_ptr<Child> saver =
        second.Start(Binary, {"/s"}, {{"XDG_RUNTIME_DIR", first.session.Dir().File("run")}});
    ASSERT_TRUE(Covers(second, *saver));
    std::unique_ptr<Child> again =
        second.Start(Binary, {"/s"}, {{"XDG_RUNTIME_DIR", first.session.Dir().File("run")}});
    EXPECT_EQ(again->WaitExit(Ms(10000)), 0) << "two savers on one display; its log:\n"
                                             << again->Log();
    second.Client().TapKey("a");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    first.session.Client().TapKey("a");
    EXPECT_EQ(first.Exit(), 0);
}

TEST(Saver, CoversTheScreenWhenNoInstanceLockCanBeHeld) {
    struct Case {
        const char* name;
        bool needsSuperuser;
        // Spoils the lock's places in the session's directory; the program's extra environment.
        e2e::EnvChanges (*spoil)(Session& session);
    };
    const Case cases[] = {
        {"no private directory", false,
         [](Session& s) {
             s.Dir().Write("file", "x");
             mkdir(s.Dir().File("tmp").c_str(), 0700);
             s.Dir().Write("tmp/zova-" + std::to_string(geteuid()), "x");
             return e2e::EnvChanges{{"XDG_RUNTIME_DIR", s.Dir().File("file")},
                                    {"TMPDIR", s.Dir().File("tmp")}};
         }},
        {"another user's lock file, held", true,
         [](Session& s) {
             // The lock of display ":N", whichever screen.
             std::string lock =
                 s.Dir().File("run/zova.instance._3A" + s.Display().substr(1) + ".lock");
             int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || fchown(fd, 65534, 65534) != 0)
                 ADD_FAILURE() << "cannot plant " << lock;
             // Held until the test process ends, as a hostile user's program would hold it.
             return e2e::EnvChanges{};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsSuperuser && geteuid() != 0) {
            std::printf("skipped \"%s\": only the superuser can plant another user's file\n",
                        c.name);
            continue;
        }
        Session session(800, 600, Suppressions);
        ASSERT_TRUE(session.Ready()) << session.ServerLog();
        session.Dir().Write("control.ini", Ini(100, "Small"));
        std::unique_ptr<Child> saver = session.Start(Binary, {"/s"}, c.spoil(session));
        ASSERT_TRUE(Covers(session, *saver));
        EXPECT_NE(saver->Log().find("zova: no instance lock"), std::string::npos) << saver->Log();
        session.Client().TapKey("a");
        EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    }
}

TEST(Saver, IgnoresACloseRequest) {
    Running r(800, 600, Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(r.CoversScreen());
    std::vector<unsigned long> windows = r.session.Client().WindowsOf(r.saver->Pid());
    ASSERT_EQ(windows.size(), 1u) << "one window on a one-screen display";
    ASSERT_TRUE(r.session.Client().AcceptsDeleteWindow(windows[0]));
    EXPECT_TRUE(r.session.Client().OverrideRedirect(windows[0]))
        << "no window manager may move or restack the saver";
    r.session.Client().SendDeleteWindow(windows[0]);
    EXPECT_TRUE(r.KeepsRevealing(2));
    r.session.Client().TapKey("a");
    EXPECT_EQ(r.Exit(), 0);
}

TEST(Saver, KeepsInputFromOtherProgramsAndTakesTheFocusBack) {
    Running r(800, 600, Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(r.CoversScreen());
    e2e::XClient& other = r.session.Client();
    std::vector<unsigned long> windows = other.WindowsOf(r.saver->Pid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(
        e2e::Eventually([&] { return other.KeyboardTaken() && other.PointerTaken(); }, Ms(10000)))
        << "the saver holds neither keyboard nor pointer";
    other.FocusRoot();
    EXPECT_TRUE(e2e::Eventually(
        [&] { return other.Focus() == windows[0] && other.KeyboardTaken(); }, Ms(10000)))
        << "the focus stayed with the other program";
    EXPECT_TRUE(r.KeepsRevealing(1));
    other.TapKey("a");
    EXPECT_EQ(r.Exit(), 0);
}

TEST(Saver, TakesTheKeyboardAsSoonAsAnotherProgramLetsItGo) {
    bool held = false;
    Running r(800, 600, Ini(1000, "Small"), 80, 60, 1, 16, {}, -1, -1,
              [&](e2e::XClient& c) { held = c.HoldKeyboard(true); });
    ASSERT_TRUE(held);
    ASSERT_TRUE(r.CoversScreen());
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            return r.saver->Log().find("another program holds the keyboard") != std::string::npos;
        },
        Ms(5000)))
        << "the saver said nothing of the grab it could not take";
    e2e::XClient checker(r.session.Display());
    ASSERT_TRUE(checker.Connected());
    EXPECT_TRUE(checker.KeyboardTaken()) << "the other program's grab is gone";
    r.session.Client().HoldKeyboard(false);
    // A piece takes a second at this speed: the grab must not wait for the next one. The
    // release tells the saver, which has the focus.
    EXPECT_TRUE(e2e::Eventually([&] { return checker.KeyboardTaken(); }, Ms(500)))
        << "the saver did not take the keyboard once it was free";
    checker.TapKey("a");
    EXPECT_EQ(r.Exit(), 0) << r.saver->Log();
}

// Two monitors side by side that the display reports as one (screens joined by Xinerama, with
// RandR reporting only the first): the saver covers the one it runs on, and black covers the other.
TEST(Saver, CoversASecondMonitorBlack) {
    e2e::Session session(800, 600, Suppressions, 2);
    ASSERT_TRUE(session.Ready()) << "no nested X server: " << session.ServerLog();
    session.Dir().Write("control.ini", Ini(100, "Small"));
    std::unique_ptr<Child> saver = session.Start(Binary, {"/s"});
    PictureOnScreen view(ThePicture(), 80, 60, 1, 16);
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            return view.PiecesShown(session.Client().Capture(0, 0, 800, 600)) > 0 &&
                   session.Client().Capture(800, 0, 800, 600).All(0, 0, 800, 600, 0);
        },
        Ms(20000)))
        << "the saver's monitor or the second one was not covered; its log:\n"
        << saver->Log();
    session.Client().TapKey("a");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
}

TEST(Saver, KeepsThePointerOnItsOwnMonitor) {
    e2e::Session session(800, 600, Suppressions, 2);
    ASSERT_TRUE(session.Ready()) << "no nested X server: " << session.ServerLog();
    session.Dir().Write("control.ini", e2e::PasswordIni("zova"));
    session.Client().MovePointer(400, 300);
    std::unique_ptr<Child> saver = session.Start(Binary, {"/s"});
    PictureOnScreen view(ThePicture(), 80, 60, 1, 16);
    ASSERT_TRUE(e2e::Eventually(
        [&] { return view.PiecesShown(session.Client().Capture(0, 0, 800, 600)) > 0; }, Ms(20000)))
        << "the saver never covered its monitor; its log:\n"
        << saver->Log();
    // A program that moves the pointer onto the other monitor finds it brought back to the edge.
    session.Client().WarpPointer(1200, 300);
    EXPECT_TRUE(e2e::Eventually([&] { return session.Client().PointerAt().first < 800; }, Ms(2000)))
        << "the pointer stayed off the saver's monitor";
    session.Client().TapKey("Shift_L"); // wakes it: the prompt opens
    ASSERT_TRUE(e2e::Eventually(
        [&] { return view.PiecesShown(session.Client().Capture(0, 0, 800, 600)) < 0; }, Ms(10000)))
        << "no prompt on the screen";
    for (const char* key : {"z", "o", "v", "a", "Return"})
        session.Client().TapKey(key);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << "the password did not unlock it; its log:\n"
                                             << saver->Log();
}

TEST(Saver, RisesAboveAWindowThatCoversIt) {
    Running r(800, 600, Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(r.CoversScreen());
    r.session.Client().MapWhiteWindow(0, 0, 300, 200);
    EXPECT_TRUE(e2e::Eventually([&] { return r.view.PiecesShown(r.Screen()) >= 0; }, Ms(10000)))
        << "the other window stayed on top";
    EXPECT_TRUE(r.saver->Running());
}

class SessionEnd : public ::testing::TestWithParam<int> {};

TEST_P(SessionEnd, SignalEndsItPromptlyWritingNothing) {
    Running r(800, 600, Ini(100, "Small"), 80, 60, 1, 16);
    ASSERT_TRUE(r.CoversScreen());
    ASSERT_TRUE(r.KeepsRevealing(1));
    std::string before = r.session.Dir().Read("control.ini");
    r.saver->Signal(GetParam());
    EXPECT_EQ(r.Exit(Ms(3000)), 0) << r.saver->Log();
    EXPECT_EQ(r.session.Dir().Read("control.ini"), before);
    EXPECT_EQ(r.saver->Log(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SessionEnd, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& p) {
        return std::string(p.param == SIGTERM ? "Term" : p.param == SIGINT ? "Int" : "Hup");
    });

// A key wakes the protected saver, the pointer moves far at the prompt, Esc cancels it: the
// signal then ends the program, and no prompt is left standing on an uncovered desktop.
TEST_P(SessionEnd, SignalAfterACancelledPromptEndsIt) {
    Running r(800, 600, Ini(100, "Small") + "PWProtected=1\n", 80, 60, 1, 16, {}, 400, 300);
    ASSERT_TRUE(r.CoversScreen());
    e2e::XClient& x = r.session.Client();
    x.MovePointer(402, 300); // the saver's reference
    x.TapKey("Shift_L");
    ASSERT_TRUE(e2e::Eventually([&] { return r.PromptShown(); }, Ms(10000)))
        << "no prompt after a key; its log:\n"
        << r.saver->Log();
    x.MovePointer(500, 400);
    x.TapKey("Escape");
    // Only the prompt's going is asked: pieces revealed at its edges while it stood are cut
    // where it stood, as the saver paints what it uncovers black.
    ASSERT_TRUE(e2e::Eventually([&] { return !r.PromptShown(); }, Ms(10000)))
        << "the prompt stayed after Esc; its log:\n"
        << r.saver->Log();
    r.saver->Signal(GetParam());
    EXPECT_EQ(r.Exit(Ms(3000)), 0) << r.saver->Log();
}

// ---- without a display

TEST(NoDisplay, SaysHowToGetOneAndExitsWith2) {
    struct Case {
        e2e::EnvChanges env;
        const char* mentions;
    };
    const Case cases[] = {
        {{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, "DISPLAY"},
        {{{"DISPLAY", ":65529"}, {"WAYLAND_DISPLAY", std::nullopt}}, ":65529"},
        {{{"DISPLAY", ":65529"}, {"WAYLAND_DISPLAY", "wayland-none"}}, "wayland-none"},
        {{{"ZOVA_BACKEND", "framebuffer"}}, "ZOVA_BACKEND=framebuffer"},
    };
    for (const Case& c : cases) {
        e2e::TempDir dir;
        e2e::EnvChanges env = c.env;
        env["ZOVA_WINDIR"] = dir.Path();
        env["XDG_RUNTIME_DIR"] = dir.Path();
        env.emplace("ZOVA_BACKEND", std::nullopt);
        env["LSAN_OPTIONS"] = "suppressions=" + Suppressions + ":print_suppressions=0";
        Child child({Binary, "/s"}, env, dir.File("log"));
        EXPECT_EQ(child.WaitExit(Ms(10000)), 2) << c.mentions;
        std::string log = child.Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find(c.mentions), std::string::npos) << log;
        EXPECT_NE(log.find("ZOVA_BACKEND=headless"), std::string::npos) << log;
    }
}

// ---- out of resources: one line that names the cause

struct Limited {
    e2e::TempDir dir;
    std::unique_ptr<Child> child;
    // Runs the program with `args` under the shell's `limit` (a ulimit option and value).
    Limited(const std::string& limit, const std::string& args, const e2e::EnvChanges& extra) {
        dir.Write("control.ini", Ini(100, "Small"));
        e2e::EnvChanges env = extra;
        env["ZOVA_WINDIR"] = dir.Path();
        env["XDG_RUNTIME_DIR"] = dir.Path();
        env["LSAN_OPTIONS"] = "suppressions=" + Suppressions + ":print_suppressions=0";
        child = std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\" " + args,
                                     Binary},
            env, dir.File("log"));
    }
};

TEST(OutOfResources, TooFewDescriptorsForTheDisplaySaySo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own under these limits";
#endif
    // Fewer than 5 leave the loader none for the libraries.
    for (const char* n : {"5", "6"}) {
        Limited run(std::string("-n ") + n, "/s",
                    {{"DISPLAY", ":65529"},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"ZOVA_BACKEND", std::nullopt}});
        EXPECT_EQ(run.child->WaitExit(Ms(10000)), 2) << n;
        std::string log = run.child->Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("no file descriptors left"), std::string::npos) << n << ": " << log;
    }
}

// From too few descriptors for the display up to enough for everything, every limit on the way
// says what fails in one line; some limit lets the display open but not the fonts.
TEST(OutOfResources, TooFewDescriptorsForTheFontsSaySoOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own under these limits";
#endif
    Session session(800, 600, Suppressions);
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    int fontsFailed = 0;
    for (int n = 6; n <= 24; ++n) {
        Child child(
            {"/bin/sh", "-c", "ulimit -n " + std::to_string(n) + " && exec \"$0\" /c", Binary},
            session.Environment(), session.Dir().File("limited" + std::to_string(n)));
        bool said =
            e2e::Eventually([&] { return !child.Log().empty() || !child.Running(); }, Ms(1500));
        child.Signal(SIGTERM);
        std::optional<int> code = child.WaitExit(Ms(10000));
        std::string log = child.Log();
        if (!said) {
            EXPECT_EQ(code, 1) << n;
            break; // enough for everything: nothing to say
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << n << ": " << log;
        EXPECT_NE(log.find("no file descriptors left"), std::string::npos) << n << ": " << log;
        if (log.find("font cannot be loaded") != std::string::npos) {
            ++fontsFailed;
            EXPECT_EQ(code, 1) << n << ": " << log;
        } else {
            EXPECT_EQ(code, 2) << n << ": " << log;
        }
    }
    EXPECT_GT(fontsFailed, 0) << "no limit left the display working and the fonts not";
}

// With one descriptor left after the standard ones, the display takes it and the signal pipe
// gets none: the session's signals still end the open configuration.
TEST(OutOfResources, ASignalEndsTheConfigurationWithoutADescriptorForItsPipe) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own under these limits";
#endif
    Session session(800, 600, Suppressions);
    ASSERT_TRUE(session.Ready()) << session.ServerLog();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // What the test's runner leaves open below the limit (ctest its log) is closed first, so
        // that exactly one descriptor is left.
        Child child({"/bin/sh", "-c",
                     "exec 3<&- 4<&- 5<&- 6<&- 7<&- 8<&- 9<&-; ulimit -n 4 && exec \"$0\" /c",
                     Binary},
                    session.Environment(), session.Dir().File("limited" + std::to_string(signal)));
        // It says that the fonts could not be had once the display is open.
        ASSERT_TRUE(
            e2e::Eventually([&] { return !child.Log().empty() || !child.Running(); }, Ms(10000)));
        ASSERT_TRUE(child.Running()) << child.Log();
        child.Signal(signal);
        EXPECT_EQ(child.WaitExit(Ms(5000)), 1) << strsignal(signal) << ": " << child.Log();
    }
}

TEST(OutOfResources, MemoryThatRunsOutEndsItWithOneLineAndExitCode5) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#else
    // An 8192 x 8192 screen (64 MB) does not fit in 60 MB of address space.
    Limited run("-v 60000", "/s",
                {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"ZOVA_BACKEND", "headless"},
                 {"ZOVA_HEADLESS_SIZE", "8192x8192"}});
    EXPECT_EQ(run.child->WaitExit(Ms(10000)), 5) << run.child->Log();
    EXPECT_EQ(run.child->Log(), "zova: out of memory\n");
#endif
}

TEST(NoDisplay, HeadlessBackendRunsUntilTheSessionEnds) {
    e2e::TempDir dir;
    dir.Write("control.ini", Ini(100, "Small"));
    Child child({Binary, "/s"},
                {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"ZOVA_BACKEND", "headless"},
                 {"ZOVA_WINDIR", dir.Path()},
                 {"XDG_RUNTIME_DIR", dir.Path()},
                 {"LSAN_OPTIONS", "suppressions=" + Suppressions + ":print_suppressions=0"}},
                dir.File("log"));
    EXPECT_EQ(child.WaitExit(Ms(1000)), std::nullopt) << "it saves until told otherwise";
    child.Signal(SIGTERM);
    EXPECT_EQ(child.WaitExit(Ms(3000)), 0) << child.Log();
}

// Started with stdin, stdout and stderr closed, as some daemons start their children, it opens
// them on /dev/null before anything else can take their numbers (the display's connection, the
// signal pipe), so that its lines go nowhere instead of into them.
TEST(ClosedDescriptors, StandardOnesAreOpenedOnDevNull) {
    e2e::TempDir dir;
    Child child({"/bin/sh", "-c", "exec \"$0\" /c <&- >&- 2>&-", Binary},
                {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"ZOVA_BACKEND", "headless"},
                 {"ZOVA_WINDIR", dir.Path()},
                 {"LSAN_OPTIONS", "suppressions=" + Suppressions + ":print_suppressions=0"}},
                dir.File("log"));
    auto target = [&](const std::string& name) {
        char buffer[256];
        ssize_t n = readlink(("/proc/" + std::to_string(child.Pid()) + "/" + name).c_str(), buffer,
                             sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    };
    const std::string program = std::filesystem::canonical(Binary).string();
    // The shell has made way for the program, and that has its three standard descriptors.
    ASSERT_TRUE(e2e::Eventually([&] { return target("exe") == program && !target("fd/2").empty(); },
                                Ms(5000)))
        << "descriptor 0: " << target("fd/0");
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(target("fd/" + std::to_string(fd)), "/dev/null") << fd;
    child.Signal(SIGTERM);
    EXPECT_EQ(child.WaitExit(Ms(5000)), 1);
}

} // namespace
