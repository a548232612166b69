#pragma once
// The calls of registered listeners that run outside their registry's lock. A caller marks its
// call while it still holds the registry's lock, so a removal made after it sees the call; the
// removal then waits until no call under that tag runs on another thread. A call on the
// remover's own thread is the one it is removing from: it is not waited for. The wait keeps
// the main run loop turning (a listener may be waiting for the main thread).
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kvplatform/mainwait.h"

namespace kvcamera {

class CallGate {
public:
    // Held for the length of one call; the call ends with it.
    class Pass {
    public:
        Pass() = default;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass(Pass&& o) noexcept : gate_(o.gate_), id_(o.id_) { o.gate_ = nullptr; }
        Pass& operator=(Pass&& o) noexcept {
            if (this != &o) {
                if (gate_) gate_->Leave(id_);
                gate_ = o.gate_;
                id_ = o.id_;
                o.gate_ = nullptr;
            }
            return *this;
        }
        ~Pass() {
            if (gate_) gate_->Leave(id_);
        }

    private:
        friend class CallGate;
        Pass(CallGate* gate, uint64_t id) : gate_(gate), id_(id) {}
        CallGate* gate_ = nullptr;
        uint64_t id_ = 0;
    };

    // Under the registry's lock: a call under the tag starts on this thread.
    Pass Enter(uintptr_t tag) {
        std::lock_guard<std::mutex> g(m_);
        running_.push_back({++serial_, tag, std::this_thread::get_id()});
        return Pass(this, serial_);
    }

    // Outside the registry's lock, after the listener was removed: returns once no call under
    // the tag runs on another thread.
    void WaitOut(uintptr_t tag) {
        const std::thread::id self = std::this_thread::get_id();
        auto done = [&] {
            return std::none_of(running_.begin(), running_.end(),
                                [&](const Call& c) { return c.tag == tag && c.thread != self; });
        };
        kvp::mainSafeWait([&](kvp::Millis d) {
            std::unique_lock<std::mutex> lock(m_);
            if (d.count() <= 0) return done();
            return ended_.wait_for(lock, d, done);
        });
    }

private:
    struct Call {
        uint64_t id;
        uintptr_t tag;
        std::thread::id thread;
    };
    void Leave(uint64_t id) {
        std::lock_guard<std::mutex> g(m_);
        running_.erase(std::remove_if(running_.begin(), running_.end(), [&](const Call& c) { return c.id == id; }),
                       running_.end());
        ended_.notify_all();
    }

    std::mutex m_;
    std::condition_variable ended_;
    std::vector<Call> running_;
    uint64_t serial_ = 0;
};

}  // namespace kvcamera
