#include <gtest/gtest.h>

#include "reveal/reveal.h"
#include "support/scenario.h"

TEST(Smoke, SaverRevealsAndEndsOnKey) {
    Scenario s(800, 600);
    s.WriteIni("[ScreenSaver.VELTANO]\nSpeed=100\nSize=Large\n");
    win16host::ScriptProbe(1650, [] {
        EXPECT_EQ(PiecesShown, 16 - 16 + 0); // a cycle of 16 ends and restarts at 1600 ms
    });
    win16host::ScriptKey(5000, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
}
