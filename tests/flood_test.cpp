// Floods of input at the watching saver and at the open password prompt: a million pointer moves
// inside the movement threshold, held-down keys and close requests leave the heap and the
// platform's live objects flat, and the prompt still takes the right password at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "password/encoding.h"
#include "reveal/reveal.h"
#include "shell/shell.h"
#include "support/flat.h"
#include "support/scenario.h"

namespace {

constexpr long FloodSteps = 1'000'000;
constexpr long BatchSize = 10'000;

// Offsets that walk a ring around the first recorded position, each within a Manhattan distance
// of 3 of it, so no move is far enough to wake the saver.
constexpr POINT Ring[] = {{0, 0},  {1, 0},  {2, 0},  {3, 0},  {2, 1},   {1, 2},
                          {0, 3},  {-1, 2}, {-2, 1}, {-3, 0}, {-2, -1}, {-1, -2},
                          {0, -3}, {1, -2}, {2, -1}, {1, 1},  {-1, -1}};

POINT RingPoint(POINT centre, long step) {
    const POINT& o = Ring[step % std::size(Ring)];
    return {static_cast<SHORT>(centre.x + o.x), static_cast<SHORT>(centre.y + o.y)};
}

// A flood of `steps` steps, one per virtual millisecond. A probe scripts the next BatchSize steps
// from the time it runs, and the probe after them, so the script never holds more than one batch
// (and a batch that comes due late, behind the saver's 1 s pause, does not arrive all at once).
// Every batch probe samples the heap and the counts first; `done` runs after the last step.
class Flood {
  public:
    Flood(long steps, std::function<void(DWORD, long)> step, std::function<void(DWORD)> done)
        : steps_(steps), step_(std::move(step)), done_(std::move(done)) {
        samples.reserve(static_cast<size_t>(steps / BatchSize + 2));
    }

    void Start(DWORD time) {
        win16host::ScriptProbe(time, [this] { Batch(); });
    }

    std::vector<Sample> samples;

    // From a tenth of the way on, by when the queues, caches and the script's own deque have
    // their working size, the heap and the counts stay where they were.
    void ExpectFlat() const {
        ASSERT_GE(samples.size(), 10u);
        ::ExpectFlat(samples, samples.size() / 10, "steps");
    }

  private:
    void Batch() {
        samples.push_back(TakeSample(next_));
        DWORD t = win16host::VirtualNow() + 1;
        long end = std::min(steps_, next_ + BatchSize);
        for (; next_ < end; ++next_, ++t)
            step_(t, next_);
        if (next_ < steps_)
            win16host::ScriptProbe(t, [this] { Batch(); });
        else
            win16host::ScriptProbe(t, [this] {
                samples.push_back(TakeSample(next_));
                done_(win16host::VirtualNow() + 1);
            });
    }

    long steps_;
    long next_ = 0;
    std::function<void(DWORD, long)> step_;
    std::function<void(DWORD)> done_;
};

} // namespace

TEST(Flood, MovesInsideTheThresholdAndCloseRequestsLeaveTheSaverWatchingAndFlat) {
    Scenario s(640, 480);
    s.WriteIni(ProtectedIni("secret", 50, "Small"));
    const POINT centre = {320, 240};
    long moves = 0, prompts = 0, closes = 0;
    bool closedByPassword = false;
    win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
        moves += m.message == WM_MOUSEMOVE && m.window == SaverWindow;
        closes += m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE && m.window == SaverWindow;
        prompts += m.message == WM_INITDIALOG;
        closedByPassword |= m.message == WM_CLOSE && m.window == SaverWindow;
    });
    bool watchingAfterFlood = false;
    win16host::ScriptMouseMove(100, centre.x, centre.y); // the reference
    Flood flood(
        FloodSteps,
        [&](DWORD t, long i) {
            POINT p = RingPoint(centre, i + 1);
            win16host::ScriptMouseMove(t, p.x, p.y);
            if (i % 10 == 0)
                win16host::ScriptClose(t, SaverWindow);
        },
        [&](DWORD t) {
            watchingAfterFlood = IsWindow(SaverWindow) && GetActiveWindow() == SaverWindow &&
                                 !UnlockInProgress && prompts == 0;
            win16host::ScriptMouseMove(t, centre.x + 4, centre.y); // one past the threshold
            t += 10;
            ScriptTyping(t, "secret");
            win16host::ScriptKey(t + 10, VK_RETURN, true);
            win16host::ScriptEndSession(t + 60000); // only if the password failed
        });
    flood.Start(200);
    EXPECT_EQ(s.Run("/s"), 0);
    win16host::SetMessageTrace(nullptr);

    EXPECT_TRUE(watchingAfterFlood) << "the flood woke the saver";
    EXPECT_TRUE(closedByPassword) << "the prompt after the flood did not take the password";
    EXPECT_EQ(prompts, 1);
    // Moves that come due in the same millisecond (behind the saver's 1 s pause) merge; the rest
    // each reach the saver.
    EXPECT_GT(moves, FloodSteps * 9 / 10);
    EXPECT_GT(closes, FloodSteps / 10 * 9 / 10);
    flood.ExpectFlat();
    std::printf("moves %ld, closes %ld, virtual ms %u\n", moves, closes, win16host::VirtualNow());
}

TEST(Flood, HeldKeysMovesAndCloseRequestsAtThePromptLeaveItAnsweringAndFlat) {
    Scenario s(640, 480);
    s.WriteIni(ProtectedIni("Secret", 50, "Small"));
    const POINT centre = {320, 240};
    HWND prompt = 0;
    long keys = 0, closes = 0, prompts = 0;
    bool closedByPassword = false;
    win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
        keys += m.message == WM_KEYDOWN && prompt != 0 && GetParent(m.window) == prompt;
        closes += m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE && m.window == prompt;
        prompts += m.message == WM_INITDIALOG;
        closedByPassword |= m.message == WM_CLOSE && m.window == SaverWindow;
    });
    win16host::ScriptKey(100, 'A', true); // wakes: the prompt opens
    win16host::ScriptKey(101, 'A', false);
    win16host::ScriptProbe(150, [&] { prompt = PromptWindow(); });

    // A third of the flood holds 'A' down, a third sends close requests, a third holds Backspace
    // down; the pointer moves all the while.
    constexpr long Third = FloodSteps / 3;
    std::string fieldAfterA, fieldAfterBack;
    bool promptHeld = true;
    auto field = [&] {
        char typed[64] = "?";
        GetDlgItemText(prompt, 107, typed, sizeof typed);
        return std::string(typed);
    };
    Flood flood(
        FloodSteps,
        [&](DWORD t, long i) {
            POINT p = RingPoint(centre, i);
            win16host::ScriptMouseMove(t, p.x, p.y);
            if (i < Third) {
                win16host::ScriptKey(t, 'A', true, 'a');
            } else if (i == Third) {
                win16host::ScriptKey(t, 'A', false);
                win16host::ScriptProbe(t, [&] { fieldAfterA = field(); });
            } else if (i < 2 * Third) {
                win16host::ScriptClose(t, i % 3 == 0 ? 0 : i % 3 == 1 ? prompt : SaverWindow);
            } else if (i < 3 * Third) {
                win16host::ScriptKey(t, VK_BACK, true);
            } else {
                win16host::ScriptKey(t, VK_BACK, false);
                win16host::ScriptProbe(t, [&] { fieldAfterBack = field(); });
            }
            if (i % BatchSize == 0)
                win16host::ScriptProbe(t, [&] {
                    promptHeld = promptHeld && IsWindow(prompt) && GetActiveWindow() == prompt &&
                                 UnlockInProgress;
                });
        },
        [&](DWORD t) {
            ScriptTyping(t, "Secret");
            win16host::ScriptKey(t + 10, VK_RETURN, true);
            win16host::ScriptEndSession(t + 60000); // only if the password failed
        });
    flood.Start(200);
    EXPECT_EQ(s.Run("/s"), 0);
    win16host::SetMessageTrace(nullptr);

    ASSERT_NE(prompt, 0);
    EXPECT_TRUE(promptHeld) << "the prompt lost the foreground during the flood";
    EXPECT_EQ(fieldAfterA, std::string(20, 'a')) << "the held key fills the field to its limit";
    EXPECT_EQ(fieldAfterBack, "");
    EXPECT_TRUE(closedByPassword) << "the prompt did not take the password after the flood";
    EXPECT_EQ(prompts, 1);
    EXPECT_GT(keys, 2 * Third * 9 / 10);
    EXPECT_GT(closes, Third * 2 / 3 * 9 / 10);
    flood.ExpectFlat();
    std::printf("keys %ld, closes %ld, virtual ms %u\n", keys, closes, win16host::VirtualNow());
}
