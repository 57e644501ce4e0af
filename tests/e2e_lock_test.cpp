// The password lock of the real program on a private X server: a wrong password, the ways a
// user or another program tries to get past the prompt, and where the typed keys go.
#include <gtest/gtest.h>

#include "e2e/cursor.h"
#include "e2e/saver.h"

// Last: its macros (None, Bool) clash with the headers above.
#include "e2e/other_program.h"

using e2e::Ms;
using e2e::OtherProgram;
using e2e::Password;
using e2e::Protected;
using e2e::Running;

namespace {

TEST(Lock, WrongPasswordShowsANoticeAndTheSaverRunsOn) {
    Running l(Protected());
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
    EXPECT_TRUE(l.Unlocks());
}

// The prompt's buttons by the pointer: Cancel leaves the saver running, OK tries the password.
TEST(Lock, ThePromptsCancelAndOkAnswerThePointer) {
    Running l(Protected());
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
    Running l(Protected());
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
    Running l(Protected());
    ASSERT_TRUE(l.CoversScreen());
    l.X().OfferClipboard(Password);
    ASSERT_TRUE(l.OpensPrompt());
    l.X().Chord("Shift_L", "Insert");
    l.X().Chord("Control_L", "v");
    l.X().TapKey("Return");
    EXPECT_TRUE(e2e::Eventually([&] { return l.NoticeShown(); }, Ms(10000)))
        << "no notice: a pasted password unlocked it";
    EXPECT_FALSE(l.X().AnswerClipboard(Ms(0))) << "the saver asked for the clipboard";
    l.X().TapKey("Return");
    EXPECT_TRUE(e2e::Eventually([&] { return !l.NoticeShown() && !l.PromptShown(); }, Ms(10000)));
    ASSERT_TRUE(l.OpensPrompt());
    EXPECT_TRUE(l.Unlocks());
}

TEST(Lock, HoldsAgainstCloseRequestsSystemKeysOtherProgramsAndPointerWarps) {
    Running l(Protected());
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    std::vector<unsigned long> windows = l.X().WindowsOf(l.saver->Pid());
    ASSERT_FALSE(windows.empty());
    for (unsigned long w : windows)
        l.X().SendDeleteWindow(w);
    l.X().Chord("Alt_L", "F4");
    l.X().Chord("Alt_L", "Tab");
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.d, nullptr);
    other.TakeFocus();
    EXPECT_FALSE(other.GrabsKeyboard()) << "another program took the keyboard from the prompt";
    other.WarpPointer(0, 0);
    other.WarpPointer(799, 599);
    l.X().Chord("Alt_L", "Escape");
    l.X().Chord("Control_L", "Escape");
    EXPECT_EQ(l.Exit(Ms(3000)), std::nullopt) << "the lock gave way; its log:\n" << l.saver->Log();
    EXPECT_FALSE(other.GrabsKeyboard()) << "the saver lost the keyboard";
    // Escape may have cancelled the prompt, which a new wake-up opens again.
    if (e2e::Eventually([&] { return !l.PromptShown(); }, Ms(3000))) {
        ASSERT_TRUE(l.OpensPrompt());
    }
    EXPECT_TRUE(l.Unlocks());
}

// Each focus change and each click used to make the saver let its grabs go for a moment; a
// program that keeps taking the focus and grabbing got the keyboard within a few hundred tries.
TEST(Lock, KeepsKeyboardAndPointerFromAProgramThatKeepsTakingTheFocus) {
    Running l(Protected());
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.d, nullptr);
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
    EXPECT_TRUE(l.Unlocks());
}

TEST(Lock, ShowsItsWindowsAgainWhenAnotherProgramUnmapsThem) {
    Running l(Protected());
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.d, nullptr);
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
    EXPECT_TRUE(l.Unlocks());
    EXPECT_EQ(other.KeyPresses(), 0) << "keys typed at the prompt reached the other program";
}

TEST(Lock, KeysTypedAtThePromptReachNoOtherProgram) {
    Running l(Protected());
    ASSERT_TRUE(l.CoversScreen());
    ASSERT_TRUE(l.OpensPrompt());
    OtherProgram other(l.session.Display());
    ASSERT_NE(other.d, nullptr);
    other.TakeFocus();
    EXPECT_TRUE(l.Unlocks());
    EXPECT_EQ(other.KeyPresses(), 0) << "keys typed at the prompt reached the other program";
    // The window does receive keys once nothing holds the keyboard.
    other.TakeFocus();
    l.X().TapKey("a");
    EXPECT_TRUE(e2e::Eventually([&] { return other.KeyPresses() > 0; }, Ms(5000)));
}

} // namespace
