// What the platform says on stderr: one line, naming what and where, when the help file is not
// found, when no font can be loaded and when a settings write fails; nothing when all is well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "support/scenario.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

constexpr DWORD SessionEnd = 100000;

size_t Lines(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST(Diagnostics, HelpFileMissingNamesEveryFolderSearched) {
    Scenario s;
    std::string helpDir = s.Dir() + "/help";
    mkdir(helpDir.c_str(), 0700);
    setenv("ZOVA_HELPDIR", helpDir.c_str(), 1);
    CaptureStderr();
    EXPECT_FALSE(WinHelp(0, "control.hlp", HELP_CONTEXT, 9000));
    std::string said = GetCapturedStderr();
    EXPECT_EQ(Lines(said), 1u) << said;
    EXPECT_EQ(
        said.rfind("zova: cannot find the help file control.hlp (looked in " + s.Dir() + ", ", 0),
        0u)
        << said;
    EXPECT_NE(said.find(", " + helpDir + ", "), std::string::npos) << said;
    EXPECT_NE(said.find("/share/zova"), std::string::npos) << "the installed folder: " << said;
    // The folder beside the program's, by its plain path: the tests' binaries are in tests/.
    std::string tree =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
    EXPECT_NE(said.find(", " + tree + "/share/zova"), std::string::npos) << said;
    EXPECT_EQ(said.find("/.."), std::string::npos) << said;
}

TEST(Diagnostics, HelpFileWithoutTheTopicSaysSo) {
    Scenario s;
    CaptureStderr();
    EXPECT_FALSE(WinHelp(0, "control.hlp", HELP_CONTEXT, 1234));
    std::string said = GetCapturedStderr();
    EXPECT_EQ(Lines(said), 1u) << said;
    EXPECT_EQ(said.rfind("zova: the help file control.hlp has no topic 1234 (looked in ", 0), 0u)
        << said;
}

TEST(Diagnostics, NothingIsSaidWhenHelpAndFontsAreFound) {
    Scenario s;
    CaptureStderr();
    EXPECT_TRUE(WinHelp(0, "control.hlp", HELP_CONTEXT, 9000));
    HDC dc = GetDC(0);
    RECT r = {0, 0, 200, 40};
    DrawText(dc, "Text", -1, &r, DT_LEFT);
    ReleaseDC(0, dc);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(Diagnostics, NoFontIsSaidOnceWithWhatIsMissing) {
    Scenario s;
    // A fontconfig setup that knows no font folder at all.
    std::string config = s.Dir() + "/fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<cachedir>" << s.Dir()
                          << "/cache</cachedir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    CaptureStderr();
    HDC dc = GetDC(0);
    for (int i = 0; i < 3; ++i) {
        RECT r = {0, 0, 200, 40};
        DrawText(dc, "Text", -1, &r, DT_LEFT);
    }
    ReleaseDC(0, dc);
    std::string said = GetCapturedStderr();
    EXPECT_EQ(said, "zova: a font cannot be loaded, so its text is not drawn: fontconfig finds no "
                    "scalable Liberation Sans, DejaVu Sans or sans-serif face (install "
                    "fonts-liberation or fonts-dejavu-core)\n");
}

TEST(Diagnostics, SettingsWriteFailureNamesTheFileAndWhy) {
    Scenario s;
    // The settings folder would have to be made inside a plain file.
    std::string blocker = s.Dir() + "/file";
    std::ofstream(blocker) << "x";
    std::string dir = blocker + "/zova";
    setenv("ZOVA_WINDIR", dir.c_str(), 1);
    CaptureStderr();
    EXPECT_FALSE(WritePrivateProfileString("ScreenSaver.VELTANO", "Speed", "100", "control.ini"));
    EXPECT_FALSE(WritePrivateProfileString("ScreenSaver.VELTANO", "Size", "Large", "control.ini"));
    std::string said = GetCapturedStderr();
    EXPECT_EQ(said,
              "zova: cannot write the settings file " + dir + "/control.ini: Not a directory\n")
        << "one line for the same failure twice in a row";

    setenv("ZOVA_WINDIR", s.Dir().c_str(), 1);
    CaptureStderr();
    EXPECT_TRUE(WritePrivateProfileString("ScreenSaver.VELTANO", "Speed", "100", "control.ini"));
    EXPECT_EQ(GetCapturedStderr(), "") << "a write that works says nothing";
}

TEST(Diagnostics, ConfigurationOkIntoAnUnwritableFolderSaysOneLine) {
    Scenario s;
    std::string blocker = s.Dir() + "/file";
    std::ofstream(blocker) << "x";
    setenv("ZOVA_WINDIR", (blocker + "/zova").c_str(), 1);
    win16host::ScriptKey(200, VK_RETURN, true);
    win16host::ScriptKey(201, VK_RETURN, false);
    win16host::ScriptEndSession(SessionEnd);
    CaptureStderr();
    EXPECT_EQ(s.Run("/c"), 1);
    std::string said = GetCapturedStderr();
    EXPECT_EQ(said, "zova: cannot write the settings file " + blocker +
                        "/zova/control.ini: Not a directory\n");
}

} // namespace
