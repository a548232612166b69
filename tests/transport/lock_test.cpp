// The library lock: PTP exports from two threads never overlap, and a waiter on the main
// thread keeps the main run loop turning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kpl_fixture.h"
#include "kvplatform/runloop.h"

using namespace kpltest;
using namespace std::chrono_literals;

namespace {
class LibraryLock : public KplFixture {};
}  // namespace

TEST_F(LibraryLock, ContendingThreadsAreSerialised) {
    start(kpl::TransportKind::Usb);
    std::atomic<int> inside{0}, overlaps{0};
    dev->onTransaction = [&] {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::sleep_for(1ms);
        inside.fetch_sub(1);
    };
    auto work = [&] {
        for (int i = 0; i < 25; ++i) EXPECT_EQ(KPL_PTP_DeleteObject(session, 1, 0), 0);
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(dev->sent.size(), 50u);
}

TEST_F(LibraryLock, MainThreadWaiterRunsTheMainRunLoop) {
    ASSERT_TRUE(kvp::isMainThread()) << "gtest runs tests on the main thread";
    start(kpl::TransportKind::Usb);
    std::atomic<bool> held{false}, served{false};
    std::thread holder([&] {
        kpl::CDeviceLayerWrapper::enterCriticalSection();
        held = true;
        // Ask the main run loop for work while we hold the lock; only a waiter that turns the
        // loop can run it. Give up after a long while so a broken lock fails, not hangs.
        kvp::RunLoop::main().post([&] { served = true; });
        for (int i = 0; i < 2000 && !served; ++i) std::this_thread::sleep_for(5ms);
        kpl::CDeviceLayerWrapper::leaveCriticalSection();
    });
    while (!held) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(KPL_PTP_DeleteObject(session, 1, 0), 0);  // waits for the lock on the main thread
    EXPECT_TRUE(served.load()) << "the main run loop did not turn while waiting";
    holder.join();
}
