// The installed package, run from the root it was installed into (a fresh Debian system, entered
// with chroot) on a private X server: the saver shows its picture and ends on a key, and F1 in
// the change-password dialog finds the installed help file, and in hack mode it draws into the
// window it is given or on the root window; with the login password on, a user of the root
// unlocks it with theirs. Nothing is printed on the way. Without a display --help and --version
// answer. Where the root holds them, mate-screensaver's and xfce4-screensaver's preferences
// preview it from its theme file and xscreensaver's settings read its description.
//
// Run by tests/package/check-package, which makes the root: ZOVA_INSTALLED_ROOT names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/picture.h"
#include "e2e/session.h"
#include "e2e/viewer.h"
#include "e2e/xscreensaver.h"
#include "wayland/headless.h"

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
std::unique_ptr<Child> StartInstalled(Session& s, const std::vector<std::string>& args,
                                      const e2e::EnvChanges& extra = {}) {
    e2e::EnvChanges env = extra;
    env["ZOVA_HELPDIR"] = std::nullopt;
    std::vector<std::string> argv{Root(), "/usr/bin/zova"};
    argv.insert(argv.end(), args.begin(), args.end());
    return s.Start("/usr/sbin/chroot", argv, env);
}

std::unique_ptr<Child> StartInstalled(Session& s, const std::string& mode,
                                      const e2e::EnvChanges& extra = {}) {
    return StartInstalled(s, std::vector<std::string>{mode}, extra);
}

const e2e::Picture& ThePicture() {
    static e2e::Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    return picture;
}

// Waits until the window at `pane()` (x, y, width, height, asked afresh each time, as it may
// still move or grow) shows the whole picture of a `logicalWidth` x `logicalHeight` screen at
// `rect(width, height)` in it.
::testing::AssertionResult
ShowsTheWholePicture(e2e::XClient& x, const std::function<std::vector<int>()>& pane,
                     int logicalWidth, int logicalHeight,
                     const std::function<std::vector<int>(int, int)>& rect) {
    long fewest = -1;
    std::vector<int> at;
    if (e2e::Eventually(
            [&] {
                at = pane();
                if (at.size() != 4)
                    return false;
                // A window just made may stand 1 x 1 for a moment, too small to hold the picture.
                const std::vector<int> inside = rect(at[2], at[3]);
                if (inside.size() != 4 || inside[2] <= 0 || inside[3] <= 0)
                    return false;
                const e2e::Image expected =
                    e2e::Fitted(ThePicture(), logicalWidth, logicalHeight, at[2], at[3], inside);
                long wrong = e2e::Differences(x.Capture(at[0], at[1], at[2], at[3]), expected);
                fewest = fewest < 0 ? wrong : std::min(fewest, wrong);
                return wrong == 0;
            },
            Ms(20000), Ms(10)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "fewest wrong pixels " << fewest << " in the "
           << (at.size() == 4 ? std::to_string(at[2]) + "x" + std::to_string(at[3]) : "missing")
           << " window";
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

// The login password through PAM, in the root: a user made there with a known password runs the
// installed saver, which checks what is typed through the installed helper and /etc/pam.d/zova
// (Debian's common-auth: pam_unix, which reads the shadow file through its own helper).
const char LoginUser[] = "zova-login";
const char LoginPassword[] = "known4pass";

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The processes whose parent is `pid`.
std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> children;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; in >> child;)
        children.push_back(child);
    return children;
}

// What waits unread in the socket on descriptor `fd` of process `pid`, or -1.
long Unread(pid_t pid, int fd) {
    char link[64] = "";
    std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    unsigned long inode = 0;
    if (n <= 0 || std::sscanf(link, "socket:[%lu]", &inode) != 1)
        return -1;
    std::istringstream lines(Output("ss -xaH"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string netid, state, local, port;
        long unread = -1, unsent = 0;
        unsigned long own = 0;
        if (words >> netid >> state >> unread >> unsent >> local >> own && own == inode)
            return unread;
    }
    return -1;
}

// Makes the user in the root, with its password, unless it is there; its "uid:gid".
std::string LoginUserIds() {
    const std::string made = "chroot '" + Root() + "' sh -c 'id -u " + LoginUser +
                             " >/dev/null 2>&1 || useradd --create-home " + LoginUser + "; echo " +
                             LoginUser + ":" + LoginPassword + " | chpasswd'";
    if (std::system(made.c_str()) != 0)
        return "";
    return Output("chroot '" + Root() + "' id -u " + LoginUser) + ":" +
           Output("chroot '" + Root() + "' id -g " + LoginUser);
}

// The installed saver, run as the user in the root.
std::unique_ptr<Child> StartAsLoginUser(Session* s, wltest::Headless* sway,
                                        const e2e::EnvChanges& extra) {
    std::vector<std::string> argv{std::string("--userspec=") + LoginUser + ":" + LoginUser, Root(),
                                  "/usr/bin/zova", "/s"};
    e2e::EnvChanges env = extra;
    env["ZOVA_HELPDIR"] = std::nullopt;
    env["HOME"] = std::string("/home/") + LoginUser;
    env["USER"] = LoginUser;
    env["LOGNAME"] = LoginUser;
    if (s != nullptr)
        return s->Start("/usr/sbin/chroot", argv, env);
    argv.insert(argv.begin(), "/usr/sbin/chroot");
    return std::make_unique<Child>(argv, env, sway->File("zova.log"));
}

// Protected with the saver password "abc" too (stored as "kiC"), which must not unlock.
const char LoginIni[] = "[ScreenSaver.VELTANO]\nSpeed=100\nSize=Small\nPWProtected=1\n"
                        "[ScreenSaver]\nPassword=kiC\n[ZOVA]\nLoginPassword=1\n";

class InstalledLogin : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Root().empty()) << "run through tests/package/check-package";
        ASSERT_TRUE(session.Ready()) << session.ServerLog();
        session.Dir().Write("control.ini", LoginIni);
        const std::string id = LoginUserIds();
        ASSERT_FALSE(id.empty()) << "cannot make the user " << LoginUser << " in the root";
        ASSERT_EQ(std::system(("chown -R " + id + " '" + session.Dir().Path() + "'").c_str()), 0);
        saver = StartAsLoginUser(&session, nullptr, {});
        ASSERT_TRUE(e2e::Eventually(
            [&] { return view.PiecesShown(X().Capture()) >= 0 && X().KeyboardTaken(); }, Ms(20000)))
            << "the saver never covered the screen; its log:\n"
            << saver->Log();
    }

    e2e::XClient& X() { return session.Client(); }
    bool PromptShown() { return e2e::PromptIn(X().Capture()); }
    bool NoticeShown() { return e2e::NoticeIn(X().Capture()); }
    ::testing::AssertionResult OpensPrompt() {
        X().TapKey("Shift_L");
        if (e2e::Eventually([&] { return PromptShown(); }, Ms(10000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no prompt; its log:\n" << saver->Log();
    }
    // Types `text` and Enter; the time Enter went.
    std::chrono::steady_clock::time_point Type(const std::string& text) {
        for (char c : text)
            X().TapKey(std::string(1, c).c_str());
        X().TapKey("Return");
        return std::chrono::steady_clock::now();
    }
    static double MsSince(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
            .count();
    }
    // Counts the screen's changes (new pieces) until the notice shows.
    int ChangesUntilTheNotice() {
        std::optional<int> changes =
            e2e::ChangesUntil([&] { return X().Capture(); }, e2e::NoticeIn, Ms(20000));
        EXPECT_TRUE(changes) << "no notice; its log:\n" << saver->Log();
        return changes.value_or(0);
    }
    // Enter dismisses the notice, and the prompt with it.
    ::testing::AssertionResult DismissesTheNotice() {
        X().TapKey("Return");
        if (e2e::Eventually([&] { return !NoticeShown() && !PromptShown(); }, Ms(10000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the notice or the prompt stayed; its log:\n"
                                             << saver->Log();
    }
    // Opens the prompt and types the login password: the saver ends with 0.
    ::testing::AssertionResult UnlocksWithTheLoginPassword() {
        if (::testing::AssertionResult opened = OpensPrompt(); !opened)
            return opened;
        Type(LoginPassword);
        std::optional<int> code = saver->WaitExit(Ms(10000));
        if (code == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "exit " << code.value_or(-1) << "; its log:\n"
                                             << saver->Log();
    }

    Session session{800, 600};
    e2e::PictureOnScreen view{ThePicture(), 80, 60, 1, 16};
    std::unique_ptr<Child> saver;
};

TEST_F(InstalledLogin, TheLoginPasswordUnlocks) {
    ASSERT_TRUE(OpensPrompt());
    auto enter = Type(LoginPassword);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    std::printf("from Enter to the saver's end: %.1f ms\n", MsSince(enter));
    EXPECT_EQ(saver->Log(), "");
}

TEST_F(InstalledLogin, AWrongAndTheSaverPasswordShowTheNoticeWhileTheRevealGoesOn) {
    for (const char* wrong : {"wrong", "abc"}) {
        ASSERT_TRUE(OpensPrompt());
        auto enter = Type(wrong);
        // PAM's delay after a failure passes in the helper: the pieces keep coming meanwhile.
        int changes = ChangesUntilTheNotice();
        double checked = MsSince(enter);
        std::printf("%s: the notice after %.0f ms, %d changes of the screen meanwhile\n", wrong,
                    checked, changes);
        EXPECT_GE(changes, 3) << "in " << checked << " ms";
        EXPECT_TRUE(saver->Running());
        ASSERT_TRUE(DismissesTheNotice());
    }
    EXPECT_TRUE(UnlocksWithTheLoginPassword());
    EXPECT_EQ(saver->Log(), "");
}

TEST_F(InstalledLogin, AKilledHelperNeverUnlocks) {
    std::vector<pid_t> helpers = Children(saver->Pid());
    ASSERT_EQ(helpers.size(), 1u);
    // Stopped, it holds the request unread; killed then, it dies with the password.
    ASSERT_EQ(kill(helpers[0], SIGSTOP), 0);
    ASSERT_TRUE(OpensPrompt());
    Type(LoginPassword);
    EXPECT_TRUE(e2e::Eventually([&] { return Unread(helpers[0], 3) > 0; }, Ms(10000)))
        << "the request never reached the helper";
    ASSERT_EQ(kill(helpers[0], SIGKILL), 0);
    ChangesUntilTheNotice();
    EXPECT_TRUE(saver->Running());
    ASSERT_TRUE(DismissesTheNotice());
    // A fresh helper answers the next try.
    EXPECT_TRUE(UnlocksWithTheLoginPassword());
    EXPECT_EQ(saver->Log(), "zova: the login check ended without an answer\n");
}

// The same on sway 1.7's headless backend (layer surfaces and the input inhibitor), the saver in
// the root reaching the host's sway through its socket, keys typed with wtype.
TEST(InstalledLoginOnSway, TheLoginPasswordUnlocksAndAWrongOneShowsTheNoticeWhileTheRevealGoesOn) {
    ASSERT_FALSE(Root().empty()) << "run through tests/package/check-package";
    wltest::Headless sway{800, 600};
    if (!sway.Problem().empty())
        GTEST_SKIP() << sway.Problem();
    const std::string id = LoginUserIds();
    ASSERT_FALSE(id.empty()) << "cannot make the user " << LoginUser << " in the root";
    // The user's own settings and runtime folder; the compositor's socket open to it.
    e2e::TempDir home;
    home.Write("control.ini", LoginIni);
    ASSERT_EQ(std::system(("chown -R " + id + " '" + home.Path() + "'").c_str()), 0);
    const std::string socket = sway.File(*sway.Environment()["WAYLAND_DISPLAY"]);
    ASSERT_EQ(chmod(sway.Dir().c_str(), 0711), 0);
    ASSERT_EQ(chmod(socket.c_str(), 0777), 0);
    e2e::EnvChanges env = sway.Environment();
    env["WAYLAND_DISPLAY"] = socket;
    env["XDG_RUNTIME_DIR"] = home.Path();
    env["ZOVA_WINDIR"] = home.Path();
    std::unique_ptr<Child> saver = StartAsLoginUser(nullptr, &sway, env);
    e2e::PictureOnScreen view{ThePicture(), 80, 60, 1, 16};
    ASSERT_TRUE(
        e2e::Eventually([&] { return view.PiecesShown(sway.Screenshot()) >= 1; }, Ms(20000)))
        << "the saver never covered the output; its log:\n"
        << saver->Log() << "\nsway's:\n"
        << sway.Log();
    auto prompt = [&] { return e2e::PromptIn(sway.Screenshot()); };
    auto notice = [&] { return e2e::NoticeIn(sway.Screenshot()); };
    ASSERT_TRUE(sway.Wtype({"-k", "Shift_L"}));
    ASSERT_TRUE(e2e::Eventually(prompt, Ms(10000))) << saver->Log();
    ASSERT_TRUE(sway.Wtype({"wrong", "-k", "Return"}));
    const auto enter = std::chrono::steady_clock::now();
    std::optional<int> changes =
        e2e::ChangesUntil([&] { return sway.Screenshot(); }, e2e::NoticeIn, Ms(20000));
    ASSERT_TRUE(changes) << "no notice; its log:\n" << saver->Log();
    std::printf(
        "on sway: the notice after %.0f ms, %d changes of the screen meanwhile\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - enter).count(),
        *changes);
    EXPECT_GE(*changes, 3);
    EXPECT_TRUE(saver->Running());
    ASSERT_TRUE(sway.Wtype({"-k", "Return"}));
    ASSERT_TRUE(e2e::Eventually([&] { return !notice() && !prompt(); }, Ms(10000)));
    ASSERT_TRUE(sway.Wtype({"-k", "Shift_L"}));
    ASSERT_TRUE(e2e::Eventually(prompt, Ms(10000))) << saver->Log();
    ASSERT_TRUE(sway.Wtype({LoginPassword, "-k", "Return"}));
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_EQ(saver->Log(), "");
}

TEST_F(Installed, HelpAndVersionPrintAndExit0WithoutADisplay) {
    e2e::EnvChanges env{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        Child c({"/usr/sbin/chroot", Root(), "/usr/bin/zova", word}, env,
                session.Dir().File(std::string("out") + word));
        EXPECT_EQ(c.WaitExit(Ms(10000)), 0) << c.Log();
        EXPECT_EQ(c.Log().rfind(word[2] == 'h' ? "Usage: zova /s" : "zova ", 0), 0u) << c.Log();
    }
}

TEST_F(Installed, RootDrawsThePictureOnTheRootWindow) {
    ASSERT_TRUE(ThePicture().Loaded());
    session.Dir().Write("control.ini", "[ScreenSaver.VELTANO]\nSpeed=100\nSize=Large\n");
    std::unique_ptr<Child> hack = StartInstalled(session, std::vector<std::string>{"/s", "--root"});
    EXPECT_TRUE(ShowsTheWholePicture(
        X(),
        [] {
            return std::vector<int>{0, 0, 800, 600};
        },
        800, 600,
        [](int w, int h) {
            return std::vector<int>{0, 0, w, h};
        }))
        << hack->Log();
    EXPECT_TRUE(viewer.Mapped(X(), hack->Pid()).empty());
    EXPECT_FALSE(X().KeyboardTaken());
    hack->Signal(SIGTERM);
    EXPECT_EQ(hack->WaitExit(Ms(5000)), 0);
    EXPECT_EQ(hack->Log(), "");
}

// A home of its own inside the root, as the desktops' settings programs give their hacks only
// HOME: ZOVA's settings there, and the settings program's own.
struct Home {
    explicit Home(Session& s) : path(s.Dir().File("home")) {
        mkdir(path.c_str(), 0755);
        mkdir((path + "/.config").c_str(), 0755);
        mkdir((path + "/.config/zova").c_str(), 0755);
        s.Dir().Write("home/.config/zova/control.ini",
                      "[ScreenSaver.VELTANO]\nSpeed=100\nSize=Large\n");
    }
    std::string path;
};

// The running hack the settings program started, and the window it draws in.
std::vector<int> PreviewPane(e2e::XClient& x, const std::string& home, pid_t* hack) {
    std::vector<pid_t> hacks = e2e::ProcessesOf(Root() + "/usr/bin/zova", "HOME=" + home);
    if (hacks.size() != 1)
        return {};
    *hack = hacks[0];
    return x.WindowRect(
        std::strtoul(e2e::EnvironmentOf(hacks[0], "XSCREENSAVER_WINDOW").c_str(), nullptr, 0));
}

// Waits until the preferences preview ZOVA (`hack`, its process) in a pane smaller than the
// picture, which then shows the whole picture fitted into it while the hack makes no window of
// its own; `log` gives the preferences' output.
::testing::AssertionResult PreviewsTheWholePicture(e2e::XClient& x, const std::string& home,
                                                   const std::function<std::string()>& log,
                                                   pid_t& hack) {
    std::vector<int> pane;
    if (!e2e::Eventually(
            [&] {
                pane = PreviewPane(x, home, &hack);
                return pane.size() == 4;
            },
            Ms(30000)))
        return ::testing::AssertionFailure() << "no preview of ZOVA; the preferences' log:\n"
                                             << log();
    if (pane[2] >= 640 || pane[3] >= 480)
        return ::testing::AssertionFailure() << "a pane of " << pane[2] << "x" << pane[3];
    ::testing::AssertionResult shown = ShowsTheWholePicture(
        x, [&] { return PreviewPane(x, home, &hack); }, 640, 480, e2e::FitRect);
    if (!shown)
        return shown << "; the preferences' log:\n" << log();
    if (!x.WindowsOf(hack).empty())
        return ::testing::AssertionFailure() << "the hack made a window of its own";
    return ::testing::AssertionSuccess();
}

// xscreensaver's settings with ZOVA selected, as root (so they start no preview: the pane reads
// the same each time), until the screen stands still; the screen and their log.
struct SettingsShown {
    e2e::Image screen;
    std::string log;
};

SettingsShown XScreenSaverSettings(Session& s, const Home& home) {
    s.Dir().Write("home/.xscreensaver", "mode: one\nselected: 0\nprograms: \"ZOVA\" "
                                        "/usr/bin/zova -s \\n\n");
    std::unique_ptr<Child> settings =
        s.Start("/usr/sbin/chroot", {Root(), "/usr/bin/xscreensaver-settings", "--debug"},
                {{"HOME", home.path}, {"NO_AT_BRIDGE", "1"}});
    SettingsShown shown;
    e2e::Image last;
    e2e::Eventually(
        [&] {
            if (settings->Log().find("select list elt") == std::string::npos)
                return false;
            e2e::Image now = s.Client().Capture();
            bool still = now == last;
            last = std::move(now);
            return still;
        },
        Ms(30000), Ms(1000));
    shown.screen = last;
    shown.log = settings->Log();
    settings->Signal(SIGTERM);
    settings->WaitExit(Ms(5000));
    return shown;
}

TEST_F(Installed, XScreenSaversSettingsReadItsDescription) {
    const std::string xml = Root() + "/usr/share/xscreensaver/config/zova.xml";
    if (access((Root() + "/usr/bin/xscreensaver-settings").c_str(), X_OK) != 0)
        GTEST_SKIP() << "xscreensaver is not installed in the root";
    ASSERT_EQ(access(xml.c_str(), R_OK), 0) << "the package has no zova.xml";
    Home home(session);
    SettingsShown with = XScreenSaverSettings(session, home);
    // They read the file without a word against it, and keep the command line it gives.
    EXPECT_NE(with.log.find("reading /usr/share/xscreensaver/config/zova.xml"), std::string::npos)
        << with.log;
    EXPECT_EQ(with.log.find("zova.xml:"), std::string::npos) << with.log;
    EXPECT_EQ(with.log.find("WARNING: /usr/bin/zova"), std::string::npos) << with.log;
    EXPECT_EQ(with.log.find("scheduling preview \"/usr/bin/zova \""), std::string::npos)
        << with.log;
    // Without the file they say "No description available." where the description stands.
    ASSERT_EQ(rename(xml.c_str(), (xml + ".off").c_str()), 0);
    SettingsShown without = XScreenSaverSettings(session, home);
    ASSERT_EQ(rename((xml + ".off").c_str(), xml.c_str()), 0);
    ASSERT_FALSE(with.screen.pixels.empty());
    EXPECT_FALSE(with.screen == without.screen) << "the description changed nothing shown";
}

TEST_F(Installed, MateScreensaverPreferencesPreviewItFromItsTheme) {
    if (access((Root() + "/usr/bin/mate-screensaver-preferences").c_str(), X_OK) != 0)
        GTEST_SKIP() << "mate-screensaver is not installed in the root";
    ASSERT_TRUE(ThePicture().Loaded());
    Home home(session);
    // The theme chosen, as the preferences store it; no session bus, so a key file.
    mkdir((home.path + "/.config/glib-2.0").c_str(), 0755);
    mkdir((home.path + "/.config/glib-2.0/settings").c_str(), 0755);
    session.Dir().Write("home/.config/glib-2.0/settings/keyfile",
                        "[org/mate/screensaver]\nmode='single'\nthemes=['screensavers-zova']\n");
    std::unique_ptr<Child> prefs =
        session.Start("/usr/sbin/chroot", {Root(), "/usr/bin/mate-screensaver-preferences"},
                      {{"HOME", home.path},
                       {"XDG_CURRENT_DESKTOP", "MATE"},
                       {"GSETTINGS_BACKEND", "keyfile"},
                       {"NO_AT_BRIDGE", "1"}});
    pid_t hack = 0;
    EXPECT_TRUE(PreviewsTheWholePicture(
        X(), home.path, [&] { return prefs->Log(); }, hack));
    EXPECT_EQ(prefs->Log().find("zova:"), std::string::npos) << prefs->Log();
}

// xfce4-screensaver's preferences with ZOVA chosen, as their xfconf channel file holds it, on a
// session bus of their own (xfconf's daemon answers there) and with `home`'s settings. Ended, on
// every path out of a test, through the preferences themselves: their bus goes with them.
struct XfcePreferences {
    XfcePreferences(Session& s, const Home& h) : home(h) {
        const std::string channel = home.path + "/.config/xfce4/xfconf/xfce-perchannel-xml";
        for (const std::string& dir :
             {home.path + "/.config/xfce4", home.path + "/.config/xfce4/xfconf", channel})
            mkdir(dir.c_str(), 0755);
        std::ofstream(channel + "/xfce4-screensaver.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<channel name=\"xfce4-screensaver\" version=\"1.0\">\n"
               "  <property name=\"saver\" type=\"empty\">\n"
               "    <property name=\"mode\" type=\"int\" value=\"2\"/>\n"
               "    <property name=\"themes\" type=\"empty\">\n"
               "      <property name=\"list\" type=\"array\">\n"
               "        <value type=\"string\" value=\"screensavers-zova\"/>\n"
               "      </property>\n"
               "    </property>\n"
               "  </property>\n"
               "</channel>\n";
        runner =
            s.Start("/usr/sbin/chroot",
                    {Root(), "/usr/bin/dbus-run-session", "--", "xfce4-screensaver-preferences"},
                    {{"HOME", home.path}, {"XDG_CURRENT_DESKTOP", "XFCE"}, {"NO_AT_BRIDGE", "1"}});
    }
    ~XfcePreferences() {
        for (pid_t p : Processes())
            kill(p, SIGTERM);
        EXPECT_TRUE(runner->WaitExit(Ms(10000)).has_value()) << runner->Log();
    }
    std::vector<pid_t> Processes() const {
        return e2e::ProcessesOf(Root() + "/usr/bin/xfce4-screensaver-preferences",
                                "HOME=" + home.path);
    }
    std::string Log() const { return runner->Log(); }

    const Home& home;
    std::unique_ptr<Child> runner;
};

TEST_F(Installed, XfceScreensaverPreferencesPreviewItFromItsTheme) {
    if (access((Root() + "/usr/bin/xfce4-screensaver-preferences").c_str(), X_OK) != 0)
        GTEST_SKIP() << "xfce4-screensaver is not installed in the root";
    ASSERT_TRUE(ThePicture().Loaded());
    const std::string theme = Root() + "/usr/share/applications/screensavers/zova.desktop";
    const std::string zova = Root() + "/usr/bin/zova";
    ASSERT_EQ(access(theme.c_str(), R_OK), 0) << "the package has no theme file";
    Home home(session);

    // Without the theme file they start no preview of it: their window comes to stand still and
    // no hack of ZOVA has run.
    {
        ASSERT_EQ(rename(theme.c_str(), (theme + ".off").c_str()), 0);
        struct Back {
            ~Back() { EXPECT_EQ(rename((path + ".off").c_str(), path.c_str()), 0); }
            const std::string& path;
        } back{theme};
        XfcePreferences prefs(session, home);
        e2e::Image last;
        int still = 0;
        const bool settled = e2e::Eventually(
            [&] {
                if (!e2e::ProcessesOf(zova, "HOME=" + home.path).empty())
                    return true;
                std::vector<pid_t> p = prefs.Processes();
                if (p.size() != 1 || viewer.Mapped(X(), p[0]).empty())
                    return false;
                e2e::Image now = X().Capture();
                still = now == last ? still + 1 : 0;
                last = std::move(now);
                return still >= 2;
            },
            Ms(30000), Ms(1000));
        const std::vector<pid_t> hacks = e2e::ProcessesOf(zova, "HOME=" + home.path);
        for (pid_t h : hacks)
            kill(h, SIGTERM);
        ASSERT_TRUE(settled) << "their window never stood still; their log:\n" << prefs.Log();
        EXPECT_TRUE(hacks.empty()) << "a preview of ZOVA without its theme file";
    }

    XfcePreferences prefs(session, home);
    pid_t hack = 0;
    EXPECT_TRUE(PreviewsTheWholePicture(
        X(), home.path, [&] { return prefs.Log(); }, hack));
    EXPECT_EQ(prefs.Log().find("zova:"), std::string::npos) << prefs.Log();
    if (hack > 0)
        kill(hack, SIGTERM);
}

} // namespace
