// The main-thread rule: on the main thread, try, run a slice of the main run loop, try again;
// elsewhere, block in the caller's own wait.
#include "kvplatform/mainwait.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kvp {

namespace {

using Clock = std::chrono::steady_clock;

// Off the main thread with no time-out, the caller's wait is asked for this long at a time.
constexpr Millis kForeverPiece = std::chrono::hours(1);
// A wait that gives up sooner than this while asked to wait longer is taken for a poll: the
// helper then sleeps this long, so that a condition that ignores its argument does not spin.
constexpr Millis kPollPace(1);

Millis remaining(Clock::time_point deadline) {
    auto d = deadline - Clock::now();
    if (d <= Clock::duration::zero()) return Millis(0);
    return std::chrono::ceil<Millis>(d);
}

}  // namespace

namespace {
std::atomic<int> gMainDepth{0};
}  // namespace

int mainWaitDepth() { return gMainDepth.load(std::memory_order_relaxed); }

bool mainSafeWait(const std::function<bool(Millis)>& waitFor, Millis timeout, Millis slice) {
    // A negative time-out, or one too long to add to a time point, waits without end.
    const bool forever = timeout.count() < 0 || timeout > kForeverPiece * 24 * 365 * 30;
    const auto start = Clock::now();
    const auto deadline = forever ? Clock::time_point::max() : start + timeout;
    if (slice.count() <= 0) slice = Millis(1);
    slice = std::min(slice, kForeverPiece);

    if (!isMainThread()) {
        for (;;) {
            const Millis ask = forever ? kForeverPiece : remaining(deadline);
            const auto before = Clock::now();
            if (waitFor(ask)) return true;
            if (!forever && Clock::now() >= deadline) return false;
            if (ask.count() > 0 && Clock::now() - before < kPollPace) {
                std::this_thread::sleep_for(forever ? kPollPace : std::min(kPollPace, remaining(deadline)));
            }
        }
    }

    RunLoop& loop = RunLoop::main();
    struct Depth {
        Depth() { gMainDepth.fetch_add(1, std::memory_order_relaxed); }
        ~Depth() { gMainDepth.fetch_sub(1, std::memory_order_relaxed); }
    } depth;
    for (;;) {
        if (waitFor(Millis(0))) return true;
        Millis s = slice;
        if (!forever) {
            const Millis left = remaining(deadline);
            if (left.count() <= 0) return false;
            s = std::min(slice, left);
        }
        loop.runFor(s);
    }
}

}  // namespace kvp
