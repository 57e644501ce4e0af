// The edit control as the classic desktop had it: the clipboard by Shift+Ins, Ctrl+Ins and
// Shift+Del (and Ctrl+V, C, X), a password field that never gives its text out, and selection by
// the mouse: a drag, Shift with a click, a double click; typing replaces what is selected.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/dialogs.h"
#include "support/scenario.h"

namespace {

class Edit : public ::testing::Test {
  protected:
    Edit() : scenario(640, 480) {
        HINSTANCE instance = win16host::StartTask(ProgramModule).instance;
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "Holder";
        RegisterClass(&wc);
        holder = CreateWindowEx(0, "Holder", "Holder", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100, 0, 0,
                                instance, nullptr);
        plain = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 300, 24,
                               holder, 100, instance, nullptr);
        password = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD,
                                  10, 50, 300, 24, holder, 101, instance, nullptr);
    }
    void Loop(DWORD end) {
        win16host::ScriptEndSession(end);
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    Scenario scenario;
    HWND holder = 0, plain = 0, password = 0;
};

// A chord: `modifier` held around `key`, from `t` to `t + 3`.
void Chord(DWORD t, WORD modifier, WORD key) {
    win16host::ScriptKey(t, modifier, true);
    win16host::ScriptKey(t + 1, key, true);
    win16host::ScriptKey(t + 2, key, false);
    win16host::ScriptKey(t + 3, modifier, false);
}

struct ClipCase {
    const char* name;
    bool passwordField;
    const char* text;
    WORD from, to; // the selection before the keys
    WORD modifier, key;
    const char* clipboardBefore;
    const char* textAfter;
    const char* clipboardAfter;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class EditClipboard : public Edit, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(EditClipboard, KeysCutCopyAndPasteAsTheClassicDesktop) {
    const ClipCase& c = GetParam();
    HWND field = c.passwordField ? password : plain;
    SetWindowText(field, c.text);
    SetFocus(field);
    SendMessage(field, EM_SETSEL, 0, MAKELPARAM(c.from, c.to));
    win16host::SetDesktopClipboard(c.clipboardBefore);
    Chord(10, c.modifier, c.key);
    std::string text;
    win16host::ScriptProbe(50, [&] { text = TextOf(field); });
    Loop(100);
    EXPECT_EQ(text, c.textAfter);
    EXPECT_EQ(win16host::DesktopClipboard(), std::optional<std::string>(c.clipboardAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditClipboard,
    ::testing::Values(ClipCase{"CtrlInsCopies", false, "hello world", 0, 5, VK_CONTROL, VK_INSERT,
                               "old", "hello world", "hello"},
                      ClipCase{"CtrlCCopies", false, "hello world", 6, 11, VK_CONTROL, 'C', "old",
                               "hello world", "world"},
                      ClipCase{"ShiftDelCuts", false, "hello world", 0, 6, VK_SHIFT, VK_DELETE,
                               "old", "world", "hello "},
                      ClipCase{"CtrlXCuts", false, "hello world", 5, 11, VK_CONTROL, 'X', "old",
                               "hello", " world"},
                      ClipCase{"ShiftInsPastesAtTheCaret", false, "ab", 1, 1, VK_SHIFT, VK_INSERT,
                               "XY", "aXYb", "XY"},
                      ClipCase{"CtrlVPastesTheFirstLineOverTheSelection", false, "hello world", 6,
                               11, VK_CONTROL, 'V', "big\tone\r\nsecond line", "hello bigone",
                               "big\tone\r\nsecond line"},
                      ClipCase{"CopyWithoutSelectionKeepsTheClipboard", false, "hello", 2, 2,
                               VK_CONTROL, 'C', "old", "hello", "old"},
                      ClipCase{"PasswordFieldCopiesNothing", true, "secret", 0, 6, VK_CONTROL,
                               VK_INSERT, "old", "secret", "old"},
                      ClipCase{"PasswordFieldCutsNothing", true, "secret", 0, 6, VK_SHIFT,
                               VK_DELETE, "old", "secret", "old"},
                      ClipCase{"PasswordFieldCtrlXCutsNothing", true, "secret", 0, 6, VK_CONTROL,
                               'X', "old", "secret", "old"},
                      ClipCase{"PasswordFieldTakesAPaste", true, "secret", 0, 6, VK_SHIFT,
                               VK_INSERT, "abc", "abc", "abc"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Edit, APasteStopsAtTheFieldsLimit) {
    SendMessage(plain, EM_LIMITTEXT, 5, 0);
    SetWindowText(plain, "ab");
    SetFocus(plain);
    SendMessage(plain, EM_SETSEL, 0, MAKELPARAM(2, 2));
    win16host::SetDesktopClipboard("12345");
    Chord(10, VK_SHIFT, VK_INSERT);
    std::string text;
    win16host::ScriptProbe(50, [&] { text = TextOf(plain); });
    Loop(100);
    EXPECT_EQ(text, "ab123");
}

// The x of the gap before character `i` of the field's text, in its client area.
SHORT GapX(HWND field, int i) {
    HDC dc = GetDC(field);
    HGDIOBJ old = SelectObject(dc, static_cast<HGDIOBJ>(SendMessage(field, WM_GETFONT, 0, 0)));
    std::string text = TextOf(field);
    int x = 2 + (i > 0 ? LOWORD(GetTextExtent(dc, text.c_str(), static_cast<SHORT>(i))) : 0);
    SelectObject(dc, old);
    ReleaseDC(field, dc);
    return static_cast<SHORT>(x);
}

void MoveTo(DWORD t, HWND field, SHORT x) {
    POINT p = {x, 12};
    ClientToScreen(field, &p);
    win16host::ScriptMouseMove(t, p.x, p.y);
}

// Selections made by the mouse, each checked by what a typed "X" then makes of the text.
TEST_F(Edit, TheMouseSelectsByDragShiftClickAndDoubleClickAndTypingReplacesIt) {
    SetWindowText(plain, "one two three");
    std::vector<std::string> seen;
    auto typeX = [&](DWORD t) {
        win16host::ScriptKey(t, 'X', true, 'X');
        win16host::ScriptKey(t + 1, 'X', false);
        win16host::ScriptProbe(t + 5, [&] {
            seen.push_back(TextOf(plain));
            SetWindowText(plain, "one two three");
        });
    };
    const SHORT at4 = GapX(plain, 4), at7 = GapX(plain, 7), at9 = GapX(plain, 9);
    // A drag from before "two" to after it, ending beyond the field's right edge for the rest.
    MoveTo(10, plain, at4);
    win16host::ScriptButton(11, 0, true);
    MoveTo(12, plain, at7);
    win16host::ScriptButton(13, 0, false);
    typeX(20);
    MoveTo(1000, plain, at4);
    win16host::ScriptButton(1001, 0, true);
    MoveTo(1002, plain, 600);
    win16host::ScriptButton(1003, 0, false);
    typeX(1010);
    // A click after "two t", then Shift with a click before "two": the text between.
    MoveTo(2000, plain, at9);
    win16host::ScriptButton(2001, 0, true);
    win16host::ScriptButton(2002, 0, false);
    win16host::ScriptKey(2003, VK_SHIFT, true);
    MoveTo(2004, plain, at4);
    win16host::ScriptButton(2005, 0, true);
    win16host::ScriptButton(2006, 0, false);
    win16host::ScriptKey(2007, VK_SHIFT, false);
    typeX(2010);
    // A double click inside "two": the word and the space after it.
    MoveTo(3000, plain, static_cast<SHORT>(at4 + 3));
    win16host::ScriptButton(3001, 0, true);
    win16host::ScriptButton(3002, 0, false);
    win16host::ScriptButton(3050, 0, true);
    win16host::ScriptButton(3051, 0, false);
    typeX(3060);
    Loop(4000);
    EXPECT_EQ(seen, (std::vector<std::string>{"one X three", "one X", "one Xhree", "one Xthree"}));
}

} // namespace
