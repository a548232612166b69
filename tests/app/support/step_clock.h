#pragma once
// A camera-object clock that stands still but for the waits: a sleep moves it on by its
// length and a yield by one millisecond, and both are counted, so that retries to a time-out
// run at once and their steps can be read off.
#include <atomic>
#include <mutex>
#include <vector>

#include "kvcamera/KVCameraClock.h"

class StepClock : public CKVCameraClock {
public:
    int64_t NowMicros() override { return now_.load(); }
    void SleepMs(int64_t ms) override {
        {
            std::lock_guard<std::mutex> g(m_);
            sleeps_.push_back(ms);
        }
        now_ += ms * 1000;
    }
    void Yield() override {
        ++yields_;
        now_ += 1000;
    }
    std::vector<int64_t> sleeps() {
        std::lock_guard<std::mutex> g(m_);
        return sleeps_;
    }
    int yields() const { return yields_.load(); }
    int64_t nowMs() const { return now_.load() / 1000; }
    // Moves the clock on without a wait (a test's own passing of time).
    void AdvanceMicros(int64_t us) { now_ += us; }

private:
    std::atomic<int64_t> now_{0};
    std::atomic<int> yields_{0};
    std::mutex m_;
    std::vector<int64_t> sleeps_;
};
