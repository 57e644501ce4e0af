// The words a Linux user types first, answered before any display is looked for; every other
// command line still opens the settings.
#include <algorithm>
#include <gtest/gtest.h>

#include "e2e/process.h"

using e2e::Child;
using e2e::Ms;

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";

struct Outcome {
    std::optional<int> code;
    std::string output; // stdout and stderr
};

// The program with `args` and no display at all.
Outcome Without(const std::vector<std::string>& args, const std::string& shell = "") {
    e2e::TempDir dir;
    e2e::EnvChanges env{{"DISPLAY", std::nullopt},
                        {"WAYLAND_DISPLAY", std::nullopt},
                        {"ZOVA_BACKEND", std::nullopt},
                        {"XSCREENSAVER_WINDOW", std::nullopt},
                        {"ZOVA_WINDIR", dir.Path()},
                        {"XDG_RUNTIME_DIR", dir.Path()},
                        {"LSAN_OPTIONS", "suppressions=" + Suppressions + ":print_suppressions=0"}};
    std::vector<std::string> argv{Binary};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!shell.empty())
        argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + shell, Binary, args.at(0)};
    Child child(argv, env, dir.File("log"));
    Outcome r;
    r.code = child.WaitExit(Ms(10000));
    r.output = child.Log();
    return r;
}

TEST(CommandLine, HelpPrintsTheUsageAndExitsWith0WithoutADisplay) {
    for (const char* word : {"--help", "-h", "/?"}) {
        SCOPED_TRACE(word);
        Outcome r = Without({word});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output.rfind("Usage: zova /s", 0), 0u) << r.output;
        // The modes, the settings file, the environment and the manual page.
        for (const char* told : {"zova /c", "control.ini", "ZOVA_WINDIR", "DISPLAY",
                                 "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW", "man zova"})
            EXPECT_NE(r.output.find(told), std::string::npos) << told << " in:\n" << r.output;
    }
}

TEST(CommandLine, VersionPrintsTheVersionAndExitsWith0WithoutADisplay) {
    Outcome r = Without({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "zova " ZOVA_EXPECTED_VERSION "\n");
}

TEST(CommandLine, AnUnwritableOutputIsSaidAndFails) {
    for (const char* word : {"--help", "--version"}) {
        Outcome r = Without({word}, ">/dev/full");
        EXPECT_EQ(r.code, 6) << word;
        EXPECT_NE(r.output.find("zova: cannot write to the standard output"), std::string::npos)
            << r.output;
    }
}

// The forked saver that fails before it holds anything: its code and line are the command's.
TEST(CommandLine, AForkedSaverWithoutADisplayEndsTheCommandWithItsCode) {
    Outcome r = Without({"/s", "--fork"});
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
}

// Anything else opens the settings, which look for a display: without one they say so, exit 2.
TEST(CommandLine, TheseWordsWithAnythingMoreOpenTheSettings) {
    const std::vector<std::vector<std::string>> lines = {
        {"--help", "x"}, {"-h", "/s"}, {"--HELP"}, {"-H"}, {"--Version"}, {"/?", "/c"}, {"--he"}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line[0] + (line.size() > 1 ? " " + line[1] : ""));
        Outcome r = Without(line);
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Usage"), std::string::npos) << r.output;
    }
}

} // namespace
