// The application's Qt slice hook: our tasks, timers and stop requests reach a slice that runs
// the Qt event loop, and Qt's own events run in it. Slices here are long and end by stop(), so
// a broken path shows as a failure, not as a timing.
#include "qtrunloop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

#include "kvplatform/runloop.h"

using kvp::Millis;
using kvp::RunLoop;

namespace {

constexpr Millis kLongSlice(30000);

class QtRunLoopHook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qtrunloop_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        tethrix::installQtRunLoopHook();
    }
};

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
