// Password protection: the unlock gate with its prompt and wrong-password notice.
#pragma once

#include "win16.h"

extern BOOL NoticeOpen;
extern BOOL NoticeDismissed;

BOOL ConfirmUnlock(HWND saverWindow);
// Whether a wake-up asks for the password: the flag as the gate reads it, from the file.
BOOL PasswordGuardOn(void);
BOOL DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
