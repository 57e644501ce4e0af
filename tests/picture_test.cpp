// Renders the saver mid-cycle at 800 x 600, checks what is on the screen piece by piece, and
// writes the picture (to $ZOVA_PICTURES_DIR when set, for the README).
#include <gtest/gtest.h>

#include "reveal/reveal.h"
#include "support/scenario.h"

TEST(Picture, MidCycleAt800x600ShowsExactlyTheRevealedPieces) {
    Scenario s(800, 600);
    s.WriteIni("[ScreenSaver.VELTANO]\r\nSpeed=100\r\nSize=Small\r\n");
    int checked = 0;
    // 150 ticks of 100 ms into the first cycle.
    win16host::ScriptProbe(15050, [&] {
        ASSERT_EQ(PiecesShown, 150);
        for (int c = 0; c < 16; ++c)
            for (int r = 0; r < 16; ++r) {
                bool hidden = RevealGrid[c * 16 + r] != 0;
                for (int y = r * 30; y < r * 30 + 30; y += 7)
                    for (int x = c * 40; x < c * 40 + 40; x += 5) {
                        DWORD want = hidden ? 0 : PicturePixel(x, y);
                        ASSERT_EQ(win16host::ScreenPixel(x + 80, y + 60), want)
                            << "piece " << c << "," << r;
                        ++checked;
                    }
            }
        EXPECT_TRUE(win16host::WriteScreenPng(s.PicturePath("saver-800x600-mid-cycle.png")));
    });
    win16host::ScriptKey(15100, VK_SPACE, true);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(checked, 256 * 5 * 8);
}
