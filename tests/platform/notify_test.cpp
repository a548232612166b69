// The notification centre: delivery by object and to any object, on a queue or at once,
// and removal.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/notify.h"
#include "kvplatform/runloop.h"

using namespace std::chrono_literals;
using kvp::Millis;
using kvp::Notification;
using kvp::NotificationCenter;
using kvp::RunLoop;
using Clock = std::chrono::steady_clock;

namespace {

// An upper bound that only a failing test uses up; the waits return as soon as their condition
// holds.
constexpr auto kPatience = 20s;

// For conditions that need the main queue: between tries the main loop runs for up to 5 ms, which
// lets queued tasks through.
bool mainWaitFor(const std::function<bool()>& pred) {
    return kvp::mainSafeWait([&](Millis) { return pred(); }, std::chrono::duration_cast<Millis>(kPatience), Millis(5));
}

// Only sleeps between tries and never turns the main loop, so on the main thread it suits
// conditions that other threads fulfil.
bool waitUntil(const std::function<bool()>& pred) {
    auto end = Clock::now() + kPatience;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Only their addresses matter; the values are never read.
int objA, objB;  // two objects to post about

}  // namespace

TEST(Notify, DeliveryByObjectAndToAnyObject) {
    NotificationCenter nc;
    std::vector<std::string> forA, forAny;
    nc.addObserver("Changed", &objA, nullptr, [&](const Notification& n) {
        EXPECT_EQ(n.object, &objA);
        forA.push_back(std::any_cast<std::string>(n.userInfo));
    });
    nc.addObserver("Changed", nullptr, nullptr, [&](const Notification& n) {
        forAny.push_back(std::any_cast<std::string>(n.userInfo));
    });
    nc.post("Changed", &objA, std::string("a1"));
    nc.post("Changed", &objB, std::string("b1"));
    // A post without an object reaches the observer for any object, but not the one bound to objA.
    nc.post("Changed", nullptr, std::string("none"));
    nc.post("Other", &objA, std::string("other"));  // another name: nobody
    EXPECT_EQ(forA, (std::vector<std::string>{"a1"}));
    EXPECT_EQ(forAny, (std::vector<std::string>{"a1", "b1", "none"}));
}

TEST(Notify, SynchronousDeliveryIsOnThePostersThreadInOrderAdded) {
    NotificationCenter nc;
    std::vector<int> order;
    std::thread::id where;
    // A null queue means the callback runs inside post, on the thread that called it.
    nc.addObserver("N", nullptr, nullptr, [&](const Notification&) {
        order.push_back(1);
        where = std::this_thread::get_id();
    });
    nc.addObserver("N", nullptr, nullptr, [&](const Notification&) { order.push_back(2); });
    std::thread t([&] {
        nc.post("N");
        EXPECT_EQ(order.size(), 2u);  // delivered before post returns
        EXPECT_EQ(where, std::this_thread::get_id());
    });
    // The join also makes order, a plain vector filled on the other thread, ready to read here.
    t.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Notify, AnEmptyNameObservesEveryName) {
    NotificationCenter nc;
    std::vector<std::string> names;
    // The empty name lifts only the name filter. The object filter still holds, so "Three", posted
    // about objB, is left out.
    nc.addObserver("", &objA, nullptr, [&](const Notification& n) { names.push_back(n.name); });
    nc.post("One", &objA);
    nc.post("Two", &objA);
    nc.post("Three", &objB);
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
}

TEST(Notify, DeliveryOnTheMainQueue) {
    NotificationCenter nc;
    std::atomic<int> got{0};
    std::atomic<bool> onMain{false};
    nc.addObserver("Main", &objA, &kvp::mainQueue(), [&](const Notification& n) {
        onMain = kvp::isMainThread();
        // Runs after post has returned and its thread has ended, so the 5 must be kept with the
        // queued delivery.
        got += std::any_cast<int>(n.userInfo);
    });
    std::thread t([&] { nc.post("Main", &objA, 5); });
    t.join();
    // The test itself occupies the main thread, so nothing queued there can run before mainWaitFor
    // turns the loop.
    EXPECT_EQ(got.load(), 0);  // queued: runs when the main loop turns
    ASSERT_TRUE(mainWaitFor([&] { return got.load() == 5; }));
    EXPECT_TRUE(onMain.load());
}

TEST(Notify, DeliveryOnASerialQueueKeepsPostOrder) {
    NotificationCenter nc;
    auto q = kvp::makeSerialQueue("notify.serial");
    std::vector<int> seen;
    std::atomic<bool> offMain{true};
    std::atomic<int> count{0};
    nc.addObserver("Seq", nullptr, q.get(), [&](const Notification& n) {
        if (kvp::isMainThread()) offMain = false;
        // Needs no lock, because a serial queue runs one delivery at a time.
        seen.push_back(std::any_cast<int>(n.userInfo));
        // Counted after the push, so once the test sees 50, all the elements are in place and may
        // be read from the main thread.
        ++count;
    });
    for (int i = 0; i < 50; ++i) nc.post("Seq", &objB, i);
    ASSERT_TRUE(waitUntil([&] { return count.load() == 50; }));
    EXPECT_TRUE(offMain.load());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(Notify, RemovedObserverIsNotCalledAgain) {
    NotificationCenter nc;
    int calls = 0;
    auto token = nc.addObserver("R", nullptr, nullptr, [&](const Notification&) { ++calls; });
    nc.post("R");
    nc.removeObserver(token);
    nc.post("R");
    EXPECT_EQ(calls, 1);
    nc.removeObserver(token);  // twice: harmless
    // Zero is the token addObserver returns for a null callback, so callers may pass it on without
    // checking.
    nc.removeObserver(0);
}

TEST(Notify, RemovalDropsDeliveriesAlreadyQueued) {
    NotificationCenter nc;
    int calls = 0;
    auto token = nc.addObserver("Q", nullptr, &kvp::mainQueue(), [&](const Notification&) { ++calls; });
    nc.post("Q");
    nc.post("Q");
    nc.removeObserver(token);  // both deliveries are still queued on the main queue
    // Marker queued after them: once it has run, so have they (or rather, they were skipped).
    bool marker = false;
    // The main queue runs its tasks in order, so this one cannot overtake the two deliveries.
    kvp::mainQueue().async([&] { marker = true; });
    ASSERT_TRUE(mainWaitFor([&] { return marker; }));
    EXPECT_EQ(calls, 0);
}

TEST(Notify, ObserverMayRemoveItselfAndOthersFromItsCallback) {
    NotificationCenter nc;
    int first = 0, second = 0, added = 0;
    // Declared before the observers because the first callback captures both by reference; they
    // are filled in by the time "X" is posted.
    NotificationCenter::Token t1 = 0, t2 = 0;
    t1 = nc.addObserver("X", nullptr, nullptr, [&](const Notification&) {
        ++first;
        nc.removeObserver(t1);
        nc.removeObserverAndWait(t2);  // from inside a callback: does not wait for itself
        // Registering during a delivery must not disturb the pass in progress. The new observer
        // gets its first call from the second post, which is why added goes from 0 to 1 there.
        nc.addObserver("X", nullptr, nullptr, [&](const Notification&) { ++added; });
        nc.post("Y");  // posting from a callback is fine
    });
    t2 = nc.addObserver("X", nullptr, nullptr, [&](const Notification&) { ++second; });
    nc.post("X");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);  // removed before its turn in the same post
    EXPECT_EQ(added, 0);   // added during the post: not served by it
    // Both original observers are gone by now, so only the one added in the callback is called.
    nc.post("X");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(added, 1);
}

TEST(Notify, RemoveAndWaitWaitsForADeliveryRunningElsewhere) {
    NotificationCenter nc;
    std::atomic<bool> started{false}, release{false}, finished{false};
    // Runs on another thread and stays in the callback until released, so the removal below meets
    // a delivery in progress.
    auto token = nc.addObserver("Slow", nullptr, &kvp::globalQueue(), [&](const Notification&) {
        started = true;
        waitUntil([&] { return release.load(); });
        finished = true;
    });
    nc.post("Slow");
    // Without this the removal could come before the delivery starts, which would then be dropped
    // and leave finished false.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // The main thread is about to wait inside the removal, so another thread has to let the
    // callback go.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    nc.removeObserverAndWait(token);  // on the main thread: waits through the helper
    // The callback sets finished as its last step, so seeing it true at once shows that the
    // removal waited for the whole callback.
    EXPECT_TRUE(finished.load());
    releaser.join();
    nc.post("Slow");
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(finished.load());
}

TEST(Notify, ConcurrentPostsAndRemovals) {
    NotificationCenter nc;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i)
        posters.emplace_back([&] {
            while (!stop) nc.post("C", &objA);
        });
    for (int round = 0; round < 50; ++round) {
        // These live for one round only and the callback refers to them, so a delivery still
        // running after the round would touch dead variables. The waiting removal is what rules
        // that out.
        std::atomic<bool> removed{false}, lateCall{false};
        auto token = nc.addObserver("C", &objA, nullptr, [&](const Notification&) {
            ++calls;
            // removeObserverAndWait returned: no delivery may start from now on.
            if (removed) lateCall = true;
        });
        // Gives the three posters time to get deliveries under way, so that the removal competes
        // with them.
        std::this_thread::sleep_for(1ms);
        nc.removeObserverAndWait(token);
        removed = true;
        // Gives a late delivery the chance to show itself before lateCall is checked.
        std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(lateCall.load());
    }
    stop = true;
    for (auto& t : posters) t.join();
    // Guards against a run in which no delivery took place and the rounds proved nothing.
    EXPECT_GT(calls.load(), 0);
}

TEST(Notify, DefaultCenterIsOneAndThrowingObserversAreContained) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    // This centre is shared by the whole process, so both observers are removed below; the second
    // one refers to a local variable.
    auto& nc = NotificationCenter::defaultCenter();
    int after = 0;
    auto t1 = nc.addObserver("Throw", nullptr, nullptr,
                             [](const Notification&) { throw std::runtime_error("observer failure (expected)"); });
    auto t2 = nc.addObserver("Throw", nullptr, nullptr, [&](const Notification&) { ++after; });
    nc.post("Throw");
    // The exception neither leaves post nor keeps the next observer from its turn.
    EXPECT_EQ(after, 1);
    nc.removeObserver(t1);
    nc.removeObserver(t2);
    // A null callback yields the token 0.
    EXPECT_EQ(nc.addObserver("Empty", nullptr, nullptr, nullptr), 0u);
}
