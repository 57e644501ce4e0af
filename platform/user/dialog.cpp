// Dialog boxes. The dialog manager is not in this build yet: a dialog cannot be made, and
// DialogBox says so with -1, as it does for any dialog it cannot create.
#include "user/user.h"

SHORT DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParam(instance, templateName, owner, proc, 0);
}

SHORT DialogBoxParam(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) {
    return -1;
}

// Without a dialog manager no window is a dialog, so there is nothing to end.
void EndDialog(HWND, SHORT) {}
