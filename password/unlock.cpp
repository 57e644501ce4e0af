// The unlock gate: the password prompt over the running saver, and the wrong-password notice.
#include "password/password.h"

#include "password/encoding.h"
#include "settings/settings.h"
#include "shell/shell.h"

BOOL NoticeOpen = FALSE;
BOOL NoticeDismissed = FALSE;
BOOL LoginCheckPending = FALSE;

namespace {

constexpr SHORT PromptTemplate = 2001;
constexpr SHORT NoticeTemplate = 2002;
constexpr SHORT PasswordEdit = 107;
constexpr SHORT IconControl = 108;
// ZOVA's own section of control.ini, which no saver of the classic desktop reads or writes.
const char OwnSection[] = "ZOVA";
const char LoginPasswordKey[] = "LoginPassword";
// The login check's answer to the prompt; wParam TRUE when the password is the user's.
constexpr UINT LoginAnswer = WM_USER + 0x100;
// A login password may be longer than a saver password: PAM takes it up to its own limit.
constexpr SHORT LoginPasswordLimit = 127;

void CentreOnScreen(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    SHORT left = static_cast<SHORT>(GetSystemMetrics(SM_CXSCREEN) / 2 +
                                    static_cast<SHORT>(r.left - r.right) / 2);
    SHORT top = static_cast<SHORT>(GetSystemMetrics(SM_CYSCREEN) / 2 +
                                   static_cast<SHORT>(r.top - r.bottom) / 2);
    MoveWindow(dialog, left, top, static_cast<SHORT>(r.right - r.left),
               static_cast<SHORT>(r.bottom - r.top), FALSE);
}

void ShowNotice(HWND prompt, HINSTANCE instance) {
    NoticeOpen = TRUE;
    FARPROC notice = MakeProcInstance(reinterpret_cast<FARPROC>(DLGINVALIDPASSWORD), instance);
    if (notice != nullptr) {
        DialogBox(instance, MAKEINTRESOURCE(NoticeTemplate), prompt,
                  reinterpret_cast<DLGPROC>(notice));
        FreeProcInstance(notice);
    }
    NoticeOpen = FALSE;
}

BOOL Refuse(HWND prompt) {
    GetSystemMenu(prompt, TRUE);
    EndDialog(prompt, FALSE);
    return FALSE;
}

} // namespace

BOOL PasswordGuardOn(void) {
    // Asked before the saver window loads its strings, too.
    if (ProtectedKey[0] == 0)
        LoadSaverStrings();
    return GetPrivateProfileInt(SaverSection, ProtectedKey, 0, SettingsFile) != 0 ? TRUE : FALSE;
}

BOOL LoginPasswordOn(void) {
    if (SettingsFile[0] == 0)
        LoadSaverStrings();
    return GetPrivateProfileInt(OwnSection, LoginPasswordKey, 0, SettingsFile) != 0 ? TRUE : FALSE;
}

BOOL PrepareUnlock(void) {
    if (PasswordGuardOn() && LoginPasswordOn())
        return LoginCheckStart();
    return TRUE;
}

BOOL ConfirmUnlock(HWND saverWindow) {
    HINSTANCE instance = static_cast<HINSTANCE>(GetWindowWord(saverWindow, GWW_HINSTANCE));
    // The flag is read afresh at every wake-up, not taken from the settings loaded at start.
    if (GetPrivateProfileInt(SaverSection, ProtectedKey, 0, SettingsFile) == 0)
        return TRUE;
    FARPROC prompt = MakeProcInstance(reinterpret_cast<FARPROC>(DLGGETPASSWORD), instance);
    if (prompt == nullptr)
        return FALSE;
    SHORT result = DialogBox(instance, MAKEINTRESOURCE(PromptTemplate), saverWindow,
                             reinterpret_cast<DLGPROC>(prompt));
    FreeProcInstance(prompt);
    return result == TRUE ? TRUE : FALSE;
}

BOOL DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    HINSTANCE instance = static_cast<HINSTANCE>(GetWindowWord(dialog, GWW_HINSTANCE));
    switch (message) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
        // Refuses to be deactivated while it waits, except for its own notice.
        return (wParam == 0 && !NoticeOpen) ? TRUE : FALSE;
    case WM_INITDIALOG:
        SendDlgItemMessage(dialog, IconControl, STM_SETICON, LoadIcon(0, IDI_EXCLAMATION), 0);
        SetWindowText(dialog, DisplayName);
        CentreOnScreen(dialog);
        PostMessage(GetDlgItem(dialog, PasswordEdit), EM_LIMITTEXT,
                    LoginPasswordOn() ? LoginPasswordLimit : 20, 0);
        ShowWindow(dialog, SW_SHOWNORMAL);
        EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_DISABLED | MF_GRAYED);
        return TRUE;
    case LoginAnswer:
        // Only the answer this prompt waits for counts: one meant for a cancelled prompt may
        // come to a new one that has the same handle.
        if (!LoginCheckPending)
            return TRUE;
        LoginCheckPending = FALSE;
        if (wParam == TRUE) {
            EndDialog(dialog, TRUE);
            return TRUE;
        }
        ShowNotice(dialog, instance);
        return Refuse(dialog);
    case WM_COMMAND:
        if (wParam == IDOK && LoginCheckPending)
            return TRUE; // the answer to the first is still to come
        if (wParam == IDOK && LoginPasswordOn()) {
            // The user's login password, checked by the platform's helper: the answer comes as
            // a message, and the saver runs on meanwhile. The stored password plays no part.
            char typed[LoginPasswordLimit + 1];
            GetDlgItemText(dialog, PasswordEdit, typed, sizeof typed);
            LoginCheckPending = LoginCheckAsync(dialog, LoginAnswer, typed);
            WipePassword(typed, sizeof typed);
            if (LoginCheckPending)
                return TRUE;
            ShowNotice(dialog, instance);
            return Refuse(dialog);
        }
        if (wParam == IDOK) {
            char typed[21];
            char stored[21];
            GetDlgItemText(dialog, PasswordEdit, typed, sizeof typed);
            GetPrivateProfileString(PasswordSection, PasswordKey, "", stored, sizeof stored,
                                    SettingsFile);
            EncodePassword(typed);
            BOOL match = lstrcmpi(stored, typed) == 0;
            WipePassword(typed, sizeof typed);
            WipePassword(stored, sizeof stored);
            if (match) {
                EndDialog(dialog, TRUE);
                return TRUE;
            }
            ShowNotice(dialog, instance);
            return Refuse(dialog);
        }
        if (wParam == IDCANCEL) {
            LoginCheckPending = FALSE;
            return Refuse(dialog);
        }
        return FALSE;
    case WM_SYSCOMMAND:
        switch (wParam) {
        case SC_NEXTWINDOW:
        case SC_PREVWINDOW: return NoticeOpen ? FALSE : TRUE;
        case SC_CLOSE:
        case SC_TASKLIST:
        case SC_HOTKEY: return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

BOOL DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        NoticeDismissed = FALSE;
        SendDlgItemMessage(dialog, IconControl, STM_SETICON, LoadIcon(0, IDI_HAND), 0);
        ShowWindow(dialog, SW_SHOWNORMAL);
        SetWindowText(dialog, DisplayName);
        return TRUE;
    case WM_COMMAND:
        NoticeDismissed = TRUE;
        EndDialog(dialog, TRUE);
        return TRUE;
    case WM_NCACTIVATE: return (wParam == 0 && !NoticeDismissed) ? TRUE : FALSE;
    case WM_SYSCOMMAND:
        switch (wParam) {
        case SC_NEXTWINDOW:
        case SC_PREVWINDOW:
        case SC_TASKLIST:
        case SC_HOTKEY: return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}
