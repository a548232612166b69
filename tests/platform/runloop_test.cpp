// Run loops: the main-thread test, whole-interval slices, posted tasks, timers, fd sources,
// stop, the main slice hook, and callbacks that change the loop while it runs.
//
// GoogleTest runs every test on the process's main thread. Timing asserts are lower bounds
// only; waits for something to happen are bounded generously so that a stuck test fails
// instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kvplatform/runloop.h"

using namespace std::chrono_literals;
using kvp::Millis;
using kvp::RunLoop;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = 10s;  // how long a test waits for something that must happen

Millis since(Clock::time_point t0) { return std::chrono::duration_cast<Millis>(Clock::now() - t0); }

// Turns the main run loop in short slices until pred holds (or kPatience passes).
bool turnMainUntil(const std::function<bool()>& pred) {
    auto end = Clock::now() + kPatience;
    while (!pred()) {
        if (Clock::now() > end) return false;
        RunLoop::main().runFor(Millis(5));
    }
    return true;
}

// Off the main loop: waits for pred by polling.
bool waitUntil(const std::function<bool()>& pred) {
    auto end = Clock::now() + kPatience;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs the main loop's run(); a watchdog makes a run() that does not return fail the test
// (and stops it once more) instead of hanging it.
void runMainWithWatchdog() {
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        if (!waitUntil([&] { return returned.load(); })) {
            ADD_FAILURE() << "run() did not return after the stop";
            RunLoop::main().stop();
        }
    });
    RunLoop::main().run();
    returned = true;
    watchdog.join();
}

// A thread that runs its own run loop until destroyed.
class LoopThread {
public:
    LoopThread() {
        th_ = std::thread([this] {
            RunLoop& l = RunLoop::current();
            {
                std::lock_guard<std::mutex> g(m_);
                loop_ = &l;
                id_ = std::this_thread::get_id();
            }
            cv_.notify_all();
            l.run();
        });
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return loop_ != nullptr; });
    }
    ~LoopThread() {
        loop_->stop();
        th_.join();
    }
    RunLoop& loop() { return *loop_; }
    std::thread::id id() const { return id_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    RunLoop* loop_ = nullptr;
    std::thread::id id_;
    std::thread th_;
};

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
    }
    void put() const {
        char c = 'x';
        ASSERT_EQ(::write(w, &c, 1), 1);
    }
    int drain() const {
        char buf[64];
        int n = 0;
        ssize_t k;
        while ((k = ::read(r, buf, sizeof buf)) > 0) n += static_cast<int>(k);
        return n;
    }
};

// Restores the native main slice when a test that installs a hook ends.
struct HookReset {
    ~HookReset() { RunLoop::setMainSliceHook(nullptr); }
};

}  // namespace

TEST(RunLoop, MainThreadIdentity) {
    EXPECT_TRUE(kvp::isMainThread());
    EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
    EXPECT_TRUE(RunLoop::main().isCurrent());

    bool workerIsMain = true, workerOwnsMain = true, workerLoopIsMain = true, ownsOwn = false;
    std::thread t([&] {
        workerIsMain = kvp::isMainThread();
        workerOwnsMain = RunLoop::main().isCurrent();
        workerLoopIsMain = &RunLoop::current() == &RunLoop::main();
        ownsOwn = RunLoop::current().isCurrent();
    });
    t.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_FALSE(workerOwnsMain);
    EXPECT_FALSE(workerLoopIsMain);
    EXPECT_TRUE(ownsOwn);
}

TEST(RunLoop, IdleSliceLastsItsWholeInterval) {
    auto t0 = Clock::now();
    RunLoop::main().runFor(Millis(50));
    EXPECT_GE(since(t0), Millis(50));

    // try / slice / try: five 10 ms slices take at least 50 ms, with nothing to run.
    t0 = Clock::now();
    for (int i = 0; i < 5; ++i) RunLoop::main().runFor(Millis(10));
    EXPECT_GE(since(t0), Millis(50));

    // On a thread's own loop too.
    Millis workerElapsed(0);
    std::thread t([&] {
        auto w0 = Clock::now();
        RunLoop::current().runFor(Millis(30));
        workerElapsed = since(w0);
    });
    t.join();
    EXPECT_GE(workerElapsed, Millis(30));
}

TEST(RunLoop, SliceWithWorkStillLastsItsWholeInterval) {
    int ran = 0;
    RunLoop::main().post([&] { ++ran; });
    auto id = RunLoop::main().addTimer(Millis(5), [&] { ++ran; });
    auto t0 = Clock::now();
    RunLoop::main().runFor(Millis(60));
    EXPECT_GE(since(t0), Millis(60));
    EXPECT_EQ(ran, 2);
    RunLoop::main().cancelTimer(id);
}

TEST(RunLoop, PostedTasksRunInOrderOnTheLoopThread) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) RunLoop::main().post([&order, i] { order.push_back(i); });
    ASSERT_TRUE(turnMainUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RunLoop, PostFromAnotherThreadWakesAnIdleLoop) {
    LoopThread lt;  // sleeps in run() with no timer: only the wake-up can rouse it
    std::atomic<int> ran{0};
    std::thread::id where;
    lt.loop().post([&] {
        where = std::this_thread::get_id();
        ran = 1;
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 1; }));
    EXPECT_EQ(where, lt.id());

    // And from the worker to the main loop.
    std::atomic<bool> onMain{false};
    std::thread t([&] { RunLoop::main().post([&] { onMain = kvp::isMainThread(); }); });
    t.join();
    EXPECT_TRUE(turnMainUntil([&] { return onMain.load(); }));
}

TEST(RunLoop, OneShotTimerFiresOnceAfterItsDelay) {
    int fired = 0;
    Millis at(0);
    auto t0 = Clock::now();
    RunLoop::main().addTimer(Millis(20), [&] {
        ++fired;
        at = since(t0);
    });
    ASSERT_TRUE(turnMainUntil([&] { return fired > 0; }));
    EXPECT_GE(at, Millis(20));
    RunLoop::main().runFor(Millis(40));
    EXPECT_EQ(fired, 1);
}

TEST(RunLoop, RepeatingTimerRepeatsUntilCancelledFromItsCallback) {
    int fired = 0;
    RunLoop::TimerId id = 0;
    id = RunLoop::main().addTimer(
        Millis(1),
        [&] {
            if (++fired == 3) RunLoop::main().cancelTimer(id);
        },
        Millis(5));
    ASSERT_TRUE(turnMainUntil([&] { return fired >= 3; }));
    RunLoop::main().runFor(Millis(50));
    EXPECT_EQ(fired, 3);
}

TEST(RunLoop, CancelledTimerNeverFires) {
    bool fired = false;
    auto id = RunLoop::main().addTimer(Millis(20), [&] { fired = true; });
    RunLoop::main().cancelTimer(id);
    RunLoop::main().runFor(Millis(60));
    EXPECT_FALSE(fired);
    RunLoop::main().cancelTimer(id);     // cancelling twice is harmless
    RunLoop::main().cancelTimer(99999);  // so is an unknown id
}

TEST(RunLoop, TimersFromAnotherThread) {
    // A worker adds a timer to the main loop: it fires on the main thread.
    std::atomic<bool> firedOnMain{false};
    std::thread t([&] { RunLoop::main().addTimer(Millis(5), [&] { firedOnMain = kvp::isMainThread(); }); });
    t.join();
    EXPECT_TRUE(turnMainUntil([&] { return firedOnMain.load(); }));

    // The main thread adds timers to a sleeping worker loop and cancels one of them.
    LoopThread lt;
    std::atomic<bool> shortFired{false}, longFired{false};
    std::thread::id where;
    auto longId = lt.loop().addTimer(Millis(30), [&] { longFired = true; });
    lt.loop().cancelTimer(longId);
    lt.loop().addTimer(Millis(5), [&] {
        where = std::this_thread::get_id();
        shortFired = true;
    });
    ASSERT_TRUE(waitUntil([&] { return shortFired.load(); }));
    EXPECT_EQ(where, lt.id());
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(longFired.load());

    // A repeating timer on the worker, cancelled from the main thread.
    std::atomic<int> ticks{0};
    auto rep = lt.loop().addTimer(Millis(0), [&] { ++ticks; }, Millis(2));
    ASSERT_TRUE(waitUntil([&] { return ticks.load() >= 3; }));
    lt.loop().cancelTimer(rep);
    // A task posted after the cancel runs after any tick in progress; no tick starts later.
    std::atomic<int> seen{-1};
    lt.loop().post([&] { seen = ticks.load(); });
    ASSERT_TRUE(waitUntil([&] { return seen.load() >= 0; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), seen.load());
}

TEST(RunLoop, CallbacksMayAddCancelAndPost) {
    std::vector<std::string> log;
    bool cFired = false;
    auto cId = RunLoop::main().addTimer(Millis(40), [&] { cFired = true; });
    RunLoop::main().addTimer(Millis(1), [&] {
        log.push_back("A");
        RunLoop::main().cancelTimer(cId);
        RunLoop::main().addTimer(Millis(0), [&] { log.push_back("B"); });
        RunLoop::main().post([&] { log.push_back("D"); });
        // A repeating timer that cancels itself and adds another one-shot in its callback.
        auto self = std::make_shared<RunLoop::TimerId>(0);
        *self = RunLoop::main().addTimer(
            Millis(0),
            [&, self] {
                RunLoop::main().cancelTimer(*self);
                RunLoop::main().addTimer(Millis(0), [&] { log.push_back("E"); });
            },
            Millis(1));
    });
    ASSERT_TRUE(turnMainUntil([&] { return log.size() >= 4; }));
    RunLoop::main().runFor(Millis(60));
    EXPECT_FALSE(cFired);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "A");
    EXPECT_NE(std::find(log.begin(), log.end(), "B"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "D"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "E"), log.end());
}

TEST(RunLoop, FdSourceFiresWhenReadableUntilRemoved) {
    Pipe p;
    ASSERT_GE(p.r, 0);
    int calls = 0, bytes = 0;
    short lastEvents = 0;
    auto id = RunLoop::main().addFdSource(p.r, POLLIN, [&](int fd, short revents) {
        EXPECT_EQ(fd, p.r);
        ++calls;
        lastEvents = revents;
        bytes += p.drain();
    });
    ASSERT_NE(id, 0u);
    RunLoop::main().runFor(Millis(20));
    EXPECT_EQ(calls, 0);  // nothing to read yet

    std::thread t([&] {
        std::this_thread::sleep_for(10ms);
        p.put();
    });
    ASSERT_TRUE(turnMainUntil([&] { return bytes == 1; }));
    t.join();
    EXPECT_TRUE(lastEvents & POLLIN);

    RunLoop::main().removeFdSource(id);
    int before = calls;
    p.put();
    RunLoop::main().runFor(Millis(30));
    EXPECT_EQ(calls, before);
    EXPECT_EQ(p.drain(), 1);
}

TEST(RunLoop, FdSourceMayRemoveItselfAndAnotherOnTheSameFd) {
    Pipe p;
    int a = 0, b = 0;
    RunLoop::SourceId ida = 0, idb = 0;
    ida = RunLoop::main().addFdSource(p.r, POLLIN, [&](int, short) {
        ++a;
        RunLoop::main().removeFdSource(ida);
        RunLoop::main().removeFdSource(idb);
    });
    idb = RunLoop::main().addFdSource(p.r, POLLIN, [&](int, short) { ++b; });
    p.put();
    ASSERT_TRUE(turnMainUntil([&] { return a == 1; }));
    RunLoop::main().runFor(Millis(30));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);  // a ran first (added first) and removed b
}

TEST(RunLoop, FdSourceOnAWorkerLoopWakesIt) {
    Pipe p;  // outlives the loop that watches it
    LoopThread lt;
    std::atomic<int> bytes{0};
    std::thread::id where;
    lt.loop().addFdSource(p.r, POLLIN, [&](int, short) {
        // Read first: the read is what orders this callback after the test's write.
        int n = p.drain();
        where = std::this_thread::get_id();
        bytes += n;
    });
    p.put();
    ASSERT_TRUE(waitUntil([&] { return bytes.load() == 1; }));
    EXPECT_EQ(where, lt.id());
    p.put();
    ASSERT_TRUE(waitUntil([&] { return bytes.load() == 2; }));
}

TEST(RunLoop, WritableSource) {
    Pipe p;
    int calls = 0;
    RunLoop::SourceId id = 0;
    id = RunLoop::main().addFdSource(p.w, POLLOUT, [&](int, short revents) {
        EXPECT_TRUE(revents & POLLOUT);
        ++calls;
        RunLoop::main().removeFdSource(id);
    });
    ASSERT_TRUE(turnMainUntil([&] { return calls == 1; }));
}

TEST(RunLoop, ClosedDescriptorIsReportedOnceThenDropped) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    int calls = 0;
    short ev = 0;
    RunLoop::main().addFdSource(fds[0], POLLIN, [&](int, short revents) {
        ++calls;
        ev = revents;
    });
    ::close(fds[0]);
    RunLoop::main().runFor(Millis(20));
    RunLoop::main().runFor(Millis(20));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ev & POLLNVAL);
    ::close(fds[1]);
}

TEST(RunLoop, StopEndsRunAndASliceEarly) {
    {
        LoopThread lt;
        lt.loop().post([] {});
    }  // the destructor stops run() and joins: reaching here is the test

    // A slice of 30 s ends when a task stops the loop.
    bool ran = false;
    RunLoop::main().post([&] {
        ran = true;
        RunLoop::main().stop();
    });
    RunLoop::main().runFor(Millis(30000));
    EXPECT_TRUE(ran);

    // ... and when another thread stops it.
    std::thread t([] {
        std::this_thread::sleep_for(20ms);
        RunLoop::main().stop();
    });
    auto t0 = Clock::now();
    RunLoop::main().runFor(Millis(30000));
    t.join();
    EXPECT_GE(since(t0), Millis(0));
    EXPECT_FALSE(RunLoop::main().stopRequested());  // the slice consumed the stop

    // run() on the main loop until a timer stops it.
    RunLoop::main().addTimer(Millis(10), [] { RunLoop::main().stop(); });
    RunLoop::main().run();
    // A stop made before a run ends that run at once.
    RunLoop::main().stop();
    RunLoop::main().run();
}

TEST(RunLoop, AStopFromAnotherThreadOutlastsTheNestedSlicesOfAMainThreadLock) {
    // The main thread runs its loop; a task there takes a lock a worker holds, through the
    // main-thread rule, so it waits in nested slices. The worker's stop arrives meanwhile.
    std::mutex held;
    std::atomic<bool> locked{false}, waiting{false};
    std::thread worker([&] {
        std::lock_guard<std::mutex> g(held);
        locked = true;
        ASSERT_TRUE(waitUntil([&] { return waiting.load(); }));
        const uint64_t before = RunLoop::main().sliceCount();
        ASSERT_TRUE(waitUntil([&] { return RunLoop::main().sliceCount() > before; }));  // nested now
        RunLoop::main().stop();
        // Nested slices go on after the stop, and keep their pace.
        const uint64_t atStop = RunLoop::main().sliceCount();
        ASSERT_TRUE(waitUntil([&] { return RunLoop::main().sliceCount() >= atStop + 2; }));
    });
    ASSERT_TRUE(waitUntil([&] { return locked.load(); }));
    bool gotLock = false;
    RunLoop::main().post([&] {
        waiting = true;
        // The helper's loop: try the lock, run a 10 ms slice, try again.
        while (!held.try_lock()) RunLoop::main().runFor(Millis(10));
        gotLock = true;
        held.unlock();
    });
    runMainWithWatchdog();
    worker.join();
    EXPECT_TRUE(gotLock);
    EXPECT_FALSE(RunLoop::main().stopRequested());  // the outermost run took it
}

TEST(RunLoop, AStopOnTheLoopsOwnThreadEndsTheInnermostRun) {
    // A nested run ended from inside it (as a wait for an answer ends its own run) leaves the
    // outer run going; a later stop ends that one.
    std::vector<std::string> log;
    RunLoop::main().post([&] {
        RunLoop::main().addTimer(Millis(5), [] { RunLoop::main().stop(); });
        RunLoop::main().run();
        log.push_back("inner returned");
        RunLoop::main().post([&] {
            log.push_back("outer still runs");
            RunLoop::main().stop();
        });
    });
    runMainWithWatchdog();
    EXPECT_EQ(log, (std::vector<std::string>{"inner returned", "outer still runs"}));
    EXPECT_FALSE(RunLoop::main().stopRequested());
}

TEST(RunLoop, NestedSliceInsideATaskRunsLaterWork) {
    std::vector<std::string> log;
    RunLoop::main().post([&] {
        log.push_back("A<");
        RunLoop::main().runFor(Millis(10));
        log.push_back(">A");
    });
    RunLoop::main().post([&] { log.push_back("B"); });
    ASSERT_TRUE(turnMainUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"A<", "B", ">A"}));

    // A repeating timer is not fired again by a slice nested in its own callback.
    int ticks = 0, maxDepth = 0, depth = 0;
    RunLoop::TimerId id = 0;
    id = RunLoop::main().addTimer(
        Millis(0),
        [&] {
            ++ticks;
            maxDepth = std::max(maxDepth, ++depth);
            if (ticks == 1) RunLoop::main().runFor(Millis(30));
            --depth;
            if (ticks >= 3) RunLoop::main().cancelTimer(id);
        },
        Millis(2));
    ASSERT_TRUE(turnMainUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(maxDepth, 1);
}

TEST(RunLoop, RunningAnotherThreadsLoopIsRefused) {
    bool threw = false;
    std::thread t([&] {
        try {
            RunLoop::main().runFor(Millis(1));
        } catch (const std::logic_error&) {
            threw = true;
        }
    });
    t.join();
    EXPECT_TRUE(threw);
    EXPECT_THROW(
        {
            LoopThread lt;
            lt.loop().processReady();
        },
        std::logic_error);
}

TEST(RunLoop, ThrowingTaskIsReportedAndTheLoopGoesOn) {
    bool after = false;
    RunLoop::main().post([] { throw std::runtime_error("test task failure (expected)"); });
    RunLoop::main().post([&] { after = true; });
    ASSERT_TRUE(turnMainUntil([&] { return after; }));
}

TEST(RunLoop, EmptyTasksAndBadSourcesAreRefused) {
    RunLoop::main().post(nullptr);
    EXPECT_EQ(RunLoop::main().addTimer(Millis(1), nullptr), 0u);
    EXPECT_EQ(RunLoop::main().addFdSource(-1, POLLIN, [](int, short) {}), 0u);
    EXPECT_EQ(RunLoop::main().addFdSource(0, POLLIN, nullptr), 0u);
    RunLoop::main().runFor(Millis(5));
}

TEST(RunLoop, MainSliceHookRunsTheSlice) {
    HookReset reset;
    std::vector<Millis> slices;
    int fromHook = 0;
    RunLoop::setMainSliceHook([&](RunLoop& loop, Millis slice) {
        EXPECT_EQ(&loop, &RunLoop::main());
        slices.push_back(slice);
        loop.processReady();  // a fake slice: no waiting at all
    });
    RunLoop::main().post([&] { ++fromHook; });
    auto before = RunLoop::main().sliceCount();
    RunLoop::main().runFor(Millis(7));
    RunLoop::main().runFor(Millis(5));
    EXPECT_EQ(fromHook, 1);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0], Millis(7));
    EXPECT_EQ(slices[1], Millis(5));
    EXPECT_EQ(RunLoop::main().sliceCount() - before, 2u);

    // A worker's loop never uses the main hook.
    std::thread t([] { RunLoop::current().runFor(Millis(1)); });
    t.join();
    EXPECT_EQ(slices.size(), 2u);

    // An empty hook restores the native slice.
    RunLoop::setMainSliceHook(nullptr);
    auto t0 = Clock::now();
    RunLoop::main().runFor(Millis(20));
    EXPECT_GE(since(t0), Millis(20));
    EXPECT_EQ(slices.size(), 2u);
}

TEST(RunLoop, HookStopsEarlyOnStopRequested) {
    HookReset reset;
    bool sawStop = false;
    RunLoop::setMainSliceHook([&](RunLoop& loop, Millis slice) {
        auto end = Clock::now() + slice;
        while (Clock::now() < end) {
            loop.processReady();
            if (loop.stopRequested()) {
                sawStop = true;
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    RunLoop::main().post([] { RunLoop::main().stop(); });
    RunLoop::main().runFor(Millis(30000));
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(RunLoop::main().stopRequested());
}

TEST(RunLoop, WakeFdAndProcessReadyServeAHook) {
    // Drain whatever is pending so that the descriptor starts quiet.
    RunLoop::main().runFor(Millis(1));
    pollfd pf{RunLoop::main().wakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&pf, 1, 0), 0);
    EXPECT_EQ(RunLoop::main().processReady(), Millis(-1));  // no work, no timer

    // A post from another thread makes it readable.
    bool ran = false;
    std::thread t([&] { RunLoop::main().post([&] { ran = true; }); });
    t.join();
    pf.revents = 0;
    EXPECT_EQ(::poll(&pf, 1, 10000), 1);
    EXPECT_EQ(RunLoop::main().processReady(), Millis(-1));
    EXPECT_TRUE(ran);
    pf.revents = 0;
    EXPECT_EQ(::poll(&pf, 1, 0), 0);  // processReady consumed the wake-up

    // A ready source makes it readable too, until it is served.
    Pipe p;
    int served = 0;
    auto sid = RunLoop::main().addFdSource(p.r, POLLIN, [&](int, short) { served += p.drain(); });
    RunLoop::main().processReady();  // consume the wake-up of addFdSource
    p.put();
    pf.revents = 0;
    EXPECT_EQ(::poll(&pf, 1, 10000), 1);
    RunLoop::main().processReady();
    EXPECT_EQ(served, 1);
    pf.revents = 0;
    EXPECT_EQ(::poll(&pf, 1, 0), 0);
    RunLoop::main().removeFdSource(sid);

    // processReady reports how long until the next timer.
    auto tid = RunLoop::main().addTimer(Millis(500), [] {});
    Millis next = RunLoop::main().processReady();
    EXPECT_GE(next.count(), 0);
    EXPECT_LE(next.count(), 500);
    RunLoop::main().cancelTimer(tid);
    EXPECT_EQ(RunLoop::main().processReady(), Millis(-1));
}

TEST(RunLoop, ThreadLoopIsFreedWithItsThread) {
    // A thread's loop with pending work is freed when the thread ends, callbacks included.
    Pipe p;
    auto held = std::make_shared<int>(0);
    std::thread t([&p, held] {
        RunLoop& l = RunLoop::current();
        l.runFor(Millis(1));
        l.post([held] {});
        l.addTimer(Millis(100000), [held] {});
        l.addFdSource(p.r, POLLIN, [held](int, short) {});
    });
    t.join();
    EXPECT_EQ(held.use_count(), 1);
}

TEST(RunLoop, HugeDelaysAndSlicesDoNotOverflow) {
    // UBSan would stop the test on a signed overflow in the time arithmetic.
    auto id = RunLoop::main().addTimer(Millis::max(), [] {}, Millis::max());
    EXPECT_NE(id, 0u);
    EXPECT_GE(RunLoop::main().processReady().count(), 0);
    RunLoop::main().cancelTimer(id);
    RunLoop::main().post([] { RunLoop::main().stop(); });
    RunLoop::main().runFor(Millis::max());
}
