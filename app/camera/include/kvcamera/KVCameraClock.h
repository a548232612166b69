#pragma once
// The clock of the camera object's waits and retries: a monotonic time in microseconds, a
// sleep and a yield. Tests install one of their own so that timing runs fast and exactly.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CKVCameraClock {
public:
    virtual ~CKVCameraClock() = default;
    virtual int64_t NowMicros() = 0;
    virtual void SleepMs(int64_t milliseconds) = 0;
    // Gives the processor to other threads once (a sleep of zero length).
    virtual void Yield() = 0;
    // Waits on cv (lock held) until ready() or ms have passed; true when ready. This form
    // sleeps the whole time on the clock and looks once more, which suits clocks that only the
    // waits move; the real clock waits on the condition.
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         const std::function<bool()>& ready, int64_t ms) {
        (void)cv;
        if (ready() || ms <= 0) return ready();
        lock.unlock();
        SleepMs(ms);
        lock.lock();
        return ready();
    }
};
