// Samples of the heap and of the platform's live objects, for tests that check both stay flat
// over a long run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win16_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZOVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOVA_ASAN 1
#endif
#endif

#if defined(ZOVA_ASAN)
// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

// The process's heap in use, in bytes. Under AddressSanitizer its own allocator holds the heap,
// so it is asked instead of the C library.
inline size_t HeapInUse() {
#if defined(ZOVA_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What may come and go between samples however long the run: allocator bookkeeping and the
// like. A leak of one small block per thousand events over a million passes it.
constexpr size_t HeapSlack = 16 * 1024;

struct Sample {
    long at; // ticks or steps so far
    win16host::Counts counts;
    size_t heap;
};

inline Sample TakeSample(long at) {
    return {at, win16host::LiveCounts(), HeapInUse()};
}

inline bool SameCounts(const win16host::Counts& a, const win16host::Counts& b) {
    return a.windows == b.windows && a.deviceContexts == b.deviceContexts &&
           a.bitmaps == b.bitmaps && a.brushes == b.brushes && a.timers == b.timers &&
           a.hooks == b.hooks && a.procInstances == b.procInstances;
}

inline std::string Show(const win16host::Counts& c) {
    return "windows " + std::to_string(c.windows) + ", DCs " + std::to_string(c.deviceContexts) +
           ", bitmaps " + std::to_string(c.bitmaps) + ", brushes " + std::to_string(c.brushes) +
           ", timers " + std::to_string(c.timers) + ", hooks " + std::to_string(c.hooks) +
           ", proc instances " + std::to_string(c.procInstances);
}

// Every sample from `base` on has the base's counts and at most HeapSlack more heap; reports the
// first that does not, and prints the figures.
inline void ExpectFlat(const std::vector<Sample>& samples, size_t base, const char* what) {
    ASSERT_LT(base, samples.size());
    const Sample& b = samples[base];
    size_t most = b.heap;
    for (size_t i = base; i < samples.size(); ++i) {
        const Sample& x = samples[i];
        most = std::max(most, x.heap);
        if (!SameCounts(x.counts, b.counts)) {
            ADD_FAILURE() << "after " << x.at << " " << what << ": " << Show(x.counts) << "; after "
                          << b.at << ": " << Show(b.counts);
            break;
        }
        if (x.heap > b.heap + HeapSlack) {
            ADD_FAILURE() << "after " << x.at << " " << what << " the heap holds " << x.heap
                          << " bytes; after " << b.at << ", " << b.heap;
            break;
        }
    }
    std::printf("heap after %ld %s: %zu bytes; after %ld: %zu (most %zu, %zu samples)\n", b.at,
                what, b.heap, samples.back().at, samples.back().heap, most, samples.size());
}
