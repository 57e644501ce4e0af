// What the dialog manager offers the platform's own dialogs (message boxes).
#pragma once

#include "kernel/dialog_template.h"
#include "user/user.h"

namespace win16 {

// Makes a dialog from a decoded template: its font, controls and WM_INITDIALOG. 0 on failure.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc,
                              LPARAM param);
// Runs a dialog modally with its owner disabled; the task's filter sees every message first
// with `filterCode`. Destroys the dialog and returns the value given to EndDialog.
SHORT RunModalDialog(HWND dialog, HWND owner, SHORT filterCode);

} // namespace win16
