// The password lock of the real program on a private X server: a wrong password, the ways a
// user or another program tries to get past the prompt, and where the typed keys go.
#include <gtest/gtest.h>

#include "e2e/cursor.h"
#include "e2e/picture.h"
#include "e2e/session.h"
#include "password/encoding.h"

// Last: its macros (None, Bool) clash with the headers above.
#include <X11/Xlib.h>

using e2e::Child;
using e2e::Image;
using e2e::Ms;
using e2e::PictureOnScreen;
using e2e::Session;

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";
const char* const Password = "lock";

const e2e::Picture& ThePicture() {
    static e2e::Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    return picture;
}

std::string ProtectedIni() {
    char encoded[21] = {};
    for (int i = 0; Password[i] != 0; ++i)
        encoded[i] = Password[i];
    EncodePassword(encoded);
    return std::string("[ScreenSaver.VELTANO]\nSpeed=100\nSize=Small\nPWProtected=1\n") +
           "[ScreenSaver]\nPassword=" + encoded + "\n";
}

// The protected saver on a fresh 800 x 600 server, covering the screen.
struct Locked {
    Session session{800, 600, Suppressions};
    PictureOnScreen view{ThePicture(), 80, 60, 1, 16};
    std::unique_ptr<Child> saver;

    Locked() {
        if (!session.Ready())
            return;
        session.Dir().Write("control.ini", ProtectedIni());
        saver = session.Start(Binary, {"/s"});
    }

    e2e::XClient& X() { return session.Client(); }
    Image Screen() { return X().Capture(); }
    bool PiecesOnBlack() { return view.PiecesShown(Screen()) >= 0; }

    ::testing::AssertionResult CoversScreen() {
        if (!session.Ready())
            return ::testing::AssertionFailure() << "no X server: " << session.ServerLog();
        if (!ThePicture().Loaded())
            return ::testing::AssertionFailure() << "resources/picture.bmp unreadable";
        if (e2e::Eventually([&] { return PiecesOnBlack() || !saver->Running(); }, Ms(20000)) &&
            saver->Running())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the saver never covered the screen; its log:\n"
                                             << saver->Log();
    }

    // Whether the rectangle shows nothing but white: the body of a dialog, as the picture holds
    // no white area that large.
    bool White(int x, int y, int width, int height) { return All(x, y, width, height, 0xFFFFFF); }
    bool All(int x, int y, int width, int height, uint32_t colour) {
        Image image = X().Capture(x, y, width, height);
        for (uint32_t p : image.pixels)
            if (p != colour)
                return false;
        return !image.pixels.empty();
    }
    // The prompt stands centred on the screen, the notice lower right of it and beyond its edge.
    bool PromptShown() { return White(255, 350, 40, 25); }
    bool NoticeShown() { return White(564, 300, 6, 95); }

    // Wakes the saver and waits for the prompt.
    ::testing::AssertionResult OpensPrompt() {
        X().TapKey("Shift_L");
        if (e2e::Eventually([&] { return PromptShown(); }, Ms(10000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no prompt on the screen; its log:\n"
                                             << saver->Log();
    }

    void Type(const std::string& text) {
        for (char c : text)
            X().TapKey(std::string(1, c).c_str());
        X().TapKey("Return");
    }

    void Chord(const char* modifier, const char* key) {
        X().PressKey(modifier, true);
        X().TapKey(key);
        X().PressKey(modifier, false);
    }

    ::testing::AssertionResult KeepsRevealing(int times) {
        Image last = Screen();
        for (int i = 0; i < times; ++i) {
            bool changed = e2e::Eventually(
                [&] {
                    Image now = Screen();
                    if (now == last)
                        return false;
                    last = std::move(now);
                    return true;
                },
                Ms(10000));
            if (!changed || !saver->Running())
                return ::testing::AssertionFailure()
                       << "the saver stopped revealing after " << i << " pieces; its log:\n"
                       << saver->Log();
        }
        return ::testing::AssertionSuccess();
    }

    std::optional<int> Exit(Ms timeout = Ms(10000)) { return saver->WaitExit(timeout); }
};

// Another program on the same display, with a window of its own that wants the keyboard.
struct OtherProgram {
    Display* display;
    Window window = 0;

    explicit OtherProgram(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (display == nullptr)
            return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = KeyPressMask;
        window = XCreateWindow(display, DefaultRootWindow(display), 100, 100, 300, 200, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(display, window);
        XSync(display, False);
    }
    ~OtherProgram() {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    void TakeFocus() {
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    bool GrabsKeyboard() {
        int r = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (r == GrabSuccess)
            XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        return r == GrabSuccess;
    }
    bool GrabsPointer() {
        int r = XGrabPointer(display, window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                             None, None, CurrentTime);
        if (r == GrabSuccess)
            XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return r == GrabSuccess;
    }
    void Unmap(unsigned long w) {
        XUnmapWindow(display, w);
        XSync(display, False);
    }
    void WarpPointer(int x, int y) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
    // Drains the queue: how many key presses reached the window.
    int KeyPresses() {
        XSync(display, False);
        int presses = 0;
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            presses += e.type == KeyPress ? 1 : 0;
        }
        return presses;
    }
};

TEST(Lock, WrongPasswordShowsANoticeAndTheSaverRunsOn) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    l.Type("wrong");
    EXPECT_TRUE(e2e::Eventually([&] { return l.NoticeShown(); }, Ms(10000))) << "no notice";
    EXPECT_EQ(l.Exit(Ms(2000)), std::nullopt) << "a wrong password ended it";
    l.X().TapKey("Return"); // dismisses the notice, and the prompt with it
    EXPECT_TRUE(e2e::Eventually([&] { return !l.NoticeShown() && !l.PromptShown(); }, Ms(10000)))
        << "the notice or the prompt stayed on the screen";
    EXPECT_TRUE(l.KeepsRevealing(2));
    ASSERT_TRUE(l.OpensPrompt());
    l.Type(Password);
    EXPECT_EQ(l.Exit(), 0) << "the right password did not unlock it; its log:\n" << l.saver->Log();
}

// The prompt's buttons by the pointer: Cancel leaves the saver running, OK tries the password.
TEST(Lock, ThePromptsCancelAndOkAnswerThePointer) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    // The prompt, 170 x 96 units of 7 x 12 pixels, stands centred with a frame of 4 pixels and
    // a caption of 18: its client area's origin is (251, 237) on the 800 x 600 screen.
    auto middle = [](int u, int v, int cu, int cv) {
        return std::make_pair(251 + ((u + cu / 2) * 7 + 2) / 4, 237 + ((v + cv / 2) * 12 + 4) / 8);
    };
    auto click = [&](std::pair<int, int> p) {
        l.X().MovePointer(p.first, p.second);
        l.X().Click(1);
    };
    ASSERT_TRUE(l.OpensPrompt());
    click(middle(111, 66, 40, 14)); // Cancel
    EXPECT_TRUE(e2e::Eventually([&] { return !l.PromptShown(); }, Ms(10000)))
        << "Cancel left the prompt";
    EXPECT_TRUE(l.KeepsRevealing(1));
    ASSERT_TRUE(l.OpensPrompt());
    for (char c : std::string(Password))
        l.X().TapKey(std::string(1, c).c_str());
    click(middle(31, 66, 40, 14)); // OK
    EXPECT_EQ(l.Exit(), 0) << "OK did not try the password; its log:\n" << l.saver->Log();
}

// No pointer over the saver; the arrow over the prompt and the notice, the I-beam over the
// password field, and none again over the saver around them.
TEST(Lock, TheArrowShowsOverThePromptAndTheNoticeButNotOverTheSaver) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    using win16::PointerShape;
    auto shows = [&](PointerShape shape) {
        return e2e::Eventually([&] { return e2e::ShowsCursor(l.X(), shape); }, Ms(5000));
    };
    EXPECT_TRUE(shows(PointerShape::Hidden)) << "a pointer over the saver";
    ASSERT_TRUE(l.OpensPrompt());
    // The prompt's client area starts at (251, 237): OK at units (31, 66), the field at (71, 45).
    l.X().MovePointer(251 + 51 * 7 / 4, 237 + 73 * 12 / 8);
    EXPECT_TRUE(shows(PointerShape::Arrow)) << "no arrow over OK";
    // For docs/: the prompt and what stands around it, with the arrow.
    if (const char* dir = std::getenv("ZOVA_SHOTS_DIR"))
        e2e::WritePng(e2e::WithCursor(l.X(), l.X().Capture(231, 199, 338, 202), 231, 199),
                      std::string(dir) + "/prompt-arrow.png");
    l.X().MovePointer(251 + 111 * 7 / 4, 237 + 52 * 12 / 8);
    EXPECT_TRUE(shows(PointerShape::IBeam)) << "no I-beam over the field";
    l.X().MovePointer(60, 60);
    EXPECT_TRUE(shows(PointerShape::Hidden)) << "a pointer over the saver beside the prompt";
    l.X().MovePointer(400, 260);
    EXPECT_TRUE(shows(PointerShape::Arrow)) << "no arrow back over the prompt";
    l.Type("wrong");
    ASSERT_TRUE(e2e::Eventually([&] { return l.NoticeShown(); }, Ms(10000))) << "no notice";
    l.X().MovePointer(566, 330);
    EXPECT_TRUE(shows(PointerShape::Arrow)) << "no arrow over the notice";
    l.X().TapKey("Return");
    EXPECT_TRUE(e2e::Eventually([&] { return !l.NoticeShown() && !l.PromptShown(); }, Ms(10000)));
    EXPECT_TRUE(shows(PointerShape::Hidden)) << "a pointer over the saver after the prompt";
}

// In saver mode the prompt asks another program for nothing: the password on the clipboard is
// not pasted (no request reaches its owner) and the empty field is a wrong password.
TEST(Lock, ThePromptPastesNothingFromTheClipboard) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    l.X().OfferClipboard(Password);
    ASSERT_TRUE(l.OpensPrompt());
    l.Chord("Shift_L", "Insert");
    l.Chord("Control_L", "v");
    l.X().TapKey("Return");
    EXPECT_TRUE(e2e::Eventually([&] { return l.NoticeShown(); }, Ms(10000)))
        << "no notice: a pasted password unlocked it";
    EXPECT_FALSE(l.X().AnswerClipboard(Ms(0))) << "the saver asked for the clipboard";
    l.X().TapKey("Return");
    EXPECT_TRUE(e2e::Eventually([&] { return !l.NoticeShown() && !l.PromptShown(); }, Ms(10000)));
    ASSERT_TRUE(l.OpensPrompt());
    l.Type(Password);
    EXPECT_EQ(l.Exit(), 0) << "the right password did not unlock it; its log:\n" << l.saver->Log();
}

TEST(Lock, HoldsAgainstCloseRequestsSystemKeysOtherProgramsAndPointerWarps) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    std::vector<unsigned long> windows = l.X().WindowsOf(l.saver->Pid());
    ASSERT_FALSE(windows.empty());
    for (unsigned long w : windows)
        l.X().SendDeleteWindow(w);
    l.Chord("Alt_L", "F4");
    l.Chord("Alt_L", "Tab");
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.display, nullptr);
    other.TakeFocus();
    EXPECT_FALSE(other.GrabsKeyboard()) << "another program took the keyboard from the prompt";
    other.WarpPointer(0, 0);
    other.WarpPointer(799, 599);
    l.Chord("Alt_L", "Escape");
    l.Chord("Control_L", "Escape");
    EXPECT_EQ(l.Exit(Ms(3000)), std::nullopt) << "the lock gave way; its log:\n" << l.saver->Log();
    EXPECT_FALSE(other.GrabsKeyboard()) << "the saver lost the keyboard";
    // Escape may have cancelled the prompt, which a new wake-up opens again.
    if (e2e::Eventually([&] { return !l.PromptShown(); }, Ms(3000))) {
        ASSERT_TRUE(l.OpensPrompt());
    }
    l.Type(Password);
    EXPECT_EQ(l.Exit(), 0) << "the right password did not unlock it; its log:\n" << l.saver->Log();
}

// Each focus change and each click used to make the saver let its grabs go for a moment; a
// program that keeps taking the focus and grabbing got the keyboard within a few hundred tries.
TEST(Lock, KeepsKeyboardAndPointerFromAProgramThatKeepsTakingTheFocus) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.display, nullptr);
    int grabbed = 0, grabbedPointer = 0;
    for (int i = 0; i < 500; ++i) {
        if (i % 25 == 0) { // a click at the prompt ends a capture of the pointer
            l.X().MovePointer(400, 300);
            l.X().Click(1);
        }
        other.TakeFocus();
        for (int j = 0; j < 5; ++j) {
            grabbed += other.GrabsKeyboard() ? 1 : 0;
            grabbedPointer += other.GrabsPointer() ? 1 : 0;
        }
    }
    EXPECT_EQ(grabbed, 0) << "another program got the keyboard";
    EXPECT_EQ(grabbedPointer, 0) << "another program got the pointer";
    l.Type(Password);
    EXPECT_EQ(l.Exit(), 0) << "the right password did not unlock it; its log:\n" << l.saver->Log();
}

TEST(Lock, ShowsItsWindowsAgainWhenAnotherProgramUnmapsThem) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.display, nullptr);
    std::vector<unsigned long> windows = l.X().WindowsOf(l.saver->Pid());
    ASSERT_FALSE(windows.empty());
    for (unsigned long w : windows)
        other.Unmap(w);
    // The desktop's root shows a grey weave; the saver's margin is black.
    EXPECT_TRUE(
        e2e::Eventually([&] { return l.PromptShown() && l.All(0, 0, 60, 40, 0); }, Ms(5000)))
        << "the desktop stayed in view";
    EXPECT_TRUE(e2e::Eventually([&] { return !other.GrabsKeyboard(); }, Ms(5000)))
        << "the saver did not take the keyboard back";
    other.TakeFocus();
    l.Type(Password);
    EXPECT_EQ(l.Exit(), 0) << "the right password did not unlock it; its log:\n" << l.saver->Log();
    EXPECT_EQ(other.KeyPresses(), 0) << "keys typed at the prompt reached the other program";
}

TEST(Lock, KeysTypedAtThePromptReachNoOtherProgram) {
    Locked l;
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.display, nullptr);
    other.TakeFocus();
    l.Type(Password);
    EXPECT_EQ(l.Exit(), 0) << "the right password did not unlock it; its log:\n" << l.saver->Log();
    EXPECT_EQ(other.KeyPresses(), 0) << "keys typed at the prompt reached the other program";
    // The window does receive keys once nothing holds the keyboard.
    other.TakeFocus();
    l.X().TapKey("a");
    EXPECT_TRUE(e2e::Eventually([&] { return other.KeyPresses() > 0; }, Ms(5000)));
}

} // namespace
