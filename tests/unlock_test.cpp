// The password gate on the headless display: the prompt over the running saver, the right and
// the wrong password, and the ways out that must not work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "password/encoding.h"
#include "password/password.h"
#include "reveal/reveal.h"
#include "shell/shell.h"
#include "support/scenario.h"

namespace {} // namespace

TEST(Unlock, RightPasswordInAnyCaseEndsTheSaver) {
    Scenario s(800, 600);
    s.WriteIni(ProtectedIni("secret"));
    win16host::ScriptMouseMove(100, 10, 10);
    win16host::ScriptMouseMove(200, 100, 100); // wakes: the prompt opens
    HWND prompt = 0;
    win16host::ScriptProbe(300, [&] {
        prompt = PromptWindow();
        ASSERT_NE(prompt, 0);
        EXPECT_EQ(UnlockInProgress, 1);
        RECT r;
        GetWindowRect(prompt, &r);
        EXPECT_LE(std::abs((r.left + r.right) / 2 - 400), 1) << "centred";
        EXPECT_LE(std::abs((r.top + r.bottom) / 2 - 300), 1);
        char title[8] = "x";
        GetWindowText(prompt, title, sizeof title);
        EXPECT_STREQ(title, "");
        EXPECT_TRUE(win16host::WriteScreenPng(s.PicturePath("prompt-800x600.png")));
    });
    DWORD t = 400;
    ScriptTyping(t, "SeCrEt");
    win16host::ScriptKey(t + 10, VK_RETURN, true);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_NE(prompt, 0);
}

// In saver mode the program takes nothing from other programs: the password on the desktop's
// clipboard does not reach the prompt, whose field stays empty.
TEST(Unlock, ThePromptPastesNothingFromTheClipboard) {
    Scenario s(800, 600);
    s.WriteIni(ProtectedIni("secret"));
    win16host::SetDesktopClipboard("secret");
    win16host::ScriptKey(100, VK_SHIFT, true); // wakes: the prompt opens
    win16host::ScriptKey(101, VK_SHIFT, false);
    win16host::ScriptKey(200, VK_SHIFT, true);
    win16host::ScriptKey(201, VK_INSERT, true);
    win16host::ScriptKey(202, VK_INSERT, false);
    win16host::ScriptKey(203, VK_SHIFT, false);
    win16host::ScriptKey(210, VK_CONTROL, true);
    win16host::ScriptKey(211, 'V', true);
    win16host::ScriptKey(212, 'V', false);
    win16host::ScriptKey(213, VK_CONTROL, false);
    std::string typed = "x";
    win16host::ScriptProbe(250, [&] {
        HWND prompt = PromptWindow();
        ASSERT_NE(prompt, 0);
        char text[32] = "x";
        GetDlgItemText(prompt, 107, text, sizeof text);
        typed = text;
    });
    DWORD t = 300;
    ScriptTyping(t, "secret");
    win16host::ScriptKey(t + 10, VK_RETURN, true);
    win16host::ScriptEndSession(60000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(typed, "");
    EXPECT_FALSE(IsWindow(SaverWindow)) << "the typed password did not unlock it";
}

// The saver's class has no cursor: no pointer over it, also beside the prompt that disables it;
// the arrow over the prompt, the I-beam over its field; none again once the prompt is gone.
TEST(Unlock, ThePointerIsTheArrowOverThePromptAndNoneOverTheSaver) {
    Scenario s(800, 600);
    s.WriteIni(ProtectedIni("secret"));
    using win16::PointerShape;
    std::vector<PointerShape> seen;
    auto look = [&](DWORD t) {
        win16host::ScriptProbe(t, [&] { seen.push_back(win16host::PointerShown()); });
    };
    look(50);
    win16host::ScriptKey(100, VK_SHIFT, true); // wakes: the prompt opens
    win16host::ScriptKey(101, VK_SHIFT, false);
    // The prompt's client area starts at (251, 237): OK at units (31, 66), the field at (71, 45).
    win16host::ScriptMouseMove(200, 251 + 51 * 7 / 4, 237 + 73 * 12 / 8);
    look(210);
    win16host::ScriptMouseMove(300, 251 + 111 * 7 / 4, 237 + 52 * 12 / 8);
    look(310);
    win16host::ScriptMouseMove(400, 60, 60);
    look(410);
    win16host::ScriptMouseMove(500, 400, 260);
    look(510);
    win16host::ScriptKey(600, VK_ESCAPE, true); // Cancel: the prompt goes, the pointer stays
    win16host::ScriptKey(601, VK_ESCAPE, false);
    look(700);
    DWORD t = 800;
    win16host::ScriptKey(t, VK_SHIFT, true);
    win16host::ScriptKey(t + 1, VK_SHIFT, false);
    t += 100;
    ScriptTyping(t, "secret");
    win16host::ScriptKey(t + 10, VK_RETURN, true);
    win16host::ScriptEndSession(60000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(seen, (std::vector<PointerShape>{PointerShape::Hidden, PointerShape::Arrow,
                                               PointerShape::IBeam, PointerShape::Hidden,
                                               PointerShape::Arrow, PointerShape::Hidden}));
}

TEST(Unlock, ProtectionOffClosesWithoutAPrompt) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=0\n[ScreenSaver]\nPassword=kiC\n");
    int dialogs = 0;
    win16host::SetMessageTrace(
        [&](const win16host::MessageRecord& m) { dialogs += m.message == WM_INITDIALOG; });
    win16host::ScriptKey(100, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(dialogs, 0);
}

TEST(Unlock, NoPasswordSetAcceptsOnlyAnEmptyEntry) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    bool runningAfterWrongTry = false;
    win16host::ScriptKey(100, 'A', true); // wakes: prompt
    DWORD t = 200;
    ScriptTyping(t, "x");
    win16host::ScriptKey(t + 10, VK_RETURN, true); // wrong: the notice
    win16host::ScriptKey(t + 20, VK_RETURN, true); // dismisses the notice
    win16host::ScriptProbe(t + 30, [&] {
        runningAfterWrongTry =
            IsWindow(SaverWindow) && PromptWindow() == 0 && UnlockInProgress == 0;
    });
    win16host::ScriptKey(t + 40, 'A', true);       // a new prompt
    win16host::ScriptKey(t + 50, VK_RETURN, true); // empty field: unlocks
    win16host::ScriptEndSession(60000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_TRUE(runningAfterWrongTry);
    EXPECT_FALSE(IsWindow(SaverWindow));
}

TEST(Unlock, WrongPasswordShowsTheNoticeOnceAndTheSaverRunsOn) {
    Scenario s(640, 480);
    s.WriteIni(ProtectedIni("right"));
    int notices = 0, prompts = 0;
    win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
        if (m.message != WM_INITDIALOG)
            return;
        char caption[64] = "";
        HWND icon = GetDlgItem(m.window, 108);
        HICON shown = static_cast<HICON>(SendMessage(icon, STM_GETICON, 0, 0));
        (void)caption;
        (void)shown;
        if (GetDlgItem(m.window, 107) != 0)
            ++prompts;
        else
            ++notices;
    });
    win16host::ScriptMouseMove(100, 10, 10);
    win16host::ScriptMouseMove(150, 50, 50);
    DWORD t = 200;
    ScriptTyping(t, "wrong");
    win16host::ScriptKey(t + 10, VK_RETURN, true);
    std::string afterNotice;
    win16host::ScriptProbe(t + 20, [&] {
        HWND notice = GetActiveWindow();
        ASSERT_NE(notice, SaverWindow);
        char text[128];
        GetWindowText(notice, text, sizeof text);
        EXPECT_STREQ(text, "") << "the notice's title is empty";
    });
    win16host::ScriptKey(t + 30, VK_SPACE, true); // presses the notice's OK
    win16host::ScriptKey(t + 31, VK_SPACE, false);
    win16host::ScriptProbe(t + 40, [&] {
        EXPECT_TRUE(IsWindow(SaverWindow));
        EXPECT_EQ(PromptWindow(), 0) << "the prompt is gone with the notice";
        EXPECT_EQ(GetFocus(), SaverWindow);
    });
    // Moving again brings a new prompt, with an empty field.
    win16host::ScriptMouseMove(t + 50, 10, 10);
    win16host::ScriptMouseMove(t + 60, 200, 200);
    win16host::ScriptProbe(t + 70, [&] {
        HWND prompt = PromptWindow();
        ASSERT_NE(prompt, 0);
        char typed[32] = "x";
        GetDlgItemText(prompt, 107, typed, sizeof typed);
        EXPECT_STREQ(typed, "");
    });
    t += 80;
    ScriptTyping(t, "RIGHT");
    win16host::ScriptKey(t + 10, VK_RETURN, true);
    win16host::ScriptEndSession(60000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_FALSE(IsWindow(SaverWindow)) << "the right password ended it";
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(prompts, 2);
}

TEST(Unlock, EscapeAltF4AndTheDesktopsCloseLeaveThePromptOrTheSaverRunning) {
    Scenario s;
    s.WriteIni(ProtectedIni("pw"));
    win16host::ScriptKey(100, 'A', true);
    HWND prompt = 0;
    win16host::ScriptProbe(150, [&] {
        prompt = PromptWindow();
        ASSERT_NE(prompt, 0);
        // The system menu's Close is greyed.
        EXPECT_EQ(EnableMenuItem(GetSystemMenu(prompt, FALSE), SC_CLOSE, MF_DISABLED | MF_GRAYED),
                  MF_DISABLED | MF_GRAYED);
    });
    win16host::ScriptKey(200, VK_MENU, true);
    win16host::ScriptKey(201, VK_F4, true);
    win16host::ScriptKey(202, VK_F4, false);
    win16host::ScriptKey(203, VK_MENU, false);
    win16host::ScriptProbe(210,
                           [&] { EXPECT_TRUE(IsWindow(prompt)) << "Alt+F4 closed the prompt"; });
    win16host::ScriptClose(220, 0);
    win16host::ScriptProbe(230, [&] { EXPECT_TRUE(IsWindow(prompt)); });
    win16host::ScriptKey(240, VK_CONTROL, true);
    win16host::ScriptKey(241, VK_ESCAPE, true);
    win16host::ScriptKey(242, VK_ESCAPE, false);
    win16host::ScriptKey(243, VK_CONTROL, false);
    win16host::ScriptProbe(250, [&] { EXPECT_TRUE(IsWindow(prompt)) << "Ctrl+Esc closed it"; });
    win16host::ScriptFocusLost(260);
    win16host::ScriptProbe(270, [&] { EXPECT_EQ(GetActiveWindow(), prompt); });
    win16host::ScriptKey(300, VK_ESCAPE, true); // Cancel
    win16host::ScriptProbe(310, [&] {
        EXPECT_FALSE(IsWindow(prompt));
        EXPECT_TRUE(IsWindow(SaverWindow));
        EXPECT_EQ(UnlockInProgress, 0);
    });
    win16host::ScriptEndSession(400);
    s.Run("/s");
    EXPECT_NE(prompt, 0);
}

TEST(Unlock, TheFieldStopsAtTwentyCharactersAndTicksGoOn) {
    Scenario s;
    s.WriteIni(ProtectedIni("12345678901234567890"));
    win16host::ScriptKey(50, 'A', true);
    SHORT piecesAtOpen = -1;
    win16host::ScriptProbe(60, [&] { piecesAtOpen = PiecesShown; });
    DWORD t = 100;
    ScriptTyping(t, "1234567890123456789012345"); // 25 typed
    win16host::ScriptProbe(t + 1000, [&] {
        HWND prompt = PromptWindow();
        ASSERT_NE(prompt, 0);
        char typed[64];
        EXPECT_EQ(GetDlgItemText(prompt, 107, typed, sizeof typed), 20);
        EXPECT_GT(PiecesShown, piecesAtOpen) << "the saver's ticks stopped during the prompt";
    });
    // A second wake-up while the prompt is open starts no second prompt.
    int prompts = 0;
    win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
        prompts += m.message == WM_INITDIALOG && GetDlgItem(m.window, 107) != 0;
    });
    win16host::ScriptButton(t + 1100, 0, true);
    win16host::ScriptKey(t + 1200, VK_RETURN, true);
    win16host::ScriptEndSession(60000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_FALSE(IsWindow(SaverWindow)) << "the first 20 characters are the password";
    EXPECT_EQ(prompts, 1);
}

// Kilobytes of the process's memory locked (VmLck), -1 where the system tells none.
long LockedKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

TEST(Unlock, ThePasswordFieldsTextStaysInLockedMemoryThatGoesWithIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer makes mlock do nothing";
#endif
    struct rlimit limit {};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    if (LockedKb() < 0 || limit.rlim_cur < 64 * 1024)
        GTEST_SKIP() << "the system locks no memory for this process";
    Scenario s;
    s.WriteIni(ProtectedIni("12345678901234567890"));
    const long before = LockedKb();
    long atOpen = -1, typed = -1;
    win16host::ScriptKey(50, 'A', true);
    win16host::ScriptProbe(80, [&] { atOpen = LockedKb(); });
    DWORD t = 100;
    ScriptTyping(t, "12345678901234567890");
    win16host::ScriptProbe(t + 500, [&] { typed = LockedKb(); });
    win16host::ScriptKey(t + 600, VK_RETURN, true);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_GT(atOpen, before) << "the empty field is in locked memory from the start";
    EXPECT_EQ(typed, atOpen) << "the field's buffer grew as the password was typed";
    EXPECT_EQ(LockedKb(), before) << "the field's memory stayed locked after the prompt";
}

TEST(Unlock, F1InThePromptDoesNothing) {
    Scenario s;
    s.WriteIni(ProtectedIni("pw"));
    win16host::ScriptKey(100, 'A', true);
    HWND prompt = 0;
    int helpRequests = 0;
    win16host::ScriptProbe(150, [&] {
        prompt = PromptWindow();
        win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
            helpRequests += m.message == HelpRequestMessage && m.window == prompt;
        });
    });
    win16host::ScriptKey(200, VK_F1, true);
    win16host::ScriptKey(201, VK_F1, false);
    win16host::ScriptProbe(250, [&] {
        EXPECT_TRUE(IsWindow(prompt));
        EXPECT_EQ(GetActiveWindow(), prompt);
        char typed[8] = "x";
        GetDlgItemText(prompt, 107, typed, sizeof typed);
        EXPECT_STREQ(typed, "") << "F1 reached the field";
    });
    win16host::ScriptEndSession(300);
    s.Run("/s");
    EXPECT_NE(prompt, 0);
    EXPECT_EQ(helpRequests, 1)
        << "the hook turns F1 into one help request, which the prompt ignores";
}
