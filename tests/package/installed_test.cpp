// The installed package, run from the root it was installed into (a fresh Debian system, entered
// with chroot) on a private X server: the saver shows its picture and ends on a key, and F1 in
// the change-password dialog finds the installed help file, and in hack mode it draws into the
// window it is given. Nothing is printed on the way.
//
// Run by tests/package/check-package, which makes the root: ZOVA_INSTALLED_ROOT names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>

#include "e2e/picture.h"
#include "e2e/session.h"
#include "e2e/viewer.h"

// Last: its macros (None, Bool) clash with the headers above.
#include <X11/Xlib.h>

using e2e::Child;
using e2e::Ms;
using e2e::Session;
using e2e::Viewer;

namespace {

std::string Root() {
    const char* root = std::getenv("ZOVA_INSTALLED_ROOT");
    return root != nullptr ? root : "";
}

// The program installed in the root, with nothing of the build tree to help it.
std::unique_ptr<Child> StartInstalled(Session& s, const std::string& mode,
                                      const e2e::EnvChanges& extra = {}) {
    e2e::EnvChanges env = extra;
    env["ZOVA_HELPDIR"] = std::nullopt;
    return s.Start("/usr/sbin/chroot", {Root(), "/usr/bin/zova", mode}, env);
}

class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Root().empty()) << "run through tests/package/check-package";
        ASSERT_TRUE(session.Ready()) << session.ServerLog();
        ASSERT_NE(viewer.display, nullptr);
    }
    e2e::XClient& X() { return session.Client(); }
    void Chord(const char* modifier, const char* key) {
        X().PressKey(modifier, true);
        X().TapKey(key);
        X().PressKey(modifier, false);
    }
    // Waits until `count` windows of the process are mapped; the newest one, or 0.
    unsigned long WaitMapped(Child& child, size_t count, std::vector<unsigned long>* seen) {
        return viewer.WaitMapped(X(), child.Pid(), count, seen, Ms(15000));
    }
    ::testing::AssertionResult FocusComesTo(unsigned long window, Child& child) {
        if (e2e::Eventually([&] { return X().Focus() == window; }, Ms(10000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the focus never came; its log:\n" << child.Log();
    }

    Session session{800, 600};
    Viewer viewer{session.Ready() ? session.Display() : std::string()};
};

TEST_F(Installed, SaverShowsThePictureAndEndsOnAKey) {
    session.Dir().Write("control.ini", "[ScreenSaver.VELTANO]\nSpeed=100\nSize=Large\n");
    std::unique_ptr<Child> saver = StartInstalled(session, "/s");
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            std::vector<unsigned long> w = viewer.Mapped(X(), saver->Pid());
            XWindowAttributes a{};
            return w.size() == 1 && XGetWindowAttributes(viewer.display, w[0], &a) != 0 &&
                   a.width == 800 && a.height == 600 && X().KeyboardTaken();
        },
        Ms(20000)))
        << "the saver never covered the screen; its log:\n"
        << saver->Log();
    // Pieces of the picture appear in its 640 x 480 area, centred at (80, 60).
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            e2e::Image shown = X().Capture(80, 60, 640, 480);
            return std::count_if(shown.pixels.begin(), shown.pixels.end(),
                                 [](uint32_t p) { return p != 0; }) > 640 * 480 / 8;
        },
        Ms(20000)))
        << "no picture; its log:\n"
        << saver->Log();
    X().TapKey("Shift_L");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_EQ(saver->Log(), "");
}

TEST_F(Installed, F1InTheChangePasswordDialogShowsTheInstalledHelp) {
    std::unique_ptr<Child> config = StartInstalled(session, "/c");
    std::vector<unsigned long> seen;
    unsigned long dialog = WaitMapped(*config, 1, &seen);
    ASSERT_NE(dialog, 0u) << "no configuration window; its log:\n" << config->Log();
    ASSERT_TRUE(FocusComesTo(dialog, *config));
    Chord("Alt_L", "p");
    Chord("Alt_L", "s");
    unsigned long change = WaitMapped(*config, 2, &seen);
    ASSERT_NE(change, 0u) << "no change-password window; its log:\n" << config->Log();
    ASSERT_TRUE(FocusComesTo(change, *config));
    X().TapKey("F1");
    unsigned long help = WaitMapped(*config, 3, &seen);
    ASSERT_NE(help, 0u) << "no help window; its log:\n" << config->Log();
    // The help viewer's window stands at the screen's top right, 480 x 360; the box that says
    // Help cannot start would be centred and small.
    EXPECT_EQ(viewer.Place(help), (std::array<int, 4>{320, 0, 480, 360})) << config->Log();
    // Its body shows the topic's text once drawn: dark letters on white.
    size_t ink = 0, paper = 0, all = 1;
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            e2e::Image body = X().Capture(330, 60, 460, 200);
            all = body.pixels.size();
            ink = std::count(body.pixels.begin(), body.pixels.end(), 0u);
            paper = std::count(body.pixels.begin(), body.pixels.end(), 0xFFFFFFu);
            return all > 0 && ink > all / 50 && paper > all / 2;
        },
        Ms(10000)))
        << "the help window's body holds " << ink << " black and " << paper << " white of " << all
        << " pixels, not the topic's text";
    // The end of the session closes it, as configuration mode ends: with 1.
    config->Signal(SIGTERM);
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    EXPECT_EQ(config->Log(), "");
}

TEST_F(Installed, HackDrawsThePictureIntoTheWindowItIsGiven) {
    e2e::Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    ASSERT_TRUE(picture.Loaded());
    session.Dir().Write("control.ini", "[ScreenSaver.VELTANO]\nSpeed=100\nSize=Large\n");
    const unsigned long window = X().MapWhiteWindow(100, 100, 200, 150);
    std::unique_ptr<Child> hack =
        StartInstalled(session, "/s", {{"XSCREENSAVER_WINDOW", std::to_string(window)}});
    const e2e::Image whole = e2e::Fitted(picture, 640, 480, 200, 150, {0, 0, 200, 150});
    EXPECT_TRUE(e2e::Eventually(
        [&] { return e2e::Differences(X().Capture(100, 100, 200, 150), whole) == 0; }, Ms(20000),
        Ms(10)))
        << hack->Log();
    EXPECT_TRUE(viewer.Mapped(X(), hack->Pid()).empty());
    EXPECT_FALSE(X().KeyboardTaken());
    hack->Signal(SIGTERM);
    EXPECT_EQ(hack->WaitExit(Ms(5000)), 0);
    EXPECT_EQ(hack->Log(), "");
}

} // namespace
