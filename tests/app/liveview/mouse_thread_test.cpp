// The panel's click under threads: a second click refused while the first's task is held in
// the camera, and the window closed while a click's task runs.
#include <gtest/gtest.h>

#include <thread>

#include "mouse_fixture.h"

namespace {

using namespace panelfixture;

// THREAD: the first click's task is held inside the polling section; a second click meanwhile
// is refused, not run after it.
TEST_F(LiveviewMouse, SecondClickWhileTheFirstRunsIsRefused) {
    liveAt(100);
    fake->SetValues(fakekorvlr::kRecordClickOperation, {0});
    fake->ClearJournal();
    fake->ArmBarrier("IKorvLR::SetAppStopLiveView");
    click({centre().x + 150, centre().y + 60});
    ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::SetAppStopLiveView", 5000));
    click({centre().x - 150, centre().y - 60});
    turn();
    fake->ReleaseBarrier("IKorvLR::SetAppStopLiveView");
    ASSERT_TRUE(kvuitest::waitUntil([&] { return panel->mouseEventEnabled(); }));
    turn(50);
    const std::string s = steps();
    EXPECT_EQ(s.find("Stop"), s.rfind("Stop")) << "one operation: " << s;
}

// THREAD, ASan: the window goes while a click's task waits in the camera; nothing of the panel
// is touched after it.
TEST_F(LiveviewMouse, WindowClosedWhileAClickRuns) {
    liveAt(100);
    fake->SetValues(fakekorvlr::kRecordClickOperation, {1});
    fake->ArmBarrier("IKorvLR::SetAppStopLiveView");
    click({centre().x + 150, centre().y + 60});
    ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::SetAppStopLiveView", 5000));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fake->ReleaseBarrier("IKorvLR::SetAppStopLiveView");
    });
    panel->detachFromSuperview();
    delete panel;  // waits for the task
    panel = nullptr;
    releaser.join();
    turn(50);
    // The operation ran to its end on its worker: live view back on.
    EXPECT_NE(steps().find("Start"), std::string::npos) << steps();
}

}  // namespace
