// Scenario tests of the change-password dialog, opened from the configuration dialog: which
// fields and buttons are open with and without a stored password, what OK writes, the two
// refusals and the fields they empty, and the help window on every ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include "password/change_password.h"
#include "password/encoding.h"
#include "shell/shell.h"
#include "support/dialogs.h"
#include "support/scenario.h"

namespace {

constexpr SHORT OldLabelId = 100, NewLabelId = 101, RetypeLabelId = 102;
constexpr SHORT OldId = 104, NewId = 105, RetypeId = 106, HelpId = 109;

constexpr DWORD SessionEnd = 60000;

const char WrongOldText[] = "The value for Old Password is not correct.\n\nCheck your screen-saver "
                            "password, and then try again.";
const char MismatchText[] =
    "The values for New Password and Retype New Password do not match.\n\nTry again.";
const char NoHelpText[] = "Not enough memory to start Help.\n\nQuit one or more applications to "
                          "increase available memory, and then try again.";

std::string Encoded(const char* password) {
    char text[21] = {};
    lstrcpy(text, password);
    EncodePassword(text);
    return text;
}

// A control.ini with protection on and, unless `password` is null, that password stored.
std::string Ini(const char* password) {
    std::string ini = "[ScreenSaver.VELTANO]\nSpeed=700\nSize=Small\nPWProtected=1\n";
    if (password != nullptr)
        ini += "[ScreenSaver]\nPassword=" + Encoded(password) + "\n";
    return ini;
}

std::string StoredValue() {
    char v[32];
    GetPrivateProfileString("ScreenSaver", "Password", "(missing)", v, sizeof v, "control.ini");
    return v;
}

// Types the text into the focused control from `t` on, four milliseconds a character, and moves
// `t` past it.
void Type(DWORD& t, const char* text) {
    for (const char* p = text; *p; ++p) {
        BYTE c = static_cast<BYTE>(*p);
        WORD vk = static_cast<WORD>(std::toupper(c));
        bool shifted = std::isupper(c) != 0;
        if (shifted)
            win16host::ScriptKey(t, VK_SHIFT, true);
        win16host::ScriptKey(t + 1, vk, true, static_cast<char>(c));
        win16host::ScriptKey(t + 2, vk, false);
        if (shifted)
            win16host::ScriptKey(t + 3, VK_SHIFT, false);
        t += 4;
    }
}

// The change-password dialog, when it is the active window.
HWND ChangeDialog() {
    HWND active = GetActiveWindow();
    return GetDlgItem(active, OldId) != 0 ? active : 0;
}

// The help viewer's window, if one is open.
HWND HelpWindow(HWND anyTopLevel) {
    for (HWND w = GetWindow(anyTopLevel, GW_HWNDFIRST); w != 0; w = GetWindow(w, GW_HWNDNEXT))
        if (ClassOf(w) == "HelpTopicWindow" && IsWindowVisible(w))
            return w;
    return 0;
}

struct Controls {
    bool oldLabel, oldField, newLabel, newField, retypeLabel, retypeField, ok, help, cancel;
    WORD defaultId;
    SHORT focusId;
};

void ExpectControls(HWND d, const Controls& c, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, OldLabelId)) != 0, c.oldLabel);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, OldId)) != 0, c.oldField);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, NewLabelId)) != 0, c.newLabel);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, NewId)) != 0, c.newField);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, RetypeLabelId)) != 0, c.retypeLabel);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, RetypeId)) != 0, c.retypeField);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDOK)) != 0, c.ok);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, HelpId)) != 0, c.help);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDCANCEL)) != 0, c.cancel);
    EXPECT_EQ(LOWORD(SendMessage(d, DM_GETDEFID, 0, 0)), c.defaultId);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, c.focusId));
}

// ---- which controls are open

TEST(ChangePasswordControls, WithAStoredPasswordOnlyTheOldFieldIsOpenUntilItHoldsText) {
    Scenario s;
    const std::string before = Ini("old");
    s.WriteIni(before);
    AltKey(100, 'S');
    HWND config = 0, dialog = 0;
    win16host::ScriptProbe(200, [&] {
        dialog = ChangeDialog();
        ASSERT_NE(dialog, 0);
        config = GetWindow(dialog, GW_OWNER);
        EXPECT_NE(GetDlgItem(config, 1000), 0) << "owned by the configuration dialog";
        EXPECT_EQ(TextOf(dialog), "Change Password");
        ExpectControls(dialog,
                       {true, true, false, false, false, false, true, true, true, IDOK, OldId},
                       "at the start");
    });
    DWORD t = 300;
    Type(t, "x");
    win16host::ScriptProbe(t + 10, [&] {
        ExpectControls(dialog, {true, true, true, true, true, true, true, true, true, IDOK, OldId},
                       "after typing an old password");
    });
    Press(t + 20, VK_BACK);
    win16host::ScriptProbe(t + 30, [&] {
        ExpectControls(dialog,
                       {true, true, false, false, false, false, true, true, true, IDOK, OldId},
                       "after emptying it");
    });
    Press(t + 40, VK_ESCAPE);
    win16host::ScriptProbe(t + 50, [&] { EXPECT_EQ(GetActiveWindow(), config); });
    Press(t + 60, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_NE(dialog, 0);
    EXPECT_FALSE(IsWindow(config));
    EXPECT_EQ(s.ReadIni(), before);
}

TEST(ChangePasswordControls, WithoutAPasswordOkWaitsForANewOneAndEnterCancels) {
    Scenario s;
    const std::string before = Ini(nullptr);
    s.WriteIni(before);
    AltKey(100, 'S');
    HWND config = 0, dialog = 0;
    const Controls empty = {false, false, true, true,     true, true,
                            false, true,  true, IDCANCEL, NewId};
    win16host::ScriptProbe(200, [&] {
        dialog = ChangeDialog();
        ASSERT_NE(dialog, 0);
        config = GetWindow(dialog, GW_OWNER);
        ExpectControls(dialog, empty, "at the start");
    });
    DWORD t = 300;
    Type(t, "n");
    win16host::ScriptProbe(t + 10, [&] {
        ExpectControls(dialog,
                       {false, false, true, true, true, true, true, true, true, IDOK, NewId},
                       "after typing a new password");
    });
    Press(t + 20, VK_BACK);
    win16host::ScriptProbe(t + 30, [&] { ExpectControls(dialog, empty, "after emptying it"); });
    Press(t + 40, VK_TAB);
    t += 50;
    Type(t, "retyped");
    win16host::ScriptProbe(t + 10, [&] {
        Controls c = empty;
        c.focusId = RetypeId;
        ExpectControls(dialog, c, "after typing only the retype field");
    });
    Press(t + 20, VK_RETURN); // Cancel is the default button
    win16host::ScriptProbe(t + 30, [&] {
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(GetActiveWindow(), config);
    });
    Press(t + 40, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_NE(dialog, 0);
    EXPECT_EQ(s.ReadIni(), before);
}

// ---- OK saves

struct SaveCase {
    const char* name;
    const char* stored; // nullptr: no password stored
    const char* old;
    const char* fresh;
    const char* retype;
    std::string written; // the value of "Password" afterwards
};

std::ostream& operator<<(std::ostream& o, const SaveCase& c) {
    return o << c.name;
}

class ChangePasswordSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ChangePasswordSave, WritesTheNewPasswordEncodedAndKeepsItAfterCancel) {
    const SaveCase& c = GetParam();
    Scenario s;
    s.WriteIni(Ini(c.stored));
    AltKey(100, 'S');
    HWND config = 0, dialog = 0;
    win16host::ScriptProbe(150, [&] {
        dialog = ChangeDialog();
        ASSERT_NE(dialog, 0);
        config = GetWindow(dialog, GW_OWNER);
    });
    DWORD t = 200;
    if (c.stored != nullptr) {
        Type(t, c.old);
        Press(t, VK_TAB);
        t += 10;
    }
    Type(t, c.fresh);
    Press(t, VK_TAB);
    t += 10;
    Type(t, c.retype);
    win16host::ScriptProbe(t, [&] {
        // Every field holds at most 20 characters.
        auto held = [&](SHORT id, const char* typed) {
            char text[64];
            EXPECT_EQ(GetDlgItemText(dialog, id, text, sizeof text),
                      std::min<SHORT>(20, static_cast<SHORT>(lstrlen(typed))))
                << "field " << id;
        };
        held(OldId, c.old);
        held(NewId, c.fresh);
        held(RetypeId, c.retype);
    });
    Press(t + 5, VK_RETURN);
    t += 5;
    std::string afterOk;
    win16host::ScriptProbe(t + 10, [&] {
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(GetActiveWindow(), config);
        afterOk = StoredValue();
    });
    Press(t + 20, VK_ESCAPE); // the configuration's Cancel
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_NE(dialog, 0);
    EXPECT_EQ(afterOk, c.written) << "written when the dialog's OK succeeds";
    EXPECT_EQ(StoredValue(), c.written);
    char flag[8];
    GetPrivateProfileString("ScreenSaver.VELTANO", "PWProtected", "", flag, sizeof flag,
                            "control.ini");
    EXPECT_STREQ(flag, "1");
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, ChangePasswordSave,
    ::testing::Values(
        SaveCase{"FirstPasswordRetypedInOtherCase", nullptr, "", "abc", "ABC", "kiC"},
        SaveCase{"FirstPasswordMixedCase", nullptr, "", "Secret", "sEcReT", Encoded("Secret")},
        SaveCase{"ReplacedWithTheOldInOtherCase", "old", "OLD", "new1", "new1", Encoded("new1")},
        SaveCase{"ClearedByEmptyNewFields", "old", "old", "", "", ""},
        SaveCase{"EveryFieldCutToTwentyCharacters", "abcdefghijklmnopqrst",
                 "abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRSTUVWXY",
                 "ABCDEFGHIJKLMNOPQRSTUVWXY", Encoded("ABCDEFGHIJKLMNOPQRST")}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- OK refuses

struct RefuseCase {
    const char* name;
    const char* stored;
    const char* old; // typed only when a password is stored
    const char* fresh;
    const char* retype;
    const char* message;
    Controls after;
    const char* oldAfter; // what the old-password field holds afterwards
};

std::ostream& operator<<(std::ostream& o, const RefuseCase& c) {
    return o << c.name;
}

class ChangePasswordRefuse : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(ChangePasswordRefuse, ShowsItsMessageEmptiesTheFieldsAndWritesNothing) {
    const RefuseCase& c = GetParam();
    Scenario s;
    const std::string before = Ini(c.stored);
    s.WriteIni(before);
    AltKey(100, 'S');
    HWND dialog = 0;
    win16host::ScriptProbe(150, [&] { dialog = ChangeDialog(); });
    DWORD t = 200;
    if (c.stored != nullptr) {
        Type(t, c.old);
        if (*c.old != 0) {
            Press(t, VK_TAB);
            t += 10;
        }
    }
    if (c.stored == nullptr || *c.old != 0) {
        Type(t, c.fresh);
        Press(t, VK_TAB);
        t += 10;
        Type(t, c.retype);
    }
    Press(t, VK_RETURN);
    bool shown = false;
    win16host::ScriptProbe(t + 10, [&] {
        ASSERT_NE(dialog, 0);
        HWND box = GetActiveWindow();
        ASSERT_NE(box, dialog) << "no message box";
        Box b = ReadBox(box);
        EXPECT_EQ(b.text, c.message);
        EXPECT_EQ(b.caption, "Change Password");
        EXPECT_EQ(b.icon, LoadIcon(0, IDI_HAND)) << "the stop icon";
        EXPECT_EQ(b.owner, dialog);
        shown = true;
    });
    Press(t + 20, VK_RETURN); // closes the box
    win16host::ScriptProbe(t + 30, [&] {
        ASSERT_EQ(GetActiveWindow(), dialog) << "the dialog stays open";
        char text[32];
        EXPECT_EQ(GetDlgItemText(dialog, NewId, text, sizeof text), 0);
        EXPECT_EQ(GetDlgItemText(dialog, RetypeId, text, sizeof text), 0);
        GetDlgItemText(dialog, OldId, text, sizeof text);
        EXPECT_EQ(std::string(text).size(), std::string(c.oldAfter).size());
        ExpectControls(dialog, c.after, "after the message");
    });
    Press(t + 40, VK_ESCAPE);
    Press(t + 50, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(s.ReadIni(), before);
}

const Controls OldFieldOnly = {true, true, false, false, false, false,
                               true, true, true,  IDOK,  OldId};

INSTANTIATE_TEST_SUITE_P(Refusals, ChangePasswordRefuse,
                         ::testing::Values(RefuseCase{"WrongOldPassword", "right", "wrong", "abc",
                                                      "abc", WrongOldText, OldFieldOnly, ""},
                                           RefuseCase{"EmptyOldPassword", "right", "", "", "",
                                                      WrongOldText, OldFieldOnly, ""},
                                           RefuseCase{"FirstPasswordRetypedWrong",
                                                      nullptr,
                                                      "",
                                                      "abc",
                                                      "abd",
                                                      MismatchText,
                                                      {false, false, true, true, true, true, false,
                                                       true, true, IDCANCEL, NewId},
                                                      ""},
                                           RefuseCase{"NewPasswordRetypedWrong",
                                                      "right",
                                                      "RIGHT",
                                                      "abc",
                                                      "xyz",
                                                      MismatchText,
                                                      {true, true, true, true, true, true, true,
                                                       true, true, IDOK, NewId},
                                                      "RIGHT"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- help

enum class Ask { F1, HelpButton };
enum class End { EscapeKey, CancelButton, SuccessfulOk };

struct HelpCase {
    const char* name;
    Ask ask;
    End end;
};

std::ostream& operator<<(std::ostream& o, const HelpCase& c) {
    return o << c.name;
}

class ChangePasswordHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(ChangePasswordHelp, OpensAtTheScreenSaverTopicAndClosesWithTheDialog) {
    const HelpCase& c = GetParam();
    Scenario s;
    s.WriteIni(Ini(nullptr));
    AltKey(100, 'S');
    HWND config = 0, dialog = 0;
    win16host::ScriptProbe(150, [&] {
        dialog = ChangeDialog();
        ASSERT_NE(dialog, 0);
        config = GetWindow(dialog, GW_OWNER);
        EXPECT_EQ(HelpWindow(dialog), 0);
    });
    if (c.ask == Ask::F1)
        Press(200, VK_F1);
    else
        AltKey(200, 'H');
    bool opened = false;
    win16host::ScriptProbe(300, [&] {
        HWND help = HelpWindow(dialog);
        ASSERT_NE(help, 0) << "no help window";
        EXPECT_EQ(TextOf(help), "Help - The screen-saver password") << "context 9000";
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_TRUE(HelpShown);
        // Only the two dialogs: F1 reached this dialog, not the configuration's help box.
        int dialogs = 0;
        for (HWND w = GetWindow(dialog, GW_HWNDFIRST); w != 0; w = GetWindow(w, GW_HWNDNEXT))
            dialogs += ClassOf(w) == "#32770";
        EXPECT_EQ(dialogs, 2);
        opened = true;
        // Back to the dialog, as a click on it would.
        if (GetActiveWindow() != dialog)
            Click(310, GetDlgItem(dialog, NewLabelId));
    });
    DWORD t = 400;
    switch (c.end) {
    case End::EscapeKey: Press(t, VK_ESCAPE); break;
    case End::CancelButton:
        win16host::ScriptProbe(t, [&] { Click(t + 5, GetDlgItem(dialog, IDCANCEL)); });
        break;
    case End::SuccessfulOk:
        Type(t, "pw");
        Press(t, VK_TAB);
        t += 10;
        Type(t, "pw");
        Press(t, VK_RETURN);
        break;
    }
    bool closed = false;
    win16host::ScriptProbe(500, [&] {
        EXPECT_FALSE(IsWindow(dialog)) << "the dialog did not end";
        EXPECT_EQ(HelpWindow(config), 0) << "the help window stayed open";
        EXPECT_EQ(GetActiveWindow(), config);
        closed = true;
    });
    Press(600, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_EQ(StoredValue(), c.end == End::SuccessfulOk ? Encoded("pw") : "(missing)");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ChangePasswordHelp,
    ::testing::Values(HelpCase{"F1ThenEscape", Ask::F1, End::EscapeKey},
                      HelpCase{"HelpButtonThenCancelButton", Ask::HelpButton, End::CancelButton},
                      HelpCase{"F1ThenSuccessfulOk", Ask::F1, End::SuccessfulOk},
                      HelpCase{"HelpButtonThenSuccessfulOk", Ask::HelpButton, End::SuccessfulOk}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ChangePasswordHelpFailure, ShowsTheNoMemoryBoxWithAnEmptyTitleAndLeavesTheDialogAsItWas) {
    Scenario s;
    s.WriteIni(Ini("old"));
    win16host::SetFault(win16host::Fault::WinHelp, true);
    AltKey(100, 'S');
    HWND dialog = 0;
    DWORD t = 200;
    Type(t, "ol");
    int boxes = 0;
    // F1, then the Help button: each shows the box, and closing it changes nothing.
    for (int i = 0; i < 2; ++i, t += 100) {
        if (i == 0)
            Press(t, VK_F1);
        else
            AltKey(t, 'H');
        win16host::ScriptProbe(t + 10, [&] {
            if (dialog == 0)
                dialog = GetWindow(GetActiveWindow(), GW_OWNER);
            ASSERT_NE(GetDlgItem(dialog, OldId), 0);
            Box b = ReadBox(GetActiveWindow());
            EXPECT_EQ(b.text, NoHelpText);
            EXPECT_EQ(b.caption, "");
            EXPECT_EQ(b.icon, 0) << "a plain box";
            EXPECT_EQ(b.owner, dialog);
            EXPECT_FALSE(HelpShown);
            EXPECT_EQ(HelpWindow(dialog), 0);
            ++boxes;
        });
        Press(t + 20, VK_RETURN);
        win16host::ScriptProbe(t + 30, [&] {
            ASSERT_EQ(GetActiveWindow(), dialog);
            char text[32];
            GetDlgItemText(dialog, OldId, text, sizeof text);
            EXPECT_STREQ(text, "ol");
            ExpectControls(dialog,
                           {true, true, true, true, true, true, true, true, true, IDOK, OldId},
                           "after the box");
        });
    }
    Press(t, VK_ESCAPE);
    Press(t + 10, VK_ESCAPE);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/c"), 1);
    EXPECT_EQ(boxes, 2);
}

} // namespace
