#include "kvplatform/ending.h"

#include <atomic>
#include <chrono>

namespace kvp {

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds of the steady clock at the end's start, offset by one so that 0 means none.
std::atomic<int64_t> gEndStart{0};
std::atomic<uint64_t> gBytes{0};

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

}  // namespace

void beginProcessEnd() {
    int64_t none = 0;
    gEndStart.compare_exchange_strong(none, nowNs() + 1);
}

bool processEnding() { return gEndStart.load() != 0; }

int64_t msSinceProcessEnd() {
    const int64_t start = gEndStart.load();
    if (start == 0) return 0;
    return (nowNs() - (start - 1)) / 1000000;
}

void noteBytesArrived(uint64_t bytes) { gBytes.fetch_add(bytes, std::memory_order_relaxed); }

uint64_t bytesArrived() { return gBytes.load(std::memory_order_relaxed); }

void resetProcessEnd() { gEndStart.store(0); }

}  // namespace kvp
