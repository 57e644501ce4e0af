// The reveal engine on a headless screen with the virtual clock: whole cycles on many display
// sizes, the end-of-cycle pause, timer intervals, the messages it answers, failures and teardown.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reveal/reveal.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support/alone.h"
#include "support/scenario.h"

using win16host::BlitRecord;
using win16host::MessageRecord;

namespace {

constexpr DWORD Magenta = 0xFF00FF;

struct ScreenCheck {
    long wrong = 0;   // pixels that differ from what should be there
    long magenta = 0; // pixels of the picture's unseen columns' colour
};

// Compares the whole screen with the picture placed at origin, where shown(px, py) says which
// picture pixels should be visible; every other screen pixel should be black.
ScreenCheck CheckScreen(int width, int height, POINT origin,
                        const std::function<bool(int, int)>& shown) {
    ScreenCheck c;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int px = x - origin.x, py = y - origin.y;
            DWORD want = shown(px, py) ? PicturePixel(px, py) : 0;
            DWORD got = win16host::ScreenPixel(x, y);
            c.wrong += got != want;
            c.magenta += got == Magenta;
        }
    }
    return c;
}

bool InPicture(int px, int py) {
    return px >= 0 && px < 640 && py >= 0 && py < 480;
}

bool Nothing(int, int) {
    return false;
}

std::string Ini(const std::string& keys) {
    return "[ScreenSaver.VELTANO]\n" + keys;
}

struct Geometry {
    int width, height;
    SHORT originX, originY;
};

// One whole cycle and the first two ticks of the next, watched through the traces: every tick
// copies one hidden piece in place, the cycle ends after grid squared ticks with the exact
// picture on screen, holds it for 1000 ms, turns black and starts again with one piece.
// Returns the virtual times of the last piece and of the erase that ends the pause.
std::pair<DWORD, DWORD> CheckCycle(const Geometry& g, bool small, DWORD startTime) {
    const int grid = small ? 16 : 4;
    const int pw = small ? 40 : 160, ph = small ? 30 : 120;
    const size_t pieces = static_cast<size_t>(grid * grid);
    const POINT origin{g.originX, g.originY};
    const DWORD speed = 50;
    Scenario s(g.width, g.height, startTime);
    s.WriteIni(Ini("Speed=50\nSize=" + std::string(small ? "Small" : "Large") + "\n"));

    std::vector<BlitRecord> blits;
    std::vector<DWORD> blitTimes;
    int ticksBeforeErase = 0, ticksAfterErase = 0;
    bool erased = false;
    DWORD eraseTime = 0;
    ScreenCheck complete, cleared, nextPiece;
    bool cycleRestarted = false;
    size_t blitsAtSecondTick = 0;
    win16host::SetBlitTrace([&](const BlitRecord& b) {
        if (b.destWindow != 0) {
            blits.push_back(b);
            blitTimes.push_back(win16host::VirtualNow());
        }
    });
    win16host::SetMessageTrace([&](const MessageRecord& m) {
        if (m.window == 0 || m.window != SaverWindow)
            return;
        if (m.message == WM_ERASEBKGND && m.sent && !erased && blits.size() == pieces) {
            erased = true;
            eraseTime = win16host::VirtualNow();
            complete = CheckScreen(g.width, g.height, origin, InPicture);
        } else if (m.message == WM_TIMER && !erased) {
            ++ticksBeforeErase;
        } else if (m.message == WM_TIMER) {
            ++ticksAfterErase;
            if (ticksAfterErase == 1) {
                cleared = CheckScreen(g.width, g.height, origin, Nothing);
                int hidden = 0;
                for (int c = 0; c < grid; ++c)
                    for (int r = 0; r < grid; ++r)
                        hidden += RevealGrid[c * 16 + r] == 1;
                cycleRestarted = PiecesShown == 0 && hidden == grid * grid;
            } else if (ticksAfterErase == 2) {
                blitsAtSecondTick = blits.size();
                const BlitRecord& b = blits.back();
                nextPiece = CheckScreen(g.width, g.height, origin, [&](int px, int py) {
                    return px >= b.sourceX && px < b.sourceX + pw && py >= b.sourceY &&
                           py < b.sourceY + ph;
                });
            }
        }
    });
    win16host::ScriptKey(startTime + speed * static_cast<DWORD>(pieces) + 1200, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
    win16host::SetBlitTrace(nullptr);
    win16host::SetMessageTrace(nullptr);

    EXPECT_EQ(GridSize, grid);
    EXPECT_EQ(PictureOrigin.x, g.originX);
    EXPECT_EQ(PictureOrigin.y, g.originY);
    EXPECT_TRUE(erased) << "no end-of-cycle erase after " << blits.size() << " pieces";
    if (!erased || blitTimes.size() < pieces)
        return {0, 0};
    EXPECT_EQ(ticksBeforeErase, static_cast<int>(pieces));

    std::set<std::pair<int, int>> seen;
    for (const BlitRecord& b : blits) {
        EXPECT_EQ(b.width, pw);
        EXPECT_EQ(b.height, ph);
        EXPECT_EQ(b.rop, SRCCOPY);
        EXPECT_EQ(b.sourceX % pw, 0);
        EXPECT_EQ(b.sourceY % ph, 0);
        EXPECT_LT(b.sourceX / pw, grid) << "column beyond the grid";
        EXPECT_LT(b.sourceY / ph, grid) << "row beyond the grid";
        EXPECT_EQ(b.x, b.sourceX + g.originX);
        EXPECT_EQ(b.y, b.sourceY + g.originY);
        if (seen.size() < pieces) {
            EXPECT_TRUE(seen.insert({b.sourceX / pw, b.sourceY / ph}).second)
                << "piece at " << b.sourceX << "," << b.sourceY << " copied twice in a cycle";
        }
    }
    EXPECT_EQ(seen.size(), pieces);

    EXPECT_EQ(complete.wrong, 0) << "complete picture differs from picture.bmp";
    EXPECT_EQ(complete.magenta, 0);
    DWORD pause = eraseTime - blitTimes[pieces - 1];
    EXPECT_GE(pause, 1000u);
    EXPECT_LE(pause, 1001u);

    EXPECT_GE(ticksAfterErase, 2);
    EXPECT_EQ(cleared.wrong, 0) << "window not black after the erase";
    EXPECT_TRUE(cycleRestarted);
    EXPECT_EQ(blitsAtSecondTick, pieces + 1);
    EXPECT_EQ(nextPiece.wrong, 0) << "first tick of the new cycle shows other than one piece";
    EXPECT_EQ(nextPiece.magenta, 0);
    return {blitTimes[pieces - 1], eraseTime};
}

TEST(RevealCycle, EveryDisplaySizeAndPieceSize) {
    const Geometry geometries[] = {
        {640, 480, 0, 0}, {800, 600, 80, 60}, {1024, 768, 192, 144}, {641, 481, 0, 0},
        {640, 350, 0, 0}, {640, 512, 0, 0},   {720, 348, 40, -66},   {800, 477, 80, -1},
    };
    for (const Geometry& g : geometries) {
        for (bool small : {true, false}) {
            EXPECT_TRUE(InChild([&] { CheckCycle(g, small, 0); }))
                << g.width << "x" << g.height << (small ? " Small" : " Large");
        }
    }
}

TEST(RevealPause, LastsOneSecondWhenTheTickCountWraps) {
    // The last of 16 ticks falls 500 ms before the wrap, so the pause spans it.
    const DWORD start = 0xFFFFFFFFu - 16 * 50 - 499;
    auto [lastPiece, erase] = CheckCycle({800, 600, 80, 60}, false, start);
    EXPECT_GT(lastPiece, 0x80000000u) << "last piece not shown before the wrap";
    EXPECT_LT(erase, 0x80000000u) << "erase not after the wrap";
}

// A wake-up input that arrives during the pause is handled only once the pause and the clearing
// are over; the saver then ends at once.
TEST(RevealPause, InputWaitsForThePauseAndTheClearing) {
    for (bool mouse : {false, true}) {
        EXPECT_TRUE(InChild([mouse] {
            Scenario s(800, 600);
            s.WriteIni(Ini("Speed=50\nSize=Large\n"));
            const UINT wake = mouse ? WM_MOUSEMOVE : WM_KEYDOWN;
            DWORD lastBlit = 0;
            int blits = 0;
            win16host::SetBlitTrace([&](const BlitRecord& b) {
                if (b.destWindow == 0 || ++blits != 16)
                    return;
                lastBlit = win16host::VirtualNow();
                if (mouse)
                    win16host::ScriptMouseMove(lastBlit + 500, 300, 300);
                else
                    win16host::ScriptKey(lastBlit + 500, 'A', true);
            });
            std::vector<std::pair<UINT, DWORD>> seen;
            win16host::SetMessageTrace([&](const MessageRecord& m) {
                if (m.window != 0 && m.window == SaverWindow &&
                    (m.message == WM_ERASEBKGND || m.message == wake || m.message == WM_DESTROY))
                    seen.push_back({m.message, win16host::VirtualNow()});
            });
            if (mouse)
                win16host::ScriptMouseMove(10, 100, 100); // only records where the cursor is
            win16host::ScriptKey(20000, 'A', true);       // ends a run that the input failed to
            EXPECT_EQ(s.Run("/s"), 0);
            win16host::SetBlitTrace(nullptr);
            win16host::SetMessageTrace(nullptr);

            ASSERT_EQ(blits, 16);
            std::vector<UINT> order;
            DWORD wakeTime = 0, destroyTime = 0;
            for (auto [message, time] : seen) {
                if (time < lastBlit)
                    continue;
                order.push_back(message);
                if (message == wake)
                    wakeTime = time;
                if (message == WM_DESTROY)
                    destroyTime = time;
            }
            EXPECT_EQ(order, (std::vector<UINT>{WM_ERASEBKGND, wake, WM_DESTROY}))
                << (mouse ? "mouse" : "key");
            EXPECT_GE(wakeTime - lastBlit, 1000u);
            EXPECT_LE(destroyTime - lastBlit, 1001u);
        })) << (mouse ? "mouse movement" : "key press");
    }
}

struct IntervalCase {
    const char* keys;
    SHORT speedMs;
    DWORD interval;
};

TEST(RevealTimer, IntervalFollowsSpeedAsUnsigned) {
    const IntervalCase cases[] = {
        {"", 50, 50},        // no Speed key: the default
        {"Speed=0\n", 0, 1}, // the timer runs a zero interval as 1 ms
        {"Speed=1000\n", 1000, 1000},
        {"Speed=40000\n", -25536, 40000},
        {"Speed=65535\n", -1, 65535}, // what -1 is written as
    };
    for (const IntervalCase& c : cases) {
        EXPECT_TRUE(InChild([&c] {
            Scenario s(640, 480);
            s.WriteIni(Ini(std::string(c.keys) + "Size=Large\n"));
            std::vector<DWORD> ticks;
            win16host::SetMessageTrace([&](const MessageRecord& m) {
                if (m.message == WM_TIMER)
                    ticks.push_back(win16host::VirtualNow());
            });
            win16host::ScriptKey(4 * c.interval + c.interval / 2 + 1, 'A', true);
            EXPECT_EQ(s.Run("/s"), 0);
            win16host::SetMessageTrace(nullptr);
            EXPECT_EQ(SpeedMs, c.speedMs);
            ASSERT_GE(ticks.size(), 3u);
            for (size_t i = 1; i < ticks.size(); ++i)
                EXPECT_EQ(ticks[i] - ticks[i - 1], c.interval)
                    << "between ticks " << i - 1 << " and " << i;
        })) << (c.keys[0] ? c.keys : "no Speed key");
    }
}

// The values std::rand gives next, where a test scripts them; else the C library's own.
std::deque<int> scriptedRand;

} // namespace

extern "C" int rand() noexcept {
    if (!scriptedRand.empty()) {
        const int v = scriptedRand.front();
        scriptedRand.pop_front();
        return v;
    }
    static const auto next = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "rand"));
    return next();
}

namespace {

// A piece is a column and then a row, each the low four bits of std::rand drawn again until
// below the grid's size: of 87 (whose low bits are 7), 3, 9 and 0 on the 4 x 4 grid, 87 and 9 are
// drawn again, so the piece is column 3, row 0 (a cut to two bits would give row 3, the row
// first column 0).
TEST(RevealPick, FirstDrawIsTheColumn) {
    Scenario s(800, 600);
    s.WriteIni(Ini("Speed=1000\nSize=Large\n"));
    std::vector<BlitRecord> blits;
    win16host::SetBlitTrace([&](const BlitRecord& b) {
        if (b.destWindow != 0)
            blits.push_back(b);
    });
    win16host::ScriptProbe(10, [] {
        scriptedRand = {7 + 16 * 5, 3, 9, 0};
        SendMessage(SaverWindow, WM_TIMER, SaverTimerId, 0);
        EXPECT_TRUE(scriptedRand.empty()) << scriptedRand.size() << " values left undrawn";
    });
    win16host::ScriptKey(20, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
    win16host::SetBlitTrace(nullptr);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].sourceX, 480);
    EXPECT_EQ(blits[0].sourceY, 0);
    EXPECT_EQ(blits[0].width, 160);
    EXPECT_EQ(blits[0].height, 120);
    EXPECT_EQ(blits[0].x, 480 + 80);
    EXPECT_EQ(blits[0].y, 60);
    EXPECT_EQ(RevealGrid[3 * 16 + 0], 0);
}

TEST(RevealMessages, AnyTimerIdRevealsAndEraseStaysInTheEngine) {
    Scenario s(800, 600);
    s.WriteIni(Ini("Speed=1000\nSize=Large\n"));
    SHORT before = -1, afterSends = -1, afterPost = -1;
    LRESULT erase = -1;
    ScreenCheck beforeErase, afterErase;
    win16host::ScriptProbe(1500, [&] {
        before = PiecesShown;
        for (WPARAM id : {WPARAM{0}, WPARAM{1}, WPARAM{7}, WPARAM{0xFFFF}})
            SendMessage(SaverWindow, WM_TIMER, id, 0);
        afterSends = PiecesShown;
        PostMessage(SaverWindow, WM_TIMER, 99, 0);
    });
    win16host::ScriptProbe(1501, [&] {
        afterPost = PiecesShown;
        beforeErase = CheckScreen(800, 600, PictureOrigin, Nothing);
        // The platform's default erase answers 1; the engine's own answers 0.
        HDC dc = GetDC(SaverWindow);
        erase = SendMessage(SaverWindow, WM_ERASEBKGND, dc, 0);
        ReleaseDC(SaverWindow, dc);
        afterErase = CheckScreen(800, 600, PictureOrigin, Nothing);
    });
    win16host::ScriptKey(1600, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(afterSends, 5);
    EXPECT_EQ(afterPost, 6);
    EXPECT_GT(beforeErase.wrong, 0) << "the revealed pieces should be on screen";
    EXPECT_EQ(erase, 0);
    EXPECT_EQ(afterErase.wrong, 0) << "erase left the window other than black";
}

TEST(RevealFailures, PictureMissingEndsWithZeroAndDrawsNothing) {
    Scenario s(800, 600);
    win16host::SetFault(win16host::Fault::LoadBitmap, true);
    int windowBlits = 0;
    win16host::SetBlitTrace([&](const BlitRecord& b) { windowBlits += b.destWindow != 0; });
    const win16host::Counts base = win16host::LiveCounts();
    win16host::ScriptKey(60000, 'A', true); // only if the program failed to end by itself
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_LT(win16host::VirtualNow(), 60000u) << "the run did not end by itself";
    win16host::SetBlitTrace(nullptr);
    EXPECT_EQ(windowBlits, 0);
    EXPECT_EQ(PictureDC, 0);
    EXPECT_EQ(PictureOrigin.x, 0); // the display is not measured
    EXPECT_EQ(PictureOrigin.y, 0);
    EXPECT_EQ(win16host::LiveCounts().deviceContexts, base.deviceContexts);
}

TEST(RevealFailures, TimerMissingLeavesTheWindowBlack) {
    Scenario s(800, 600);
    s.WriteIni(Ini("Speed=50\nSize=Large\n"));
    win16host::SetFault(win16host::Fault::SetTimer, true);
    int windowBlits = 0, ticks = 0, timersAtEnd = -1;
    win16host::SetBlitTrace([&](const BlitRecord& b) { windowBlits += b.destWindow != 0; });
    win16host::SetMessageTrace([&](const MessageRecord& m) {
        if (m.window == 0 || m.window != SaverWindow)
            return;
        ticks += m.message == WM_TIMER;
        if (m.message == WM_DESTROY) {
            // A timer of the same id that the engine did not start: teardown leaves it be.
            win16host::SetFault(win16host::Fault::SetTimer, false);
            SetTimer(SaverWindow, SaverTimerId, 60000, nullptr);
        }
        if (m.message == WM_NCDESTROY)
            timersAtEnd = win16host::LiveCounts().timers;
    });
    ScreenCheck screen;
    SHORT shown = -1;
    win16host::ScriptProbe(5000, [&] {
        screen = CheckScreen(800, 600, PictureOrigin, Nothing);
        shown = PiecesShown;
    });
    win16host::ScriptKey(6000, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
    win16host::SetBlitTrace(nullptr);
    win16host::SetMessageTrace(nullptr);
    EXPECT_EQ(TimerStarted, 0);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(windowBlits, 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(screen.wrong, 0) << "window not black";
    EXPECT_EQ(timersAtEnd, 1);
}

TEST(RevealTeardown, ReleasesTimerDcAndPicture) {
    Scenario s(800, 600);
    s.WriteIni(Ini("Speed=50\nSize=Large\n"));
    const win16host::Counts base = win16host::LiveCounts();
    win16host::Counts running{}, afterCycle{}, atEnd{};
    win16host::ScriptProbe(500, [&] { running = win16host::LiveCounts(); });
    win16host::ScriptProbe(2500, [&] { afterCycle = win16host::LiveCounts(); });
    win16host::SetMessageTrace([&](const MessageRecord& m) {
        // Sent after WM_DESTROY and before the platform drops the window's own timers.
        if (m.window != 0 && m.window == SaverWindow && m.message == WM_NCDESTROY)
            atEnd = win16host::LiveCounts();
    });
    win16host::ScriptKey(3000, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
    win16host::SetMessageTrace(nullptr);
    const win16host::Counts after = win16host::LiveCounts();

    // While revealing, only the picture's off-screen DC is held: every window DC is released.
    EXPECT_EQ(running.deviceContexts, base.deviceContexts + 1);
    EXPECT_EQ(running.bitmaps, base.bitmaps + 2); // the picture and the DC's own 1 x 1 bitmap
    EXPECT_EQ(running.timers, base.timers + 1);
    EXPECT_EQ(afterCycle.deviceContexts, base.deviceContexts + 1);

    EXPECT_EQ(atEnd.timers, base.timers);
    EXPECT_EQ(atEnd.deviceContexts, base.deviceContexts);
    EXPECT_EQ(atEnd.bitmaps, base.bitmaps);

    EXPECT_EQ(after.windows, base.windows);
    EXPECT_EQ(after.deviceContexts, base.deviceContexts);
    EXPECT_EQ(after.bitmaps, base.bitmaps);
    EXPECT_EQ(after.timers, base.timers);
    EXPECT_EQ(after.hooks, base.hooks);
    EXPECT_EQ(after.procInstances, base.procInstances);
}

} // namespace
