// Profile files: what readers find, the exact bytes writers leave, and how writes survive
// races, crashes and failures.
#include <win16.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zova-profile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("ZOVA_WINDIR", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZOVA_WINDIR");
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good());
    }

    std::string Get(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string Read(const char* section, const char* key, const char* def = "<default>",
                     SHORT size = 256, const char* file = "control.ini") const {
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
        SHORT n = GetPrivateProfileString(section, key, def, buffer.data(), size, file);
        EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
        return std::string(buffer.data(), static_cast<size_t>(n));
    }

    // Names in the directory other than the given ones: stray temporary files show up here.
    std::vector<std::string> Others(const std::string& dir,
                                    const std::vector<std::string>& expected) const {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                others.push_back(name);
            }
        }
        return others;
    }

    std::string root_;
};

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ino;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct ReadCase {
    const char* what;
    const char* content; // null: no file
    const char* section;
    const char* key;
    const char* def;
    SHORT size;
    const char* expected;
};

TEST_F(ProfileTest, ReadsValuesLikeTheClassicFunction) {
    const ReadCase cases[] = {
        {"plain", "[Desktop]\nWallpaper=tiles.bmp\n", "Desktop", "Wallpaper", "d", 256,
         "tiles.bmp"},
        {"names ignore case", "[ScreenSaver]\nPWProtected=1\n", "screensaver", "PWPROTECTED", "d",
         256, "1"},
        {"accented names pair by code page", "[\xC9T\xC9]\nCL\xC9=v\n", "\xE9t\xE9", "cl\xE9", "d",
         256, "v"},
        {"0xF7 and 0xD7 are no pair", "[\xF7]\nk=v\n", "\xD7", "k", "d", 256, "d"},
        {"blanks around names and values",
         "  [ \tDesktop  ]  trailing\n\t Wall paper \t=\t x y \t\n", "Desktop", "Wall paper", "d",
         256, "x y"},
        {"caller's names are trimmed too", "[A]\nk=v\n", " A ", "\tk ", "d", 256, "v"},
        {"first section wins", "[A]\nk=1\n[a]\nk=2\nj=3\n", "A", "k", "d", 256, "1"},
        {"later same-named section is not read", "[A]\nk=1\n[a]\nj=3\n", "A", "j", "d", 256, "d"},
        {"first key wins", "[A]\nk=1\nK=2\n", "A", "k", "d", 256, "1"},
        {"comments are not keys", "[A]\n;k=1\n  ;k=2\nk=3\n", "A", "k", "d", 256, "3"},
        {"a line without '=' is no key", "[A]\nk\nk=4\n", "A", "k", "d", 256, "4"},
        {"keys of other sections", "k=0\n[A]\nx=1\n[B]\nk=2\n", "A", "k", "d", 256, "d"},
        {"CRLF line ends", "[A]\r\nk=v\r\n[B]\r\nk=w\r\n", "B", "k", "d", 256, "w"},
        {"lone CR at the end", "[A]\nk=v\r", "A", "k", "d", 256, "v"},
        {"no final line end", "[A]\nk=v", "A", "k", "d", 256, "v"},
        {"empty value is not the default", "[A]\nk=\n", "A", "k", "d", 256, ""},
        {"quotes are kept", "[A]\nk=\"p\"w\"\n", "A", "k", "d", 256, "\"p\"w\""},
        {"'=' in the value", "[A]\nk=a=b\n", "A", "k", "d", 256, "a=b"},
        {"8-bit bytes pass", "[A]\nk=\xE9\x01\xFF\n", "A", "k", "d", 256, "\xE9\x01\xFF"},
        {"header without ']'", "[A\nk=v\n", "A", "k", "d", 256, "v"},
        {"missing file", nullptr, "A", "k", "dflt", 256, "dflt"},
        {"missing section", "[A]\nk=v\n", "B", "k", "dflt", 256, "dflt"},
        {"missing key", "[A]\nk=v\n", "A", "j", "dflt", 256, "dflt"},
        {"null default", "[A]\n", "A", "j", nullptr, 256, ""},
        {"value cut to size - 1", "[A]\nk=abcdefg\n", "A", "k", "d", 4, "abc"},
        {"default cut to size - 1", "[A]\n", "A", "k", "xyz", 3, "xy"},
        {"size 1 gives the empty text", "[A]\nk=abc\n", "A", "k", "d", 1, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(Path("control.ini").c_str());
        if (c.content) {
            Put("control.ini", c.content);
        }
        std::string got = Read(c.section, c.key, c.def, c.size);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(ProfileTest, ListsKeysAndSectionsDoubleZeroTerminated) {
    Put("control.ini", "[A]\nfirst=1\n;c=2\n=empty\nsecond = 2\n[B]\nthird=3\n[a]\nfourth=4\n");
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    SHORT n = GetPrivateProfileString("a", nullptr, "d", buffer, sizeof buffer, "control.ini");
    EXPECT_EQ(n, 13);
    EXPECT_EQ(std::string(buffer, 14), std::string("first\0second\0\0", 14));

    n = GetPrivateProfileString(nullptr, "ignored", "d", buffer, sizeof buffer, "control.ini");
    EXPECT_EQ(n, 6);
    EXPECT_EQ(std::string(buffer, 7), std::string("A\0B\0a\0\0", 7));

    // Too small: cut inside the names, still two zeros at the end, and size - 2 back.
    std::memset(buffer, '#', sizeof buffer);
    n = GetPrivateProfileString("A", nullptr, "d", buffer, 9, "control.ini");
    EXPECT_EQ(n, 7);
    EXPECT_EQ(std::string(buffer, 10), std::string("first\0s\0\0#", 10));

    // Full right after a name's zero: that zero and one more end the list.
    std::memset(buffer, '#', sizeof buffer);
    n = GetPrivateProfileString("A", nullptr, "d", buffer, 7, "control.ini");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::string(buffer, 8), std::string("first\0\0#", 8));

    // A missing section gives the empty list, not the default.
    std::memset(buffer, '#', sizeof buffer);
    n = GetPrivateProfileString("Nope", nullptr, "d", buffer, sizeof buffer, "control.ini");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '\0');
}

TEST_F(ProfileTest, ReadsIntegersInSixteenBits) {
    struct IntCase {
        const char* value;
        UINT expected;
    } cases[] = {
        {"50", 50},   {"1000", 1000},  {"0", 0},      {"65535", 65535}, {"-1", 65535},
        {"65536", 0}, {"70000", 4464}, {"-2", 65534}, {"abc", 0},       {" 12x", 12},
        {"", 0},      {"-", 0},        {"007", 7},    {"1 2", 1},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.value);
        Put("control.ini", std::string("[A]\nk=") + c.value + "\n");
        EXPECT_EQ(GetPrivateProfileInt("A", "k", 99, "control.ini"), c.expected);
    }
    // The classic callers keep the result in a signed 16-bit variable.
    Put("control.ini", "[A]\nk=65535\n");
    SHORT asShort = static_cast<SHORT>(GetPrivateProfileInt("A", "k", 0, "control.ini"));
    EXPECT_EQ(asShort, -1);
    EXPECT_EQ(GetPrivateProfileInt("A", "missing", 42, "control.ini"), 42u);
    EXPECT_EQ(GetPrivateProfileInt("A", "missing", -5, "control.ini"), 65531u);
    EXPECT_EQ(GetPrivateProfileInt("A", "k", 7, "absent.ini"), 7u);
}

TEST_F(ProfileTest, NullArgumentsFailQuietly) {
    Put("control.ini", "[A]\nk=v\n");
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(GetPrivateProfileString("A", "k", "d", nullptr, 8, "control.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buffer, 0, "control.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buffer, -3, "control.ini"), 0);
    EXPECT_STREQ(buffer, "xxxxxxx");
    EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buffer, 8, nullptr), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetPrivateProfileInt(nullptr, "k", 5, "control.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileInt("A", nullptr, 5, "control.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileInt("A", "k", 5, nullptr), 0u);
    EXPECT_EQ(WritePrivateProfileString(nullptr, "k", "v", "control.ini"), FALSE);
    EXPECT_EQ(WritePrivateProfileString("A", "k", "v", nullptr), FALSE);
    EXPECT_EQ(WritePrivateProfileString("A", "k", "v", ""), FALSE);
    EXPECT_EQ(Get("control.ini"), "[A]\nk=v\n");
}

struct WriteCase {
    const char* what;
    const char* before; // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST_F(ProfileTest, WritesChangeOnlyWhatTheyMust) {
    const WriteCase cases[] = {
        {"value replaced after the '=' only",
         "; top\n[A]\nx = 1 ; note\nk  = old \n\n[B]\nk=keep\n", "A", "K", "new",
         "; top\n[A]\nx = 1 ; note\nk  =new\n\n[B]\nk=keep\n"},
        {"quotes written as given", "[A]\nk=1\n", "A", "k", "\"a\"b\"", "[A]\nk=\"a\"b\"\n"},
        {"key added after the section's last key", "[A]\nk=1\n\n; about B\n[B]\nm=2\n", "a", "j",
         "3", "[A]\nk=1\nj=3\n\n; about B\n[B]\nm=2\n"},
        {"key added to a section without keys", "[A]\n; none\n[B]\n", "A", "j", "3",
         "[A]\nj=3\n; none\n[B]\n"},
        {"section added at the end", "[A]\nk=1\n", "B", "j", "2", "[A]\nk=1\n\n[B]\nj=2\n"},
        {"no second blank line", "[A]\nk=1\n\n", "B", "j", "2", "[A]\nk=1\n\n[B]\nj=2\n"},
        {"new file", nullptr, "A", "k", "v", "[A]\nk=v\n"},
        {"empty file", "", "A", "k", "v", "[A]\nk=v\n"},
        {"CRLF file: changed line", "[A]\r\nk=1\r\nj=2\r\n", "A", "k", "9",
         "[A]\r\nk=9\r\nj=2\r\n"},
        {"CRLF file: key added", "[A]\r\nk=1\r\n[B]\r\n", "A", "j", "2",
         "[A]\r\nk=1\r\nj=2\r\n[B]\r\n"},
        {"CRLF file: section added", "[A]\r\nk=1\r\n", "B", "j", "2",
         "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n"},
        {"no final line end: key added", "[A]\nk=1", "A", "j", "2", "[A]\nk=1\nj=2\n"},
        {"no final line end: section added", "[A]\nk=1", "B", "j", "2", "[A]\nk=1\n\n[B]\nj=2\n"},
        {"no final line end: CRLF", "[A]\r\nk=1", "A", "j", "2", "[A]\r\nk=1\r\nj=2\r\n"},
        {"no final line end: value replaced", "[A]\nk=1", "A", "k", "2", "[A]\nk=2"},
        {"lone CR at the end is completed", "[A]\nk=1\r", "A", "j", "2", "[A]\nk=1\r\nj=2\n"},
        {"delete key and its duplicates", "[A]\nk=1\nj=2\nK=3\n[B]\nk=4\n", "A", "k", nullptr,
         "[A]\nj=2\n[B]\nk=4\n"},
        {"delete the last line", "[A]\nj=2\nk=1", "A", "k", nullptr, "[A]\nj=2\n"},
        {"delete missing key", "[A]\nj=2\n", "A", "k", nullptr, "[A]\nj=2\n"},
        {"same value again", "[A]\nk = v\n", "A", "k", " v", "[A]\nk = v\n"},
        {"8-bit bytes elsewhere survive",
         "\xFF\x7F\x01\n[A]\nk=\xE9\n"
         "\xFE",
         "A", "k", "x", "\xFF\x7F\x01\n[A]\nk=x\n\xFE"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(Path("control.ini").c_str());
        if (c.before) {
            Put("control.ini", c.before);
        }
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "control.ini"), TRUE);
        EXPECT_EQ(Get("control.ini"), c.after);
        if (c.value) {
            EXPECT_EQ(Read(c.section, c.key), std::string(c.value).substr(c.value[0] == ' '));
        } else {
            EXPECT_EQ(Read(c.section, c.key), "<default>");
        }
    }
}

TEST_F(ProfileTest, DeletesSectionsUpToTheNextOne) {
    const WriteCase cases[] = {
        {"middle section", "[A]\nk=1\n\n[B]\nj=2\n; B's comment\n[C]\n", "b", nullptr, nullptr,
         "[A]\nk=1\n\n[C]\n"},
        {"first section", "top=1\n[A]\nk=1\n[B]\nj=2\n", "A", nullptr, nullptr,
         "top=1\n[B]\nj=2\n"},
        {"last section", "[A]\r\nk=1\r\n[B]\r\nj=2", "B", nullptr, "ignored", "[A]\r\nk=1\r\n"},
        {"every section of the name", "[A]\nk=1\n[B]\n[a]\nk=2\n", "A", nullptr, nullptr, "[B]\n"},
        {"missing section", "[A]\nk=1\n", "Z", nullptr, nullptr, "[A]\nk=1\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Put("control.ini", c.before);
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "control.ini"), TRUE);
        EXPECT_EQ(Get("control.ini"), c.after);
    }
}

TEST_F(ProfileTest, RefusesNamesThatWouldBreakTheFile) {
    Put("control.ini", "[A]\nk=1\n");
    EXPECT_EQ(WritePrivateProfileString("A", "k", "1\n[Evil]", "control.ini"), FALSE);
    EXPECT_EQ(WritePrivateProfileString("A", "k\r\nx", "1", "control.ini"), FALSE);
    EXPECT_EQ(WritePrivateProfileString("A]x", "k", "1", "control.ini"), FALSE);
    EXPECT_EQ(WritePrivateProfileString("A", "[B]", "1", "control.ini"), FALSE);
    EXPECT_EQ(WritePrivateProfileString("A", "a=b", "1", "control.ini"), FALSE);
    EXPECT_EQ(Get("control.ini"), "[A]\nk=1\n");
}

TEST_F(ProfileTest, WritingTheSameValueOrDeletingNothingLeavesTheFileAlone) {
    Put("control.ini", "[A]\nk=v\n");
    ino_t before = InodeOf(Path("control.ini"));
    EXPECT_EQ(WritePrivateProfileString("A", "k", "v", "control.ini"), TRUE);
    EXPECT_EQ(WritePrivateProfileString("A", "missing", nullptr, "control.ini"), TRUE);
    EXPECT_EQ(InodeOf(Path("control.ini")), before);
    // Deleting from a file that is not there does not create it.
    EXPECT_EQ(WritePrivateProfileString("A", "k", nullptr, "other.ini"), TRUE);
    EXPECT_FALSE(fs::exists(Path("other.ini")));
}

TEST_F(ProfileTest, ReplacesTheFileAtomicallyAndLeavesNoTemporaryFile) {
    Put("control.ini", "[A]\nk=1\n");
    ino_t before = InodeOf(Path("control.ini"));
    ASSERT_EQ(WritePrivateProfileString("A", "k", "2", "control.ini"), TRUE);
    EXPECT_NE(InodeOf(Path("control.ini")), before);
    EXPECT_EQ(Others(root_, {"control.ini"}), std::vector<std::string>{});
}

TEST_F(ProfileTest, ModesOfNewAndExistingFiles) {
    umask(022);
    ASSERT_EQ(WritePrivateProfileString("A", "k", "1", "new.ini"), TRUE);
    EXPECT_EQ(ModeOf(Path("new.ini")), 0600u);

    Put("shared.ini", "[A]\nk=1\n");
    ASSERT_EQ(chmod(Path("shared.ini").c_str(), 0644), 0);
    ASSERT_EQ(WritePrivateProfileString("A", "k", "2", "shared.ini"), TRUE);
    EXPECT_EQ(ModeOf(Path("shared.ini")), 0644u);
}

// The shared password, scrambled but not hidden, makes a file that others could read its
// owner's alone, said once; other keys keep the file's mode.
TEST_F(ProfileTest, ThePasswordMakesTheFileItsOwnersAlone) {
    umask(022);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        mode_t before, after;
    } cases[] = {
        {"ScreenSaver", "Password", "ABC", 0644, 0600},
        {"screensaver", "PASSWORD", "ABC", 0664, 0600}, // names in any letter case
        {"ScreenSaver", "Password", "ABC", 0640, 0600},
        {"ScreenSaver", "Password", "ABC", 0600, 0600},
        {"ScreenSaver", "Password", "", 0644, 0644}, // a cleared password hides nothing
        {"ScreenSaver.VELTANO", "Speed", "5", 0644, 0644},
        {"Other", "Password", "ABC", 0644, 0644},
    };
    std::string said;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.section << "/" << c.key << " in a file of mode " << std::oct << c.before);
        Put("control.ini", "[ScreenSaver.VELTANO]\nSpeed=1\n");
        ASSERT_EQ(chmod(Path("control.ini").c_str(), c.before), 0);
        testing::internal::CaptureStderr();
        ASSERT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "control.ini"), TRUE);
        said += testing::internal::GetCapturedStderr();
        EXPECT_EQ(ModeOf(Path("control.ini")), static_cast<unsigned>(c.after));
    }
    EXPECT_EQ(said, "zova: the settings file " + Path("control.ini") +
                        " holds the password and others could read it: it is now its owner's "
                        "alone (mode 0600)\n");
}

TEST_F(ProfileTest, AReadOnlyFileIsNotWritten) {
    const std::string before = "[A]\nk=1\n";
    for (mode_t mode : {0444, 0400}) {
        Put("frozen.ini", before);
        ASSERT_EQ(chmod(Path("frozen.ini").c_str(), mode), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(WritePrivateProfileString("A", "k", "2", "frozen.ini"), FALSE) << mode;
        EXPECT_EQ(WritePrivateProfileString("B", "new", "3", "frozen.ini"), FALSE) << mode;
        EXPECT_EQ(WritePrivateProfileString("A", nullptr, nullptr, "frozen.ini"), FALSE) << mode;
        // One line, with the refusal's own reason (not what failed on the way to the file).
        const std::string said = testing::internal::GetCapturedStderr();
        if (mode == 0444) {
            EXPECT_EQ(said, "zova: cannot write the settings file " + Path("frozen.ini") +
                                ": Permission denied\n");
        }
        EXPECT_EQ(Get("frozen.ini"), before) << mode;
        EXPECT_EQ(ModeOf(Path("frozen.ini")), static_cast<unsigned>(mode));
        EXPECT_FALSE(fs::exists(Path(".frozen.ini.tmp")));

        ASSERT_EQ(chmod(Path("frozen.ini").c_str(), 0600), 0);
    }
}

TEST_F(ProfileTest, KeepsTheOwnerWhenPermitted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    Put("control.ini", "[A]\nk=1\n");
    ASSERT_EQ(chown(Path("control.ini").c_str(), 4321, 4322), 0);
    ASSERT_EQ(WritePrivateProfileString("A", "k", "2", "control.ini"), TRUE);
    struct stat st {};
    ASSERT_EQ(stat(Path("control.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

TEST_F(ProfileTest, CreatesTheMissingWindowsDirectoryPrivately) {
    std::string windir = root_ + "/config/zova";
    setenv("ZOVA_WINDIR", windir.c_str(), 1);
    // A reader creates nothing.
    EXPECT_EQ(Read("A", "k"), "<default>");
    EXPECT_FALSE(fs::exists(root_ + "/config"));

    ASSERT_EQ(WritePrivateProfileString("A", "k", "v", "control.ini"), TRUE);
    EXPECT_EQ(ModeOf(root_ + "/config"), 0700u);
    EXPECT_EQ(ModeOf(windir), 0700u);
    EXPECT_EQ(Read("A", "k"), "v");

    // A name with its own directory part makes no directories.
    std::string elsewhere = root_ + "/missing/control.ini";
    EXPECT_EQ(WritePrivateProfileString("A", "k", "v", elsewhere.c_str()), FALSE);
    EXPECT_FALSE(fs::exists(root_ + "/missing"));
}

TEST_F(ProfileTest, NamesWithADirectoryPartAreUsedAsGiven) {
    fs::create_directory(root_ + "/elsewhere");
    std::string path = root_ + "/elsewhere/saver.ini";
    ASSERT_EQ(WritePrivateProfileString("A", "k", "v", path.c_str()), TRUE);
    EXPECT_EQ(Get("elsewhere/saver.ini"), "[A]\nk=v\n");
    EXPECT_FALSE(fs::exists(Path("saver.ini")));
    EXPECT_EQ(Read("A", "k", "d", 16, path.c_str()), "v");

    // Relative names are relative to the current directory.
    std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(root_.c_str()), 0);
    EXPECT_EQ(Read("A", "k", "d", 16, "./elsewhere/saver.ini"), "v");
    EXPECT_EQ(WritePrivateProfileString("A", "k", "w", "elsewhere/saver.ini"), TRUE);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(Get("elsewhere/saver.ini"), "[A]\nk=w\n");
}

TEST_F(ProfileTest, WritesThroughASymbolicLink) {
    fs::create_directory(root_ + "/real");
    std::ofstream(root_ + "/real/control.ini", std::ios::binary) << "[A]\nk=1\n";
    // A chain of two links, the first one relative.
    ASSERT_EQ(symlink((root_ + "/real/control.ini").c_str(), Path("hop.ini").c_str()), 0);
    ASSERT_EQ(symlink("hop.ini", Path("control.ini").c_str()), 0);

    ASSERT_EQ(WritePrivateProfileString("A", "k", "2", "control.ini"), TRUE);
    EXPECT_TRUE(fs::is_symlink(Path("control.ini")));
    EXPECT_TRUE(fs::is_symlink(Path("hop.ini")));
    EXPECT_EQ(Get("real/control.ini"), "[A]\nk=2\n");
    EXPECT_EQ(Read("A", "k"), "2");
    EXPECT_EQ(Others(root_, {"control.ini", "hop.ini", "real"}), std::vector<std::string>{});
    EXPECT_EQ(Others(root_ + "/real", {"control.ini"}), std::vector<std::string>{});

    // A dangling link gets its target created.
    ASSERT_EQ(symlink("real/new.ini", Path("dangling.ini").c_str()), 0);
    ASSERT_EQ(WritePrivateProfileString("A", "k", "3", "dangling.ini"), TRUE);
    EXPECT_TRUE(fs::is_symlink(Path("dangling.ini")));
    EXPECT_EQ(Get("real/new.ini"), "[A]\nk=3\n");
}

// A link that another user planted in a folder others can write to turns no write elsewhere:
// only the writer's own links there, and the folder owner's, are followed.
TEST_F(ProfileTest, FollowsNoLinkAnotherUserPlantedInASharedFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that another user owns";
    const uid_t other = 65534;
    struct Case {
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool followed;
    } cases[] = {
        {01777, 0, other, false},    // sticky, like /tmp
        {01777, 0, 0, true},         // the writer's own link
        {0777, 0, other, false},     // world-writable
        {01777, other, other, true}, // the folder owner's
        {0755, other, other, true},  // a folder only its owner writes to
    };
    const std::string before = "[Private]\nsecret=1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.folderMode << std::dec << " folder of "
                                        << c.folderOwner << ", link of " << c.linkOwner);
        Put("target.ini", before);
        ASSERT_EQ(chmod(Path("target.ini").c_str(), 0600), 0);
        const std::string shared = Path("shared");
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        const std::string link = shared + "/control.ini";
        ASSERT_EQ(symlink(Path("target.ini").c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        setenv("ZOVA_WINDIR", shared.c_str(), 1);

        testing::internal::CaptureStderr();
        BOOL written = WritePrivateProfileString("ScreenSaver.X", "Speed", "5", "control.ini");
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(written != FALSE, c.followed);
        if (c.followed) {
            EXPECT_EQ(Get("target.ini"), before + "\n[ScreenSaver.X]\nSpeed=5\n");
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(Get("target.ini"), before);
            EXPECT_EQ(said, "zova: cannot write the settings file " + link +
                                ": it is a symbolic link of user 65534 in a folder others can "
                                "write to, which is not followed\n");
        }
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove_all(shared);
    }
}

// A UTF-8 byte-order mark before the first line, as some editors write: the first section is
// found, and writes keep the mark byte for byte where it stands.
TEST_F(ProfileTest, AByteOrderMarkIsKeptButIsNoPartOfTheFirstLine) {
    const std::string bom = "\xEF\xBB\xBF";
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
        const std::string e = eol;
        Put("control.ini",
            bom + "[ScreenSaver.VELTANO]" + e + "Speed=5" + e + "[B]" + e + "k=1" + e);
        EXPECT_EQ(Read("ScreenSaver.VELTANO", "Speed"), "5");
        EXPECT_EQ(GetPrivateProfileInt("ScreenSaver.VELTANO", "Speed", 0, "control.ini"), 5u);
        char names[64] = {};
        GetPrivateProfileString(nullptr, nullptr, "", names, sizeof names, "control.ini");
        EXPECT_STREQ(names, "ScreenSaver.VELTANO");

        ASSERT_EQ(WritePrivateProfileString("ScreenSaver.VELTANO", "Speed", "7", "control.ini"),
                  TRUE);
        EXPECT_EQ(Get("control.ini"),
                  bom + "[ScreenSaver.VELTANO]" + e + "Speed=7" + e + "[B]" + e + "k=1" + e);
        // Deleting the first section takes its header, not the mark.
        ASSERT_EQ(WritePrivateProfileString("ScreenSaver.VELTANO", nullptr, nullptr, "control.ini"),
                  TRUE);
        EXPECT_EQ(Get("control.ini"), bom + "[B]" + e + "k=1" + e);
    }
    // A file of the mark alone is empty: the first section follows it.
    Put("control.ini", bom);
    ASSERT_EQ(WritePrivateProfileString("A", "k", "v", "control.ini"), TRUE);
    EXPECT_EQ(Get("control.ini"), bom + "[A]\nk=v\n");
}

TEST_F(ProfileTest, ReusesOrRemovesWhatAKilledWriterLeft) {
    Put("control.ini", "[A]\nk=1\n");
    Put(".control.ini.tmp", "half a file from a writer that was killed");
    ASSERT_EQ(WritePrivateProfileString("A", "k", "2", "control.ini"), TRUE);
    EXPECT_EQ(Get("control.ini"), "[A]\nk=2\n");
    EXPECT_EQ(Others(root_, {"control.ini"}), std::vector<std::string>{});

    // A link planted at the temporary name is replaced, and its target left alone.
    Put("victim", "untouched");
    ASSERT_EQ(symlink(Path("victim").c_str(), Path(".control.ini.tmp").c_str()), 0);
    ASSERT_EQ(WritePrivateProfileString("A", "k", "3", "control.ini"), TRUE);
    EXPECT_EQ(Get("control.ini"), "[A]\nk=3\n");
    EXPECT_EQ(Get("victim"), "untouched");
    EXPECT_EQ(Others(root_, {"control.ini", "victim"}), std::vector<std::string>{});
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileWhole) {
    const std::string old = "; keep me\r\n[A]\r\nk=1\r\n";
    Put("control.ini", old);
    ino_t before = InodeOf(Path("control.ini"));
    // Whatever holds the temporary name cannot be made into a file, even by root.
    ASSERT_TRUE(fs::create_directory(Path(".control.ini.tmp")));
    EXPECT_EQ(WritePrivateProfileString("A", "k", "2", "control.ini"), FALSE);
    EXPECT_EQ(Get("control.ini"), old);
    EXPECT_EQ(InodeOf(Path("control.ini")), before);
    EXPECT_TRUE(fs::is_directory(Path(".control.ini.tmp")));
}

TEST_F(ProfileTest, FailedWriteOnAFullDiskLeavesTheOldFileWhole) {
    // A file size limit fails the temporary file's writes the way a full disk does: first a
    // short write, then an error.
    std::string old = "[A]\nk=1\n";
    for (int i = 0; i < 1000; ++i) {
        old += "filler" + std::to_string(i) + "=some text to make the file larger\n";
    }
    Put("control.ini", old);
    ASSERT_GT(old.size(), 16384u);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 8192;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    BOOL result = WritePrivateProfileString("A", "k", "2", "control.ini");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(Get("control.ini"), old);
    EXPECT_EQ(Others(root_, {"control.ini"}), std::vector<std::string>{});
}

TEST_F(ProfileTest, FailsForFilesThatCannotBeProfiles) {
    ASSERT_EQ(mkfifo(Path("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", Path("zero.ini").c_str()), 0);
    fs::create_directory(Path("dir.ini"));
    for (const char* name : {"fifo.ini", "zero.ini", "dir.ini"}) {
        SCOPED_TRACE(name);
        // A FIFO would block an ordinary open for reading; the device would never end.
        EXPECT_EQ(Read("A", "k", "d", 16, name), "d");
        EXPECT_EQ(GetPrivateProfileInt("A", "k", 3, name), 3u);
        EXPECT_EQ(WritePrivateProfileString("A", "k", "v", name), FALSE);
    }
    EXPECT_EQ(Others(root_, {"fifo.ini", "zero.ini", "dir.ini"}), std::vector<std::string>{});
}

TEST_F(ProfileTest, ReadersNeverSeeAPartialFile) {
    std::string content = "[Big]\n";
    for (int i = 0; i < 400; ++i) {
        content += "key" + std::to_string(i) + "=value number " + std::to_string(i) + "\n";
    }
    content += "[Last]\nk=start\n";
    Put("control.ini", content);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < 2000 && ok; ++i) {
            ok = WritePrivateProfileString("Last", "k", i % 2 ? "odd" : "even", "control.ini");
        }
        _exit(ok ? 0 : 1);
    }
    int reads = 0;
    int bad = 0;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        std::string got = Read("Last", "k");
        bad += got != "start" && got != "odd" && got != "even";
        ++reads;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 10);
    EXPECT_EQ(Read("Last", "k"), "odd");
    EXPECT_EQ(Read("Big", "key399"), "value number 399");
}

TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
    Put("control.ini", "[Shared]\nstart=1\n");
    constexpr int Keys = 200;
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            bool ok = true;
            for (int i = 0; i < Keys && ok; ++i) {
                std::string key(1, static_cast<char>('a' + w));
                key += std::to_string(i);
                ok = WritePrivateProfileString("Shared", key.c_str(), "1", "control.ini");
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    int missing = 0;
    for (char w : {'a', 'b'}) {
        for (int i = 0; i < Keys; ++i) {
            std::string key(1, w);
            key += std::to_string(i);
            missing += GetPrivateProfileInt("Shared", key.c_str(), 0, "control.ini") != 1;
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(Others(root_, {"control.ini"}), std::vector<std::string>{});
}

TEST_F(ProfileTest, HostileFilesNeitherCrashNorFillMemory) {
    long rssBefore = MaxRssKb();
    {
        // 50 MB of random bytes, NULs and stray brackets included, written in pieces.
        std::ofstream out(Path("random.ini"), std::ios::binary);
        std::mt19937_64 random(12345);
        std::vector<uint64_t> piece(1 << 17);
        for (int i = 0; i < 50; ++i) {
            for (auto& word : piece) {
                word = random();
            }
            out.write(reinterpret_cast<const char*>(piece.data()), 1 << 20);
        }
        out << "\n[Z]\nk=found\n";
    }
    EXPECT_EQ(Read("Z", "k", "d", 16, "random.ini"), "found");
    EXPECT_EQ(Read("Zz", "k", "d", 16, "random.ini"), "d");
    char list[4096];
    SHORT n = GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, "random.ini");
    EXPECT_LE(n, static_cast<SHORT>(sizeof list - 2));

    {
        // One 10 MB line with no line end at all.
        std::ofstream out(Path("line.ini"), std::ios::binary);
        out << "[A]\nk=";
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 10; ++i) {
            out << block;
        }
    }
    std::string value = Read("A", "k", "d", 100, "line.ini");
    EXPECT_EQ(value, std::string(99, 'x'));
    EXPECT_EQ(GetPrivateProfileInt("A", "k", 5, "line.ini"), 0u);
    EXPECT_EQ(Read("A", "j", "d", 16, "line.ini"), "d");

    long grownKb = MaxRssKb() - rssBefore;
    EXPECT_LT(grownKb, 16 * 1024) << "readers hold the file in memory";
}

TEST_F(ProfileTest, WritersStreamPastHugeLines) {
    std::string huge(10 << 20, 'y');
    huge[5 << 20] = '\0';
    std::string before = "[A]\nk=" + huge + "\r\n[B]\nm=1\n";
    Put("control.ini", before);
    ASSERT_EQ(WritePrivateProfileString("A", "j", "2", "control.ini"), TRUE);
    EXPECT_TRUE(Get("control.ini") == "[A]\nk=" + huge + "\r\nj=2\n[B]\nm=1\n");
    ASSERT_EQ(WritePrivateProfileString("A", "k", "short", "control.ini"), TRUE);
    EXPECT_EQ(Get("control.ini"), "[A]\nk=short\r\nj=2\n[B]\nm=1\n");
}

std::string WindowsDirectoryNow() {
    char buffer[512];
    UINT n = GetWindowsDirectory(buffer, sizeof buffer);
    EXPECT_LT(n, sizeof buffer);
    return std::string(buffer, n);
}

TEST(WindowsDirectoryTest, FollowsTheEnvironmentAtEachCall) {
    const char* home = getenv("HOME");
    std::string savedHome = home ? home : "";
    unsetenv("ZOVA_WINDIR");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(WindowsDirectoryNow(), "/home/someone/.config/zova");

    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(WindowsDirectoryNow(), "/home/someone/.config/zova");
    setenv("XDG_CONFIG_HOME", "/xdg/", 1);
    EXPECT_EQ(WindowsDirectoryNow(), "/xdg/zova");

    setenv("ZOVA_WINDIR", "", 1);
    EXPECT_EQ(WindowsDirectoryNow(), "/xdg/zova");
    setenv("ZOVA_WINDIR", "/own/windir/", 1);
    EXPECT_EQ(WindowsDirectoryNow(), "/own/windir");

    // Without HOME the password database names the home directory.
    unsetenv("ZOVA_WINDIR");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    std::string fromPasswd = WindowsDirectoryNow();
    ASSERT_GT(fromPasswd.size(), 13u);
    EXPECT_EQ(fromPasswd.substr(fromPasswd.size() - 13), "/.config/zova");
    if (home) {
        setenv("HOME", savedHome.c_str(), 1);
    }
}

TEST(WindowsDirectoryTest, GetWindowsDirectoryCutsToTheBuffer) {
    setenv("ZOVA_WINDIR", "/a/windows", 1);
    char buffer[32];
    EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "/a/windows");
    // Too small: the cut text, and the size that would have been needed.
    EXPECT_EQ(GetWindowsDirectory(buffer, 5), 11u);
    EXPECT_STREQ(buffer, "/a/w");
    EXPECT_EQ(GetWindowsDirectory(nullptr, 32), 0u);
}

} // namespace
