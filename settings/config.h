// The configuration dialog: the speed scale, the piece size, the protection flag and the button
// that opens the change-password dialog.
#pragma once

#include "win16.h"

extern HWND OkButton;
extern HWND SetPasswordButton;

BOOL RegisterConfigClasses(HINSTANCE instance);
BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
