// The program's dialogs under the pointer: a click reaches the control drawn under it, through
// group boxes and labels, and a dialog that a modal dialog disabled takes no click at all.
#include <gtest/gtest.h>

#include <string>

#include "support/dialogs.h"
#include "support/scenario.h"

namespace {

constexpr DWORD SessionEnd = 60000;

POINT Centre(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {static_cast<SHORT>((r.left + r.right) / 2), static_cast<SHORT>((r.top + r.bottom) / 2)};
}

void ClickScreen(DWORD t, POINT p) {
    win16host::ScriptMouseMove(t, p.x, p.y);
    win16host::ScriptButton(t + 1, 0, true);
    win16host::ScriptButton(t + 2, 0, false);
}

TEST(Pointer, EveryControlOfTheConfigurationIsTheWindowUnderItsCentre) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    bool probed = false;
    win16host::ScriptProbe(100, [&] {
        HWND d = ConfigDialog();
        ASSERT_NE(d, 0);
        probed = true;
        // The check box and Set Password lie inside the group box that comes before them.
        for (SHORT id : {IDOK, IDCANCEL, 108, 109, 1000, 1002, 1003})
            EXPECT_EQ(WindowFromPoint(Centre(GetDlgItem(d, id))), GetDlgItem(d, id))
                << "control " << id;
        // The labels and group boxes let it through to the dialog.
        for (HWND c = GetWindow(d, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
            if (GetDlgCtrlID(c) == -1) {
                EXPECT_EQ(WindowFromPoint(Centre(c)), d);
            }
        }
    });
    Press(200, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(probed);
}

TEST(Pointer, ClicksReachTheProtectionBoxAndSetPassword) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=0\n");
    HWND dialog = 0;
    win16host::ScriptProbe(100, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        ClickScreen(110, Centre(GetDlgItem(dialog, 108)));
    });
    win16host::ScriptProbe(200, [&] {
        EXPECT_EQ(IsDlgButtonChecked(dialog, 108), 1u);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 109)));
        ClickScreen(210, Centre(GetDlgItem(dialog, 109)));
    });
    bool opened = false;
    win16host::ScriptProbe(300, [&] {
        HWND change = GetActiveWindow();
        opened = change != dialog && GetDlgItem(change, 105) != 0;
    });
    Press(400, VK_ESCAPE); // the change-password dialog
    Press(500, VK_RETURN); // the configuration's OK
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(opened) << "Set Password did not open the change-password dialog";
    EXPECT_EQ(StoredSetting("PWProtected"), "1");
}

// Clicks on every uncovered control of the configuration while the change-password dialog is
// open: none of them runs, and the configuration stays open after the dialog closes.
TEST(Pointer, ADialogDisabledByAModalOneTakesNoClick) {
    Scenario s;
    const std::string before = "[ScreenSaver.VELTANO]\nSpeed=500\nPWProtected=1\nSize=Small\n";
    s.WriteIni(before);
    HWND dialog = 0, change = 0;
    int clicks = 0;
    win16host::ScriptProbe(100, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        ClickScreen(110, Centre(GetDlgItem(dialog, 109)));
    });
    win16host::ScriptProbe(200, [&] {
        change = GetActiveWindow();
        ASSERT_NE(GetDlgItem(change, 105), 0) << "the change-password dialog is not open";
        RECT covered;
        GetWindowRect(change, &covered);
        DWORD t = 210;
        for (SHORT id : {IDOK, IDCANCEL, 108, 109, 1000, 1002, 1003}) {
            RECT r;
            GetWindowRect(GetDlgItem(dialog, id), &r);
            // A point of the control that the change-password dialog leaves in view.
            bool found = false;
            for (SHORT y = static_cast<SHORT>(r.top + 1); y < r.bottom - 1 && !found; ++y)
                for (SHORT x = static_cast<SHORT>(r.left + 1); x < r.right - 1 && !found; ++x)
                    if (!PtInRect(&covered, {x, y})) {
                        ClickScreen(t, {x, y});
                        t += 10;
                        ++clicks;
                        found = true;
                    }
        }
    });
    win16host::ScriptProbe(400, [&] {
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_EQ(GetActiveWindow(), change) << "the click did not bring the modal dialog forward";
        EXPECT_EQ(IsDlgButtonChecked(dialog, 108), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1002), 1u);
        EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, 1000), SB_CTL), -500);
    });
    Press(500, VK_ESCAPE); // the change-password dialog
    bool stayed = false;
    win16host::ScriptProbe(700, [&] { stayed = IsWindow(dialog) && GetActiveWindow() == dialog; });
    Press(800, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_GE(clicks, 2) << "too few controls were in view";
    EXPECT_TRUE(stayed) << "the configuration ended itself after the change-password dialog";
    EXPECT_EQ(s.ReadIni(), before);
}

} // namespace
