// Scenario tests of the configuration dialog: what OK writes and what Cancel leaves alone, the
// speed scale at its steps, pages, thumb and ends, the protection box and the button it greys,
// the piece size, the help box, and where the focus is after the change-password dialog.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "settings/config.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support/dialogs.h"
#include "support/scenario.h"

namespace {

constexpr SHORT ScaleId = 1000;
constexpr SHORT ProtectedId = 108;
constexpr SHORT SetPasswordId = 109;
constexpr SHORT SmallId = 1002;
constexpr SHORT LargeId = 1003;

// Ends any run that nothing else ends, so that a dialog that stays open cannot hang a test.
constexpr DWORD SessionEnd = 60000;

const char HelpBoxText[] = "Insert your call to WinHelp() here.";

SHORT Thumb(HWND dialog) {
    return GetScrollPos(GetDlgItem(dialog, ScaleId), SB_CTL);
}

WORD DefaultId(HWND dialog) {
    return LOWORD(SendMessage(dialog, DM_GETDEFID, 0, 0));
}

// ---- OK writes what the dialog shows

struct OkCase {
    const char* name;
    const char* section; // the saver's section in control.ini; nullptr for no file
    SHORT thumb;
    SHORT selected;
    UINT ticked;
    const char* speed;
    const char* size;
    const char* protectedFlag;
};

std::ostream& operator<<(std::ostream& o, const OkCase& c) {
    return o << c.name;
}

class ConfigOk : public ::testing::TestWithParam<OkCase> {};

TEST_P(ConfigOk, ShowsTheStoredSettingsAndWritesThemBack) {
    const OkCase& c = GetParam();
    Scenario s;
    if (c.section != nullptr)
        s.WriteIni(std::string("[ScreenSaver.VELTANO]\n") + c.section);
    bool probed = false;
    win16host::ScriptProbe(100, [&] {
        HWND d = ConfigDialog();
        ASSERT_NE(d, 0);
        probed = true;
        char caption[16] = "";
        GetWindowText(d, caption, sizeof caption);
        EXPECT_STREQ(caption, "ZOVA");
        EXPECT_EQ(Thumb(d), c.thumb);
        EXPECT_EQ(IsDlgButtonChecked(d, c.selected), 1u);
        EXPECT_EQ(IsDlgButtonChecked(d, c.selected == SmallId ? LargeId : SmallId), 0u);
        EXPECT_EQ(IsDlgButtonChecked(d, ProtectedId), c.ticked);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, SetPasswordId)), c.ticked != 0 ? TRUE : FALSE);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));
        EXPECT_EQ(DefaultId(d), IDOK);
    });
    Press(200, VK_RETURN);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(probed);
    EXPECT_EQ(StoredSetting("Speed"), c.speed);
    EXPECT_EQ(StoredSetting("PWProtected"), c.protectedFlag);
    EXPECT_EQ(StoredSetting("Size"), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigOk,
    ::testing::Values(
        OkCase{"NoFile", nullptr, -100, SmallId, 0, "100", "Small", "0"},
        OkCase{"Speed2000Large", "Speed=2000\nSize=Large\n", -1000, LargeId, 0, "1000", "Large",
               "0"},
        OkCase{"Speed0", "Speed=0\nSize=Small\n", -100, SmallId, 0, "100", "Small", "0"},
        OkCase{"LowerCaseSmall", "Speed=350\nSize=small\n", -350, LargeId, 0, "350", "Large", "0"},
        OkCase{"EmptySize", "Size=\n", -100, LargeId, 0, "100", "Large", "0"},
        OkCase{"ProtectedWithoutPassword", "Speed=1000\nPWProtected=1\n", -1000, SmallId, 1, "1000",
               "Small", "1"},
        // A hand-edited flag shows ticked and is written back as the box's state.
        OkCase{"Protected2", "PWProtected=2\n", -100, SmallId, 1, "100", "Small", "1"},
        OkCase{"ProtectedMinus1", "PWProtected=-1\n", -100, SmallId, 1, "100", "Small", "1"},
        OkCase{"Protected99999", "PWProtected=99999\n", -100, SmallId, 1, "100", "Small", "1"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Cancel writes nothing

enum class Ending { EscapeKey, CancelButton, DesktopClose };

struct CancelCase {
    const char* name;
    Ending ending;
};

std::ostream& operator<<(std::ostream& o, const CancelCase& c) {
    return o << c.name;
}

class ConfigCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ConfigCancel, AfterChangesToEveryControlLeavesTheFileAsItWas) {
    Scenario s;
    const std::string before = "; kept as it is\n[ScreenSaver.VELTANO]\nSpeed=500\nSize=Small\n"
                               "PWProtected=0\n[ScreenSaver]\nPassword=kiC\n";
    s.WriteIni(before);
    HWND dialog = 0;
    win16host::ScriptProbe(100, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        SendMessage(dialog, WM_HSCROLL, SB_PAGEDOWN, MAKELPARAM(0, GetDlgItem(dialog, ScaleId)));
        Click(110, GetDlgItem(dialog, LargeId));
    });
    AltKey(200, 'P');
    bool changed = false;
    win16host::ScriptProbe(300, [&] {
        ASSERT_EQ(ConfigDialog(), dialog);
        EXPECT_EQ(Thumb(dialog), -300);
        EXPECT_EQ(IsDlgButtonChecked(dialog, LargeId), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dialog, ProtectedId), 1u);
        changed = SpeedMs == 300 && SmallPieces == 0 && PasswordProtected == 1;
        switch (GetParam().ending) {
        case Ending::EscapeKey: Press(400, VK_ESCAPE); break;
        case Ending::CancelButton: Click(400, GetDlgItem(dialog, IDCANCEL)); break;
        case Ending::DesktopClose: win16host::ScriptClose(400, dialog); break;
        }
    });
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(changed) << "the changes did not reach the settings in memory";
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_LT(win16host::VirtualNow(), SessionEnd) << "the dialog did not close";
    EXPECT_EQ(s.ReadIni(), before);
}

INSTANTIATE_TEST_SUITE_P(Endings, ConfigCancel,
                         ::testing::Values(CancelCase{"EscapeKey", Ending::EscapeKey},
                                           CancelCase{"CancelButton", Ending::CancelButton},
                                           CancelCase{"DesktopClose", Ending::DesktopClose}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- the speed scale

TEST(ConfigScale, StepsPagesAndTheThumbChangeTheSpeedBeyondTheEnds) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nSpeed=1000\n");
    struct Step {
        WPARAM code;
        SHORT position; // the low word of lParam
        SHORT thumb;
        SHORT speed;
    };
    const Step steps[] = {
        {SB_LINEUP, 0, -1000, 1050}, // beyond the left end: the thumb stays
        {SB_LINEDOWN, 0, -1000, 1000},
        {SB_LINEDOWN, 0, -950, 950},
        {SB_PAGEDOWN, 0, -750, 750},
        {SB_PAGEUP, 0, -950, 950},
        {SB_PAGEUP, 0, -1000, 1150},
        {SB_PAGEDOWN, 0, -950, 950},
        {SB_THUMBTRACK, -500, -950, 950}, // dragging changes nothing until the release
        {SB_TOP, 0, -950, 950},
        {SB_BOTTOM, 0, -950, 950},
        {SB_ENDSCROLL, 0, -950, 950},
        {SB_THUMBPOSITION, -150, -150, 150},
        {SB_PAGEDOWN, 0, -100, -50}, // beyond the right end
        {SB_LINEUP, 0, -100, 0},
        {SB_LINEUP, 0, -100, 50},
        {SB_LINEUP, 0, -100, 100},
        {SB_LINEUP, 0, -150, 150}, // only the step above 100 moves the thumb
        {SB_THUMBPOSITION, -333, -333, 333},
    };
    bool probed = false;
    win16host::ScriptProbe(100, [&] {
        HWND d = ConfigDialog();
        ASSERT_NE(d, 0);
        HWND bar = GetDlgItem(d, ScaleId);
        SHORT low = 0, high = 0;
        GetScrollRange(bar, SB_CTL, &low, &high);
        EXPECT_EQ(low, -1000);
        EXPECT_EQ(high, -100);
        EXPECT_EQ(Thumb(d), -1000);
        int i = 0;
        for (const Step& step : steps) {
            SendMessage(d, WM_HSCROLL, step.code,
                        MAKELPARAM(static_cast<WORD>(step.position), bar));
            EXPECT_EQ(Thumb(d), step.thumb) << "step " << i;
            EXPECT_EQ(SpeedMs, step.speed) << "step " << i;
            ++i;
        }
        probed = true;
    });
    Press(200, VK_RETURN);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(probed);
    EXPECT_EQ(StoredSetting("Speed"), "333");
}

TEST(ConfigScale, OkWritesTheThumbNotTheSpeedBeyondTheEnd) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nSpeed=200\n");
    win16host::ScriptProbe(100, [&] {
        HWND d = ConfigDialog();
        ASSERT_NE(d, 0);
        for (int i = 0; i < 3; ++i)
            SendMessage(d, WM_HSCROLL, SB_PAGEDOWN, MAKELPARAM(0, GetDlgItem(d, ScaleId)));
        EXPECT_EQ(SpeedMs, -400);
        EXPECT_EQ(Thumb(d), -100);
    });
    Press(200, VK_RETURN);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_EQ(StoredSetting("Speed"), "100");
}

// The real control under the mouse: arrows and page areas step the speed; a dragged thumb only
// counts where it is released.
TEST(ConfigScale, TheMouseOnTheBarStepsPagesAndDragsTheThumb) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nSpeed=500\n");
    HWND dialog = 0, bar = 0;
    RECT r = {};
    auto at = [&](DWORD t, SHORT x) { ClickAt(t, bar, x, static_cast<SHORT>(r.bottom / 2)); };
    win16host::ScriptProbe(100, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        bar = GetDlgItem(dialog, ScaleId);
        GetClientRect(bar, &r);
        at(110, 1); // left arrow
    });
    win16host::ScriptProbe(200, [&] {
        EXPECT_EQ(Thumb(dialog), -550);
        at(210, static_cast<SHORT>(r.right - 2)); // right arrow
    });
    win16host::ScriptProbe(300, [&] {
        EXPECT_EQ(Thumb(dialog), -500);
        // Just inside the track beside the left arrow: the page area left of the thumb.
        at(310, static_cast<SHORT>(r.bottom + 2));
    });
    win16host::ScriptProbe(400, [&] {
        EXPECT_EQ(Thumb(dialog), -700);
        at(410, static_cast<SHORT>(r.right - r.bottom - 3)); // page area right of the thumb
    });
    win16host::ScriptProbe(500, [&] {
        EXPECT_EQ(Thumb(dialog), -500);
        EXPECT_EQ(SpeedMs, 500);
        // Takes the thumb (square, like the arrows; position -500 lies at 5/9 of the track)
        // and drags it past the right end of the bar.
        SHORT track = static_cast<SHORT>(r.right - 3 * r.bottom);
        POINT grab = {static_cast<SHORT>(r.bottom + track * 5 / 9 + r.bottom / 2),
                      static_cast<SHORT>(r.bottom / 2)};
        POINT past = {static_cast<SHORT>(r.right + 20), grab.y};
        ClientToScreen(bar, &grab);
        ClientToScreen(bar, &past);
        win16host::ScriptMouseMove(510, grab.x, grab.y);
        win16host::ScriptButton(511, 0, true);
        win16host::ScriptMouseMove(520, past.x, past.y);
    });
    win16host::ScriptProbe(530, [&] {
        EXPECT_EQ(Thumb(dialog), -500) << "the drag changed the speed before the release";
        EXPECT_EQ(SpeedMs, 500);
    });
    win16host::ScriptButton(540, 0, false);
    win16host::ScriptProbe(550, [&] {
        EXPECT_EQ(Thumb(dialog), -100);
        EXPECT_EQ(SpeedMs, 100);
    });
    Press(600, VK_RETURN);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_NE(dialog, 0);
    EXPECT_EQ(StoredSetting("Speed"), "100");
}

// ---- the protection box and the button it greys

TEST(ConfigProtection, TheBoxEnablesAndGreysSetPasswordAtOnce) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=0\n");
    HWND dialog = 0;
    struct Expect {
        DWORD time;
        UINT ticked;
    };
    const Expect expects[] = {{100, 0}, {200, 1}, {300, 0}, {400, 1}};
    for (const Expect& e : expects) {
        if (e.time > 100)
            AltKey(e.time - 50, 'P');
        win16host::ScriptProbe(e.time, [&dialog, e] {
            if (dialog == 0)
                dialog = ConfigDialog();
            ASSERT_NE(dialog, 0);
            EXPECT_EQ(IsDlgButtonChecked(dialog, ProtectedId), e.ticked) << "at " << e.time;
            EXPECT_EQ(PasswordProtected, static_cast<BOOL>(e.ticked)) << "at " << e.time;
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, SetPasswordId)),
                      static_cast<BOOL>(e.ticked))
                << "at " << e.time;
        });
    }
    Press(500, VK_RETURN);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_NE(dialog, 0);
    EXPECT_EQ(StoredSetting("PWProtected"), "1") << "written although no password was ever set";
}

TEST(ConfigProtection, AHandEditedFlagIsClearedByOneToggle) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=2\n");
    UINT ticked = 9;
    AltKey(100, 'P');
    win16host::ScriptProbe(200, [&] { ticked = IsDlgButtonChecked(ConfigDialog(), ProtectedId); });
    Press(300, VK_RETURN);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_EQ(ticked, 0u);
    EXPECT_EQ(StoredSetting("PWProtected"), "0");
}

// ---- the piece size

struct SizeCase {
    const char* name;
    const char* stored;
    SHORT clicked;
    const char* written;
};

std::ostream& operator<<(std::ostream& o, const SizeCase& c) {
    return o << c.name;
}

class ConfigSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ConfigSize, TheClickedButtonIsSelectedAndWritten) {
    const SizeCase& c = GetParam();
    Scenario s;
    s.WriteIni(std::string("[ScreenSaver.VELTANO]\nSize=") + c.stored + "\n");
    HWND dialog = 0;
    win16host::ScriptProbe(100, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        Click(110, GetDlgItem(dialog, c.clicked));
    });
    win16host::ScriptProbe(200, [&] {
        SHORT other = c.clicked == SmallId ? LargeId : SmallId;
        EXPECT_EQ(IsDlgButtonChecked(dialog, c.clicked), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dialog, other), 0u);
        EXPECT_EQ(SmallPieces, c.clicked == SmallId ? 1 : 0);
    });
    Press(300, VK_RETURN);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_NE(dialog, 0);
    EXPECT_EQ(StoredSetting("Size"), c.written);
}

INSTANTIATE_TEST_SUITE_P(Clicks, ConfigSize,
                         ::testing::Values(SizeCase{"SmallToLarge", "Small", LargeId, "Large"},
                                           SizeCase{"LargeToSmall", "Large", SmallId, "Small"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- help

TEST(ConfigHelp, F1OnAnyControlShowsTheBoxAndLeavesTheDialogAsItWas) {
    Scenario s;
    const std::string before = "[ScreenSaver.VELTANO]\nSpeed=400\nSize=Large\nPWProtected=1\n";
    s.WriteIni(before);
    HWND dialog = 0;
    int boxes = 0;
    // The focus moves OK -> Cancel -> Set Password -> the check box; F1 on each.
    const SHORT focusIds[] = {IDOK, IDCANCEL, SetPasswordId, ProtectedId};
    DWORD t = 100;
    for (size_t i = 0; i < 4; ++i, t += 100) {
        if (i > 0)
            Press(t - 10, VK_TAB);
        SHORT id = focusIds[i];
        win16host::ScriptProbe(t, [&dialog, id] {
            if (dialog == 0)
                dialog = ConfigDialog();
            ASSERT_NE(dialog, 0);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, id));
        });
        Press(t + 10, VK_F1);
        win16host::ScriptProbe(t + 20, [&dialog, &boxes, id] {
            HWND box = GetActiveWindow();
            ASSERT_NE(box, dialog) << "no box for F1 on control " << id;
            Box b = ReadBox(box);
            EXPECT_EQ(b.text, HelpBoxText);
            EXPECT_EQ(b.caption, "");
            EXPECT_EQ(b.owner, dialog);
            EXPECT_FALSE(IsWindowEnabled(dialog));
            ++boxes;
        });
        Press(t + 30, i % 2 == 0 ? VK_RETURN : VK_ESCAPE); // closes the box
        win16host::ScriptProbe(t + 40, [&dialog, id] {
            EXPECT_EQ(GetActiveWindow(), dialog);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, id));
            EXPECT_EQ(DefaultId(dialog), IDOK);
            EXPECT_EQ(Thumb(dialog), -400);
            EXPECT_EQ(IsDlgButtonChecked(dialog, LargeId), 1u);
            EXPECT_EQ(IsDlgButtonChecked(dialog, ProtectedId), 1u);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, SetPasswordId)));
        });
    }
    Press(t, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_EQ(boxes, 4);
    EXPECT_EQ(s.ReadIni(), before);
}

// ---- the change-password dialog and the focus afterwards

struct ReturnCase {
    const char* name;
    bool saves; // ends the change-password dialog with its OK, else with Esc
};

std::ostream& operator<<(std::ostream& o, const ReturnCase& c) {
    return o << c.name;
}

class ConfigSetPassword : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(ConfigSetPassword, TheFocusComesBackToOk) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    HWND dialog = 0, change = 0;
    Press(100, VK_TAB);
    Press(110, VK_TAB);
    win16host::ScriptProbe(150, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, SetPasswordId));
    });
    Press(200, VK_RETURN); // presses the focused button
    win16host::ScriptProbe(300, [&] {
        change = GetActiveWindow();
        ASSERT_NE(GetDlgItem(change, 105), 0) << "the change-password dialog is not open";
        EXPECT_EQ(GetWindow(change, GW_OWNER), dialog);
        EXPECT_FALSE(IsWindowEnabled(dialog));
    });
    if (GetParam().saves) {
        win16host::ScriptKey(400, 'A', true, 'a');
        win16host::ScriptKey(401, 'A', false);
        Press(410, VK_TAB);
        win16host::ScriptKey(420, 'A', true, 'a');
        win16host::ScriptKey(421, 'A', false);
        Press(430, VK_RETURN);
    } else {
        Press(400, VK_ESCAPE);
    }
    bool returned = false;
    win16host::ScriptProbe(500, [&] {
        EXPECT_FALSE(IsWindow(change));
        ASSERT_EQ(GetActiveWindow(), dialog);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK));
        EXPECT_EQ(DefaultId(dialog), IDOK);
        returned = true;
    });
    Press(600, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(returned);
    char stored[32];
    GetPrivateProfileString("ScreenSaver", "Password", "(missing)", stored, sizeof stored,
                            "control.ini");
    EXPECT_STREQ(stored, GetParam().saves ? "j" : "(missing)")
        << "a saved password stays after the configuration's Cancel";
}

INSTANTIATE_TEST_SUITE_P(Endings, ConfigSetPassword,
                         ::testing::Values(ReturnCase{"AfterItsOk", true},
                                           ReturnCase{"AfterItsCancel", false}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
