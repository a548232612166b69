// The focus-area view under threads: a second click while a write is held in the camera, and
// the window closed during a move.
#include <gtest/gtest.h>

#include <thread>

#include "afarea_fixture.h"

namespace {

using namespace panelfixture;
using liveviewtest::kSingle;
using liveviewtest::kZone;

// THREAD: a click while the first one's write is held in the camera is refused.
TEST_F(FocusAreaView, ClickWhileAWriteRunsIsRefused) {
    shown();
    modeIs(kSingle, {0, 0, 1});
    fake->ClearJournal();
    fake->ArmBarrier("KLR_SetProp");
    clickCell(2, 1);
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000));
    EXPECT_TRUE(panel->afArea()->isUpdating());
    clickCell(-2, -1);
    turn();
    fake->ReleaseBarrier("KLR_SetProp");
    ASSERT_TRUE(settled());
    EXPECT_EQ(saved().lX, 2) << "the second click was not taken";
    EXPECT_EQ(areaWrites().find("-2"), std::string::npos) << steps();
}

// THREAD, ASan: the window goes while a move's write is held; the panel waits for it and
// nothing of the view is touched afterwards.
TEST_F(FocusAreaView, WindowClosedDuringAMove) {
    shown();
    modeIs(kSingle, {0, 0, 1});
    fake->ArmBarrier("KLR_SetProp");
    clickCell(2, 1);
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fake->ReleaseBarrier("KLR_SetProp");
    });
    panel->detachFromSuperview();
    delete panel;
    panel = nullptr;
    releaser.join();
    turn(50);
    EXPECT_EQ(saved().lX, 2) << "the move ran to its end";
}

}  // namespace
