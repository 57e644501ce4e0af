// The settings store: loads the string table's texts and the saver's settings, writes integers.
#include "settings/settings.h"

#include <cstring>

#include "shell/shell.h"

SHORT SpeedMs = 0;
BOOL PasswordProtected = 0;
BOOL SmallPieces = 1;

char ProtectedKey[22];
char SettingsFile[13];
char PasswordSection[22];
char PasswordKey[16];
char MismatchText[255];
char ChangePasswordCaption[30];
char WrongOldPasswordText[255];
char NoHelpMemoryText[255];
char HelpFile[13];
// Nothing fills this caption: every title taken from it is empty.
char DisplayName[40];

void LoadSaverStrings(void) {
    LoadString(SaverInstance, 1000, ProtectedKey, sizeof ProtectedKey);
    LoadString(SaverInstance, 1001, SettingsFile, sizeof SettingsFile);
    LoadString(SaverInstance, 1002, PasswordSection, sizeof PasswordSection);
    LoadString(SaverInstance, 1003, PasswordKey, sizeof PasswordKey);
    LoadString(SaverInstance, 1004, MismatchText, sizeof MismatchText);
    LoadString(SaverInstance, 1005, ChangePasswordCaption, sizeof ChangePasswordCaption);
    LoadString(SaverInstance, 1006, WrongOldPasswordText, sizeof WrongOldPasswordText);
    LoadString(SaverInstance, 1009, HelpFile, sizeof HelpFile);
    LoadString(SaverInstance, 1008, NoHelpMemoryText, sizeof NoHelpMemoryText);
}

void LoadSettings(void) {
    char size[80];
    SpeedMs = static_cast<SHORT>(GetPrivateProfileInt(SaverSection, "Speed", 50, SettingsFile));
    PasswordProtected =
        static_cast<BOOL>(GetPrivateProfileInt(SaverSection, ProtectedKey, 0, SettingsFile));
    GetPrivateProfileString(SaverSection, "Size", "Small", size, sizeof size, "control.ini");
    // Exactly "Small", letter case included; anything else is Large.
    SmallPieces = std::strcmp(size, "Small") == 0 ? 1 : 0;
}

void WriteIntSetting(LPCSTR section, LPCSTR key, SHORT value) {
    char text[40];
    wsprintf(text, "%u", value);
    WritePrivateProfileString(section, key, text, SettingsFile);
}
