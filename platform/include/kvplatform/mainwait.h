#pragma once
// The main-thread rule: a lock or wait taken on the main thread never blocks it. It tries,
// runs a slice of the main run loop, and tries again. Off the main thread it simply blocks.
// Every lock kind in the system goes through these helpers.
#include <chrono>
#include <functional>
#include <mutex>

#include "kvplatform/export.h"
#include "kvplatform/runloop.h"

namespace kvp {

inline constexpr Millis kWaitForever = Millis(-1);
inline constexpr Millis kDefaultMainSlice = Millis(10);

// waitFor(d) waits up to d for the condition and returns true once it holds; it is called
// with d == 0 on the main thread (between run-loop slices of `slice`) and with the remaining
// time elsewhere. Returns false when `timeout` runs out (kWaitForever waits without end).
KVP_API bool mainSafeWait(const std::function<bool(Millis)>& waitFor, Millis timeout = kWaitForever,
                          Millis slice = kDefaultMainSlice);

// How many waits under the rule are in progress on the main thread, each turning the main run
// loop inside the one before it.
KVP_API int mainWaitDepth();

// Locks any Lockable (try_lock/lock) under the rule.
template <class Lockable>
void mainSafeLock(Lockable& m, Millis slice = kDefaultMainSlice) {
    if (!isMainThread()) {
        m.lock();
        return;
    }
    mainSafeWait([&](Millis) { return m.try_lock(); }, kWaitForever, slice);
}

// Timed variant for TimedLockable (try_lock_for). Returns true when locked.
template <class TimedLockable>
bool mainSafeLockFor(TimedLockable& m, Millis timeout, Millis slice = kDefaultMainSlice) {
    return mainSafeWait([&](Millis d) { return d.count() <= 0 ? m.try_lock() : m.try_lock_for(d); },
                        timeout, slice);
}

// RAII guard over mainSafeLock.
template <class Lockable>
class MainSafeGuard {
public:
    explicit MainSafeGuard(Lockable& m, Millis slice = kDefaultMainSlice) : m_(m) { mainSafeLock(m_, slice); }
    ~MainSafeGuard() { m_.unlock(); }
    MainSafeGuard(const MainSafeGuard&) = delete;
    MainSafeGuard& operator=(const MainSafeGuard&) = delete;

private:
    Lockable& m_;
};

}  // namespace kvp
