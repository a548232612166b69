/*
 * Controllers built on KVTBase write what they receive into a shared log, so a test can compare
 * the order of calls across several controllers and threads and can count how many are still
 * alive. Hooks run inside the calls, where a test may block on a gate or call back into the code
 * under test. The log is held by reference and must outlive its probes.
 */
#pragma once
// A controller that records what reaches it, for the routing and lifetime tests.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kvcontrollers/KVTBase.h"

// What every probe of a test saw, in order: "<id>:<code>", "<id>:disable", "<id>:enable".
struct ProbeLog {
    std::mutex m;
    std::vector<std::string> lines;
    std::atomic<int> alive{0};
    std::atomic<int> freed{0};
    void add(std::string line) {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

class Probe : public KVTBase {
public:
    enum class Answer { Yes, No, Throw };

    Probe(int32_t kind, ProbeLog& log) : KVTBase(kind), log_(log) { log_.alive.fetch_add(1); }
    ~Probe() override {
        log_.alive.fetch_sub(1);
        log_.freed.fetch_add(1);
    }

    void NotifyEvent(uint64_t code, uint64_t) override {
        log_.add(std::to_string(GetKind()) + ":" + std::to_string(code));
        // Runs after the line is logged and with the log's lock free, so the hook may log or take
        // the log itself; CallBack comes last.
        if (onEvent) onEvent(code);
        CallBack(code);
    }
    void EnableControl() override {
        SetDisabled(false);
        log_.add(std::to_string(GetKind()) + ":enable");
    }
    void DisableControl() override {
        SetDisabled(true);
        log_.add(std::to_string(GetKind()) + ":disable");
    }
    void HideControl() override {}
    bool IsAvailable(long mode, const QSDK_DeviceInformation& info) override {
        if (onAsked) onAsked();
        if (answer == Answer::Throw) throw std::runtime_error("not today");
        return answer == Answer::Yes && KVTBase::IsAvailable(mode, info);
    }

    Answer answer = Answer::Yes;
    std::function<void(uint64_t)> onEvent;
    std::function<void()> onAsked;  // while a rebuild asks whether it is available

private:
    ProbeLog& log_;
};

// A one-shot gate between threads.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> l(m_);
        // The predicate tests open_ before sleeping, so a gate opened ahead of the wait lets it
        // through at once, and it stays open for later waiters.
        cv_.wait(l, [&] { return open_; });
    }
    bool waitFor(int ms) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};
