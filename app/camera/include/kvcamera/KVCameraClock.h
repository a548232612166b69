#pragma once
// The clock of the camera object's waits and retries: a monotonic time in microseconds, a
// sleep and a yield. Tests install one of their own so that timing runs fast and exactly.
#include <cstdint>

class CKVCameraClock {
public:
    virtual ~CKVCameraClock() = default;
    virtual int64_t NowMicros() = 0;
    virtual void SleepMs(int64_t milliseconds) = 0;
    // Gives the processor to other threads once (a sleep of zero length).
    virtual void Yield() = 0;
};
