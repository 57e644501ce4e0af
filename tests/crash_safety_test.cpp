// Writers killed at random moments, on a full disk and in a read-only directory: control.ini
// always reads whole with every other key intact, and at most one temporary file is ever left.
#include <win16.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* Slow = "50";
constexpr const char* Fast = "12000";
constexpr const char* Temp = ".control.ini.tmp";

class CrashSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zova-crash-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ + "/windows";
        ASSERT_TRUE(fs::create_directory(dir_));
        setenv("ZOVA_WINDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZOVA_WINDIR");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string Path() const { return dir_ + "/control.ini"; }

    void Put(const std::string& bytes) const {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good());
    }

    std::string Get() const {
        std::ifstream in(Path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Everything in the directory but control.ini.
    std::vector<std::string> Beside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            std::string name = entry.path().filename().string();
            if (name != "control.ini") {
                names.push_back(name);
            }
        }
        return names;
    }

    std::string root_;
    std::string dir_;
};

// Where two files first differ, for a failure message that does not print 100 KB.
std::string Difference(const std::string& got, const std::string& expected) {
    auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    size_t at = static_cast<size_t>(g - got.begin());
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(at) + ": \"" + got.substr(at, 40) +
           "\" instead of \"" + expected.substr(at, 40) + "\"";
}

// "\n" when the key is missing: no value can hold a line break.
std::string Read(const char* section, const char* key) {
    char buffer[256];
    SHORT n = GetPrivateProfileString(section, key, "\n", buffer, sizeof buffer, "control.ini");
    return std::string(buffer, static_cast<size_t>(n));
}

// A control.ini shared with other programs, about 100 KB so that copying it takes the writer
// through several buffers, with the keys the writers change.
std::string Render(const std::string& speed, unsigned seq, const std::string* scratch) {
    std::string s = "; Settings of the desktop and its programs\r\n"
                    "[windows]\r\nload=\r\nrun=\r\nBeep=yes\r\nDevice=PRINTER,PRINTER,LPT1:\r\n"
                    "\r\n[Desktop]\r\nPattern=(None)\r\nWallpaper=leaves.bmp\r\n"
                    "TileWallpaper=1\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=120\r\n"
                    "\r\n[ScreenSaver]\r\nPassword=L@1OQ\r\n"
                    "\r\n[ScreenSaver.VELTANO]\r\nSpeed=" +
                    speed + "\r\nPWProtected=1\r\nSize=Small\r\n\r\n[Fonts]\r\n";
    for (int i = 0; i < 2000; ++i) {
        s += "Font " + std::to_string(i) + " (TrueType)=FONT" + std::to_string(i) + ".FOT\r\n";
    }
    s += "\r\n[Extensions]\r\ncrd=cardfile.exe ^.crd\r\nwri=write.exe ^.wri\r\n"
         "\r\n[Crash.Test]\r\nSeq=" +
         std::to_string(seq) + "\r\n";
    if (scratch) {
        s += "Scratch=" + *scratch + "\r\n";
    }
    return s;
}

// Writes for ever from iteration `first` on: Speed alternates between two values, Seq counts,
// and Scratch comes with a new length and goes again. Exits 1 when a write fails.
[[noreturn]] void WriteForEver(unsigned first) {
    for (unsigned i = first;; ++i) {
        std::string seq = std::to_string(i);
        std::string scratch(i % 100 + 1, 'x');
        bool ok = WritePrivateProfileString("ScreenSaver.VELTANO", "Speed", i % 2 ? Fast : Slow,
                                            "control.ini") &&
                  WritePrivateProfileString("Crash.Test", "Seq", seq.c_str(), "control.ini") &&
                  WritePrivateProfileString("Crash.Test", "Scratch",
                                            i % 2 ? scratch.c_str() : nullptr, "control.ini");
        if (!ok) {
            _exit(1);
        }
    }
}

TEST_F(CrashSafetyTest, WritersKilledAtRandomMomentsLeaveAWholeFileAndOneTemporaryFileAtMost) {
    Put(Render(Slow, 0, nullptr));

    // Kill within three writes' time, so kills land at every step of a write.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(WritePrivateProfileString("ScreenSaver.VELTANO", "Speed", i % 2 ? Slow : Fast,
                                            "control.ini"),
                  TRUE);
    }
    auto perWrite = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start) /
                    10;
    const long maxDelayUs = std::max<long>(200, 3 * perWrite.count());
    ASSERT_TRUE(Get() == Render(Slow, 0, nullptr)) << Difference(Get(), Render(Slow, 0, nullptr));

    std::mt19937 random(20240611);
    std::uniform_int_distribution<long> delay(0, maxDelayUs);
    constexpr int Kills = 400;
    unsigned seq = 0;
    int killsLeavingTemp = 0;
    int killsAfterProgress = 0;
    // A slow machine (sanitizers make each fork slow) gets fewer kills, not a longer test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    int kills = 0;
    for (; kills < Kills && std::chrono::steady_clock::now() < deadline; ++kills) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WriteForEver(seq + 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself: a write failed, after kill " << kills;

        SCOPED_TRACE("after kill " + std::to_string(kills));
        // Old or new: one of the two speeds, never a mix or nothing.
        std::string speed = Read("ScreenSaver.VELTANO", "Speed");
        ASSERT_TRUE(speed == Slow || speed == Fast) << speed;
        std::string seqText = Read("Crash.Test", "Seq");
        ASSERT_FALSE(seqText.empty());
        ASSERT_EQ(seqText.find_first_not_of("0123456789"), std::string::npos) << seqText;
        unsigned now = static_cast<unsigned>(std::stoul(seqText));
        ASSERT_GE(now, seq) << "a finished write was lost";
        killsAfterProgress += now > seq;
        seq = now;
        std::string scratch = Read("Crash.Test", "Scratch");
        bool hasScratch = scratch != "\n";
        if (hasScratch) {
            ASSERT_GE(scratch.size(), 1u);
            ASSERT_LE(scratch.size(), 100u);
            ASSERT_EQ(scratch.find_first_not_of('x'), std::string::npos) << scratch;
        }
        // Every other byte, of every other program's key, is as it was.
        const std::string expected = Render(speed, seq, hasScratch ? &scratch : nullptr);
        const std::string got = Get();
        ASSERT_TRUE(got == expected) << Difference(got, expected);

        std::vector<std::string> beside = Beside();
        ASSERT_LE(beside.size(), 1u);
        if (!beside.empty()) {
            ASSERT_EQ(beside[0], Temp);
            ++killsLeavingTemp;
        }
    }
    std::cout << kills << " kills within 0 to " << maxDelayUs << " us; " << killsLeavingTemp
              << " left a temporary file, " << killsAfterProgress
              << " came after a finished write; " << seq << " iterations in all\n";
    EXPECT_GE(kills, 100);
    // Otherwise no kill hit a write in progress, or none ever finished, and nothing was shown.
    EXPECT_GT(killsLeavingTemp, 0);
    EXPECT_GT(killsAfterProgress, 0);

    // The next write takes over whatever the last one killed left.
    ASSERT_EQ(WritePrivateProfileString("Crash.Test", "Seq", "done", "control.ini"), TRUE);
    EXPECT_EQ(Beside(), std::vector<std::string>{});
    EXPECT_EQ(Read("Crash.Test", "Seq"), "done");
}

struct Request {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
};

// Each changes the file in its own way: a value in place, a new section at the end, a key
// line gone, a whole section gone.
const Request Requests[] = {
    {"value in place", "ScreenSaver.VELTANO", "Speed", "12000"},
    {"new section", "Another.Saver", "Delay", "3"},
    {"key deleted", "Desktop", "Wallpaper", nullptr},
    {"section deleted", "Fonts", nullptr, nullptr},
};

TEST_F(CrashSafetyTest, FullDiskFailsEveryWriteAtEveryPointAndKeepsTheOldFile) {
    const std::string old = Render(Slow, 7, nullptr);
    // A file size limit fails the temporary file's writes as a full disk does, with a short
    // write first; limits at every stage of the copy, across the writer's 64 KiB buffers.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = signal(SIGXFSZ, SIG_IGN);
    int failedWrites = 0;
    for (const Request& r : Requests) {
        SCOPED_TRACE(r.what);
        Put(old);
        ASSERT_EQ(WritePrivateProfileString(r.section, r.key, r.value, "control.ini"), TRUE);
        const std::string edited = Get();
        ASSERT_NE(edited, old);

        std::vector<size_t> limits = {0, 1, 2, 100, 4095, 4096, 65535, 65536, 65537};
        for (size_t at = 0; at < edited.size(); at += edited.size() / 37 + 1) {
            limits.push_back(at);
        }
        limits.push_back(edited.size() - 1);
        for (size_t limit : limits) {
            if (limit >= edited.size()) {
                continue;
            }
            SCOPED_TRACE("limit " + std::to_string(limit));
            Put(old);
            // Half the time a killed writer's temporary file is there too.
            if (limit % 2) {
                std::ofstream(dir_ + "/" + Temp, std::ios::binary) << "left by a killed writer";
            }
            rlimit small = saved;
            small.rlim_cur = limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            BOOL result = WritePrivateProfileString(r.section, r.key, r.value, "control.ini");
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
            EXPECT_EQ(result, FALSE);
            const std::string got = Get();
            EXPECT_TRUE(got == old) << Difference(got, old);
            EXPECT_EQ(Beside(), std::vector<std::string>{});
            ++failedWrites;
        }

        // With just enough room the same write goes through.
        Put(old);
        rlimit exact = saved;
        exact.rlim_cur = edited.size();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &exact), 0);
        BOOL result = WritePrivateProfileString(r.section, r.key, r.value, "control.ini");
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_EQ(result, TRUE);
        const std::string got = Get();
        EXPECT_TRUE(got == edited) << Difference(got, edited);
    }
    signal(SIGXFSZ, previous);
    EXPECT_GT(failedWrites, 100);
}

// Runs every request in a child that first calls prepare() (false: exit 100), and returns the
// child's exit code: a bit for each request that returned TRUE.
template <typename Prepare> int WriteAllInChild(Prepare prepare) {
    pid_t child = fork();
    if (child == 0) {
        if (!prepare()) {
            _exit(100);
        }
        int accepted = 0;
        for (size_t i = 0; i < std::size(Requests); ++i) {
            const Request& r = Requests[i];
            if (WritePrivateProfileString(r.section, r.key, r.value, "control.ini")) {
                accepted |= 1 << i;
            }
        }
        _exit(accepted);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(CrashSafetyTest, ReadOnlyDirectoryFailsEveryWriteAndKeepsTheOldFile) {
    const std::string old = Render(Slow, 3, nullptr);
    const std::string stale = "left by a killed writer";
    for (bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "with a killed writer's temporary file" : "clean directory");
        Put(old);
        if (leftover) {
            std::ofstream(dir_ + "/" + Temp, std::ios::binary) << stale;
        }
        int accepted;
        if (geteuid() == 0) {
            // Root writes into any directory, so the writer runs as a user who owns the file
            // and the directory but may not change the directory.
            const uid_t user = 65534;
            ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
            for (const auto& entry : fs::directory_iterator(dir_)) {
                ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
            }
            ASSERT_EQ(chown(dir_.c_str(), user, user), 0);
            ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
            accepted = WriteAllInChild([&] {
                return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
            });
        } else {
            ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
            accepted = WriteAllInChild([] { return true; });
        }
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        EXPECT_EQ(accepted, 0) << "bits of the requests that returned TRUE";
        const std::string got = Get();
        EXPECT_TRUE(got == old) << Difference(got, old);
        if (leftover) {
            EXPECT_EQ(Beside(), std::vector<std::string>{Temp});
            fs::remove(dir_ + "/" + Temp);
        } else {
            EXPECT_EQ(Beside(), std::vector<std::string>{});
        }
    }
}

TEST_F(CrashSafetyTest, ReadOnlyFileSystemFailsEveryWriteAndKeepsTheOldFile) {
    const std::string old = Render(Slow, 3, nullptr);
    Put(old);
    // A read-only bind mount of the directory, in a mount namespace of the child's own.
    int accepted = WriteAllInChild([&] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
                   0 &&
               access(dir_.c_str(), W_OK) != 0 && errno == EROFS;
    });
    if (accepted == 100) {
        GTEST_SKIP() << "no read-only bind mount here (it needs CAP_SYS_ADMIN)";
    }
    EXPECT_EQ(accepted, 0) << "bits of the requests that returned TRUE";
    const std::string got = Get();
    EXPECT_TRUE(got == old) << Difference(got, old);
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

} // namespace
