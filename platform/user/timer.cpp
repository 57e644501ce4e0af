// Timers. A timer's WM_TIMER is made when the queue is otherwise empty and the timer is due, so
// at most one is ever pending per timer; a timer that fell behind fires once and starts over.
#include <vector>

#include "kernel/hooks.h"
#include "user/user.h"

namespace win16 {
namespace {

struct Timer {
    HWND window;
    UINT id;
    DWORD interval;
    DWORD due;
    TIMERPROC proc;
};

constexpr size_t TimerLimit = 32;
std::vector<Timer> timers;
UINT nextTimerId = 1;

bool NotBefore(DWORD a, DWORD b) {
    return static_cast<int32_t>(a - b) >= 0;
}

} // namespace

bool DueTimer(DWORD now, HWND filter, MSG& msg, bool take) {
    Timer* best = nullptr;
    for (Timer& t : timers)
        if ((filter == 0 || t.window == filter) && NotBefore(now, t.due) &&
            (best == nullptr || static_cast<int32_t>(t.due - best->due) < 0))
            best = &t;
    if (best == nullptr)
        return false;
    msg = MSG{};
    msg.hwnd = best->window;
    msg.message = WM_TIMER;
    msg.wParam = best->id;
    msg.lParam = reinterpret_cast<LPARAM>(best->proc);
    if (take) {
        best->due += best->interval;
        if (NotBefore(now, best->due))
            best->due = now + best->interval;
    }
    return true;
}

std::optional<DWORD> NextTimerDue() {
    std::optional<DWORD> next;
    for (const Timer& t : timers)
        if (!next || static_cast<int32_t>(t.due - *next) < 0)
            next = t.due;
    return next;
}

void KillTimersOf(HWND h) {
    std::erase_if(timers, [h](const Timer& t) { return t.window == h; });
}

int LiveTimers() {
    return static_cast<int>(timers.size());
}

} // namespace win16

using namespace win16;

UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC proc) {
    if (FaultOn(Fault::SetTimer))
        return 0;
    if (window != 0 && FindWindow(window) == nullptr)
        return 0;
    if (window == 0 && proc == nullptr)
        return 0;
    DWORD interval = elapse == 0 ? 1 : elapse;
    DWORD now = TheBackend().Now();
    if (window == 0) {
        // A timer without a window is named by a fresh id.
        id = nextTimerId++;
        if (nextTimerId == 0)
            nextTimerId = 1;
    }
    for (Timer& t : timers) {
        if (t.window == window && t.id == id) {
            t.interval = interval;
            t.due = now + interval;
            t.proc = proc;
            return window != 0 ? id : t.id;
        }
    }
    if (timers.size() >= TimerLimit)
        return 0;
    timers.push_back({window, id, interval, now + interval, proc});
    return window != 0 ? (id != 0 ? id : 1) : id;
}

BOOL KillTimer(HWND window, UINT id) {
    size_t before = timers.size();
    std::erase_if(timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    return timers.size() != before ? TRUE : FALSE;
}
