// Days of saver time on the virtual clock: a million reveal ticks, thousands of cycles, in Small
// and in Large pieces, leave the platform's live objects and the heap where they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reveal/reveal.h"
#include "shell/shell.h"
#include "support/flat.h"
#include "support/scenario.h"

namespace {

// At 1 ms a tick, every cycle ends with a full-screen erase and a 1 s pause that polls the clock
// once a virtual millisecond: a million ticks in Large pieces are 62,500 cycles, 62.5 million
// polls and as many erases, which cost most of the run. The sanitizers make those several times
// dearer, so their build runs a fifth of the Large soak; Small runs the full million in both.
constexpr long SoakTicks = 1'000'000;
#if defined(ZOVA_ASAN)
constexpr long LargeSoakTicks = SoakTicks / 5;
#else
constexpr long LargeSoakTicks = SoakTicks;
#endif
constexpr int Samples = 10;

// Runs the saver at its fastest for `soakTicks` ticks, sampling the counts and the heap every
// tenth of the way; the session ends at the last tick.
void Soak(const char* size, int piecesPerCycle, long soakTicks) {
    Scenario s(640, 480);
    s.WriteIni(std::string("[ScreenSaver.VELTANO]\nSpeed=1\nSize=") + size + "\n");
    win16host::Counts before = win16host::LiveCounts();
    long ticks = 0;
    long cycles = 0;
    std::vector<Sample> samples;
    samples.reserve(Samples + 1);
    win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
        if (m.window != SaverWindow)
            return;
        // Each completed picture is wiped before the next cycle.
        cycles += m.message == WM_ERASEBKGND && ticks > 0;
        if (m.message != WM_TIMER)
            return;
        ++ticks;
        if (ticks % (soakTicks / Samples) == 0)
            win16host::ScriptProbe(win16host::VirtualNow(), [&] {
                samples.push_back(TakeSample(ticks));
                if (ticks >= soakTicks)
                    win16host::ScriptEndSession(win16host::VirtualNow());
            });
    });
    EXPECT_EQ(s.Run("/s"), 0);
    win16host::SetMessageTrace(nullptr);

    EXPECT_EQ(ticks, soakTicks);
    EXPECT_EQ(cycles, soakTicks / piecesPerCycle) << "each cycle shows every piece once";
    ASSERT_EQ(samples.size(), static_cast<size_t>(Samples));
    // The first sample is the baseline: by then every cache and pool has its working size.
    const Sample& base = samples.front();
    ExpectFlat(samples, 0, "ticks");
    EXPECT_EQ(base.counts.windows, 1);
    EXPECT_EQ(base.counts.timers, 1);
    // At the end only the stock brushes, made once on first use, remain.
    win16host::Counts left = before;
    left.brushes = base.counts.brushes;
    EXPECT_TRUE(SameCounts(win16host::LiveCounts(), left))
        << "left behind: " << Show(win16host::LiveCounts()) << "; before: " << Show(before);
    std::printf("%s: %ld ticks, %ld cycles, %u virtual ms\n", size, ticks, cycles,
                win16host::VirtualNow());
}

} // namespace

TEST(Soak, AMillionTicksInSmallPiecesLeaveCountsAndHeapFlat) {
    Soak("Small", 16 * 16, SoakTicks);
}

TEST(Soak, AMillionTicksInLargePiecesLeaveCountsAndHeapFlat) {
    Soak("Large", 4 * 4, LargeSoakTicks);
}
