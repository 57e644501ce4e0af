// The unlock gate: may the running saver end?
#include "password/password.h"

#include "settings/settings.h"
#include "shell/shell.h"

BOOL ConfirmUnlock(HWND saverWindow) {
    HINSTANCE instance = static_cast<HINSTANCE>(GetWindowWord(saverWindow, GWW_HINSTANCE));
    (void)instance;
    // The flag is read afresh at every wake-up, not taken from the settings loaded at start.
    if (GetPrivateProfileInt(SaverSection, ProtectedKey, 0, SettingsFile) == 0)
        return TRUE;
    // Protection is on: the saver runs on until the password prompt can be shown.
    return FALSE;
}
