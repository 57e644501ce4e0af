// The test support's child processes: what the benchmarks read of a program they started.
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "e2e/process.h"

namespace {

using e2e::Ms;

// A program started from a process that holds much memory measures its own peak, which the
// kernel's ru_maxrss does not: that counts the parent's pages the fork copied, from before the
// exec.
TEST(Child, ThePeakMemoryIsTheProgramsOwnNotItsParentsBeforeTheExec) {
    const size_t held = 128u << 20;
    std::vector<char> big(held);
    std::memset(big.data(), 1, held);
    e2e::TempDir dir;
    e2e::Child child({"/bin/sleep", "30"}, {}, dir.File("sleep.log"));
    ASSERT_TRUE(child.Started());
    // Before the exec it has the parent's pages; once it runs sleep, its peak is sleep's.
    EXPECT_TRUE(e2e::Eventually([&] { return child.PeakRssKb() > 0 && child.PeakRssKb() < 16384; },
                                Ms(10000)))
        << child.PeakRssKb() << " kB";
    child.Signal(SIGKILL);
    ASSERT_TRUE(child.WaitExit(Ms(10000)).has_value());
    EXPECT_GT(child.Usage().ru_maxrss, static_cast<long>(held / 1024)) << "the fixture's premise";
    EXPECT_LT(child.PeakRssKb(), 0) << "unknown once it ended";
    EXPECT_EQ(big[held / 2], 1);
}

} // namespace
