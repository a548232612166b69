// A camera that does not answer within the wait, through the built model bundle over the app
// tree's PTP/IP library against the simulator: the transport reports a transaction without an
// answer (public code 3), which the bundle takes for an unreachable camera (SDK error 25,
// reported 0x2001) rather than for a time-out (26, 0x2002). Its late answer is skipped by the
// next transaction on the connection, and the lost camera is reported to the user callback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "areas/view/view_fixture.h"

using namespace std::chrono_literals;

namespace {

std::mutex g_m;
std::condition_variable g_cv;
bool g_lost = false;
long OnEvent(char**, long event, unsigned long) {
    std::lock_guard<std::mutex> l(g_m);
    if (event == 7) g_lost = true;
    g_cv.notify_all();
    return 0;
}

constexpr long kApiGetPropertyValue = 0x4802;
constexpr long kUnreachable = 0x2001, kTimedOut = 0x2002;

}  // namespace

TEST(ModelBundleOverIp, ACameraSilentPastTheWaitIsUnreachableNotTimedOut) {
    viewtest::Camera cam("127.0.7.22");
    cam.callback = &OnEvent;
    cam.Start();
    if (HasFatalFailure()) return;
    auto getValue = cam.Fn<long (*)(char**, long, long, void*)>("SDK_GetPropertyValue");
    ASSERT_NE(getValue, nullptr);

    long shift = 0;
    ASSERT_EQ(getValue(cam.h, 0xD205, 3 /* INT16 */, &shift), 0);
    // The bundle waits 15 s, which the library spends on the socket twice at most; the camera
    // answers after that.
    camsim::OpFault f;
    f.op = viewtest::kGetValue;
    f.param0 = 0xD205;
    f.kind = camsim::FaultKind::Late;
    f.delayMs = 32000;
    f.remaining = 1;
    cam.dev.addFault(f);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(getValue(cam.h, 0xD205, 3, &shift), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 14s);
    EXPECT_EQ(cam.LastError(), std::make_pair(kApiGetPropertyValue, kUnreachable)) << "SDK error 25";
    EXPECT_NE(cam.LastError().second, kTimedOut);
    {
        std::unique_lock<std::mutex> l(g_m);
        EXPECT_TRUE(g_cv.wait_for(l, 60s, [] { return g_lost; })) << "the polling reports the camera lost";
    }
    // The session stays refused until it is closed.
    EXPECT_EQ(getValue(cam.h, 0xD205, 3, &shift), -1);
    EXPECT_EQ(cam.LastError().second, kUnreachable);
}
