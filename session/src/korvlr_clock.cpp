/*
 * Routes the session's time reads, sleeps and handle waits through one replaceable table of
 * functions. Each call copies the table under a mutex and runs the copy after letting go, so a
 * long wait does not hold up setClock.
 */
#include "korvlr_clock.h"

#include <time.h>

#include <mutex>

namespace korvlr {
namespace {

int64_t realNow(void*) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // 2 s and 500000 ns give 2000500 microseconds.
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
void realSleep(void*, int64_t ms) { Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms)); }
int64_t realWait(void*, void* handle, int64_t ms) { return WaitForSingleObject(static_cast<HANDLE>(handle), ms); }

constexpr KorvLRClock kRealClock{nullptr, realNow, realSleep, realWait};

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
KorvLRClock& current() {
    static KorvLRClock c = kRealClock;
    return c;
}
KorvLRClock snapshot() {
    std::lock_guard<std::mutex> g(clockMutex());
    return current();
}

}  // namespace

int64_t nowMicros() {
    KorvLRClock c = snapshot();
    return c.nowMicros(c.context);
}
double nowSeconds() { return static_cast<double>(nowMicros()) / 1e6; }
void sleepMs(int64_t ms) {
    KorvLRClock c = snapshot();
    c.sleepMs(c.context, ms);
}
int64_t waitMs(HANDLE handle, int64_t ms) {
    KorvLRClock c = snapshot();
    return c.waitMs(c.context, handle, ms);
}

void setClock(const KorvLRClock* clock) {
    std::lock_guard<std::mutex> g(clockMutex());
    // A null table, or one lacking any of the three functions, brings back the real clock.
    if (clock && clock->nowMicros && clock->sleepMs && clock->waitMs)
        current() = *clock;
    else
        current() = kRealClock;
}

}  // namespace korvlr
