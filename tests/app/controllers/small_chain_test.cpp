// The small controllers over the whole road on loopback, with the headless live-view stand-in:
// live view through the switch controller, the priority switch, drive and crop mode, the image
// texts, cards, battery and the frame-guide grid, each checked against the simulator itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "controllers_over_sim.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"
#include "kvcontrollers/KVTCtrlImageInfomation.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "kvcontrollers/KVTCtrlStatus.h"
#include "kvcontrollers/KVTCtrlTitlePain.h"

namespace {

bool has(const std::vector<int64_t>& codes, int64_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

class SmallOverTheChain : public ControllersOverSim {
protected:
    // Each case has a simulator of its own address.
    void open(const char* address) {
        ASSERT_NO_FATAL_FAILURE(startCamera(address));
        ASSERT_NO_FATAL_FAILURE(relayUntilOpened());
        watchEvents();
    }
};

constexpr uint16_t kFocusMode = 0x500A, kPriority = 0xD207, kDrive = 0xD201, kCrop = 0xD16F;
constexpr int64_t kAFS = 32769, kAFC = 32770;

}  // namespace

TEST_F(SmallOverTheChain, LiveViewThroughTheSwitch) {
    ASSERT_NO_FATAL_FAILURE(open("127.0.31.7"));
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

// Computer priority taken in AF-C leaves the camera in AF-S; camera priority is given back;
// the crop mode written lands in the simulator.
TEST_F(SmallOverTheChain, PriorityDriveAndCropMode) {
    ASSERT_NO_FATAL_FAILURE(open("127.0.31.8"));
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusMode, kAFC));
    Held<KVTCtrlTitlePain> title;
    events.take();
    EXPECT_EQ(title->ChangePriority(2, true, true), 0);
    EXPECT_EQ(title->GetCurrentPriorityMode(), 2);
    EXPECT_EQ(simInt(kPriority), 2);
    EXPECT_EQ(simInt(kFocusMode), kAFS);
    std::vector<int64_t> seen = events.take();
    EXPECT_TRUE(has(seen, 8207) && has(seen, 101)) << ::testing::PrintToString(seen);

    EXPECT_EQ(title->ChangePriority(1, true, true), 0);
    EXPECT_EQ(title->GetCurrentPriorityMode(), 1);
    EXPECT_EQ(simInt(kPriority), 1);
    EXPECT_FALSE(has(events.take(), 8207));

    // The ZRM9A's knowledge has no DriveMode property: the controller offers none, and a write
    // reaches nothing but its own refresh. The crop mode is written.
    Held<KVTCtrlShootingSettings> shooting;
    poll({"DriveMode", "CropMode"});
    shooting->NotifyEvent(100, 0);  // its allowed values, which a write is checked against
    EXPECT_FALSE(camera->IsSupportDriveMode());
    const int64_t drive = simInt(kDrive);
    struct { int64_t drive, crop; } rows[] = {{2, 2}, {3, 0}};
    for (auto r : rows) {
        shooting->SetDriveMode(r.drive);
        shooting->SetCropMode(r.crop);
        EXPECT_EQ(simInt(kDrive), drive);
        EXPECT_EQ(simInt(kCrop), r.crop);
        poll({"DriveMode", "CropMode"});
        shooting->NotifyEvent(101, 0);
        EXPECT_EQ(shooting->GetCropMode(), r.crop);
    }
}

// Copyright and comment written and read back; cards and battery as the simulator describes
// them; the grid written as two halves, one property each, and read back.
TEST_F(SmallOverTheChain, TextsCardsBatteryAndGrid) {
    ASSERT_NO_FATAL_FAILURE(open("127.0.31.9"));
    Held<KVTCtrlImageInfomation> info;
    // Read first: a half is written together with the other half as last read.
    ASSERT_TRUE(sim.dev.setPropertyText(0xD215, "old one"));
    ASSERT_TRUE(sim.dev.setPropertyText(0xD216, "old two"));
    poll({"Copyright", "UserComment"});
    EXPECT_EQ(info->GetCopyright2(), "old two");
    info->SetCopyright1("Ann Author");
    info->SetCopyright2("Studio Two");
    info->SetUserComment("on the chain");
    poll({"Copyright", "UserComment"});
    EXPECT_EQ(info->GetCopyright1(), "Ann Author");
    EXPECT_EQ(info->GetCopyright2(), "Studio Two");
    EXPECT_EQ(info->GetUserComment(), "on the chain");
    EXPECT_EQ(simText(0xD215), "Ann Author");
    EXPECT_EQ(simText(0xD216), "Studio Two");
    EXPECT_EQ(simText(0xD100), "on the chain");

    // The description: 900 frames free on the card in slot 1, which is ready; slot 2 empty;
    // the battery states one byte each (body, grip, grip 2), the ratios a text.
    poll({"MediaCapacity", "MediaStatus", "Battery", "BatteryGrip", "BatteryGrip2", "BodyBatteryRatio",
          "GripBatteryRatio", "GripBattery2Ratio"});
    Held<KVTCtrlMediaInfo> cards;
    cards->NotifyEvent(100, 0);
    EXPECT_EQ(cards->GetMediaCapacity1(), 900);
    EXPECT_EQ(cards->GetMediaCapacity1String(), "900");
    EXPECT_EQ(cards->GetMediaStatus1(), simInt(0xD211) & 0xFF);
    EXPECT_EQ(cards->GetMediaStatus2(), simInt(0xD211) >> 8);
    Held<KVTCtrlBattery> battery;
    battery->NotifyEvent(100, 0);
    const int64_t states = simInt(0xD36A);
    EXPECT_EQ(battery->GetBattery(), states & 0xFF);
    EXPECT_EQ(battery->GetBatteryGrip(), (states >> 8) & 0xFF);
    EXPECT_EQ(battery->GetBatteryGrip2(), (states >> 16) & 0xFF);
    ASSERT_EQ(simText(0xD36B), "100,80,55");
    EXPECT_EQ(battery->GetBodyBatteryRatio(), 100);
    EXPECT_EQ(battery->GetGripBatteryRatio(), 80);
    EXPECT_EQ(battery->GetGripBattery2Ratio(), 55);

    Held<KVTCtrlFinderGridWindow> grid;
    poll({"FrameGuideGridInfo"});
    grid->UpdatePropValues();  // the record it edits comes from the camera
    ASSERT_EQ(grid->GetFrameGuideGridInfo(), 1);
    _FRAME_GUIDE_GRID first{}, second{};
    first.lHorizontal[0] = 120;
    first.lParam[0] = 1;
    second.lVertical[2] = 42;
    second.lParam[3] = 2;
    grid->SetGridInfoOfDirection(1, first);
    grid->SetGridInfoOfDirection(2, second);
    sim.dev.clearRecording();
    grid->SetFrameGuideGridInfo();
    EXPECT_EQ(simText(0xD375), "120,0,0,0,0,0,0,0,0,0,1,0,0,0,");
    EXPECT_EQ(simText(0xD376), "0,0,0,0,0,0,0,42,0,0,0,0,0,2,");
    // Two grid property writes (SetDevicePropValue) in the recording, grid 1 first.
    std::vector<uint16_t> written;
    for (const camsim::RecordEntry& e : sim.dev.recording()) {
        if (!e.fromComputer || e.channel != "ptpip") continue;
        camsim::Container c;
        if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
        if (c.type == camsim::kCommand && c.code == 0x1016 && !c.params.empty() && c.params[0] >= 0xD375 &&
            c.params[0] <= 0xD378)
            written.push_back(uint16_t(c.params[0]));
    }
    EXPECT_EQ(written, (std::vector<uint16_t>{0xD375, 0xD376}));
    poll({"FrameGuideGridInfo"});
    grid->UpdatePropValues();
    ASSERT_EQ(grid->GetFrameGuideGridInfo(), 1);
    _FRAME_GUIDE_GRID out{};
    ASSERT_EQ(grid->GetGridInfoOfDirection(&out, 1), 1);
    EXPECT_EQ(std::memcmp(&out, &first, sizeof out), 0);
    ASSERT_EQ(grid->GetGridInfoOfDirection(&out, 2), 1);
    EXPECT_EQ(std::memcmp(&out, &second, sizeof out), 0);
}
