// Dispatch queues: the main queue, the global queues, serial queues, sync, after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"

using namespace std::chrono_literals;
using kvp::Millis;
using kvp::RunLoop;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = 20s;

Millis since(Clock::time_point t0) { return std::chrono::duration_cast<Millis>(Clock::now() - t0); }

// On the main thread: waits for pred through the helper (the main loop keeps turning).
bool mainWaitFor(const std::function<bool()>& pred) {
    return kvp::mainSafeWait([&](Millis) { return pred(); }, std::chrono::duration_cast<Millis>(kPatience), Millis(5));
}

bool waitUntil(const std::function<bool()>& pred) {
    auto end = Clock::now() + kPatience;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(Dispatch, Labels) {
    EXPECT_FALSE(kvp::mainQueue().label().empty());
    EXPECT_NE(kvp::globalQueue().label(), kvp::globalQueue(kvp::QueuePriority::High).label());
    EXPECT_EQ(&kvp::globalQueue(), &kvp::globalQueue(kvp::QueuePriority::Default));
    EXPECT_EQ(kvp::makeSerialQueue("com.tethrix.test")->label(), "com.tethrix.test");
}

TEST(Dispatch, MainQueueAsyncRunsInOrderOnTheMainThreadWhenTheLoopTurns) {
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread t([&] {
        for (int i = 0; i < 10; ++i)
            kvp::mainQueue().async([&, i] {
                if (!kvp::isMainThread()) allOnMain = false;
                order.push_back(i);
            });
    });
    t.join();
    EXPECT_TRUE(order.empty());  // nothing runs until the main loop turns
    ASSERT_TRUE(mainWaitFor([&] { return order.size() == 10; }));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain.load());
}

TEST(Dispatch, SyncToMainFromMainRunsInline) {
    auto before = RunLoop::main().sliceCount();
    bool ran = false;
    kvp::mainQueue().sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(RunLoop::main().sliceCount(), before);

    // Also from inside a main-queue task (nested sync to main).
    int depth = 0;
    kvp::mainQueue().async([&] { kvp::mainQueue().sync([&] { depth = 2; }); });
    ASSERT_TRUE(mainWaitFor([&] { return depth == 2; }));
}

TEST(Dispatch, SyncToMainFromAWorkerCompletesWhileMainWaitsThroughTheHelper) {
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        kvp::mainQueue().sync([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    const auto mainId = std::this_thread::get_id();
    ASSERT_TRUE(mainWaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, mainId);
}

TEST(Dispatch, GlobalQueuesRunEverythingOffTheMainThread) {
    std::atomic<int> count{0};
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 200; ++i) {
        auto& q = kvp::globalQueue(i % 2 ? kvp::QueuePriority::High : kvp::QueuePriority::Default);
        q.async([&] {
            if (kvp::isMainThread()) onMain = true;
            ++count;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return count.load() == 200; }));
    EXPECT_FALSE(onMain.load());
}

TEST(Dispatch, GlobalQueuesRunConcurrently) {
    // Two tasks that each wait for the other can only finish on two pool threads.
    std::atomic<int> arrived{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i)
        kvp::globalQueue().async([&] {
            ++arrived;
            waitUntil([&] { return arrived.load() == 2; });
            ++finished;
        });
    ASSERT_TRUE(waitUntil([&] { return finished.load() == 2; }));
}

TEST(Dispatch, GlobalSyncRunsTheTaskAndWaits) {
    int v = 0;
    kvp::globalQueue().sync([&] { v = 1; });
    EXPECT_EQ(v, 1);
    kvp::globalQueue(kvp::QueuePriority::High).sync([&] { v = 2; });
    EXPECT_EQ(v, 2);
}

TEST(Dispatch, SerialQueueKeepsOrderAndNeverOverlaps) {
    auto q = kvp::makeSerialQueue("serial.order");
    std::atomic<bool> inside{false}, overlap{false};
    std::vector<int> order;
    std::atomic<int> done{0};
    constexpr int kTasks = 300;
    for (int i = 0; i < kTasks; ++i) {
        q->async([&, i] {
            if (inside.exchange(true)) overlap = true;
            order.push_back(i);
            if (i % 50 == 0) std::this_thread::sleep_for(1ms);
            inside = false;
            ++done;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return done.load() == kTasks; }));
    EXPECT_FALSE(overlap.load());
    ASSERT_EQ(order.size(), size_t(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
}

TEST(Dispatch, SerialQueueKeepsEachProducersOrder) {
    auto q = kvp::makeSerialQueue("serial.producers");
    std::atomic<bool> inside{false}, overlap{false};
    std::vector<std::pair<int, int>> seen;  // (producer, sequence)
    std::vector<std::thread> producers;
    constexpr int kProducers = 4, kEach = 100;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int s = 0; s < kEach; ++s) {
                if (s % 10 == 0) {
                    // Mix in syncs: they keep their place in the order too.
                    q->sync([&, p, s] {
                        if (inside.exchange(true)) overlap = true;
                        seen.emplace_back(p, s);
                        inside = false;
                    });
                } else {
                    q->async([&, p, s] {
                        if (inside.exchange(true)) overlap = true;
                        seen.emplace_back(p, s);
                        inside = false;
                    });
                }
            }
        });
    for (auto& t : producers) t.join();
    q->sync([] {});  // everything queued before has run
    EXPECT_FALSE(overlap.load());
    ASSERT_EQ(seen.size(), size_t(kProducers * kEach));
    std::vector<int> next(kProducers, 0);
    for (auto [p, s] : seen) {
        EXPECT_EQ(s, next[p]) << "producer " << p;
        next[p] = s + 1;
    }
}

TEST(Dispatch, SerialSyncFromAWorkerWaitsForEarlierTasks) {
    auto q = kvp::makeSerialQueue("serial.sync");
    std::vector<std::string> log;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            q->async([&, i] {
                std::this_thread::sleep_for(2ms);
                log.push_back("a" + std::to_string(i));
            });
        std::thread::id ranOn;
        q->sync([&] {
            log.push_back("sync");
            ranOn = std::this_thread::get_id();
        });
        EXPECT_EQ(ranOn, std::this_thread::get_id());  // run inline on the caller
        ASSERT_EQ(log.size(), 6u);
        EXPECT_EQ(log.back(), "sync");
        q->async([&] { log.push_back("after"); });
        q->sync([] {});
        EXPECT_EQ(log.back(), "after");
    });
    worker.join();
}

TEST(Dispatch, SerialSyncFromMainKeepsTheMainLoopTurning) {
    auto q = kvp::makeSerialQueue("serial.main");
    std::vector<std::string> log;
    // The queued task needs the main thread; the main thread's sync waits behind it.
    q->async([&] {
        kvp::mainQueue().sync([&] { log.push_back("main-part"); });
        log.push_back("first");
    });
    bool offMain = false;
    q->sync([&] {
        offMain = !kvp::isMainThread();
        log.push_back("second");
    });
    EXPECT_TRUE(offMain);
    EXPECT_EQ(log, (std::vector<std::string>{"main-part", "first", "second"}));

    // A main-loop task that itself syncs to the same queue while the main thread waits in
    // another sync does not deadlock either.
    std::vector<int> order;
    q->async([&] { std::this_thread::sleep_for(20ms); });
    kvp::mainQueue().async([&] { q->sync([&] { order.push_back(2); }); });
    q->sync([&] { order.push_back(1); });
    ASSERT_TRUE(mainWaitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Dispatch, SyncToASerialQueueFromItsOwnTaskIsRefused) {
    auto q = kvp::makeSerialQueue("serial.self");
    std::atomic<int> refused{0};
    std::atomic<bool> done{false};
    q->async([&] {
        try {
            q->sync([] {});
        } catch (const std::logic_error&) {
            ++refused;
        }
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    std::thread worker([&] {
        q->sync([&] {
            try {
                q->sync([] {});
            } catch (const std::logic_error&) {
                ++refused;
            }
        });
    });
    worker.join();
    EXPECT_EQ(refused.load(), 2);

    // Another serial queue is fine from inside, and the first one still works afterwards.
    auto other = kvp::makeSerialQueue("serial.other");
    int v = 0;
    std::thread w2([&] { q->sync([&] { other->sync([&] { v = 7; }); }); });
    w2.join();
    EXPECT_EQ(v, 7);
}

TEST(Dispatch, SyncPassesExceptionsToTheCaller) {
    auto q = kvp::makeSerialQueue("serial.throw");
    EXPECT_THROW(q->sync([] { throw std::runtime_error("serial"); }), std::runtime_error);  // from main
    std::thread w([&] {
        EXPECT_THROW(q->sync([] { throw std::runtime_error("serial"); }), std::runtime_error);
        EXPECT_THROW(kvp::globalQueue().sync([] { throw std::runtime_error("global"); }), std::runtime_error);
    });
    std::atomic<bool> mainThrew{false};
    std::thread w2([&] {
        try {
            kvp::mainQueue().sync([] { throw std::runtime_error("main"); });
        } catch (const std::runtime_error&) {
            mainThrew = true;
        }
    });
    ASSERT_TRUE(mainWaitFor([&] { return mainThrew.load(); }));
    w.join();
    w2.join();
    // The queue still works after a failed sync, and after a throwing async task.
    q->async([] { throw std::runtime_error("async task failure (expected)"); });
    int v = 0;
    q->sync([&] { v = 1; });
    EXPECT_EQ(v, 1);
}

TEST(Dispatch, AfterRunsAfterItsDelayOnTheQueue) {
    const auto t0 = Clock::now();
    Millis mainAt(-1), globalAt(-1), serialAt(-1);
    bool mainOnMain = false;
    std::atomic<bool> globalDone{false}, serialDone{false}, globalOnMain{true};
    auto q = kvp::makeSerialQueue("serial.after");
    std::atomic<bool> serialOverlap{false}, inside{false};

    kvp::mainQueue().after(Millis(30), [&] {
        mainAt = since(t0);
        mainOnMain = kvp::isMainThread();
    });
    kvp::globalQueue().after(Millis(30), [&] {
        globalAt = since(t0);
        globalOnMain = kvp::isMainThread();
        globalDone = true;
    });
    q->after(Millis(30), [&] {
        if (inside.exchange(true)) serialOverlap = true;
        serialAt = since(t0);
        inside = false;
        serialDone = true;
    });
    for (int i = 0; i < 20; ++i)
        q->async([&] {
            if (inside.exchange(true)) serialOverlap = true;
            std::this_thread::sleep_for(1ms);
            inside = false;
        });

    ASSERT_TRUE(mainWaitFor([&] { return mainAt.count() >= 0 && globalDone && serialDone; }));
    EXPECT_GE(mainAt, Millis(30));
    EXPECT_GE(globalAt, Millis(30));
    EXPECT_GE(serialAt, Millis(30));
    EXPECT_TRUE(mainOnMain);
    EXPECT_FALSE(globalOnMain.load());
    EXPECT_FALSE(serialOverlap.load());
}

TEST(Dispatch, SerialQueueFinishesItsTasksAfterItsLastReferenceIsDropped) {
    std::atomic<int> done{0};
    {
        auto q = kvp::makeSerialQueue("serial.dropped");
        for (int i = 0; i < 20; ++i)
            q->async([&] {
                std::this_thread::sleep_for(1ms);
                ++done;
            });
    }
    ASSERT_TRUE(waitUntil([&] { return done.load() == 20; }));
}

TEST(Dispatch, SyncsFromEveryPoolThreadDoNotExhaustThePool) {
    // More blocking syncs than pool threads: each waits its turn on one serial queue, and the
    // queue is handed from caller to caller without needing a free pool thread.
    auto q = kvp::makeSerialQueue("serial.crowd");
    std::atomic<int> done{0};
    std::atomic<bool> inside{false}, overlap{false};
    constexpr int kCallers = 40;
    for (int i = 0; i < kCallers; ++i)
        kvp::globalQueue().async([&] {
            q->sync([&] {
                if (inside.exchange(true)) overlap = true;
                std::this_thread::sleep_for(1ms);
                inside = false;
            });
            ++done;
        });
    ASSERT_TRUE(waitUntil([&] { return done.load() == kCallers; }));
    EXPECT_FALSE(overlap.load());
}

TEST(Dispatch, PendingWorkAtExitIsHarmless) {
    // Leaves work queued and a delayed task pending when the process exits; ASan/LSan and
    // the exit handler of the pool must be content with that.
    auto q = kvp::makeSerialQueue("serial.exit");
    q->async([] { std::this_thread::sleep_for(50ms); });
    for (int i = 0; i < 5; ++i) q->async([] {});
    kvp::globalQueue().after(Millis(60000), [] {});
    q->after(Millis(60000), [] {});
    kvp::mainQueue().after(Millis(60000), [] {});
    kvp::mainQueue().async([] {});
}

// An owner's end waits for the tasks it started on any queue, a throwing one among them, while
// the main loop keeps turning for a task that needs the main thread to finish.
TEST(DispatchGroup, WaitOnTheMainThreadOutlastsEveryCountedTask) {
    auto serial = kvp::makeSerialQueue("group.serial");
    kvp::DispatchGroup group;
    std::atomic<bool> release{false};
    std::atomic<int> ended{0};
    bool mainRan = false;
    auto slow = [&] {
        waitUntil([&] { return release.load(); });
        ++ended;
    };
    group.async(kvp::globalQueue(), slow);
    group.async(*serial, slow);
    group.async(kvp::globalQueue(), [&] {
        waitUntil([&] { return release.load(); });
        kvp::mainQueue().sync([&] { mainRan = true; });
        ++ended;
    });
    group.async(kvp::globalQueue(kvp::QueuePriority::High), [&] {
        waitUntil([&] { return release.load(); });
        ++ended;
        throw std::runtime_error("group task failure (expected)");
    });
    // A copy shares the count, and a task the owner runs itself is counted by hand.
    const kvp::DispatchGroup copy = group;
    copy.enter();
    std::thread own([&] {
        waitUntil([&] { return release.load(); });
        ++ended;
        copy.leave();
    });

    EXPECT_FALSE(group.wait(Millis(50)));
    release = true;
    EXPECT_TRUE(group.wait());
    EXPECT_EQ(ended.load(), 5);
    EXPECT_TRUE(mainRan);
    own.join();
    // Nothing counted: the wait returns at once, also off the main thread.
    EXPECT_TRUE(group.wait(Millis(0)));
    std::thread w([&] { EXPECT_TRUE(group.wait(Millis(0))); });
    w.join();
}

TEST(DispatchGroup, AWaitOffTheMainThreadBlocksUntilTheLastTaskEnded) {
    kvp::DispatchGroup group;
    std::atomic<bool> release{false}, waited{false};
    for (int i = 0; i < 4; ++i) group.async(kvp::globalQueue(), [&] { waitUntil([&] { return release.load(); }); });
    std::thread w([&] {
        EXPECT_TRUE(group.wait());
        waited = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waited.load());
    release = true;
    w.join();
    EXPECT_TRUE(waited.load());
}

// What frees a window runs on the main queue but never inside a wait deeper than where it was
// posted: the code further down the main thread that waits still has the window.
TEST(MainAsyncOutsideWaits, NeverRunsInsideADeeperWait) {
    // Posted at the top (from the main thread and from a worker): not inside a wait.
    for (bool fromWorker : {false, true}) {
        SCOPED_TRACE(fromWorker ? "from a worker" : "from the main thread");
        std::atomic<int> ranAtDepth{-1};
        auto task = [&] { ranAtDepth = kvp::mainWaitDepth(); };
        if (fromWorker)
            std::thread([&] { kvp::mainAsyncOutsideWaits(task); }).join();
        else
            kvp::mainAsyncOutsideWaits(task);
        const auto t0 = Clock::now();
        EXPECT_FALSE(kvp::mainSafeWait([&](Millis) { return ranAtDepth.load() >= 0; }, Millis(100)));
        EXPECT_GE(since(t0), Millis(100));
        EXPECT_EQ(ranAtDepth.load(), -1) << "held back during the wait";
        for (int i = 0; i < 200 && ranAtDepth.load() < 0; ++i) RunLoop::main().runFor(Millis(5));
        EXPECT_EQ(ranAtDepth.load(), 0);
    }
    // Posted inside a wait: it runs inside that one, not inside one that wait runs in turn.
    std::atomic<int> ranAtDepth{-1};
    std::atomic<bool> innerDone{false};
    kvp::mainSafeWait(
        [&](Millis) {
            if (ranAtDepth.load() < 0 && !innerDone.load()) {
                kvp::mainAsyncOutsideWaits([&] { ranAtDepth = kvp::mainWaitDepth(); });
                kvp::mainSafeWait([&](Millis) { return false; }, Millis(50));
                innerDone = true;
                EXPECT_EQ(ranAtDepth.load(), -1) << "ran inside the deeper wait";
            }
            return ranAtDepth.load() >= 0;
        },
        std::chrono::duration_cast<Millis>(kPatience));
    EXPECT_EQ(ranAtDepth.load(), 1);
    EXPECT_EQ(kvp::mainWaitDepth(), 0);
}
