// The application's Qt slice hook: our tasks, timers and stop requests reach a slice that runs
// the Qt event loop, and Qt's own events run in it. Slices here are long and end by stop(), so
// a broken path shows as a failure, not as a timing.
#include "kvui_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <thread>

#include "kvplatform/dispatch.h"
#include "kvplatform/runloop.h"

using kvp::Millis;
using kvp::RunLoop;

namespace {

constexpr Millis kLongSlice(30000);

// The test main has installed the hook.
class QtRunLoopHook : public ::testing::Test {};

}  // namespace

TEST_F(QtRunLoopHook, TaskPostedFromAnotherThreadRunsInTheSlice) {
    std::atomic<bool> ran{false};
    // Posted once the slice is under way, so only the wake-up can bring the task in.
    QTimer::singleShot(0, [&] {
        std::thread([&] {
            RunLoop::main().post([&] {
                ran = true;
                RunLoop::main().stop();
            });
        }).join();
    });
    RunLoop::main().runFor(kLongSlice);
    EXPECT_TRUE(ran);
}

TEST_F(QtRunLoopHook, RunLoopTimerFiresInTheSlice) {
    int fired = 0;
    RunLoop::main().addTimer(Millis(20), [&] {
        ++fired;
        RunLoop::main().stop();
    });
    RunLoop::main().runFor(kLongSlice);
    EXPECT_EQ(fired, 1);
}

TEST_F(QtRunLoopHook, QtEventsRunAndMayStopTheSlice) {
    bool qtRan = false;
    QTimer::singleShot(0, [&] {
        qtRan = true;
        RunLoop::main().stop();
    });
    RunLoop::main().runFor(kLongSlice);
    EXPECT_TRUE(qtRan);

    // A short slice with nothing of ours to do still runs Qt and returns.
    bool again = false;
    QTimer::singleShot(0, [&] { again = true; });
    RunLoop::main().runFor(Millis(50));
    EXPECT_TRUE(again);
}

TEST_F(QtRunLoopHook, NestedSliceServesPostsAndHandsBack) {
    bool nestedRan = false, afterNested = false;
    QTimer::singleShot(0, [&] {
        // A wait on the main thread from inside a Qt callback runs a nested slice.
        RunLoop::main().post([&] { nestedRan = true; });
        RunLoop::main().runFor(Millis(50));
        // Back in the outer slice, posts still wake it.
        std::thread([&] {
            RunLoop::main().post([&] {
                afterNested = true;
                RunLoop::main().stop();
            });
        }).join();
    });
    RunLoop::main().runFor(kLongSlice);
    EXPECT_TRUE(nestedRan);
    EXPECT_TRUE(afterNested);
}

// A task that the slice's first pass runs may wait longer than the slice (a held alert, a
// modal run): the slice is over when it returns, and the caller gets control back.
TEST_F(QtRunLoopHook, ASliceOutlivedByItsFirstTaskEnds) {
    bool inner = false;
    RunLoop::main().post([&] {
        RunLoop::main().runFor(Millis(60));  // past the outer slice's end
        inner = true;
    });
    std::atomic<bool> returned{false};
    // Should the slice wait on, this stops it, and the test fails on the flag below.
    std::thread guard([&] {
        for (int i = 0; i < 400 && !returned; ++i) std::this_thread::sleep_for(Millis(10));
        if (!returned) RunLoop::main().stop();
    });
    bool timedOut = false;
    QTimer::singleShot(3000, [&] { timedOut = true; });
    RunLoop::main().runFor(Millis(10));
    returned = true;
    guard.join();
    EXPECT_TRUE(inner);
    EXPECT_FALSE(timedOut);
}

// Outside any slice the lasting notifier serves the main queue: in a plain Qt event loop (as
// QApplication::exec, a dialog's or a modal run's) and in an open menu's.
TEST_F(QtRunLoopHook, WorkersSyncToTheMainQueueInsideQtEventLoops) {
    QEventLoop loop;
    std::atomic<int> ran{0};
    std::thread worker([&] {
        kvp::mainQueue().sync([&] { ++ran; });
        // By name: a functor's slot object is freed by whichever thread drops it last, through
        // Qt's own reference count, which the thread sanitizer cannot see.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(ran, 1);

    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    std::thread menuWorker;
    QTimer::singleShot(0, &menu, [&] {
        menuWorker = std::thread([&] {
            kvp::mainQueue().sync([&] {
                ++ran;
                EXPECT_TRUE(menu.isVisible());
            });
            QMetaObject::invokeMethod(&menu, "close", Qt::QueuedConnection);
        });
    });
    menu.exec(QPoint(10, 10));
    menuWorker.join();
    EXPECT_EQ(ran, 2);
}

// A task that runs a Qt loop of its own (a modal run, an open menu) does not hold back the tasks
// queued behind it in the same pass, nor the timers: they run inside that loop, which may wait
// for them.
TEST_F(QtRunLoopHook, TasksAndTimersBehindAQtLoopRunInIt) {
    for (bool inSlice : {true, false})
        for (bool timer : {false, true}) {
            SCOPED_TRACE(std::string(inSlice ? "in a slice" : "under the lasting notifier") +
                         (timer ? ", a timer" : ", a task"));
            bool behindRan = false, timedOut = false, done = false;
            QEventLoop outer;
            // Set before the pass, due while the task's loop runs.
            if (timer) RunLoop::main().addTimer(Millis(20), [&] { behindRan = true; });
            RunLoop::main().post([&] {
                QEventLoop own;
                QTimer::singleShot(3000, &own, [&] { timedOut = true; });
                while (!behindRan && !timedOut) own.processEvents(QEventLoop::WaitForMoreEvents);
                done = true;
                if (inSlice)
                    RunLoop::main().stop();
                else
                    outer.quit();
            });
            if (!timer) RunLoop::main().post([&] { behindRan = true; });
            if (inSlice)
                RunLoop::main().runFor(kLongSlice);
            else
                outer.exec();
            EXPECT_TRUE(done);
            EXPECT_TRUE(behindRan);
            EXPECT_FALSE(timedOut);
        }
}
