// Tests that misbehave on purpose, run by alone_test through the main every test binary has:
// what a test leaves in module-wide state, fails, crashes, hangs or does after it ends.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/alone.h"

namespace {

int runs = 0; // module-wide, as the program's state is

} // namespace

TEST(Fresh, First) {
    EXPECT_EQ(++runs, 1);
}
TEST(Fresh, Second) {
    EXPECT_EQ(++runs, 1);
}

TEST(Fails, WithItsOwnMessage) {
    EXPECT_EQ(runs, 7) << "the probe's own words at " << __LINE__;
    ASSERT_TRUE(false) << "a fatal one at " << __LINE__;
    ADD_FAILURE() << "never reached";
}

TEST(Crashes, OnASignal) {
    std::raise(SIGSEGV);
}

TEST(Hangs, Forever) {
    pause();
}

TEST(Skips, ItsBody) {
    GTEST_SKIP() << "not here";
}

TEST(ExitsBadly, AfterItPassed) {
    std::atexit([] { _exit(3); });
}

TEST(Nested, ChildStartsFromTheParentsState) {
    ++runs;
    EXPECT_TRUE(InChild([] { EXPECT_EQ(++runs, 2); }));
    EXPECT_TRUE(InChild([] { EXPECT_EQ(++runs, 2); }));
    EXPECT_EQ(runs, 1);
}

TEST(Nested, ChildFails) {
    EXPECT_FALSE(InChild([] { EXPECT_EQ(runs, 5) << "the nested child's words at " << __LINE__; }));
}

TEST(Nested, ChildCrashes) {
    std::printf("the crashing child starts at %d\n", __LINE__ + 1);
    EXPECT_FALSE(InChild([] { std::abort(); }));
}

// Starts `sleep seconds` as a daemon does: in a session of its own, its parent gone at once.
void Daemon(const char* seconds) {
    pid_t middle = fork();
    if (middle == 0) {
        setsid();
        if (fork() == 0) {
            execl("/bin/sleep", "sleep", seconds, static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    waitpid(middle, nullptr, 0);
}

TEST(LeavesBehind, ADaemonThatRunsOn) {
    Daemon("1000");
}

TEST(LeavesBehind, ADaemonThatEndsAMomentLater) {
    Daemon("0.3");
}

// Blocks that nothing points to once the test ends: found under the leak sanitizer only.
void Lose() {
    int* volatile block = new int[4];
    block[0] = 1;
    block = nullptr;
}

TEST(Leaks, InTheTest) {
    Lose();
}

TEST(Leaks, InANestedChild) {
    InChild(Lose);
}
