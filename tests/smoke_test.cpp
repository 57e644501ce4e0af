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

TEST(Smoke, MidCyclePng) {
    Scenario s(800, 600);
    s.WriteIni("[ScreenSaver.VELTANO]\nSpeed=100\nSize=Small\n");
    win16host::ScriptProbe(15050, [] { win16host::WriteScreenPng("/tmp/zova-mid.png"); });
    win16host::ScriptProbe(15060, [] { EXPECT_EQ(PiecesShown, 150); });
    win16host::ScriptKey(16000, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
}
