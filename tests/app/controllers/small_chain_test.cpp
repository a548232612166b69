// The screen controls over the whole road on loopback, with the headless live-view stand-in:
// live view started and stopped through the switch controller, the simulator following.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camsim_session.h"
#include "event_relay.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "recording_owner.h"

namespace {

class Opened : public KVTController {
public:
    Opened() : KVTController(KVT_KIND_SHOOTING_SETTINGS) {}
    void NotifyEvent(uint64_t code, uint64_t) override {
        if (code == 100) opened.store(true);
    }
    std::atomic<bool> opened{false};
};

}  // namespace

TEST(SmallControllersOverTheChain, LiveViewThroughTheSwitch) {
    CamsimSession sim;
    ASSERT_EQ(sim.start("127.0.31.7"), "");
    ASSERT_TRUE(CKVCamera::LoadSDK());
    RecordingOwner owner;
    auto camera = std::make_unique<CKVCamera>(&owner);
    ASSERT_TRUE(camera->IsInitialized());
    auto* container = new KVTContainerCameraOperation();
    auto* probe = new Opened();
    container->AddController(probe, 0x7F, true);
    {
        EventRelay relay(*camera, container);
        ASSERT_TRUE(pumpUntil([&] { return probe->opened.load(); }, 60000));
        auto* sz = new KVTCtrlLiveViewSwitchAndZoom();
        EXPECT_EQ(sz->StartLiveView(), 0);
        EXPECT_TRUE(sz->IsLiveViewStarted());
        EXPECT_TRUE(KVTCtrlLiveview::GetInstance()->IsLiveViewActive());
        EXPECT_TRUE(sim.dev.liveView());
        EXPECT_EQ(sz->StopLiveView(), 0);
        EXPECT_FALSE(sz->IsLiveViewStarted());
        EXPECT_FALSE(KVTCtrlLiveview::GetInstance()->IsLiveViewActive());
        EXPECT_FALSE(sim.dev.liveView());
        KVTCtrlLiveview::GetInstance()->SetSwitchAndZoomController(nullptr);
        sz->Release();
    }
    container->Release();
    probe->Release();
    camera.reset();
    CKVCamera::ReleaseSDK();
    SetModulePath("");
}
