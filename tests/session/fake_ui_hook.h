#pragma once
// A user-interface backend that records what it is asked to do. The test plays the user.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kvplatform/runloop.h"
#include "kvplatform/uihook.h"

class FakeUiHook : public kvp::UiHook {
public:
    struct Shown {
        kvp::DialogId id;
        kvp::DialogSpec spec;
    };
    void showDialog(kvp::DialogId id, const kvp::DialogSpec& spec, std::function<void()> dismissed) override {
        std::lock_guard<std::mutex> g(m_);
        shown_.push_back({id, spec});
        dismiss_[id] = std::move(dismissed);
    }
    void raiseDialog(kvp::DialogId id, int level) override {
        std::lock_guard<std::mutex> g(m_);
        raised_.push_back(id);
        lastLevel_ = level;
    }
    void closeDialog(kvp::DialogId id) override {
        std::lock_guard<std::mutex> g(m_);
        closed_.push_back(id);
        dismiss_.erase(id);
    }
    // The user presses OK (on the main thread, like the backend would).
    void pressOK(kvp::DialogId id) {
        std::function<void()> f;
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = dismiss_.find(id);
            if (it == dismiss_.end()) return;
            f = it->second;
            dismiss_.erase(it);
        }
        f();
    }
    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> g(m_);
        return shown_;
    }
    std::vector<kvp::DialogId> raised() const {
        std::lock_guard<std::mutex> g(m_);
        return raised_;
    }
    std::vector<kvp::DialogId> closed() const {
        std::lock_guard<std::mutex> g(m_);
        return closed_;
    }

private:
    mutable std::mutex m_;
    std::vector<Shown> shown_;
    std::vector<kvp::DialogId> raised_, closed_;
    std::map<kvp::DialogId, std::function<void()>> dismiss_;
    int lastLevel_ = 0;
};

// Turns the main run loop (the caller is the main thread) until the condition holds; false
// when it never does within a generous bound.
inline bool pumpUntil(const std::function<bool()>& done, int maxSlices = 20000) {
    for (int i = 0; i < maxSlices; ++i) {
        if (done()) return true;
        kvp::RunLoop::main().runFor(kvp::Millis(1));
    }
    return done();
}
