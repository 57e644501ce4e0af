// The settings store against a private control.ini: defaults, the exact "Small" comparison,
// integers taken unchanged, unsigned writing, and the string table's texts in their buffers.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "shell/shell.h"
#include "support/scenario.h"

namespace {

class Settings : public ::testing::Test {
  protected:
    // What the program entry does before any store function runs.
    Settings() {
        SaverInstance = win16host::StartTask(ProgramModule).instance;
        LoadString(SaverInstance, 1007, SaverSection, sizeof SaverSection);
    }

    // Loads from a file of this content (none when absent) after setting every value to one
    // that no load gives, so each value seen comes from the load.
    void Load(const std::optional<std::string>& ini) {
        std::remove(scenario.IniPath().c_str());
        if (ini)
            scenario.WriteIni(*ini);
        SpeedMs = 7;
        PasswordProtected = 9;
        SmallPieces = 5;
        LoadSaverStrings();
        LoadSettings();
    }

    Scenario scenario;
};

TEST_F(Settings, MissingFileOrSectionGivesDefaults) {
    const std::optional<std::string> files[] = {
        std::nullopt,
        "",
        // The shared section and a longer name hold the same keys; neither is the saver's.
        "[ScreenSaver]\nSpeed=300\nPWProtected=1\nSize=Large\n"
        "[ScreenSaver.VELTANO.old]\nSpeed=300\nPWProtected=1\nSize=Large\n",
        "[ScreenSaver.VELTANO]\n",
    };
    for (const auto& file : files) {
        Load(file);
        std::string what = file ? "file \"" + *file + "\"" : "no file";
        EXPECT_EQ(SpeedMs, 50) << what;
        EXPECT_EQ(PasswordProtected, 0) << what;
        EXPECT_EQ(SmallPieces, 1) << what;
    }
}

TEST_F(Settings, SizeIsSmallOnlyWhenExactlySmall) {
    struct Case {
        const char* line;
        BOOL small;
    };
    // The profile reader strips blanks around names and values, so the padded line is Small.
    const Case cases[] = {
        {"Size=Small", 1},       {"Size =  Small  ", 1}, {"Size=small", 0},
        {"Size=SMALL", 0},       {"Size=Large", 0},      {"Size=", 0},
        {"Size=Smal", 0},        {"Size=Smaller", 0},    {"Size=\"Small\"", 0},
        {"Size=Small Large", 0},
    };
    for (const Case& c : cases) {
        Load("[ScreenSaver.VELTANO]\n" + std::string(c.line) + "\n");
        EXPECT_EQ(SmallPieces, c.small) << c.line;
    }
}

TEST_F(Settings, IntegersAreTakenUnchanged) {
    struct Case {
        const char* speed;
        const char* protectedFlag;
        SHORT speedMs;
        BOOL passwordProtected;
    } cases[] = {
        {"0", "0", 0, 0},         {"100", "1", 100, 1},      {"1000", "2", 1000, 2},
        {"32767", "1", 32767, 1}, {"32768", "0", -32768, 0}, {"40000", "0", -25536, 0},
        {"65535", "0", -1, 0},
    };
    for (const Case& c : cases) {
        Load("[ScreenSaver.VELTANO]\nSpeed=" + std::string(c.speed) +
             "\nPWProtected=" + c.protectedFlag + "\n");
        EXPECT_EQ(SpeedMs, c.speedMs) << "Speed=" << c.speed;
        EXPECT_EQ(PasswordProtected, c.passwordProtected) << "PWProtected=" << c.protectedFlag;
    }
}

TEST_F(Settings, WriteIntSettingWritesUnsignedDecimal) {
    struct Case {
        SHORT value;
        const char* text;
    } cases[] = {{1000, "1000"}, {0, "0"}, {-1, "65535"}, {-25536, "40000"}, {32767, "32767"}};
    Load("[Other]\nKeep=1\n[ScreenSaver.VELTANO]\nSize=Large\n");
    for (const Case& c : cases) {
        WriteIntSetting(SaverSection, "Speed", c.value);
        char text[40] = "";
        GetPrivateProfileString(SaverSection, "Speed", "(missing)", text, sizeof text,
                                "control.ini");
        EXPECT_STREQ(text, c.text);
        std::string ini = scenario.ReadIni();
        EXPECT_NE(ini.find("Speed=" + std::string(c.text) + "\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("Keep=1"), std::string::npos) << ini;
        EXPECT_NE(ini.find("Size=Large"), std::string::npos) << ini;
        LoadSettings();
        EXPECT_EQ(SpeedMs, c.value) << "read back " << c.text;
        EXPECT_EQ(SmallPieces, 0);
    }
}

TEST_F(Settings, LoadSaverStringsFillsTheNineBuffers) {
    struct Buffer {
        char* data;
        size_t size;
        const char* text;
    } buffers[] = {
        {ProtectedKey, sizeof ProtectedKey, "PWProtected"},
        {SettingsFile, sizeof SettingsFile, "control.ini"},
        {PasswordSection, sizeof PasswordSection, "ScreenSaver"},
        {PasswordKey, sizeof PasswordKey, "Password"},
        {MismatchText, sizeof MismatchText,
         "The values for New Password and Retype New Password do not match.\n\nTry again."},
        {ChangePasswordCaption, sizeof ChangePasswordCaption, "Change Password"},
        {WrongOldPasswordText, sizeof WrongOldPasswordText,
         "The value for Old Password is not correct.\n\nCheck your screen-saver password, and "
         "then try again."},
        {NoHelpMemoryText, sizeof NoHelpMemoryText,
         "Not enough memory to start Help.\n\nQuit one or more applications to increase "
         "available memory, and then try again."},
        {HelpFile, sizeof HelpFile, "control.hlp"},
    };
    // Stale text in every buffer shows that each one is written.
    for (const Buffer& b : buffers) {
        std::memset(b.data, 'x', b.size - 1);
        b.data[b.size - 1] = 0;
    }
    LoadSaverStrings();
    for (const Buffer& b : buffers)
        EXPECT_STREQ(b.data, b.text);
    EXPECT_STREQ(DisplayName, "");
    EXPECT_STREQ(SaverSection, "ScreenSaver.VELTANO");
}

TEST_F(Settings, LoadStringCutsTextToTheBuffer) {
    struct Case {
        UINT id;
        SHORT size;
        const char* text;
    } cases[] = {
        {1001, 13, "control.ini"},
        {1001, 12, "control.ini"},
        {1001, 11, "control.in"},
        {1001, 5, "cont"},
        {1001, 1, ""},
        {1004, 13, "The values f"},
        {1007, 40, "ScreenSaver.VELTANO"},
        {1007, 8, "ScreenS"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        SHORT n = LoadString(SaverInstance, c.id, buffer, c.size);
        EXPECT_STREQ(buffer, c.text) << c.id << " into " << c.size;
        EXPECT_EQ(n, static_cast<SHORT>(std::strlen(c.text))) << c.id << " into " << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "written past " << c.size << " bytes";
    }
}

} // namespace
