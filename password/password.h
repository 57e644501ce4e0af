// Password protection: the unlock gate with its prompt and wrong-password notice.
#pragma once

#include "win16.h"

extern BOOL NoticeOpen;
extern BOOL NoticeDismissed;
// TRUE while the prompt waits for the login check's answer.
extern BOOL LoginCheckPending;

BOOL ConfirmUnlock(HWND saverWindow);
// Whether the prompt takes the user's login password instead of the saver password: the key
// "LoginPassword" of ZOVA's own section "ZOVA" in control.ini, read afresh at every call.
BOOL LoginPasswordOn(void);
// Saver mode calls it before the screen is covered: with protection and the login password on,
// starts the login check. FALSE when the saver cannot check the password, and must not start.
BOOL PrepareUnlock(void);
// Whether a wake-up asks for the password: the flag as the gate reads it, from the file.
BOOL PasswordGuardOn(void);
BOOL DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
