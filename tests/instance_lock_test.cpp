// The instance lock: where it lives, which display it belongs to, and what other users and
// planted files can do to it (nothing: they neither stop a saver nor take its lock).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "win16_host.h"

namespace {

using win16host::InstanceLock;
using win16host::TakeInstanceLock;

// A user id that is not the test's: taken to plant files as another user (superuser only).
constexpr uid_t OtherUser = 65534;

void SetOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// A scratch root with a private runtime directory "run" and a temporary directory "tmp" that
// everyone may write, as /tmp is; the display is ":7".
class LockTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zova-lock-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(mkdir(Path("run").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(Path("tmp").c_str(), 0700), 0);
        ASSERT_EQ(chmod(Path("tmp").c_str(), 01777), 0);
        setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
        setenv("TMPDIR", Path("tmp").c_str(), 1);
        setenv("DISPLAY", ":7", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("ZOVA_BACKEND");
    }
    void TearDown() override {
        for (int fd : held_)
            close(fd);
        std::string cmd = "rm -rf '" + root_ + "'";
        int rc = std::system(cmd.c_str());
        (void)rc;
    }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    std::string Fallback() const { return Path("tmp/zova-") + std::to_string(geteuid()); }

    // Takes the lock and keeps whatever it holds until the test ends.
    InstanceLock Take() {
        InstanceLock lock = TakeInstanceLock();
        if (lock.fd >= 0)
            held_.push_back(lock.fd);
        return lock;
    }
    // Holds `path` locked through a descriptor of its own, as another process would.
    void Hold(const std::string& path) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << path;
        held_.push_back(fd);
    }

    std::string root_;
    std::vector<int> held_;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Shows a row by its name where gtest prints a parameter, as in ctest's test names.
template <class Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(LockTest, OneSaverPerDisplayInThePrivateRuntimeDirectory) {
    InstanceLock first = Take();
    ASSERT_GE(first.fd, 0) << first.problem;
    EXPECT_EQ(first.path, Path("run/zova.instance._3A7.lock"));
    EXPECT_EQ(ModeOf(first.path), 0600u);

    InstanceLock second = Take();
    EXPECT_TRUE(second.otherInstance);
    EXPECT_LT(second.fd, 0);
    EXPECT_EQ(second.problem, "");

    // The same display, however it is spelt: one keyboard, one saver.
    for (const char* same : {":7.0", ":7.1", "unix:7", "unix:7.1"}) {
        setenv("DISPLAY", same, 1);
        EXPECT_TRUE(Take().otherInstance) << same;
    }

    struct Other {
        std::optional<std::string> x, wayland;
        const char* file;
        std::optional<std::string> backend = std::nullopt;
    };
    const Other others[] = {
        {":8", std::nullopt, "zova.instance._3A8.lock"},
        {"host_a:7", std::nullopt, "zova.instance.host_5Fa_3A7.lock"},
        {"", "wayland-1", "zova.instance.wayland_3Awayland-1.lock"},
        {std::nullopt, "/run/w/../x", "zova.instance.wayland_3A_2Frun_2Fw_2F.._2Fx.lock"},
        // A Wayland session whose XWayland sets DISPLAY: the compositor is the display.
        {":7", "wayland-2", "zova.instance.wayland_3Awayland-2.lock"},
        {":7", "wayland-3", "zova.instance.wayland_3Awayland-3.lock", "wayland"},
        {std::nullopt, std::nullopt, "zova.instance.lock"},
    };
    for (const Other& o : others) {
        SetOrUnset("DISPLAY", o.x);
        SetOrUnset("WAYLAND_DISPLAY", o.wayland);
        SetOrUnset("ZOVA_BACKEND", o.backend);
        InstanceLock lock = Take();
        EXPECT_GE(lock.fd, 0) << o.file << ": " << lock.problem;
        EXPECT_EQ(lock.path, Path("run/") + o.file);
    }

    // A saver forced onto the session's XWayland is one of the session's, as the Wayland one is.
    setenv("DISPLAY", ":9", 1);
    setenv("WAYLAND_DISPLAY", "wayland-9", 1);
    unsetenv("ZOVA_BACKEND");
    InstanceLock wayland = Take();
    EXPECT_GE(wayland.fd, 0) << wayland.problem;
    setenv("ZOVA_BACKEND", "x11", 1);
    EXPECT_TRUE(Take().otherInstance);
    unsetenv("ZOVA_BACKEND");
    setenv("DISPLAY", ":7", 1);

    close(first.fd);
    held_.erase(std::find(held_.begin(), held_.end(), first.fd));
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_GE(Take().fd, 0) << "the lock outlived the instance that held it";
}

struct RuntimeCase {
    const char* name;
    // Spoils the runtime directory "run" under the test's root (or the variable itself).
    void (*spoil)(const std::string& root);
};

class LockRuntimeDirectory : public LockTest, public testing::WithParamInterface<RuntimeCase> {};

TEST_P(LockRuntimeDirectory, NotTheUsersOwnGivesThePrivateFallback) {
    GetParam().spoil(root_);
    InstanceLock lock = Take();
    ASSERT_GE(lock.fd, 0) << lock.problem;
    EXPECT_EQ(lock.path, Fallback() + "/zova.instance._3A7.lock");
    EXPECT_EQ(ModeOf(Fallback()), 0700u);
    EXPECT_FALSE(Exists(Path("run/zova.instance._3A7.lock")));
    EXPECT_FALSE(Exists(Path("elsewhere/zova.instance._3A7.lock")));
    EXPECT_TRUE(Take().otherInstance) << "the fallback is where every instance looks";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockRuntimeDirectory,
    testing::Values(
        RuntimeCase{"Unset", [](const std::string&) { unsetenv("XDG_RUNTIME_DIR"); }},
        RuntimeCase{"Relative", [](const std::string&) { setenv("XDG_RUNTIME_DIR", "run", 1); }},
        RuntimeCase{"Missing",
                    [](const std::string& root) {
                        setenv("XDG_RUNTIME_DIR", (root + "/gone").c_str(), 1);
                    }},
        RuntimeCase{
            "OpenToOthers",
            [](const std::string& root) { EXPECT_EQ(chmod((root + "/run").c_str(), 0755), 0); }},
        RuntimeCase{
            "NotWritable",
            [](const std::string& root) { EXPECT_EQ(chmod((root + "/run").c_str(), 0500), 0); }},
        RuntimeCase{"AFile",
                    [](const std::string& root) {
                        std::ofstream(root + "/file") << "x";
                        setenv("XDG_RUNTIME_DIR", (root + "/file").c_str(), 1);
                    }},
        RuntimeCase{"ALinkToAPrivateDirectory",
                    [](const std::string& root) {
                        EXPECT_EQ(mkdir((root + "/elsewhere").c_str(), 0700), 0);
                        EXPECT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/link").c_str()),
                                  0);
                        setenv("XDG_RUNTIME_DIR", (root + "/link").c_str(), 1);
                    }}),
    [](const testing::TestParamInfo<RuntimeCase>& row) { return std::string(row.param.name); });

TEST_F(LockTest, ARuntimeDirectoryOfAnotherUserIsNotUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a directory to another user";
    ASSERT_EQ(chown(Path("run").c_str(), OtherUser, OtherUser), 0);
    InstanceLock lock = Take();
    ASSERT_GE(lock.fd, 0) << lock.problem;
    EXPECT_EQ(lock.path, Fallback() + "/zova.instance._3A7.lock");
}

struct FallbackCase {
    const char* name;
    bool needsSuperuser;
    // Plants something at the fallback's path before the program makes it.
    void (*plant)(const std::string& fallback, const std::string& root);
};

class LockFallback : public LockTest, public testing::WithParamInterface<FallbackCase> {};

TEST_P(LockFallback, PlantedByAnotherGivesNoLockAndSaysWhy) {
    if (GetParam().needsSuperuser && geteuid() != 0)
        GTEST_SKIP() << "only the superuser can plant a directory of another user";
    unsetenv("XDG_RUNTIME_DIR");
    GetParam().plant(Fallback(), root_);
    InstanceLock lock = Take();
    EXPECT_LT(lock.fd, 0) << lock.path;
    EXPECT_FALSE(lock.otherInstance) << "a planted file must not stop a saver";
    EXPECT_NE(lock.problem.find(Fallback()), std::string::npos) << lock.problem;
    EXPECT_FALSE(Exists(Path("target/zova.instance._3A7.lock")))
        << "the lock was made through a link";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFallback,
    testing::Values(FallbackCase{"ALinkToADirectory", false,
                                 [](const std::string& fallback, const std::string& root) {
                                     EXPECT_EQ(mkdir((root + "/target").c_str(), 0700), 0);
                                     EXPECT_EQ(
                                         symlink((root + "/target").c_str(), fallback.c_str()), 0);
                                 }},
                    FallbackCase{"OpenToOthers", false,
                                 [](const std::string& fallback, const std::string&) {
                                     EXPECT_EQ(mkdir(fallback.c_str(), 0700), 0);
                                     EXPECT_EQ(chmod(fallback.c_str(), 0777), 0);
                                 }},
                    FallbackCase{"AFile", false,
                                 [](const std::string& fallback, const std::string&) {
                                     std::ofstream(fallback) << "x";
                                 }},
                    FallbackCase{"AnotherUsersDirectory", true,
                                 [](const std::string& fallback, const std::string&) {
                                     EXPECT_EQ(mkdir(fallback.c_str(), 0700), 0);
                                     EXPECT_EQ(chown(fallback.c_str(), OtherUser, OtherUser), 0);
                                 }}),
    [](const testing::TestParamInfo<FallbackCase>& row) { return std::string(row.param.name); });

struct LockFileCase {
    const char* name;
    bool needsSuperuser;
    // Plants something where the lock file goes, in the private runtime directory.
    void (*plant)(LockTest& test, const std::string& lockPath, const std::string& root);
};

class LockFile : public LockTest, public testing::WithParamInterface<LockFileCase> {
  public:
    using LockTest::Hold;
};

TEST_P(LockFile, PlantedInThePrivateDirectoryIsNeverHonoured) {
    if (GetParam().needsSuperuser && geteuid() != 0)
        GTEST_SKIP() << "only the superuser can plant a file of another user";
    const std::string lockPath = Path("run/zova.instance._3A7.lock");
    GetParam().plant(*this, lockPath, root_);
    InstanceLock lock = Take();
    EXPECT_LT(lock.fd, 0);
    EXPECT_FALSE(lock.otherInstance) << "a planted file must not stop a saver";
    EXPECT_NE(lock.problem.find(lockPath), std::string::npos) << lock.problem;
    EXPECT_FALSE(Exists(Path("target"))) << "a link was followed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFile,
    testing::Values(LockFileCase{"ALinkToNowhere", false,
                                 [](LockTest&, const std::string& lock, const std::string& root) {
                                     EXPECT_EQ(symlink((root + "/target").c_str(), lock.c_str()),
                                               0);
                                 }},
                    LockFileCase{"ADirectory", false,
                                 [](LockTest&, const std::string& lock, const std::string&) {
                                     EXPECT_EQ(mkdir(lock.c_str(), 0700), 0);
                                 }},
                    LockFileCase{"AFifo", false,
                                 [](LockTest&, const std::string& lock, const std::string&) {
                                     EXPECT_EQ(mkfifo(lock.c_str(), 0600), 0);
                                 }},
                    LockFileCase{"AnotherUsersFileHeldLocked", true,
                                 [](LockTest& test, const std::string& lock, const std::string&) {
                                     static_cast<LockFile&>(test).Hold(lock);
                                     EXPECT_EQ(chown(lock.c_str(), OtherUser, OtherUser), 0);
                                 }}),
    [](const testing::TestParamInfo<LockFileCase>& row) { return std::string(row.param.name); });

} // namespace
