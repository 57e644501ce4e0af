// The saver shell: the program's entry and its two modes, the saver window's default handling
// (hidden cursor, the wake-up watch, the unlock trigger), the configuration launcher and the F1
// help hook.
#pragma once

#include "win16.h"

extern HINSTANCE SaverInstance;
extern char SaverSection[40];
extern UINT HelpRequestMessage;
extern FARPROC FilterHookInstance;
extern FARPROC NextFilterHook;
extern HWND SaverWindow;
extern BOOL UnlockInProgress;
extern BOOL CursorReferenceSet;
extern POINT CursorReference;

SHORT SaverMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                SHORT showCommand);
BOOL CreateSaverWindow(HINSTANCE instance, HINSTANCE previousInstance);
LRESULT SaverDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
SHORT RunConfiguration(HINSTANCE instance, BOOL owned);
LRESULT HELPMESSAGEFILTERHOOKFUNCTION(SHORT code, WPARAM wParam, LPARAM lParam);
