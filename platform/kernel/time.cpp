// The system's millisecond tick count.
#include "kernel/time.h"

#include "backend/backend.h"
#include "win16.h"

namespace win16 {
namespace {

// A program that polls the tick count waits for it to change, and a run of such polls with
// nothing else between them (a pause that reads the clock until it has gone on far enough) waits
// in steps of StepMs, counted from the run's start, instead of one per millisecond. A run goes
// at once as far as the last run aimed, so that a pause the program repeats costs one wake-up;
// a sleep that ends late does not lengthen the next.
constexpr DWORD StepMs = 20;

DWORD lastTick = 0;
bool ticked = false;
bool activity = true; // since the last poll
bool inRun = false;
DWORD runStart = 0;
DWORD runAim = 0; // the clock value the run's last sleep waited for
DWORD lastRunLength = 0;

void EndRun() {
    if (inRun)
        lastRunLength = runAim - runStart;
    inRun = false;
}

DWORD Poll() {
    Backend& b = TheBackend();
    DWORD now = b.Now();
    if (ticked && now == lastTick) {
        if (!activity) {
            if (!inRun) {
                inRun = true;
                runStart = lastTick;
            }
            const DWORD into = now - runStart;
            runAim = lastRunLength > into ? runStart + lastRunLength : now + StepMs - into % StepMs;
            b.WaitPastMillisecond(runAim - 1);
        } else {
            EndRun();
            b.WaitPastMillisecond(now);
        }
        now = b.Now();
    } else if (activity) {
        EndRun();
    }
    lastTick = now;
    ticked = true;
    activity = false;
    return now;
}

} // namespace

void NoteActivity() {
    activity = true;
}

} // namespace win16

DWORD GetTickCount(void) {
    return win16::Poll();
}
