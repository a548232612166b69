#pragma once
// The interval engine of time lapse: on a thread of its own it releases once per interval, for
// a number of shots or until stopped, with the camera prepared around the series, and tells
// its listeners the progress.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvcontrollers/KVTEventCodes.h"

class CKVCamera;

class CIntervalEventControl {
public:
    using Callback = int64_t (*)(int32_t code, void* context);
    // The release time-out, and the slice in which a stop is seen between releases.
    static constexpr int64_t kReleaseTimeoutMs = 32000;
    static constexpr int64_t kSliceMs = 500;

    explicit CIntervalEventControl(CKVCamera* camera);
    // Stops and joins a running series first.
    ~CIntervalEventControl();
    CIntervalEventControl(const CIntervalEventControl&) = delete;
    CIntervalEventControl& operator=(const CIntervalEventControl&) = delete;

    void AddListener(uint64_t key, Callback callback, void* context);
    void RemoveListener(uint64_t key);
    // The caller starts a series only when none runs; a start on the series' own thread is
    // refused.
    void Start(int32_t hours, int32_t minutes, int32_t seconds, int32_t count);
    // Sets the stop event and waits for the series to end; on the series' own thread it only
    // asks, and the join follows at the next Start or at destruction.
    void Stop();
    bool IsRunning() const { return m_bRunning.load(); }

    int64_t GetRemainingSeconds() const { return m_lRemaining.load(); }
    int32_t GetTakenCount() const { return m_nTaken.load(); }
    int32_t GetTotalCount() const { return m_nTotal.load(); }
    void GetRemainingTimeString(std::string& out) const;
    void GetShotCountString(std::string& out) const;
    void NotifyListeners(int32_t code);

    // The remaining-time text of a number of seconds.
    static std::string RemainingTimeText(int64_t seconds);

private:
    struct Listener {
        uint64_t key;
        Callback callback;
        void* context;
    };
    void IntervalShootingThreadProc();
    void RunSeries();
    // Waits on the stop event (auto-reset) on the camera clock; true when it was set.
    bool WaitStop(int64_t ms);
    void Join();
    bool OnSeriesThread() const;

    CKVCamera* const m_pCamera;
    std::mutex m_csThread;  // guards the handle against a Stop from another thread
    std::thread m_Thread;
    std::atomic<std::thread::id> m_ThreadId{};
    std::mutex m_csStop;
    std::condition_variable m_StopCv;
    bool m_bStop = false;
    std::mutex m_csListeners;
    std::vector<Listener> m_Listeners;
    std::atomic<int64_t> m_lInterval{0};
    std::atomic<int64_t> m_lRemaining{0};
    std::atomic<int32_t> m_nTotal{0};
    std::atomic<int32_t> m_nTaken{0};
    std::atomic<bool> m_bRunning{false};
};
