// The system's millisecond tick count.
#include "kernel/time.h"

#include <array>

#include "backend/backend.h"
#include "win16.h"

namespace win16 {
namespace {

// A program that polls the tick count waits for it to change, and a run of such polls with
// nothing else between them (a pause that reads the clock until it has gone on far enough) waits
// in steps of StepMs, counted from the run's start, instead of one per millisecond. A run that
// starts where an earlier one started lasts as long again in one sleep, the steps going on from
// there, so that a pause the program repeats costs one wake-up.
constexpr DWORD StepMs = 20;

struct Learned {
    const void* site = nullptr; // where the run's first poll came from
    DWORD length = 0;           // from its first value to its last
};

DWORD lastTick = 0;
bool ticked = false;
bool activity = true; // since the last poll
const void* lastSite = nullptr;
bool inRun = false;
DWORD runStart = 0;
const void* runSite = nullptr;
std::array<Learned, 4> learned;
size_t nextLearned = 0;

Learned* Find(const void* site) {
    for (Learned& l : learned)
        if (l.site == site)
            return &l;
    return nullptr;
}

void EndRun() {
    if (!inRun)
        return;
    inRun = false;
    Learned* l = Find(runSite);
    if (l == nullptr) {
        l = &learned[nextLearned];
        nextLearned = (nextLearned + 1) % learned.size();
        l->site = runSite;
    }
    l->length = lastTick - runStart;
}

// The clock value to wait for: the next step of the run, or where the last run from the same
// place ended.
DWORD RunTarget(DWORD now) {
    DWORD into = now - runStart;
    const Learned* l = Find(runSite);
    if (l != nullptr && l->length > into)
        return runStart + l->length;
    return now + StepMs - into % StepMs;
}

DWORD Poll(const void* site) {
    Backend& b = TheBackend();
    DWORD now = b.Now();
    if (ticked && now == lastTick) {
        if (!activity) {
            if (!inRun) {
                inRun = true;
                runStart = lastTick;
                runSite = lastSite;
            }
            b.WaitPastMillisecond(RunTarget(now) - 1);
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
    lastSite = site;
    return now;
}

} // namespace

void NoteActivity() {
    activity = true;
}

} // namespace win16

DWORD GetTickCount(void) {
    return win16::Poll(__builtin_return_address(0));
}
