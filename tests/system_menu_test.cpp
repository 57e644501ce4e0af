// The system menu of the program's windows: opened by a click on its box, by Alt+Space and, for
// owned windows, by Alt+-; its entries chosen by the pointer, the arrows, Enter and mnemonics;
// greyed entries drawn grey and never chosen; a double-click on the box closes the window.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "support/dialogs.h"
#include "support/scenario.h"

namespace {

constexpr DWORD SessionEnd = 60000;

void Press(DWORD t, WORD vk, char ch = 0) {
    win16host::ScriptKey(t, vk, true, ch);
    win16host::ScriptKey(t + 1, vk, false);
}

void Alt(DWORD t, WORD vk, char ch) {
    win16host::ScriptKey(t, VK_MENU, true);
    win16host::ScriptKey(t + 1, vk, true, ch);
    win16host::ScriptKey(t + 2, vk, false);
    win16host::ScriptKey(t + 3, VK_MENU, false);
}

void ClickScreen(DWORD t, int x, int y) {
    win16host::ScriptMouseMove(t, static_cast<SHORT>(x), static_cast<SHORT>(y));
    win16host::ScriptButton(t + 1, 0, true);
    win16host::ScriptButton(t + 2, 0, false);
}

// Counts the Cancel commands that reach the configuration dialog.
void CountCancels(int& cancels) {
    win16host::SetMessageTrace([&cancels](const win16host::MessageRecord& m) {
        if (m.message == WM_COMMAND && m.wParam == IDCANCEL && GetDlgItem(m.window, 1000) != 0)
            ++cancels;
    });
}

std::string ClassOf(HWND window) {
    char name[40] = "";
    GetClassName(window, name, sizeof name);
    return name;
}

// The open menu: a visible top-level window of the menu class owned by `owner`.
HWND OpenMenu(HWND owner) {
    for (HWND h = GetWindow(owner, GW_HWNDFIRST); h != 0; h = GetWindow(h, GW_HWNDNEXT))
        if (ClassOf(h) == "#32768" && GetWindow(h, GW_OWNER) == owner && IsWindowVisible(h))
            return h;
    return 0;
}

// The middle of the system-menu box: at the left of the caption, inside the frame.
POINT Box(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {static_cast<SHORT>(r.left + 4 + 9), static_cast<SHORT>(r.top + 4 + 9)};
}

// The screen point of an entry of an open dialog menu: Move, a separator, Close.
POINT Entry(HWND menu, int index) {
    RECT r;
    GetWindowRect(menu, &r);
    const int tops[] = {1, 19, 27};
    return {static_cast<SHORT>((r.left + r.right) / 2),
            static_cast<SHORT>(r.top + tops[index] + 9)};
}

// Colours in a rectangle of the screen.
std::set<DWORD> Colours(const RECT& r) {
    std::set<DWORD> seen;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            seen.insert(win16host::ScreenPixel(x, y));
    return seen;
}

// ---- the configuration dialog: opened and closed from its menu

TEST(SystemMenu, ClickOnTheBoxOpensItAndCloseEndsTheDialogAsCancel) {
    Scenario s;
    const std::string before = "[ScreenSaver.VELTANO]\nSpeed=500\n";
    s.WriteIni(before);
    HWND dialog = 0, menu = 0;
    std::string close;
    win16host::ScriptProbe(100, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        POINT b = Box(dialog);
        ClickScreen(110, b.x, b.y);
    });
    win16host::ScriptProbe(200, [&] {
        menu = OpenMenu(dialog);
        ASSERT_NE(menu, 0) << "no menu after a click on the box";
        EXPECT_EQ(GetActiveWindow(), dialog) << "the menu took the activation";
        RECT r;
        GetWindowRect(menu, &r);
        RECT d;
        GetWindowRect(dialog, &d);
        EXPECT_EQ(r.left, d.left + 4);
        EXPECT_EQ(r.top, d.top + 4 + 18) << "the menu hangs below the box";
        // Black text on white, no grey: nothing of a dialog's menu is greyed.
        std::set<DWORD> c = Colours(r);
        EXPECT_TRUE(c.count(0x000000) && c.count(0xFFFFFF));
        EXPECT_FALSE(c.count(0x808080));
        POINT p = Entry(menu, 2);
        ClickScreen(210, p.x, p.y);
    });
    int cancels = 0;
    CountCancels(cancels);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    ASSERT_NE(menu, 0);
    EXPECT_EQ(cancels, 1) << "Close did not end the dialog as Cancel";
    EXPECT_EQ(s.ReadIni(), before) << "Close wrote the settings";
}

struct KeyCase {
    const char* name;
    std::vector<WORD> keys; // after Alt+Space
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemMenuKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SystemMenuKeys, AltSpaceOpensItAndTheKeysChooseClose) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nSpeed=500\n");
    HWND dialog = 0, menu = 0;
    Alt(100, VK_SPACE, ' ');
    win16host::ScriptProbe(150, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        menu = OpenMenu(dialog);
    });
    DWORD t = 200;
    for (WORD k : GetParam().keys) {
        Press(t, k);
        t += 20;
    }
    int cancels = 0;
    CountCancels(cancels);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_NE(menu, 0) << "no menu after Alt+Space";
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(StoredSetting("Speed"), "500");
}

INSTANTIATE_TEST_SUITE_P(Keys, SystemMenuKeys,
                         ::testing::Values(KeyCase{"DownEnter", {VK_DOWN, VK_RETURN}},
                                           KeyCase{"UpWrapsToClose", {VK_UP, VK_RETURN}},
                                           KeyCase{"Mnemonic", {'C'}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SystemMenu, EscClosesTheMenuAndLeavesTheDialog) {
    Scenario s;
    HWND dialog = 0;
    bool opened = false, closedMenu = false;
    Alt(100, VK_SPACE, ' ');
    win16host::ScriptProbe(150, [&] {
        dialog = ConfigDialog();
        opened = OpenMenu(dialog) != 0;
    });
    Press(200, VK_ESCAPE);
    win16host::ScriptProbe(250, [&] {
        closedMenu = OpenMenu(dialog) == 0 && IsWindow(dialog) && GetActiveWindow() == dialog;
    });
    Press(300, VK_ESCAPE); // now the dialog's Cancel
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closedMenu);
}

TEST(SystemMenu, DoubleClickOnTheBoxClosesTheDialog) {
    Scenario s;
    HWND dialog = 0;
    win16host::ScriptProbe(100, [&] {
        dialog = ConfigDialog();
        ASSERT_NE(dialog, 0);
        POINT b = Box(dialog);
        ClickScreen(110, b.x, b.y);
        ClickScreen(200, b.x, b.y);
    });
    int cancels = 0;
    CountCancels(cancels);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_EQ(cancels, 1);
}

TEST(SystemMenu, MoveFollowsTheArrowsAndEscPutsItBack) {
    Scenario s;
    HWND dialog = 0;
    RECT start{}, moved{}, back{};
    win16host::ScriptProbe(90, [&] {
        dialog = ConfigDialog();
        GetWindowRect(dialog, &start);
    });
    Alt(100, VK_SPACE, ' ');
    Press(150, 'M');
    Press(200, VK_RIGHT);
    Press(220, VK_RIGHT);
    Press(240, VK_DOWN);
    Press(260, VK_RETURN);
    win16host::ScriptProbe(300, [&] { GetWindowRect(dialog, &moved); });
    Alt(400, VK_SPACE, ' ');
    Press(450, 'M');
    Press(500, VK_LEFT);
    Press(520, VK_ESCAPE);
    win16host::ScriptProbe(600, [&] { GetWindowRect(dialog, &back); });
    Press(700, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_EQ(moved.left, start.left + 16);
    EXPECT_EQ(moved.top, start.top + 8);
    EXPECT_EQ(moved.right - moved.left, start.right - start.left);
    EXPECT_EQ(back.left, moved.left) << "Esc did not put it back";
    EXPECT_EQ(back.top, moved.top);
}

std::set<SHORT> filterCodes;
HHOOK nextFilter = 0;

LRESULT RecordingFilter(SHORT code, WPARAM wParam, LPARAM lParam) {
    filterCodes.insert(code);
    return DefHookProc(code, wParam, lParam, &nextFilter);
}

// The menu's loop runs the task's message filters with the menu's code, so the shell's help
// hook does not take F1 there for a help request.
TEST(SystemMenu, TheMenusLoopRunsTheMessageFiltersWithTheMenuCode) {
    Scenario s;
    win16host::ScriptProbe(50, [] {
        nextFilter = SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(RecordingFilter));
    });
    int boxes = 0;
    win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
        if (m.message == WM_INITDIALOG && ClassOf(m.window) == "#32770" &&
            GetDlgItem(m.window, 1000) == 0)
            ++boxes;
    });
    Alt(100, VK_SPACE, ' ');
    Press(200, VK_F1);
    Press(300, VK_ESCAPE); // the menu
    Press(400, VK_ESCAPE); // the dialog
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_EQ(boxes, 0) << "F1 in the menu opened the help box";
    EXPECT_TRUE(filterCodes.count(MSGF_MENU));
    EXPECT_TRUE(filterCodes.count(MSGF_DIALOGBOX));
}

// ---- owned windows: the change-password dialog and the prompt

TEST(SystemMenu, AltMinusOpensTheMenuOfAnOwnedWindowOnly) {
    Scenario s;
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    HWND config = 0, change = 0;
    bool configMenu = true, changeMenu = false;
    Alt(100, VK_SUBTRACT, '-');
    win16host::ScriptProbe(150, [&] {
        config = ConfigDialog();
        configMenu = OpenMenu(config) != 0;
    });
    Alt(200, 'S', 's'); // Set Password
    Alt(300, VK_SUBTRACT, '-');
    win16host::ScriptProbe(350, [&] {
        change = GetActiveWindow();
        changeMenu = change != config && OpenMenu(change) != 0;
    });
    Press(400, 'C'); // its Close: the change-password dialog's Cancel
    bool back = false;
    win16host::ScriptProbe(500, [&] { back = !IsWindow(change) && GetActiveWindow() == config; });
    Press(600, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_FALSE(configMenu) << "Alt+- opened the menu of a window without an owner";
    EXPECT_TRUE(changeMenu);
    EXPECT_TRUE(back);
}

// The prompt greys Close: it is drawn grey, and neither Enter, its mnemonic, a click on it nor
// a double-click on the box closes the prompt.
TEST(SystemMenu, ThePromptsGreyedCloseIsNeverChosen) {
    Scenario s(800, 600);
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    win16host::ScriptKey(100, VK_SHIFT, true); // wakes: the prompt
    win16host::ScriptKey(101, VK_SHIFT, false);
    HWND prompt = 0;
    bool greyDrawn = false;
    Alt(200, VK_SPACE, ' ');
    win16host::ScriptProbe(250, [&] {
        prompt = PromptWindow();
        ASSERT_NE(prompt, 0);
        HWND menu = OpenMenu(prompt);
        ASSERT_NE(menu, 0);
        RECT r;
        GetWindowRect(menu, &r);
        POINT p = Entry(menu, 2);
        RECT row = {static_cast<SHORT>(r.left + 1), static_cast<SHORT>(p.y - 8),
                    static_cast<SHORT>(r.right - 1), static_cast<SHORT>(p.y + 8)};
        std::set<DWORD> c = Colours(row);
        greyDrawn = c.count(0x808080) && !c.count(0x000000);
    });
    Press(300, VK_DOWN);
    Press(320, VK_RETURN); // Close: greyed, the menu closes with nothing done
    Alt(400, VK_SPACE, ' ');
    Press(450, 'C');       // its mnemonic: nothing
    Press(470, VK_ESCAPE); // the menu
    bool open = false;
    win16host::ScriptProbe(500, [&] {
        open = IsWindow(prompt) && GetActiveWindow() == prompt && OpenMenu(prompt) == 0;
        POINT b = Box(prompt);
        ClickScreen(510, b.x, b.y);
        ClickScreen(600, b.x, b.y);
    });
    bool stillOpen = false;
    win16host::ScriptProbe(900, [&] { stillOpen = IsWindow(prompt); });
    DWORD t = 1000;
    ScriptTyping(t, "");
    Press(t, VK_RETURN); // the empty password is right: the saver ends
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_TRUE(greyDrawn) << "Close is not drawn greyed";
    EXPECT_TRUE(open) << "Enter or the mnemonic on the greyed Close closed the prompt";
    EXPECT_TRUE(stillOpen) << "a double-click on the box closed the prompt";
}

// The help window has the menu of a window with a sizing border: Size follows the arrows as its
// border follows the pointer, and Close closes it and nothing else.
TEST(SystemMenu, TheHelpWindowsMenuSizesItAndClosesIt) {
    Scenario s(800, 600);
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    Alt(100, 'S', 's'); // Set Password...
    Alt(200, 'H', 'h'); // its Help
    HWND help = 0;
    RECT start{}, sized{};
    bool opened = false, closed = false;
    win16host::ScriptProbe(300, [&] {
        help = GetActiveWindow();
        ASSERT_EQ(ClassOf(help), "HelpTopicWindow");
        GetWindowRect(help, &start);
    });
    Alt(400, VK_SPACE, ' ');
    win16host::ScriptProbe(450, [&] { opened = OpenMenu(help) != 0; });
    Press(500, 'S');
    Press(520, VK_RIGHT);
    Press(540, VK_RIGHT);
    Press(560, VK_DOWN);
    Press(580, VK_RETURN);
    win16host::ScriptProbe(600, [&] { GetWindowRect(help, &sized); });
    Alt(700, VK_SPACE, ' ');
    Press(750, 'C');
    win16host::ScriptProbe(
        800, [&] { closed = !IsWindow(help) && GetDlgItem(GetActiveWindow(), 105) != 0; });
    Press(900, VK_ESCAPE);  // the change-password dialog
    Press(1000, VK_ESCAPE); // the configuration
    win16host::ScriptEndSession(SessionEnd);
    EXPECT_EQ(s.Run("/c"), 1);
    ASSERT_NE(help, 0);
    EXPECT_TRUE(opened) << "Alt+Space opened no menu on the help window";
    EXPECT_EQ(sized.left, start.left);
    EXPECT_EQ(sized.top, start.top);
    EXPECT_EQ(sized.right, start.right + 16);
    EXPECT_EQ(sized.bottom, start.bottom + 8);
    EXPECT_TRUE(closed) << "Close left the help window, or closed the change-password dialog too";
}

} // namespace
