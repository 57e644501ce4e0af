#include <gtest/gtest.h>

#include "reveal/reveal.h"
#include "support/scenario.h"

// Large pieces at 100 ms: one piece a tick, the 16th at 1600 ms, the whole picture through the
// second's pause, then black again; the tick that came due in the pause shows the new cycle's
// first piece at once (2600 ms), and one a tick follows.
TEST(Smoke, SaverRevealsAndEndsOnKey) {
    Scenario s(800, 600);
    s.WriteIni("[ScreenSaver.VELTANO]\nSpeed=100\nSize=Large\n");
    struct Look {
        DWORD at;
        SHORT shown;
    };
    for (Look look : {Look{50, 0}, Look{150, 1}, Look{1550, 15}, Look{2650, 1}, Look{2750, 2}}) {
        win16host::ScriptProbe(look.at, [look] {
            EXPECT_EQ(win16host::VirtualNow(), look.at);
            EXPECT_EQ(PiecesShown, look.shown) << "at " << look.at << " ms";
        });
    }
    win16host::ScriptKey(5000, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
}
