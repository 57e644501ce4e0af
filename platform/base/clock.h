// The backends' real clock: milliseconds since a start, and sleeping to an absolute time so that a
// wait ends exactly at the millisecond boundary it aims for.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace win16 {

inline uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

inline timespec ToTimespec(uint64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000u);
    ts.tv_nsec = static_cast<long>(ns % 1000000000u);
    return ts;
}

class MillisecondClock {
  public:
    // The clock reads `startTime` now.
    explicit MillisecondClock(uint32_t startTime = 0)
        : startNs_(MonotonicNs() - static_cast<uint64_t>(startTime) * 1000000u) {}

    uint64_t ElapsedMs() const { return (MonotonicNs() - startNs_) / 1000000u; }
    uint32_t Now() const { return static_cast<uint32_t>(ElapsedMs()); }

    // Nanoseconds from now until the clock reads `deadline` (at most 2^31 ms ahead); 0 when it
    // already does.
    uint64_t NsUntil(uint32_t deadline) const {
        uint64_t now = MonotonicNs();
        uint64_t elapsed = (now - startNs_) / 1000000u;
        int32_t left = static_cast<int32_t>(deadline - static_cast<uint32_t>(elapsed));
        if (left <= 0)
            return 0;
        uint64_t at = startNs_ + (elapsed + static_cast<uint64_t>(left)) * 1000000u;
        return at > now ? at - now : 0;
    }

    // Sleeps until the clock reads past `last` (at most 2^31 ms ahead).
    void WaitPast(uint32_t last) const {
        uint64_t elapsed = ElapsedMs();
        int32_t left = static_cast<int32_t>(last + 1 - static_cast<uint32_t>(elapsed));
        if (left <= 0)
            return;
        timespec at = ToTimespec(startNs_ + (elapsed + static_cast<uint64_t>(left)) * 1000000u);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }

  private:
    uint64_t startNs_;
};

} // namespace win16
