// The configuration dialog.
#include "settings/config.h"

BOOL RegisterConfigClasses(HINSTANCE) {
    return TRUE;
}

BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK || wParam == IDCANCEL) {
            EndDialog(dialog, wParam == IDOK ? 1 : 0);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}
