#pragma once
// What the panels' tests share: the kit's clock stepped by the test, a moment of the main
// run loop, a child of the window's container that records what reaches it, and a
// live-view controller that journals the window's stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvcontrollers/KVTBase.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvplatform/runloop.h"
#include "kvui/animation.h"
#include "kvui_test.h"

namespace panelstest {

// Lets the main queue run what it holds now (and what that queues in turn, for a moment).
inline void turn(int ms = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) kvp::RunLoop::main().runFor(kvp::Millis(2));
}

// The kit's clock, stepped by the test for the case's length.
class SteppedKitClock {
public:
    SteppedKitClock() : clock(std::make_shared<kvui::SteppedClock>()) { kvui::Clock::setMain(clock); }
    ~SteppedKitClock() { kvui::Clock::setMain(nullptr); }
    std::shared_ptr<kvui::SteppedClock> clock;
};

// One code as it reached a controller.
struct Heard {
    uint64_t code;
    uint64_t param;
    std::thread::id thread;
    bool onMain;
};

// A child that hears everything the container passes it (105 and 106 as disable and
// enable); a gate, when set, runs inside its NotifyEvent.
class HeardChild : public KVTBase {
public:
    static constexpr int32_t kKind = 9001;
    HeardChild() : KVTBase(kKind) {}
    void NotifyEvent(uint64_t code, uint64_t param) override {
        note(code, param);
        if (gate) gate(code, param);
    }
    void EnableControl() override { note(106, 0); }
    void DisableControl() override { note(105, 0); }
    void HideControl() override {}

    std::vector<Heard> take() {
        std::lock_guard<std::mutex> g(m_);
        return std::exchange(heard_, {});
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m_);
        return heard_.size();
    }
    std::function<void(uint64_t, uint64_t)> gate;

private:
    void note(uint64_t code, uint64_t param) {
        std::lock_guard<std::mutex> g(m_);
        heard_.push_back({code, param, std::this_thread::get_id(), kvp::isMainThread()});
    }
    std::mutex m_;
    std::vector<Heard> heard_;
};

// The codes a view callback is called with, and their threads.
struct HeardByView {
    static int64_t callBack(uint64_t code, void* context, uint64_t, uint64_t) {
        auto* self = static_cast<HeardByView*>(context);
        std::lock_guard<std::mutex> g(self->m);
        self->heard.push_back({code, 0, std::this_thread::get_id(), kvp::isMainThread()});
        return 1;
    }
    std::vector<uint64_t> codes() {
        std::lock_guard<std::mutex> g(m);
        std::vector<uint64_t> c;
        for (const Heard& h : heard) c.push_back(h.code);
        heard.clear();
        return c;
    }
    std::mutex m;
    std::vector<Heard> heard;
};

// The program's live-view controller, journaling what the window's stop calls.
class JournalingLiveview : public KVTLiveviewController {
public:
    JournalingLiveview() { Register(this); }
    ~JournalingLiveview() override { Register(nullptr); }
    void StopProcessing(bool release) override {
        if (const int ms = stopDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        note("StopProcessing(" + std::to_string(release) + ")");
        KVTLiveviewController::StopProcessing(release);
    }
    void ClearReceivedImage() override {
        note("ClearReceivedImage()");
        KVTLiveviewController::ClearReceivedImage();
    }
    void SetRotation(int32_t state, bool withOrientation) override {
        note("SetRotation(" + std::to_string(state) + "," + std::to_string(withOrientation) + ")");
        KVTLiveviewController::SetRotation(state, withOrientation);
    }
    void EndCustomWBAreaSetting(bool stop) override { note("EndCustomWBAreaSetting(" + std::to_string(stop) + ")"); }
    std::string take() {
        std::lock_guard<std::mutex> g(m_);
        return std::exchange(journal_, {});
    }
    size_t entries() {
        std::lock_guard<std::mutex> g(m_);
        return std::count(journal_.begin(), journal_.end(), ';');
    }
    // A stop that takes this long, as one waiting for the camera does.
    std::atomic<int> stopDelayMs{0};

private:
    void note(const std::string& s) {
        std::lock_guard<std::mutex> g(m_);
        journal_ += s + ";";
    }
    std::mutex m_;
    std::string journal_;
};

}  // namespace panelstest
