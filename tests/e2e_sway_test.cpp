// The real program on sway 1.7's headless backend, which offers no session lock: overlay layer
// surfaces with the input inhibitor cover the output and hold every key, against a program that
// had the focus and logs every key it gets, and against sway's own bindings.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/saver.h"
#include "wayland/headless.h"

using e2e::Child;
using e2e::Image;
using e2e::Ms;

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Victim = ZOVA_WL_VICTIM;
const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";

using e2e::PasswordIni;
using e2e::ThePicture;

struct OnSway {
    wltest::Headless sway{800, 600};
    std::unique_ptr<Child> victim, saver;
    e2e::PictureOnScreen view{ThePicture(), 80, 60, 1, 16};

    // The victim first, with the focus; then `first`, the saver, and (`covered`) the output
    // covered.
    ::testing::AssertionResult Start(bool protect, const std::vector<std::string>& args = {"/s"},
                                     bool covered = true,
                                     const std::function<void()>& first = nullptr) {
        sway.Write("control.ini", PasswordIni("abc", protect));
        e2e::EnvChanges env{{"ZOVA_WINDIR", sway.Dir()},
                            {"LSAN_OPTIONS", "suppressions=" + sway.Install(Suppressions) +
                                                 ":print_suppressions=0"}};
        victim = sway.Start({sway.Install(Victim), sway.File("keys.log")}, "victim.log");
        // Keys reach it before the saver starts.
        if (!e2e::Eventually([&] { return Keys().find("started") != std::string::npos; },
                             Ms(10000)) ||
            !sway.Wtype({"-k", "Shift_L"}) ||
            !e2e::Eventually([&] { return Keys().find("key ") != std::string::npos; }, Ms(10000)))
            return ::testing::AssertionFailure() << "the victim got no keys: " << Keys();
        // sway's binding works, until the saver holds the keys.
        if (!sway.Wtype({"-M", "logo", "-k", "Return", "-m", "logo"}) ||
            !e2e::Eventually([&] { return sway.BindingRan(); }, Ms(10000)))
            return ::testing::AssertionFailure() << "sway's binding never ran: " << sway.Log();
        unlink(sway.File("bound").c_str());
        before = Keys().size();
        if (first)
            first();
        std::vector<std::string> argv{sway.Install(Binary)};
        argv.insert(argv.end(), args.begin(), args.end());
        saver = sway.Start(argv, "zova.log", env);
        if (!covered ||
            e2e::Eventually([&] { return view.PiecesShown(sway.Screenshot()) >= 1; }, Ms(20000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the saver never covered the output; its log:\n"
                                             << saver->Log() << "\nsway's:\n"
                                             << sway.Log();
    }
    size_t before = 0; // the victim's log before the saver started
    // What the victim logged since the saver started.
    std::string KeysSince() const { return Keys().substr(before); }
    std::string Keys() const {
        std::ifstream in(sway.File("keys.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool PromptShown() { return e2e::PromptIn(sway.Screenshot()); }
};

TEST(Sway, LayerSurfacesAndTheInhibitorHoldEveryKeyUntilThePasswordUnlocks) {
    OnSway t;
    if (!t.sway.Problem().empty())
        GTEST_SKIP() << t.sway.Problem();
    ASSERT_TRUE(t.Start(true));
    // sway's binding to open a terminal, one marked --locked, and keys meant for the program
    // that had the focus.
    ASSERT_TRUE(t.sway.Wtype({"-M", "logo", "-k", "Return", "-m", "logo"}));
    ASSERT_TRUE(t.sway.Wtype({"-M", "logo", "-k", "b", "-m", "logo"}));
    ASSERT_TRUE(t.sway.Wtype({"-k", "Shift_L"}));
    EXPECT_TRUE(e2e::Eventually([&] { return t.PromptShown(); }, Ms(10000))) << t.saver->Log();
    ASSERT_TRUE(t.sway.Wtype({"xyz", "-k", "Return"})); // a wrong password
    EXPECT_TRUE(t.saver->Running());
    EXPECT_FALSE(t.saver->WaitExit(Ms(500)).has_value());
    ASSERT_TRUE(t.sway.Wtype({"-k", "Return"})); // the notice's OK
    ASSERT_TRUE(t.sway.Wtype({"-k", "Shift_L"}));
    EXPECT_TRUE(e2e::Eventually([&] { return t.PromptShown(); }, Ms(10000))) << t.saver->Log();
    ASSERT_TRUE(t.sway.Wtype({"abc", "-k", "Return"}));
    EXPECT_EQ(t.saver->WaitExit(Ms(10000)), 0) << t.saver->Log();
    EXPECT_FALSE(t.sway.BindingRan());
    // The inhibitor of sway 1.7 lets the bindings marked --locked run, as its session lock does.
    EXPECT_TRUE(t.sway.BindingRan(true));
    // Not one key went down at the victim; the release of the Return that unlocked goes to it.
    std::string keys = t.KeysSince();
    EXPECT_EQ(keys.find(" down"), std::string::npos) << keys;
}

TEST(Sway, WithoutProtectionAKeyEndsItAndReachesNobodyElse) {
    OnSway t;
    if (!t.sway.Problem().empty())
        GTEST_SKIP() << t.sway.Problem();
    ASSERT_TRUE(t.Start(false));
    // The picture shows exact, pieces on black, and keeps growing.
    int shown = t.view.PiecesShown(t.sway.Screenshot());
    EXPECT_TRUE(e2e::Eventually([&] { return t.view.PiecesShown(t.sway.Screenshot()) > shown; },
                                Ms(10000)));
    // An output plugged in (right of the first; sway shows its empty outputs grey) turns black.
    ASSERT_TRUE(t.sway.Swaymsg({"create_output"}));
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            Image s = t.sway.Screenshot();
            return s.width > 800 && s.All(800, 0, s.width - 800, s.height, 0);
        },
        Ms(10000)))
        << "the new output was left uncovered; the saver's log:\n"
        << t.saver->Log();
    ASSERT_TRUE(t.sway.Wtype({"a"}));
    EXPECT_EQ(t.saver->WaitExit(Ms(10000)), 0) << t.saver->Log();
    EXPECT_EQ(t.KeysSince().find(" down"), std::string::npos) << t.KeysSince();
    // A normal run says nothing on its way out either.
    EXPECT_EQ(t.saver->Log(), "");
}

// In configuration mode the password fields paste the compositor's selection (wl-copy's text,
// UTF-8 made ANSI) by Shift+Ins and Ctrl+V, and copy and cut give it nothing of theirs.
TEST(Sway, PasswordFieldsPasteTheSelectionAndNeverCopyToIt) {
    wltest::Headless sway{800, 600};
    if (!sway.Problem().empty())
        GTEST_SKIP() << sway.Problem();
    if (access("/usr/bin/wl-copy", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/wl-copy is missing (tools/install-packages installs it)";
    sway.Write("control.ini", "[ScreenSaver.VELTANO]\nPWProtected=1\n");
    auto copy = sway.Start({"/usr/bin/wl-copy", "--foreground", "caf\xC3\xA9"}, "wl-copy.log");
    auto pasted = [&] {
        auto paste = sway.Start({"/usr/bin/wl-paste", "--no-newline"}, "wl-paste.log");
        return paste->WaitExit(Ms(10000)) == 0 ? paste->Log() : std::string("(failed)");
    };
    ASSERT_TRUE(e2e::Eventually([&] { return pasted() == "caf\xC3\xA9"; }, Ms(10000)))
        << "wl-copy never held the selection: " << pasted();
    e2e::EnvChanges env{
        {"ZOVA_WINDIR", sway.Dir()},
        {"LSAN_OPTIONS", "suppressions=" + sway.Install(Suppressions) + ":print_suppressions=0"}};
    auto config = sway.Start({sway.Install(Binary), "/c"}, "zova.log", env);
    auto focused = [&](const char* title) {
        return sway.Swaymsg({std::string("[title=\"") + title + "\"]", "focus"});
    };
    ASSERT_TRUE(e2e::Eventually([&] { return focused("^ZOVA$"); }, Ms(10000)))
        << "no configuration window; its log:\n"
        << config->Log();
    ASSERT_TRUE(sway.Wtype({"-M", "alt", "-k", "s", "-m", "alt"}));
    ASSERT_TRUE(e2e::Eventually([&] { return focused("^Change Password$"); }, Ms(10000)))
        << "no change-password window; its log:\n"
        << config->Log();
    // One keyboard types it all: each wtype is a new keyboard, and sway replaces its selection
    // offer whenever the keyboard changes, which a user's one keyboard never does mid-paste.
    ASSERT_TRUE(
        sway.Wtype({"-M", "shift",  "-k", "Insert", "-k", "Home",  "-m", "shift", "-M", "ctrl",
                    "-k", "c",      "-k", "Insert", "-k", "x",     "-m", "ctrl",  "-M", "shift",
                    "-k", "Delete", "-m", "shift",  "-k", "End",   "-k", "Tab",   "-M", "ctrl",
                    "-k", "v",      "-m", "ctrl",   "-k", "Return"}));
    ASSERT_TRUE(e2e::Eventually([&] { return focused("^ZOVA$"); }, Ms(10000)))
        << "the change-password window stayed; its log:\n"
        << config->Log();
    EXPECT_EQ(pasted(), "caf\xC3\xA9") << "a password field gave its text to the selection";
    ASSERT_TRUE(sway.Wtype({"-k", "Return"}));
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    std::ifstream in(sway.File("control.ini"));
    std::stringstream ini;
    ini << in.rdbuf();
    char encoded[21] = "caf\xE9";
    EncodePassword(encoded);
    EXPECT_NE(ini.str().find(std::string("Password=") + encoded + "\n"), std::string::npos)
        << ini.str() << "\nits log:\n"
        << config->Log();
}

// For an idle daemon that waits before the system sleeps: the command returns only once the
// output is covered and the keys held; the saver runs on and a key still ends it.
TEST(Sway, WithForkTheCommandReturnsOnceTheOutputIsCoveredAndTheKeysHeld) {
    OnSway t;
    if (!t.sway.Problem().empty())
        GTEST_SKIP() << t.sway.Problem();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // A compositor that answers nothing yet: the command waits for it.
    ASSERT_TRUE(t.Start(false, {"/s", "--fork"}, false, [&] { kill(t.sway.Pid(), SIGSTOP); }));
    EXPECT_FALSE(t.saver->WaitExit(Ms(500)).has_value()) << "returned while sway was stopped";
    kill(t.sway.Pid(), SIGCONT);
    ASSERT_EQ(t.saver->WaitExit(Ms(20000)), 0) << t.saver->Log() << "\nsway's:\n" << t.sway.Log();
    EXPECT_GE(t.view.PiecesShown(t.sway.Screenshot()), 0)
        << "returned before the output was covered";
    // The keys are the saver's: the first ends it, and the victim gets none of them.
    ASSERT_TRUE(t.sway.Wtype({"a"}));
    EXPECT_TRUE(
        e2e::Eventually([&] { return t.view.PiecesShown(t.sway.Screenshot()) < 0; }, Ms(10000)))
        << "the saver never ended";
    EXPECT_EQ(t.KeysSince().find(" down"), std::string::npos) << t.KeysSince();
}

// weston 10 offers neither the session lock nor the layer shell.
TEST(Weston, AProtectedSaverRefusesToStartAndAnUnprotectedOneRuns) {
    if (access("/usr/bin/weston", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/weston is missing (tools/install-packages installs it)";
    e2e::TempDir dir;
    mkdir(dir.File("run").c_str(), 0700);
    e2e::EnvChanges env{{"XDG_RUNTIME_DIR", dir.File("run")},
                        {"WAYLAND_DISPLAY", "wl-weston"},
                        {"DISPLAY", std::nullopt},
                        {"ZOVA_BACKEND", std::nullopt},
                        {"ZOVA_WINDIR", dir.Path()},
                        {"LSAN_OPTIONS", "suppressions=" + Suppressions + ":print_suppressions=0"}};
    Child weston({"/usr/bin/weston", "--backend=headless-backend.so", "--socket=wl-weston",
                  "--width=800", "--height=600", "--idle-time=0"},
                 env, dir.File("weston.log"));
    if (!e2e::Eventually([&] { return access(dir.File("run/wl-weston").c_str(), F_OK) == 0; },
                         Ms(20000)) ||
        !weston.Running())
        GTEST_SKIP() << "weston did not start on its headless backend: " << weston.Log();
    for (bool protect : {true, false}) {
        SCOPED_TRACE(protect ? "protected" : "unprotected");
        dir.Write("control.ini", PasswordIni("abc", protect));
        Child saver({Binary, "/s"}, env, dir.File(protect ? "protected.log" : "open.log"));
        if (protect) {
            EXPECT_EQ(saver.WaitExit(Ms(10000)), 3) << saver.Log();
            std::string log = saver.Log();
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find("does not start"), std::string::npos) << log;
        } else {
            EXPECT_FALSE(saver.WaitExit(Ms(1000)).has_value()) << saver.Log();
            saver.Signal(SIGTERM);
            EXPECT_EQ(saver.WaitExit(Ms(10000)), 0) << saver.Log();
        }
    }
}

// An X11 saver on the session's XWayland holds nothing of the compositor's keyboard: with
// protection on it refuses as the fullscreen path does; without, it shows until a signal.
TEST(Sway, AnX11SaverOnTheSessionsXWaylandRefusesWhileAPasswordGuardsIt) {
    wltest::Headless sway(800, 600);
    if (!sway.Problem().empty())
        GTEST_SKIP() << sway.Problem();
    if (access("/usr/bin/Xwayland", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/Xwayland is missing (tools/install-packages installs it)";
    ASSERT_TRUE(sway.Swaymsg({"exec", "printenv DISPLAY > " + sway.File("display.new") + " && mv " +
                                          sway.File("display.new") + " " + sway.File("display")}));
    std::string display;
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            std::ifstream in(sway.File("display"));
            return static_cast<bool>(std::getline(in, display)) && !display.empty();
        },
        Ms(10000)))
        << "sway started no XWayland: " << sway.Log();
    e2e::EnvChanges env{
        {"ZOVA_WINDIR", sway.Dir()},
        {"ZOVA_BACKEND", "x11"},
        {"DISPLAY", display},
        {"LSAN_OPTIONS", "suppressions=" + sway.Install(Suppressions) + ":print_suppressions=0"}};
    const std::string binary = sway.Install(Binary);
    for (bool protect : {true, false}) {
        SCOPED_TRACE(protect ? "protected" : "unprotected");
        sway.Write("control.ini", PasswordIni("abc", protect));
        auto saver = sway.Start({binary, "/s"}, protect ? "protected.log" : "open.log", env);
        if (protect) {
            EXPECT_EQ(saver->WaitExit(Ms(20000)), 3) << saver->Log();
            std::string log = saver->Log();
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find("XWayland"), std::string::npos) << log;
        } else {
            EXPECT_FALSE(saver->WaitExit(Ms(2000)).has_value()) << saver->Log();
            saver->Signal(SIGTERM);
            EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
        }
    }
}

} // namespace
