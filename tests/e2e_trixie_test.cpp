// The real program in a Debian 13 root (tests/debian/make-root), on the compositors users run
// today, each on its headless backend with the pixman renderer, as an unprivileged user: the path
// it takes (the session lock on sway 1.10 and labwc 0.8; weston 14 offers none), the output
// covered with the picture exact, every key held from the program that had the focus and from
// the compositor's bindings, the password's notice and the unlock, an output added while locked,
// whole and fractional scales drawn sharp, and a saver killed while locked.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/saver.h"
#include "wayland/headless.h"

using e2e::Child;
using e2e::Image;
using e2e::Ms;
using wltest::Kind;

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Victim = ZOVA_WL_VICTIM;
const char* const Password = "abc";

// A compositor of the root, the program that had the focus before the saver, and the saver.
struct InRoot {
    std::string why;
    bool must = false;
    std::string root = wltest::TrixieRoot(why, must);
    std::unique_ptr<wltest::Headless> wl;
    std::unique_ptr<Child> victim;
    std::string binary;
    int runs = 0;

    // Empty when the compositor runs; else why not.
    std::string Up(const wltest::Setup& setup) {
        if (root.empty())
            return why;
        wltest::Setup s = setup;
        s.root = root;
        wl = std::make_unique<wltest::Headless>(s);
        if (wl->Problem().empty())
            binary = wl->Install(Binary);
        return wl->Problem();
    }

    std::unique_ptr<Child> Saver(bool protect, const e2e::EnvChanges& extra = {}) {
        wl->Write("control.ini", e2e::PasswordIni(Password, protect));
        e2e::EnvChanges env{{"ZOVA_WINDIR", wl->Dir()}};
        for (const auto& [k, v] : extra)
            env[k] = v;
        return wl->Start({binary, "/s"}, "zova-" + std::to_string(++runs) + ".log", env);
    }

    // The victim, which logs the keys it gets; it has the focus and a key reaches it.
    ::testing::AssertionResult StartVictim() {
        victim = wl->Start({wl->Install(Victim), wl->File("keys.log")}, "victim.log");
        if (!e2e::Eventually([&] { return Keys().find("started") != std::string::npos; },
                             Ms(10000)) ||
            !wl->Wtype({"-k", "Shift_L"}) ||
            !e2e::Eventually([&] { return Keys().find("key ") != std::string::npos; }, Ms(10000)))
            return ::testing::AssertionFailure() << "the victim got no keys: " << Keys();
        return ::testing::AssertionSuccess();
    }
    std::string Keys() const {
        std::ifstream in(wl->File("keys.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Pieces of the picture on black, exact, at `x`, `y` in blocks of `scale`.
    ::testing::AssertionResult Shows(int x, int y, int scale, const Child& saver) {
        e2e::PictureOnScreen view(e2e::ThePicture(), x, y, scale, 16);
        int shown = -1;
        // labwc draws its pointer into the picture until the pointer moves over the saver's
        // surface, which hides it. A move made before that surface shows hides nothing, so each
        // look that misses moves it one pixel, back and forth, well within what wakes the saver.
        int step = 1;
        bool moved = true;
        if (e2e::Eventually(
                [&] {
                    if (wl->Kind() == Kind::Labwc) {
                        moved = wl->MovePointer(step, 0);
                        step = -step;
                    }
                    shown = view.PiecesShown(wl->Screenshot());
                    return !moved || shown >= 2;
                },
                Ms(20000)) &&
            moved)
            return ::testing::AssertionSuccess();
        if (!moved)
            return ::testing::AssertionFailure() << "wlrctl could not move the pointer";
        Image s = wl->Screenshot();
        return ::testing::AssertionFailure()
               << "the picture is not shown exact (" << shown << " pieces, " << s.width << " x "
               << s.height << ", " << view.Mismatches(s) << " pixels off the whole picture); "
               << "the saver's log:\n"
               << saver.Log() << "\nthe compositor's:\n"
               << wl->Log();
    }
    bool PromptShown() { return e2e::PromptIn(wl->Screenshot()); }
    bool NoticeShown() { return e2e::NoticeIn(wl->Screenshot()); }
};

// Skips when the root or the compositor is missing; fails when ZOVA_TRIXIE_ROOT names a root
// that is not ready.
#define NEED(t, setup)                                                                             \
    do {                                                                                           \
        std::string problem = (t).Up(setup);                                                       \
        if (!problem.empty()) {                                                                    \
            if ((t).must && (t).root.empty())                                                      \
                FAIL() << problem;                                                                 \
            GTEST_SKIP() << problem;                                                               \
        }                                                                                          \
    } while (0)

// What the protocol log (WAYLAND_DEBUG) of a saver says of the path it took.
std::string PathOf(const std::string& log) {
    if (log.find("ext_session_lock_v1#") != std::string::npos &&
        log.find(".locked()") != std::string::npos)
        return log.find("get_layer_surface") == std::string::npos ? "session lock"
                                                                  : "session lock and layer";
    if (log.find("get_layer_surface") != std::string::npos)
        return "layer shell";
    if (log.find("set_fullscreen") != std::string::npos)
        return "fullscreen";
    return "none";
}

class SessionLock : public ::testing::TestWithParam<Kind> {};

TEST_P(SessionLock, HoldsEveryKeyAndTheBindingsUntilThePasswordUnlocks) {
    InRoot t;
    NEED(t, wltest::Setup{GetParam()});
    ASSERT_TRUE(t.StartVictim());
    // The compositor's binding works, until the saver holds the keys.
    ASSERT_TRUE(t.wl->Wtype({"-M", "logo", "-k", "Return", "-m", "logo"}));
    ASSERT_TRUE(e2e::Eventually([&] { return t.wl->BindingRan(); }, Ms(10000))) << t.wl->Log();
    t.wl->ForgetBindings();
    size_t before = t.Keys().size();
    auto saver = t.Saver(true, {{"WAYLAND_DEBUG", "1"}});
    ASSERT_TRUE(t.Shows(80, 60, 1, *saver));
    EXPECT_EQ(PathOf(saver->Log()), "session lock");
    // A binding, a binding meant to run while locked, and keys meant for the victim.
    ASSERT_TRUE(t.wl->Wtype({"-M", "logo", "-k", "Return", "-m", "logo"}));
    ASSERT_TRUE(t.wl->Wtype({"-M", "logo", "-k", "b", "-m", "logo"}));
    ASSERT_TRUE(t.wl->Wtype({"-k", "Shift_L"}));
    EXPECT_TRUE(e2e::Eventually([&] { return t.PromptShown(); }, Ms(10000)));
    ASSERT_TRUE(t.wl->Wtype({"xyz", "-k", "Return"})); // a wrong password
    EXPECT_TRUE(e2e::Eventually([&] { return t.NoticeShown(); }, Ms(10000)));
    EXPECT_TRUE(saver->Running());
    ASSERT_TRUE(t.wl->Wtype({"-k", "Return"})); // the notice's OK
    ASSERT_TRUE(t.wl->Wtype({"-k", "Shift_L"}));
    EXPECT_TRUE(e2e::Eventually([&] { return t.PromptShown(); }, Ms(10000)));
    ASSERT_TRUE(t.wl->Wtype({Password, "-k", "Return"}));
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_FALSE(t.wl->BindingRan());
    // A binding the compositor is told to run while locked runs on both: by design.
    EXPECT_TRUE(t.wl->BindingRan(true));
    std::string keys = t.Keys().substr(before);
    EXPECT_EQ(keys.find(" down"), std::string::npos) << keys;
}

TEST_P(SessionLock, ANormalRunPrintsNothing) {
    InRoot t;
    NEED(t, wltest::Setup{GetParam()});
    auto saver = t.Saver(false);
    ASSERT_TRUE(t.Shows(80, 60, 1, *saver));
    ASSERT_TRUE(t.wl->Wtype({"a"}));
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_EQ(saver->Log(), "");
}

// Killed while locked, the saver leaves the session locked: nothing reaches the victim, and a
// new saver takes the lock over and unlocks it with the password.
TEST_P(SessionLock, ASaverKilledWhileLockedLeavesItLockedForTheNextToTakeOver) {
    InRoot t;
    NEED(t, wltest::Setup{GetParam()});
    ASSERT_TRUE(t.StartVictim());
    auto first = t.Saver(true);
    ASSERT_TRUE(t.Shows(80, 60, 1, *first));
    first->Signal(SIGKILL);
    first->WaitExit(Ms(10000));
    size_t before = t.Keys().size();
    ASSERT_TRUE(t.wl->Wtype({"typed"}));
    // The compositor shows a colour of its own where the lock surfaces were, nothing else.
    Image left = t.wl->Screenshot();
    ASSERT_GT(left.width, 0);
    EXPECT_TRUE(std::all_of(left.pixels.begin(), left.pixels.end(), [&](uint32_t p) {
        return p == left.pixels[0];
    })) << "the screen shows more than one colour after the saver was killed";
    auto second = t.Saver(true, {{"WAYLAND_DEBUG", "1"}});
    ASSERT_TRUE(t.Shows(80, 60, 1, *second));
    EXPECT_EQ(PathOf(second->Log()), "session lock");
    ASSERT_TRUE(t.wl->Wtype({"-k", "Shift_L"}));
    EXPECT_TRUE(e2e::Eventually([&] { return t.PromptShown(); }, Ms(10000)));
    ASSERT_TRUE(t.wl->Wtype({Password, "-k", "Return"}));
    EXPECT_EQ(second->WaitExit(Ms(10000)), 0) << second->Log();
    std::string keys = t.Keys().substr(before);
    EXPECT_EQ(keys.find(" down"), std::string::npos) << keys;
    // Unlocked, the keys go where they went before.
    ASSERT_TRUE(t.wl->Wtype({"-k", "Shift_L"}));
    EXPECT_TRUE(e2e::Eventually(
        [&] { return t.Keys().substr(before).find(" down") != std::string::npos; }, Ms(10000)))
        << "the session stayed locked: " << t.Keys().substr(before);
}

TEST_P(SessionLock, Scale2IsDrawnInBlocksOfRealPixels) {
    InRoot t;
    NEED(t, (wltest::Setup{GetParam(), 1600, 1200, 2}));
    auto saver = t.Saver(false);
    EXPECT_TRUE(t.Shows(160, 120, 2, *saver));
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
}

// At 1.5 the saver draws the output's real pixels (1200 x 900, the picture in the middle at one
// real pixel each) where the compositor offers fractional scales and viewports.
TEST_P(SessionLock, AFractionalScaleIsDrawnInRealPixels) {
    InRoot t;
    NEED(t, (wltest::Setup{GetParam(), 1200, 900, 1.5}));
    auto saver = t.Saver(false);
    EXPECT_TRUE(t.Shows(280, 210, 1, *saver));
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
}

INSTANTIATE_TEST_SUITE_P(Trixie, SessionLock, ::testing::Values(Kind::Sway, Kind::Labwc),
                         [](const auto& p) { return std::string(wltest::NameOf(p.param)); });

// sway adds a headless output by IPC: it is covered black at once.
TEST(TrixieSway, AnOutputAddedWhileLockedIsCovered) {
    InRoot t;
    NEED(t, wltest::Setup{Kind::Sway});
    auto saver = t.Saver(true);
    ASSERT_TRUE(t.Shows(80, 60, 1, *saver));
    ASSERT_TRUE(t.wl->Swaymsg({"create_output"}));
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            Image s = t.wl->Screenshot();
            return s.width > 800 && s.All(800, 0, s.width - 800, s.height, 0);
        },
        Ms(10000)))
        << "the new output was left uncovered; the saver's log:\n"
        << saver->Log();
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
}

// weston 14 offers neither the session lock nor the layer shell: a protected saver refuses in
// one line, an unprotected one shows fullscreen.
TEST(TrixieWeston, AProtectedSaverRefusesAndAnUnprotectedOneShowsFullscreen) {
    InRoot t;
    NEED(t, wltest::Setup{Kind::Weston});
    auto refused = t.Saver(true);
    EXPECT_EQ(refused->WaitExit(Ms(10000)), 3) << refused->Log();
    std::string log = refused->Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    auto saver = t.Saver(false, {{"WAYLAND_DEBUG", "1"}});
    EXPECT_TRUE(e2e::Eventually([&] { return PathOf(saver->Log()) == "fullscreen"; }, Ms(10000)))
        << saver->Log();
    EXPECT_TRUE(saver->Running());
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0);
}

// wayfire's session-lock plugin: wayfire needs a DRM device even with the pixman renderer.
TEST(TrixieWayfire, TakesTheSessionLock) {
    InRoot t;
    NEED(t, wltest::Setup{Kind::Wayfire});
    auto saver = t.Saver(false, {{"WAYLAND_DEBUG", "1"}});
    EXPECT_TRUE(e2e::Eventually([&] { return PathOf(saver->Log()) == "session lock"; }, Ms(10000)))
        << saver->Log();
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0);
}

// The login password (LoginPassword=1) through Debian 13's PAM, on sway 1.10's session lock: a
// user made in the root with a known password runs the saver, the compositor being nobody's. The
// root has no /etc/pam.d/zova (the package is not installed there), so PAM takes its service
// "other", which on Debian includes common-auth as the package's does.
TEST(TrixieLogin, TheLoginPasswordUnlocksAndAWrongOneShowsTheNoticeWhileTheRevealGoesOn) {
    InRoot t;
    NEED(t, wltest::Setup{Kind::Sway});
    const std::string user = "zova-login", password = "known4pass";
    const std::string in = "chroot '" + t.root + "' ";
    ASSERT_EQ(std::system((in + "sh -c 'id -u " + user + " >/dev/null 2>&1 || useradd -M " + user +
                           "; echo " + user + ":" + password + " | chpasswd'")
                              .c_str()),
              0);
    auto output = [](const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[64];
            while (std::fgets(buffer, sizeof buffer, p) != nullptr)
                out += buffer;
            pclose(p);
        }
        return out.substr(0, out.find('\n'));
    };
    const std::string ids = output(in + "id -u " + user) + ":" + output(in + "id -g " + user);
    // The user's own settings and runtime folder, the compositor's socket open to it, and the
    // helper beside the program, where a build's program finds it.
    e2e::TempDir home;
    home.Write("control.ini", "[ScreenSaver.VELTANO]\nSpeed=100\nSize=Small\nPWProtected=1\n"
                              "[ScreenSaver]\nPassword=kiC\n[ZOVA]\nLoginPassword=1\n");
    ASSERT_EQ(std::system(("chown -R " + ids + " '" + home.Path() + "'").c_str()), 0);
    const std::string socket = t.wl->File(*t.wl->Environment()["WAYLAND_DISPLAY"]);
    ASSERT_EQ(chmod(t.wl->Dir().c_str(), 0711), 0);
    ASSERT_EQ(chmod(socket.c_str(), 0777), 0);
    t.wl->Install(Binary.substr(0, Binary.find_last_of('/')) + "/zova-auth");
    e2e::EnvChanges env = t.wl->Environment();
    env["WAYLAND_DISPLAY"] = socket;
    env["XDG_RUNTIME_DIR"] = home.Path();
    env["HOME"] = home.Path();
    env["ZOVA_WINDIR"] = home.Path();
    env["ZOVA_RUN_IN_USER"] = ids;
    Child saver({std::string(ZOVA_SOURCE_DIR) + "/tests/debian/run-in", t.root, t.binary, "/s"},
                env, home.File("zova.log"));
    ASSERT_TRUE(t.Shows(80, 60, 1, saver));
    ASSERT_TRUE(t.wl->Wtype({"-k", "Shift_L"}));
    ASSERT_TRUE(e2e::Eventually([&] { return t.PromptShown(); }, Ms(10000))) << saver.Log();
    // "abc", the stored saver password, is a wrong one now; PAM's delay after it passes in the
    // helper while the pieces keep coming.
    ASSERT_TRUE(t.wl->Wtype({"abc", "-k", "Return"}));
    const auto enter = std::chrono::steady_clock::now();
    std::optional<int> changes =
        e2e::ChangesUntil([&] { return t.wl->Screenshot(); }, e2e::NoticeIn, Ms(20000));
    ASSERT_TRUE(changes) << "no notice; the saver's log:\n" << saver.Log();
    std::printf(
        "the notice after %.0f ms, %d changes of the screen meanwhile\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - enter).count(),
        *changes);
    EXPECT_GE(*changes, 3);
    EXPECT_TRUE(saver.Running());
    ASSERT_TRUE(t.wl->Wtype({"-k", "Return"}));
    ASSERT_TRUE(e2e::Eventually([&] { return !t.NoticeShown() && !t.PromptShown(); }, Ms(10000)));
    ASSERT_TRUE(t.wl->Wtype({"-k", "Shift_L"}));
    ASSERT_TRUE(e2e::Eventually([&] { return t.PromptShown(); }, Ms(10000))) << saver.Log();
    ASSERT_TRUE(t.wl->Wtype({password, "-k", "Return"}));
    EXPECT_EQ(saver.WaitExit(Ms(10000)), 0) << saver.Log();
    EXPECT_EQ(saver.Log(), "");
}

} // namespace
