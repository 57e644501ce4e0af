// The change-password dialog: sets a first saver password, replaces the stored one after checking
// it, or clears it.
#pragma once

#include "win16.h"

// The encoded password as read when the dialog opened; a password counts as stored when its
// first character is not zero.
extern char StoredPassword[21];
// The result of the last help request; kept when the dialog ends.
extern BOOL HelpShown;

BOOL DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
