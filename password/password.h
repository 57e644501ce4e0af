// Password protection: the unlock gate with its prompt and wrong-password notice.
#pragma once

#include "win16.h"

extern BOOL NoticeOpen;
extern BOOL NoticeDismissed;

BOOL ConfirmUnlock(HWND saverWindow);
BOOL DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
