// The system's millisecond tick count.
#include "backend/backend.h"

namespace {
DWORD lastTick = 0;
bool ticked = false;
} // namespace

DWORD GetTickCount(void) {
    win16::Backend& b = win16::TheBackend();
    DWORD now = b.Now();
    if (ticked && now == lastTick) {
        // A caller polling the clock waits here for the next millisecond instead of spinning.
        b.WaitPastMillisecond(now);
        now = b.Now();
    }
    lastTick = now;
    ticked = true;
    return now;
}
