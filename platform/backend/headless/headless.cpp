#include "backend/headless/headless.h"

#include <cstdio>
#include <cstdlib>

namespace win16 {

namespace {

// True when `a` is at or after `b` on the wrapping 32-bit clock.
bool NotBefore(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0;
}

} // namespace

HeadlessBackend::HeadlessBackend(int width, int height, bool virtualClock, uint32_t startTime)
    : width_(width), height_(height), virtual_(virtualClock), clock_(startTime),
      realClock_(startTime) {}

uint32_t HeadlessBackend::Now() {
    if (virtual_)
        return clock_;
    return realClock_.Now();
}

void HeadlessBackend::DoWaitPastMillisecond(uint32_t last) {
    if (virtual_) {
        if (NotBefore(last, clock_))
            clock_ = last + 1;
        return;
    }
    realClock_.WaitPast(last);
}

void HeadlessBackend::Insert(Scripted entry) {
    auto it = script_.end();
    while (it != script_.begin() && !NotBefore(entry.event.time, std::prev(it)->event.time))
        --it;
    script_.insert(it, std::move(entry));
}

void HeadlessBackend::Script(InputEvent event) {
    Insert({std::move(event), nullptr});
}

void HeadlessBackend::ScriptProbe(uint32_t time, std::function<void()> probe) {
    InputEvent at;
    at.time = time;
    Insert({at, std::move(probe)});
}

bool HeadlessBackend::TakeDue(std::vector<InputEvent>& out) {
    bool any = false;
    // A probe may script more, or wait itself: the front is looked at afresh each time.
    while (!script_.empty() && NotBefore(Now(), script_.front().event.time)) {
        Scripted due = std::move(script_.front());
        script_.pop_front();
        any = true;
        if (due.probe)
            due.probe();
        else
            out.push_back(std::move(due.event));
    }
    return any;
}

void HeadlessBackend::Poll(std::vector<InputEvent>& out) {
    TakeDue(out);
}

void HeadlessBackend::RealWait(std::optional<uint32_t> deadline) {
    std::optional<uint64_t> ns;
    if (deadline)
        ns = realClock_.NsUntil(*deadline);
    if (!script_.empty()) {
        uint64_t t = realClock_.NsUntil(script_.front().event.time);
        ns = ns ? std::min(*ns, t) : t;
    }
    if (ns && *ns == 0)
        return;
    // Ends at the exact millisecond boundary, or at once when a session signal arrives.
    timespec ts = ns ? ToTimespec(*ns) : timespec{};
    WaitFor(-1, 0, ns ? &ts : nullptr, true, true);
}

void HeadlessBackend::DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) {
    if (TakeDue(out))
        return;
    if (!virtual_) {
        RealWait(deadline);
        TakeDue(out);
        return;
    }
    // Virtual time: jump to whichever comes first, the deadline or the next scripted input.
    if (deadline && (script_.empty() || !NotBefore(*deadline, script_.front().event.time))) {
        if (NotBefore(*deadline, clock_))
            clock_ = *deadline;
        TakeDue(out);
        return;
    }
    if (!script_.empty()) {
        clock_ = script_.front().event.time;
        TakeDue(out);
        return;
    }
    // Nothing can ever happen again: the session is over.
    InputEvent end;
    end.type = InputEvent::Type::EndSession;
    end.time = clock_;
    out.push_back(end);
}

void HeadlessBackend::Present(const IndexedSurface&, const std::vector<Rect>& changed) {
    ++presentCalls_;
    presentedRects_ += changed.size();
    for (const Rect& r : changed)
        presentedPixels_ += static_cast<uint64_t>(r.Width()) * r.Height();
}

void HeadlessBackend::WarpPointer(int x, int y) {
    warpX_ = x;
    warpY_ = y;
}

std::unique_ptr<Backend> MakeDefaultBackend() {
    int w = 640, h = 480;
    if (const char* size = std::getenv("ZOVA_HEADLESS_SIZE")) {
        int pw = 0, ph = 0;
        if (std::sscanf(size, "%dx%d", &pw, &ph) == 2 && pw > 0 && ph > 0 && pw <= 8192 &&
            ph <= 8192) {
            w = pw;
            h = ph;
        }
    }
    return std::make_unique<HeadlessBackend>(w, h, false);
}

} // namespace win16
