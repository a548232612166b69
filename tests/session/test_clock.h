#pragma once
// Clocks for the session's waits. Each thread keeps its own virtual time, moved on by its own
// sleeps and waits, so a thread's sequence of waits is exact whatever the machine's load.
#include <chrono>
#include <cstdint>

#include "korvlr/KorvLR.h"
#include "kvos/winos.h"

namespace testclock {

inline thread_local int64_t tlsOffsetMicros = 0;

// Purely virtual: time moves only when the calling thread sleeps or waits.
struct Virtual {
    static constexpr int64_t kBase = 1700000000LL * 1000000;
    static int64_t now(void*) { return kBase + tlsOffsetMicros; }
    static void sleep(void*, int64_t ms) { tlsOffsetMicros += ms * 1000; }
    static int64_t wait(void*, void* h, int64_t ms) {
        int64_t r = WaitForSingleObject(static_cast<HANDLE>(h), 0);
        if (r == WAIT_TIMEOUT) tlsOffsetMicros += ms * 1000;
        return r;
    }
    static KorvLRClock clock() { return KorvLRClock{nullptr, now, sleep, wait}; }
};

// Monotonic time plus the thread's skipped time: sleeps and waits last a hundredth of their length.
struct Fast {
    static constexpr int64_t kScale = 100;
    static int64_t realMicros() {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static int64_t now(void*) { return realMicros() + tlsOffsetMicros; }
    static void sleep(void*, int64_t ms) {
        tlsOffsetMicros += ms * 1000 - ms * 1000 / kScale;
        Sleep(static_cast<DWORD>(ms / kScale));
    }
    static int64_t wait(void*, void* h, int64_t ms) {
        int64_t r = WaitForSingleObject(static_cast<HANDLE>(h), ms < 0 ? ms : ms / kScale);
        if (r == WAIT_TIMEOUT && ms > 0) tlsOffsetMicros += ms * 1000 - ms * 1000 / kScale;
        return r;
    }
    static KorvLRClock clock() { return KorvLRClock{nullptr, now, sleep, wait}; }
};

}  // namespace testclock
