// The configuration dialog. It edits the settings in memory and writes them only on OK.
#include "settings/config.h"

#include "password/change_password.h"
#include "settings/settings.h"
#include "shell/shell.h"

HWND OkButton = 0;
HWND SetPasswordButton = 0;

namespace {

constexpr SHORT SpeedScale = 1000;
constexpr SHORT ProtectedBox = 108;
constexpr SHORT SetPasswordId = 109;
constexpr SHORT SmallButton = 1002;
constexpr SHORT LargeButton = 1003;
constexpr SHORT ChangePasswordTemplate = 2000;

// The scale runs from -1000 (Slow) to -100 (Fast): its position is the negated interval.
void ShowSpeed(HWND dialog) {
    SetScrollPos(GetDlgItem(dialog, SpeedScale), SB_CTL, static_cast<SHORT>(-SpeedMs), TRUE);
}

void InitDialog(HWND dialog) {
    LoadSaverStrings();
    LoadSettings();
    SetScrollRange(GetDlgItem(dialog, SpeedScale), SB_CTL, -1000, -100, TRUE);
    ShowSpeed(dialog);
    SendDlgItemMessage(dialog, ProtectedBox, BM_SETCHECK, static_cast<WPARAM>(PasswordProtected),
                       0);
    // The dialog's flag is what the box shows, 0 or 1, whatever a hand-edited file held.
    PasswordProtected = static_cast<BOOL>(IsDlgButtonChecked(dialog, ProtectedBox));
    SetPasswordButton = GetDlgItem(dialog, SetPasswordId);
    EnableWindow(SetPasswordButton, PasswordProtected);
    OkButton = GetDlgItem(dialog, IDOK);
    CheckRadioButton(dialog, SmallButton, LargeButton,
                     SmallPieces == 1 ? SmallButton : LargeButton);
}

void SaveSettings(HWND dialog) {
    // The thumb's position, not the accumulated value, so the speed stays within the scale.
    SpeedMs = static_cast<SHORT>(-GetScrollPos(GetDlgItem(dialog, SpeedScale), SB_CTL));
    PasswordProtected = static_cast<BOOL>(IsDlgButtonChecked(dialog, ProtectedBox));
    WriteIntSetting(SaverSection, "Speed", SpeedMs);
    WriteIntSetting(SaverSection, ProtectedKey, PasswordProtected);
    WritePrivateProfileString(SaverSection, "Size", SmallPieces == 1 ? "Small" : "Large",
                              "control.ini");
}

void OpenChangePassword(HWND dialog) {
    FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(DLGCHANGEPASSWORD), SaverInstance);
    if (proc == nullptr)
        return;
    // The change-password dialog writes a new password itself; its result does not matter here.
    DialogBox(SaverInstance, MAKEINTRESOURCE(ChangePasswordTemplate), dialog,
              reinterpret_cast<DLGPROC>(proc));
    FreeProcInstance(proc);
    SendMessage(dialog, WM_NEXTDLGCTL, OkButton, 1);
}

// Every notification of a control counts as its command.
BOOL Command(HWND dialog, WPARAM id) {
    switch (id) {
    case IDOK:
        SaveSettings(dialog);
        EndDialog(dialog, 1);
        return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    case ProtectedBox:
        // The box has already ticked itself; the flag follows, and the mark is set from it.
        PasswordProtected = static_cast<BOOL>(PasswordProtected ^ 1);
        CheckDlgButton(dialog, ProtectedBox, static_cast<UINT>(PasswordProtected));
        EnableWindow(SetPasswordButton, PasswordProtected);
        return FALSE;
    case SetPasswordId: OpenChangePassword(dialog); return FALSE;
    case SmallButton: SmallPieces = 1; return TRUE;
    case LargeButton: SmallPieces = 0; return TRUE;
    default: return FALSE;
    }
}

// SpeedMs is not held to the scale here: steps beyond an end still change it while the thumb
// stays put.
void Scroll(HWND dialog, WPARAM code, LPARAM lParam) {
    switch (code) {
    case SB_LINEUP: SpeedMs = static_cast<SHORT>(SpeedMs + 50); break;
    case SB_LINEDOWN: SpeedMs = static_cast<SHORT>(SpeedMs - 50); break;
    case SB_PAGEUP: SpeedMs = static_cast<SHORT>(SpeedMs + 200); break;
    case SB_PAGEDOWN: SpeedMs = static_cast<SHORT>(SpeedMs - 200); break;
    case SB_THUMBPOSITION: SpeedMs = static_cast<SHORT>(-static_cast<SHORT>(LOWORD(lParam))); break;
    default: break;
    }
    // While the thumb is dragged this puts it back; the value changes when it is released.
    ShowSpeed(dialog);
}

} // namespace

BOOL RegisterConfigClasses(HINSTANCE) {
    return TRUE;
}

BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // A failed registration leaves the number 0, which must not catch WM_NULL.
    if (HelpRequestMessage != 0 && message == HelpRequestMessage) {
        MessageBox(dialog, "Insert your call to WinHelp() here.", DisplayName, MB_OK);
        return FALSE;
    }
    switch (message) {
    case WM_INITDIALOG: InitDialog(dialog); return TRUE;
    case WM_COMMAND: return Command(dialog, wParam);
    case WM_HSCROLL: Scroll(dialog, wParam, lParam); return FALSE;
    default: return FALSE;
    }
}
