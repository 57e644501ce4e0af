// The change-password dialog. Its enabling rules run on every notification of the old and new
// password fields, so emptying a field brings the controls back to the state of an empty field.
#include "password/change_password.h"

#include "password/encoding.h"
#include "settings/settings.h"
#include "shell/shell.h"

char StoredPassword[21];
BOOL HelpShown = FALSE;

namespace {

constexpr SHORT OldLabelId = 100;
constexpr SHORT NewLabelId = 101;
constexpr SHORT RetypeLabelId = 102;
constexpr SHORT OldEditId = 104;
constexpr SHORT NewEditId = 105;
constexpr SHORT RetypeEditId = 106;
constexpr SHORT HelpId = 109;
constexpr DWORD HelpContext = 9000;

HWND OldEdit = 0;
HWND NewEdit = 0;
HWND RetypeEdit = 0;
HWND PasswordOk = 0;
HWND OldLabel = 0;
HWND NewLabel = 0;
HWND RetypeLabel = 0;

BOOL PasswordStored(void) {
    return StoredPassword[0] != 0 ? TRUE : FALSE;
}

void EnableNewFields(BOOL enable) {
    EnableWindow(NewEdit, enable);
    EnableWindow(NewLabel, enable);
    EnableWindow(RetypeEdit, enable);
    EnableWindow(RetypeLabel, enable);
}

void InitDialog(HWND dialog) {
    OldEdit = GetDlgItem(dialog, OldEditId);
    NewEdit = GetDlgItem(dialog, NewEditId);
    RetypeEdit = GetDlgItem(dialog, RetypeEditId);
    PasswordOk = GetDlgItem(dialog, IDOK);
    OldLabel = GetDlgItem(dialog, OldLabelId);
    NewLabel = GetDlgItem(dialog, NewLabelId);
    RetypeLabel = GetDlgItem(dialog, RetypeLabelId);
    PostMessage(OldEdit, EM_LIMITTEXT, 20, 0);
    PostMessage(NewEdit, EM_LIMITTEXT, 20, 0);
    PostMessage(RetypeEdit, EM_LIMITTEXT, 20, 0);
    GetPrivateProfileString(PasswordSection, PasswordKey, "", StoredPassword, sizeof StoredPassword,
                            SettingsFile);
    if (PasswordStored()) {
        EnableNewFields(FALSE);
        SetFocus(OldEdit);
    } else {
        EnableWindow(OldEdit, FALSE);
        EnableWindow(OldLabel, FALSE);
        SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
        EnableWindow(PasswordOk, FALSE);
        SetFocus(NewEdit);
    }
}

void OldPasswordChanged(HWND dialog) {
    char typed[21];
    GetDlgItemText(dialog, OldEditId, typed, sizeof typed);
    EnableNewFields(typed[0] != 0 ? TRUE : FALSE);
    WipePassword(typed, sizeof typed);
}

void NewPasswordChanged(HWND dialog) {
    char typed[21];
    GetDlgItemText(dialog, NewEditId, typed, sizeof typed);
    BOOL typedSome = typed[0] != 0 ? TRUE : FALSE;
    WipePassword(typed, sizeof typed);
    if (PasswordStored()) {
        EnableWindow(PasswordOk, TRUE);
        return;
    }
    SendMessage(dialog, DM_SETDEFID, typedSome ? IDOK : IDCANCEL, 0);
    EnableWindow(PasswordOk, typedSome);
}

void CloseHelp(HWND dialog) {
    if (HelpShown)
        WinHelp(dialog, HelpFile, HELP_QUIT, 0);
}

// TRUE when the password was saved and the dialog ends.
BOOL SavePassword(HWND dialog) {
    char old[21];
    char fresh[21];
    char retype[21];
    GetDlgItemText(dialog, OldEditId, old, sizeof old);
    EncodePassword(old);
    GetDlgItemText(dialog, NewEditId, fresh, sizeof fresh);
    GetDlgItemText(dialog, RetypeEditId, retype, sizeof retype);
    BOOL oldWrong = PasswordStored() && lstrcmpi(old, StoredPassword) != 0;
    BOOL mismatch = lstrcmpi(fresh, retype) != 0;
    WipePassword(old, sizeof old);
    WipePassword(retype, sizeof retype);
    if (oldWrong) {
        WipePassword(fresh, sizeof fresh);
        MessageBox(dialog, WrongOldPasswordText, ChangePasswordCaption, MB_ICONHAND);
        SetDlgItemText(dialog, NewEditId, "");
        SetDlgItemText(dialog, RetypeEditId, "");
        SetDlgItemText(dialog, OldEditId, "");
        SetFocus(OldEdit);
        return FALSE;
    }
    if (mismatch) {
        WipePassword(fresh, sizeof fresh);
        MessageBox(dialog, MismatchText, ChangePasswordCaption, MB_ICONHAND);
        SetDlgItemText(dialog, NewEditId, "");
        SetDlgItemText(dialog, RetypeEditId, "");
        SetFocus(NewEdit);
        return FALSE;
    }
    EndDialog(dialog, TRUE);
    EncodePassword(fresh);
    WritePrivateProfileString(PasswordSection, PasswordKey, fresh, SettingsFile);
    WipePassword(fresh, sizeof fresh);
    CloseHelp(dialog);
    return TRUE;
}

void RequestHelp(HWND dialog) {
    HelpShown = WinHelp(dialog, HelpFile, HELP_CONTEXT, HelpContext);
    if (!HelpShown)
        MessageBox(dialog, NoHelpMemoryText, DisplayName, MB_OK);
}

// The notification code is not looked at: a change of text and a change of focus run alike.
BOOL Command(HWND dialog, WPARAM id) {
    switch (id) {
    case OldEditId: OldPasswordChanged(dialog); return FALSE;
    case NewEditId: NewPasswordChanged(dialog); return FALSE;
    case IDOK: return SavePassword(dialog);
    case IDCANCEL:
        EndDialog(dialog, FALSE);
        CloseHelp(dialog);
        return FALSE;
    case HelpId: RequestHelp(dialog); return FALSE;
    default: return FALSE;
    }
}

} // namespace

BOOL DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // A failed registration leaves the number 0, which must not catch WM_NULL.
    if (HelpRequestMessage != 0 && message == HelpRequestMessage) {
        RequestHelp(dialog);
        return FALSE;
    }
    switch (message) {
    case WM_INITDIALOG: InitDialog(dialog); return FALSE; // the focus has been set
    case WM_COMMAND: return Command(dialog, wParam);
    default: return FALSE;
    }
}
