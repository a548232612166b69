#pragma once
// The time-lapse engine's codes as its pane hears them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct Pane {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> codes;
    static int64_t call(int32_t code, void* ctx) {
        auto* p = static_cast<Pane*>(ctx);
        std::lock_guard<std::mutex> g(p->m);
        p->codes.push_back(code);
        p->cv.notify_all();
        return 0;
    }
    // Waits for a code (a bound against a hang only).
    bool waitFor(int32_t code, size_t times = 1) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(120),
                           [&] { return size_t(std::count(codes.begin(), codes.end(), code)) >= times; });
    }
    bool has(int32_t code) {
        std::lock_guard<std::mutex> g(m);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
};
