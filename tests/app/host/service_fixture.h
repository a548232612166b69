#pragma once
// The tether service over the recording fake of its camera, its host link on pipes
// read by the host stand-in, and a clock whose camera-event waits pass only when the test
// steps them and whose download waits can be held.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_tether_camera.h"
#include "host_support.h"
#include "kvhost/peer.h"
#include "kvtether/TetherHostLink.h"
#include "kvtether/TetherService.h"
#include "scratch_dir.h"

namespace servicetest {

using namespace std::chrono_literals;

class StepClock : public CTetherServiceClock {
public:
    int64_t Wait(HANDLE handle, int64_t timeoutMs) override {
        if (timeoutMs < 0) {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [&] { return !holdDownloads_; });
            g.unlock();
            return WaitForSingleObject(handle, timeoutMs);
        }
        if (timeoutMs < 250) return WaitForSingleObject(handle, timeoutMs);
        std::unique_lock<std::mutex> g(m_);
        waits_.push_back(timeoutMs);
        // Back in a wait after a permitted one: that pass has run.
        if (passing_) {
            passing_ = false;
            ++passes_;
        }
        cv_.notify_all();
        for (;;) {
            if (permits_ > 0) {
                --permits_;
                passing_ = true;
                return 258;
            }
            if (WaitForSingleObject(handle, 0) == 0) return 0;
            cv_.wait_for(g, 5ms);
        }
    }
    void SleepMs(int64_t ms) override {
        std::lock_guard<std::mutex> g(m_);
        sleeps_.push_back(ms);
    }
    // Lets the camera-event thread run one pass and waits until it waits again. The count is
    // of passes that ran, not of waits entered: a service started anew may not have reached its
    // first wait yet, and that first wait is no pass.
    bool Step() {
        std::unique_lock<std::mutex> g(m_);
        const int before = passes_;
        ++permits_;
        cv_.notify_all();
        return cv_.wait_for(g, 10s, [&] { return passes_ > before; });
    }
    void HoldDownloads(bool hold) {
        std::lock_guard<std::mutex> g(m_);
        holdDownloads_ = hold;
        cv_.notify_all();
    }
    std::vector<int64_t> Waits() {
        std::lock_guard<std::mutex> g(m_);
        return waits_;
    }
    std::vector<int64_t> Sleeps() {
        std::lock_guard<std::mutex> g(m_);
        return sleeps_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int permits_ = 0;
    int passes_ = 0;
    bool passing_ = false;
    bool holdDownloads_ = false;
    std::vector<int64_t> waits_;
    std::vector<int64_t> sleeps_;
};

class ServiceTest : public ::testing::Test {
protected:
    fakecamera::Fake& fake = fakecamera::Fake::get();

    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        InitLogFile(scratch.file("kv_tether_plugin.log").c_str());
        fake.Reset();
        fake.Edit([&](fakecamera::Script& s) { s.defaultFolder = scratch.file("Pictures"); });
        CImageCaptureTetherService::SetClock(&clock);
        ASSERT_EQ(pipe2(toApp_, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(fromApp_, O_CLOEXEC), 0);
        link_ = std::make_unique<TetherHostLink>(toApp_[0], fromApp_[1], [] {});
        TetherHostLink::setProcessInstance(link_.get());
        peer = std::make_unique<kvhost::Peer>(toApp_[1], fromApp_[0], 36);
    }
    void TearDown() override {
        clock.HoldDownloads(false);
        if (service) link_->setTetherService(nullptr);
        service.reset();
        CImageCaptureTetherService::SetClock(nullptr);
        TetherHostLink::setProcessInstance(nullptr);
        link_.reset();
        for (int fd : {toApp_[0], toApp_[1], fromApp_[0], fromApp_[1]}) close(fd);
        if (HasFailure()) std::cerr << "transcript:\n" << peer->transcriptText();
    }

    void Start() {
        service = std::make_unique<CImageCaptureTetherService>(fakecamera::Maker());
        ASSERT_TRUE(service->IsStarted());
        link_->setTetherService(service.get());
    }
    void Connect(const char* serial, const char* kind = "IP") {
        fake.Edit([&](fakecamera::Script& s) {
            s.connected = true;
            s.info = fakecamera::Device("Korvalux", "ZRM9A", serial, kind);
        });
    }
    void Disconnect() {
        fake.Edit([](fakecamera::Script& s) {
            s.connected = false;
            s.info = QSDK_DeviceInformation{};
        });
    }

    // The next frame, described ("#id name data"), or what went wrong.
    std::string Next(std::chrono::milliseconds wait = 10s) {
        auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            if (auto m = peer->receive(5ms)) return kvhost::describe(*m);
            if (!peer->timedOut()) return "refused: " + peer->lastError();
            kvp::RunLoop::main().runFor(kvp::Millis(1));
        }
        return "nothing";
    }
    // Nothing comes within the wait (events queued before are written first).
    bool Silent(std::chrono::milliseconds wait = 150ms) { return Next(wait) == "nothing"; }

    // Runs a request handler as the notification queue would, with parameters from the host's
    // own values.
    template <class F>
    void Request(F handler, int32_t id, const kvhost::Value& params = kvhost::Value::nil()) {
        std::unique_ptr<AgLuaTE> data = hosttest::toApp(params);
        link_->notfiyQue().sync([&] { (service.get()->*handler)(id, data.get()); });
    }

    StepClock clock;
    ScratchDir scratch;
    std::unique_ptr<CImageCaptureTetherService> service;
    std::unique_ptr<kvhost::Peer> peer;
    std::unique_ptr<TetherHostLink> link_;
    int toApp_[2] = {-1, -1};
    int fromApp_[2] = {-1, -1};
};

}  // namespace servicetest
