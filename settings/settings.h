// The settings store: the settings kept in "control.ini" and the texts of the string table.
#pragma once

#include "win16.h"

extern SHORT SpeedMs;
extern BOOL PasswordProtected;
extern BOOL SmallPieces;

extern char ProtectedKey[22];
extern char SettingsFile[13];
extern char PasswordSection[22];
extern char PasswordKey[16];
extern char MismatchText[255];
extern char ChangePasswordCaption[30];
extern char WrongOldPasswordText[255];
extern char NoHelpMemoryText[255];
extern char HelpFile[13];
extern char DisplayName[40];

void LoadSaverStrings(void);
void LoadSettings(void);
void WriteIntSetting(LPCSTR section, LPCSTR key, SHORT value);
