// The main that runs each test alone, seen from outside: alone_probe's tests misbehave on purpose
// and the probe's output and exit status say what each did.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/flat.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunProbe(const std::string& arguments, const char* env = "") {
    std::string command = std::string(env) + " '" ZOVA_ALONE_PROBE "' " + arguments + " 2>&1";
    Outcome o;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return o;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;)
        o.output.append(chunk, n);
    int status = pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

Outcome Probe(const std::string& filter, const char* env = "") {
    return RunProbe("--gtest_filter='" + filter + "'", env);
}

// The line that a message of the probe names as its own ("... at LINE").
std::string LineOf(const std::string& output, const std::string& message) {
    size_t at = output.find(message + " at ");
    if (at == std::string::npos)
        return "?";
    at += message.size() + 4;
    return output.substr(at, output.find_first_not_of("0123456789", at) - at);
}

TEST(Alone, EachTestStartsFromTheStateAtLoad) {
    Outcome o = Probe("Fresh.*");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("[  PASSED  ] 2 tests."), std::string::npos) << o.output;
}

TEST(Alone, ReportsTheChildsAssertionsWhereTheyStand) {
    Outcome o = Probe("Fails.*");
    EXPECT_EQ(o.status, 1);
    // Both failures with their file and line, the message after each; nothing after the fatal.
    const std::string first = "alone_probe.cpp:" + LineOf(o.output, "the probe's own words");
    EXPECT_NE(o.output.find(first + ": Failure\nExpected equality"), std::string::npos) << o.output;
    const std::string fatal = "alone_probe.cpp:" + LineOf(o.output, "a fatal one");
    EXPECT_NE(o.output.find(fatal + ": Failure\nValue of: false"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("never reached"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[  FAILED  ] Fails.WithItsOwnMessage ("), std::string::npos)
        << o.output;
}

TEST(Alone, ACrashFailsTheTestAndSaysHow) {
    Outcome o = Probe("Crashes.*:Fresh.First");
    EXPECT_EQ(o.status, 1);
    // The sanitizers catch the signal themselves and exit.
    EXPECT_TRUE(o.output.find("Its process was killed by signal 11") != std::string::npos ||
                o.output.find("Its process exited with status 1") != std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("[  FAILED  ] Crashes.OnASignal"), std::string::npos) << o.output;
    // The run goes on with the next test.
    EXPECT_NE(o.output.find("[       OK ] Fresh.First"), std::string::npos) << o.output;
}

TEST(Alone, AHangIsKilledAtTheTimeLimit) {
    Outcome o = Probe("Hangs.*", "ZOVA_TEST_TIME_LIMIT=1");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.output.find("did not finish within 1 s"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[  FAILED  ] Hangs.Forever"), std::string::npos) << o.output;
}

TEST(Alone, ASkipStaysASkip) {
    Outcome o = Probe("Skips.*");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("Skipped\nnot here"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[  SKIPPED ] Skips.ItsBody"), std::string::npos) << o.output;
}

TEST(Alone, AnExitStatusAfterAPassFailsTheTest) {
    Outcome o = Probe("ExitsBadly.*");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.output.find("After the test its process exited with status 3"), std::string::npos)
        << o.output;
}

TEST(Alone, ChildrenWithinATestStartFromItsStateAndReportToIt) {
    Outcome o = Probe("Nested.*");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.output.find("[       OK ] Nested.ChildStartsFromTheParentsState"),
              std::string::npos)
        << o.output;
    const std::string nested = "alone_probe.cpp:" + LineOf(o.output, "the nested child's words");
    EXPECT_NE(o.output.find(nested + ": Failure\n"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[  FAILED  ] Nested.ChildFails"), std::string::npos) << o.output;
    // A crash is told where the child started.
    const std::string start = "alone_probe.cpp:" + LineOf(o.output, "the crashing child starts");
    EXPECT_NE(o.output.find(start + ": Failure\nFailed\nthe child process was killed by signal 6"),
              std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("[  FAILED  ] Nested.ChildCrashes"), std::string::npos) << o.output;
}

TEST(Alone, LeaksFailTheTestUnderTheLeakSanitizer) {
    Outcome o = Probe("Leaks.*", "ASAN_OPTIONS=detect_leaks=1");
#if defined(ZOVA_ASAN)
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.output.find("After the test its process exited with status "), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("LeakSanitizer found leaks in the child"), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("[  FAILED  ] Leaks.InANestedChild"), std::string::npos) << o.output;
#else
    EXPECT_EQ(o.status, 0) << o.output;
#endif
}

// What a test starts ends with it: a process still running after it fails the test and is killed;
// one that ends a moment after the test does not.
TEST(Alone, AProcessThatOutlivesItsTestFailsTheTestAndIsKilled) {
    Outcome o = Probe("LeavesBehind.*");
    EXPECT_EQ(o.status, 1);
    const std::string said = "The test left 1 process running, killed now:\n  ";
    const size_t at = o.output.find(said);
    ASSERT_NE(at, std::string::npos) << o.output;
    const size_t pidAt = at + said.size();
    const std::string pid = o.output.substr(pidAt, o.output.find(' ', pidAt) - pidAt);
    EXPECT_EQ(o.output.compare(pidAt + pid.size(), 12, " sleep 1000\n"), 0) << o.output;
    EXPECT_NE(access(("/proc/" + pid).c_str(), F_OK), 0) << "process " << pid << " still runs";
    EXPECT_NE(o.output.find("[  FAILED  ] LeavesBehind.ADaemonThatRunsOn ("), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("[       OK ] LeavesBehind.ADaemonThatEndsAMomentLater ("),
              std::string::npos)
        << o.output;
}

// ctest finds the tests by listing them: that runs no test, so none of the probe's can hang it.
TEST(Alone, ListingRunsNoTest) {
    Outcome o = RunProbe("--gtest_list_tests");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("Hangs.\n  Forever\n"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("[ RUN"), std::string::npos) << o.output;
}

} // namespace
