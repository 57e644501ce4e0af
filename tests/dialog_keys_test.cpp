// The dialogs' keyboard as the classic desktop had it: the default frame follows the focus among
// push buttons, the arrow keys pass over labels and group boxes, and a focused scroll bar shows
// its focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dialogs.h"
#include "support/scenario.h"

namespace {

constexpr DWORD SessionEnd = 60000;

// The default frame is the second black ring inside the outline, at the button's left edge.
bool FramedOnScreen(HWND button) {
    RECT r;
    GetWindowRect(button, &r);
    return win16host::ScreenPixel(r.left + 1, (r.top + r.bottom) / 2) == 0x000000;
}

bool StyledDefault(HWND button) {
    return (GetWindowLong(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
}

struct Step {
    WORD key;
    SHORT focus;  // the control that has the focus after the key
    SHORT framed; // the one push button that wears the default frame
};

// Presses the keys one after another in `dialog` (found by `find` at 100) and checks after each
// one where the focus is and which push button is framed, on the screen as in its style.
void Walk(Scenario& s, const char* commandLine, HWND (*find)(), const std::vector<Step>& steps,
          const std::vector<SHORT>& buttons) {
    HWND dialog = 0;
    win16host::ScriptProbe(100, [&] { dialog = find(); });
    DWORD t = 200;
    for (const Step& step : steps) {
        Press(t, step.key);
        win16host::ScriptProbe(t + 50, [&dialog, step, buttons, t] {
            ASSERT_NE(dialog, 0);
            EXPECT_EQ(GetDlgCtrlID(GetFocus()), step.focus) << "at " << t;
            for (SHORT id : buttons) {
                HWND b = GetDlgItem(dialog, id);
                EXPECT_EQ(StyledDefault(b), id == step.framed) << "button " << id << " at " << t;
                EXPECT_EQ(FramedOnScreen(b), id == step.framed)
                    << "button " << id << " on the screen at " << t;
            }
        });
        t += 100;
    }
    Press(t, VK_ESCAPE);
    Press(t + 100, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    s.Run(commandLine);
    EXPECT_NE(dialog, 0);
}

TEST(DefaultFrame, FollowsTabAmongTheConfigurationsButtonsAndReturnsToOk) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    Walk(s, "/c", ConfigDialog,
         {{VK_TAB, IDCANCEL, IDCANCEL},
          {VK_TAB, 109, 109},
          {VK_TAB, 108, IDOK},
          {VK_TAB, IDOK, IDOK},
          {VK_TAB, IDCANCEL, IDCANCEL}},
         {IDOK, IDCANCEL, 109});
}

HWND ChangePassword() {
    HWND active = GetActiveWindow();
    return GetDlgItem(active, 105) != 0 ? active : 0;
}

void OpenChangePassword(Scenario& s, const char* stored) {
    s.WriteIni(std::string("[ScreenSaver.VELTANO]\nPWProtected=1\n[ScreenSaver]\nPassword=") +
               stored + "\n");
    // Set Password, by its mnemonic, before the walk starts at 200.
    win16host::ScriptKey(50, VK_MENU, true);
    win16host::ScriptKey(51, 'S', true);
    win16host::ScriptKey(52, 'S', false);
    win16host::ScriptKey(53, VK_MENU, false);
}

TEST(DefaultFrame, FollowsTabInTheChangePasswordDialog) {
    Scenario s;
    OpenChangePassword(s, "j");
    // Only the old-password field is open: Tab goes on to OK, Help and Cancel.
    Walk(s, "/c", ChangePassword,
         {{VK_TAB, IDOK, IDOK},
          {VK_TAB, 109, 109},
          {VK_TAB, IDCANCEL, IDCANCEL},
          {VK_TAB, 104, IDOK}},
         {IDOK, 109, IDCANCEL});
}

TEST(DefaultFrame, ReturnsToTheDefaultTheDialogSetWhenTheFocusLeavesTheButtons) {
    Scenario s;
    OpenChangePassword(s, "");
    // No password: Cancel is the default while the new field is empty, and OK is greyed.
    Walk(s, "/c", ChangePassword,
         {{VK_TAB, 106, IDCANCEL},
          {VK_TAB, 109, 109},
          {VK_TAB, IDCANCEL, IDCANCEL},
          {VK_TAB, 105, IDCANCEL}},
         {IDOK, 109, IDCANCEL});
}

TEST(Arrows, MoveThroughTheGroupPastTheGroupBoxAndStayOnTheScrollBar) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\nSpeed=500\n");
    HWND dialog = 0;
    std::vector<SHORT> seen;
    win16host::ScriptProbe(100, [&] { dialog = ConfigDialog(); });
    DWORD t = 200;
    for (int i = 0; i < 6; ++i, t += 100) {
        Press(t, VK_DOWN);
        win16host::ScriptProbe(t + 50, [&] { seen.push_back(GetDlgCtrlID(GetFocus())); });
    }
    Press(t, VK_UP);
    win16host::ScriptProbe(t + 50, [&] { seen.push_back(GetDlgCtrlID(GetFocus())); });
    SHORT thumb = 0;
    win16host::ScriptProbe(t + 60, [&] { thumb = GetScrollPos(GetDlgItem(dialog, 1000), SB_CTL); });
    Press(t + 100, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    s.Run("/c");
    ASSERT_NE(dialog, 0);
    // On the scroll bar the arrows move its thumb: two steps right, one back left.
    EXPECT_EQ(seen, (std::vector<SHORT>{IDCANCEL, 109, 108, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(thumb, -450);
}

TEST(Arrows, AFocusedScrollBarShowsItsFocus) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\nSpeed=500\n");
    std::vector<DWORD> unfocused, focused;
    auto grab = [](std::vector<DWORD>& out) {
        HWND bar = GetDlgItem(ConfigDialog(), 1000);
        ASSERT_NE(bar, 0);
        RECT r;
        GetWindowRect(bar, &r);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(win16host::ScreenPixel(x, y));
    };
    win16host::ScriptProbe(100, [&] { grab(unfocused); });
    Press(200, VK_DOWN);
    Press(300, VK_DOWN);
    Press(400, VK_DOWN);
    Press(500, VK_DOWN);
    win16host::ScriptProbe(550, [&] {
        ASSERT_EQ(GetDlgCtrlID(GetFocus()), 1000);
        grab(focused);
    });
    Press(600, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    s.Run("/c");
    ASSERT_FALSE(unfocused.empty());
    EXPECT_EQ(focused.size(), unfocused.size());
    EXPECT_NE(focused, unfocused) << "the scroll bar looks the same with the focus as without";
}

// A bare letter chooses its control from a button, a check box or the scroll bar, passes over a
// greyed one, and is typed where the focus is in an edit field.
TEST(BareMnemonics, ChooseFromControlsThatTakeNoCharactersAndAreTypedInAField) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=0\n");
    struct Choice {
        WORD key;
        SHORT focus;
        UINT checked; // "Password Protected"
    };
    const std::vector<Choice> steps = {
        {'P', 108, 1},      // from OK: the check box ticked
        {VK_DOWN, 1000, 1}, // onto the scroll bar
        {'P', 108, 0},      // from the scroll bar: untick
        {'S', 108, 0},      // "Set Password..." is greyed: nothing
        {'P', 108, 1},
    };
    std::vector<std::pair<SHORT, UINT>> seen;
    DWORD t = 200;
    for (const Choice& step : steps) {
        Press(t, step.key);
        win16host::ScriptProbe(t + 50, [&] {
            seen.push_back({GetDlgCtrlID(GetFocus()), IsDlgButtonChecked(ConfigDialog(), 108)});
        });
        t += 100;
    }
    Press(t, 'S'); // opens the change-password dialog, its first field focused
    Press(t + 100, 'S');
    std::string typed;
    win16host::ScriptProbe(t + 150, [&] { typed = TextOf(GetFocus()); });
    win16host::ScriptEndSession(SessionEnd);
    s.Run("/c");
    std::vector<std::pair<SHORT, UINT>> expected;
    for (const Choice& step : steps)
        expected.push_back({step.focus, step.checked});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(typed, "s");
}

} // namespace

namespace {

// Columns of the field's screen rectangle that hold ink, as runs of adjacent columns.
std::vector<std::pair<int, int>> InkRuns(HWND field) {
    RECT r;
    GetWindowRect(field, &r);
    std::vector<std::pair<int, int>> runs;
    for (int x = r.left + 2; x < r.right - 2; ++x) {
        bool ink = false;
        for (int y = r.top + 2; y < r.bottom - 2 && !ink; ++y)
            ink = win16host::ScreenPixel(x, y) != 0xFFFFFF;
        if (!ink)
            continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

TEST(PasswordField, AsterisksStandApartSoThatTheyCanBeCounted) {
    Scenario s;
    OpenChangePassword(s, "");
    DWORD t = 200;
    for (int i = 0; i < 20; ++i, t += 10) {
        win16host::ScriptKey(t, 'A', true, 'a');
        win16host::ScriptKey(t + 1, 'A', false);
    }
    Press(t, VK_TAB); // the caret leaves the field
    std::vector<std::pair<int, int>> runs;
    win16host::ScriptProbe(t + 50, [&] { runs = InkRuns(GetDlgItem(ChangePassword(), 105)); });
    Press(t + 100, VK_ESCAPE);
    Press(t + 200, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    s.Run("/c");
    ASSERT_EQ(runs.size(), 20u) << "the asterisks touch";
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i].first - runs[i - 1].second - 1, 2) << "between asterisks " << i;
}

} // namespace
