// The main-thread rule: on the main thread a lock or wait tries, runs a main-loop slice and
// tries again, so the main loop's timers and queued tasks keep running; elsewhere it blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"

using namespace std::chrono_literals;
using kvp::Millis;
using kvp::RunLoop;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = 10s;

Millis since(Clock::time_point t0) { return std::chrono::duration_cast<Millis>(Clock::now() - t0); }

bool waitUntil(const std::function<bool()>& pred) {
    auto end = Clock::now() + kPatience;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct HookReset {
    ~HookReset() { RunLoop::setMainSliceHook(nullptr); }
};

}  // namespace

// A worker holds the mutex until a task posted to the main queue has run. The main thread
// takes the mutex through mainSafeLock: it only gets it because its wait keeps the main loop
// (and so the main queue) turning.
TEST(MainWait, TryLockLoopKeepsMainQueueTasksRunning) {
    std::mutex m;
    std::atomic<bool> locked{false}, taskRan{false}, timerFired{false};
    std::thread worker([&] {
        std::lock_guard<std::mutex> g(m);
        locked = true;
        kvp::mainQueue().async([&] {
            EXPECT_TRUE(kvp::isMainThread());
            taskRan = true;
        });
        // Release only after the main-queue task has run (bounded, so a failure cannot hang).
        waitUntil([&] { return taskRan.load(); });
    });
    ASSERT_TRUE(waitUntil([&] { return locked.load(); }));
    kvp::mainSafeLock(m, Millis(5));
    EXPECT_TRUE(taskRan.load());
    m.unlock();
    worker.join();

    // Same with a timer of the main loop as the thing the worker waits for.
    std::thread worker2([&] {
        std::lock_guard<std::mutex> g(m);
        locked = false;
        RunLoop::main().addTimer(Millis(5), [&] { timerFired = true; });
        waitUntil([&] { return timerFired.load(); });
    });
    ASSERT_TRUE(waitUntil([&] { return !locked.load(); }));
    {
        kvp::MainSafeGuard<std::mutex> g(m, Millis(10));
        EXPECT_TRUE(timerFired.load());
    }
    worker2.join();
}

TEST(MainWait, SyncToMainFromWorkerCompletesWhileMainWaitsThroughTheHelper) {
    std::mutex m;
    std::atomic<bool> holding{false}, synced{false};
    std::thread worker([&] {
        std::lock_guard<std::mutex> g(m);
        holding = true;
        int value = 0;
        kvp::mainQueue().sync([&] {
            EXPECT_TRUE(kvp::isMainThread());
            value = 42;
        });
        EXPECT_EQ(value, 42);
        synced = true;
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    kvp::mainSafeLock(m);  // would deadlock if it blocked the main thread
    EXPECT_TRUE(synced.load());
    m.unlock();
    worker.join();
}

TEST(MainWait, OffTheMainThreadItBlocksNormally) {
    std::mutex m;
    std::atomic<bool> got{false};
    auto slicesBefore = RunLoop::main().sliceCount();
    m.lock();
    std::thread t([&] {
        kvp::mainSafeLock(m);
        got = true;
        m.unlock();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(got.load());
    m.unlock();
    t.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(RunLoop::main().sliceCount(), slicesBefore);  // no main-loop slice was run

    // A timed lock off the main thread uses try_lock_for and times out.
    std::timed_mutex tm;
    tm.lock();
    bool result = true;
    Millis took(0);
    std::thread t2([&] {
        auto t0 = Clock::now();
        result = kvp::mainSafeLockFor(tm, Millis(40));
        took = since(t0);
    });
    t2.join();
    EXPECT_FALSE(result);
    EXPECT_GE(took, Millis(40));
    tm.unlock();
}

TEST(MainWait, TimedLockOnTheMainThreadTimesOutAfterSlices) {
    std::timed_mutex tm;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        tm.lock();
        held = true;
        waitUntil([&] { return release.load(); });
        tm.unlock();
    });
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    int ticks = 0;
    auto id = RunLoop::main().addTimer(Millis(0), [&] { ++ticks; }, Millis(5));
    auto t0 = Clock::now();
    EXPECT_FALSE(kvp::mainSafeLockFor(tm, Millis(60), Millis(5)));
    EXPECT_GE(since(t0), Millis(60));
    EXPECT_GE(ticks, 1);  // the main loop's timer ran during the wait
    RunLoop::main().cancelTimer(id);

    release = true;
    EXPECT_TRUE(kvp::mainSafeLockFor(tm, Millis(10000)));
    tm.unlock();
    holder.join();

    // Free lock: taken at once, without any slice.
    auto before = RunLoop::main().sliceCount();
    EXPECT_TRUE(kvp::mainSafeLockFor(tm, Millis(0)));
    tm.unlock();
    EXPECT_EQ(RunLoop::main().sliceCount(), before);
}

// With a slice hook (an injected, instant slice) the helper's pacing is exact: one slice of
// the requested length between tries.
TEST(MainWait, MainThreadTriesRunsASliceAndTriesAgain) {
    HookReset reset;
    std::vector<Millis> slices;
    RunLoop::setMainSliceHook([&](RunLoop& loop, Millis slice) {
        slices.push_back(slice);
        loop.processReady();
    });
    int tries = 0;
    EXPECT_TRUE(kvp::mainSafeWait(
        [&](Millis d) {
            EXPECT_EQ(d, Millis(0));  // the main thread never blocks in the condition
            return ++tries == 4;
        },
        kvp::kWaitForever, Millis(5)));
    EXPECT_EQ(tries, 4);
    ASSERT_EQ(slices.size(), 3u);
    for (auto s : slices) EXPECT_EQ(s, Millis(5));

    // A task queued on the main queue runs inside those slices.
    bool taskRan = false;
    kvp::mainQueue().async([&] { taskRan = true; });
    EXPECT_TRUE(kvp::mainSafeWait([&](Millis) { return taskRan; }));
    EXPECT_TRUE(taskRan);

    // The default slice is 10 ms.
    slices.clear();
    tries = 0;
    kvp::mainSafeWait([&](Millis) { return ++tries == 2; });
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0], kvp::kDefaultMainSlice);
}

TEST(MainWait, WaitTimesOutOnTheMainThread) {
    auto t0 = Clock::now();
    EXPECT_FALSE(kvp::mainSafeWait([](Millis) { return false; }, Millis(50), Millis(10)));
    EXPECT_GE(since(t0), Millis(50));
    // Zero time-out: one try.
    int tries = 0;
    EXPECT_FALSE(kvp::mainSafeWait([&](Millis) { return ++tries, false; }, Millis(0)));
    EXPECT_EQ(tries, 1);
}

TEST(MainWait, OffTheMainThreadTheConditionGetsTheRemainingTime) {
    std::vector<Millis> asked;
    bool result = true;
    Millis took(0);
    std::thread t([&] {
        std::mutex m;
        std::condition_variable cv;
        auto t0 = Clock::now();
        result = kvp::mainSafeWait(
            [&](Millis d) {
                asked.push_back(d);
                std::unique_lock<std::mutex> l(m);
                cv.wait_for(l, d);  // nobody notifies: waits d (or wakes spuriously)
                return false;
            },
            Millis(50));
        took = since(t0);
    });
    t.join();
    EXPECT_FALSE(result);
    EXPECT_GE(took, Millis(50));
    ASSERT_FALSE(asked.empty());
    EXPECT_GT(asked.front(), Millis(0));
    EXPECT_LE(asked.front(), Millis(50));

    // A condition that ignores its argument is polled, not spun, and still times out.
    int calls = 0;
    std::thread t2([&] {
        auto t0 = Clock::now();
        result = kvp::mainSafeWait([&](Millis) { return ++calls, false; }, Millis(30));
        took = since(t0);
    });
    t2.join();
    EXPECT_FALSE(result);
    EXPECT_GE(took, Millis(30));
    EXPECT_LE(calls, 40);  // about one try a millisecond, not a spin

    // Forever, off the main thread: returns once the condition holds.
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        flag = true;
    });
    std::thread t3([&] { result = kvp::mainSafeWait([&](Millis) { return flag.load(); }); });
    t3.join();
    setter.join();
    EXPECT_TRUE(result);
}

// A timed lock that records the longest wait it was asked for. (std::timed_mutex would do, but
// it waits in pthread_mutex_clocklock, which ThreadSanitizer does not follow.)
struct RecordingTimedLock {
    std::mutex m;
    Millis longest{0};
    bool try_lock() { return m.try_lock(); }
    bool try_lock_for(Millis d) {
        longest = std::max(longest, d);
        if (d.count() <= 0) ADD_FAILURE() << "asked to wait " << d.count() << " ms";
        return m.try_lock();
    }
    void unlock() { m.unlock(); }
};

TEST(MainWait, HugeTimeOutsAndSlicesDoNotOverflow) {
    RecordingTimedLock tm;
    EXPECT_TRUE(kvp::mainSafeLockFor(tm, Millis::max(), Millis::max()));
    tm.unlock();
    std::thread t([&] {
        EXPECT_TRUE(kvp::mainSafeLockFor(tm, Millis::max()));
        tm.unlock();
    });
    t.join();
    // Off the main thread an endless wait is asked for in bounded pieces.
    EXPECT_GT(tm.longest, Millis(0));
    EXPECT_LE(tm.longest, std::chrono::duration_cast<Millis>(std::chrono::hours(24)));
    int tries = 0;
    EXPECT_TRUE(kvp::mainSafeWait([&](Millis) { return ++tries == 2; }, Millis::max(), Millis(1)));
}
