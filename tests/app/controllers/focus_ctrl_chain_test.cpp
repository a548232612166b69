// The focus setters over the whole road on loopback, nothing faked: live view running on the
// simulator with its through-image zoom at 2, the camera held in the prepared focus state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "camera_over_sim.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveview.h"

namespace {

constexpr uint16_t kFocusModeCode = 0x500A;
constexpr uint16_t kAFModeCode = 0x501C;     // the current focus mode's AF mode
constexpr uint16_t kFocusAreaCode = 0xD395;  // and its focus area
constexpr uint16_t kFocusPointsCode = 0xD025;
constexpr uint16_t kZoomCode = 0xD01B;
constexpr int64_t kAFS = 32769, kManual = 1;
constexpr int64_t kSingle = 32769, kZone = 32770;

class FocusOverTheChain : public CameraOverSim {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openCamera("127.0.47.3")); }
    // One poll of the focus section's names, as the shown section lists them.
    void pollFocus(KVTCtrlFocusSetting* fs) {
        DeviceKeyMap list;
        fs->SetShowCtrl(true);
        fs->GetReferenceCameraPropKeys(list);
        list.AddKeys({"ImageSize", "ReleaseStatus"}, false);
        ASSERT_NO_FATAL_FAILURE(pollKeys(list));
        fs->NotifyEvent(101, 0);
    }
};

TEST_F(FocusOverTheChain, MagnifiedAFModeGridFocusSizeAndFocusMode) {
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, kAFS, true));
    ASSERT_TRUE(sim.dev.setPropertyInt(kAFModeCode, kSingle, true));
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusPointsCode, camera->GetDefaultNumberFocusPoint(), true));
    const int64_t finest = camera->GetMaxNumberFocusPoint();
    auto* fs = new KVTCtrlFocusSetting();
    pollFocus(fs);
    // The user's settings in the store, the camera prepared, live view magnified.
    camera->BackupAFSettingsAll();
    ASSERT_TRUE(camera->PrepareFocusAreaSetting());
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    ASSERT_EQ(lv->StartLiveView(0), 0);
    ASSERT_EQ(camera->ChangeLiveViewZoom(2, false, false, 5000), 0);
    lv->m_nZoom = 400;
    ASSERT_TRUE(sim.dev.liveView());
    ASSERT_EQ(simInt(kFocusPointsCode), finest);

    // Single point to zone: written, kept in the store, the camera prepared again and live view
    // back at zoom 2.
    sim.dev.clearRecording();
    fs->SetAFMode(kZone);
    const std::vector<int64_t> afWrites = writesOf(kAFModeCode);
    ASSERT_FALSE(afWrites.empty());
    EXPECT_EQ(afWrites.front(), kZone);
    EXPECT_EQ(camera->GetSavedFocusSetting().afMode, kZone);
    EXPECT_EQ(simInt(kAFModeCode), kSingle);
    EXPECT_EQ(simInt(kFocusPointsCode), finest);
    EXPECT_EQ(simInt(kZoomCode), 2);
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_FALSE(camera->IsFocusSettingChanging());
    // The user's settings back on the camera: zone again.
    EXPECT_EQ(camera->RestoreAFSettings(false), 0);
    EXPECT_EQ(simInt(kAFModeCode), kZone);

    // Without magnification: the grid and the focus size reach the camera.
    ASSERT_EQ(lv->StopLiveView(false, false, true, 0), 0);
    ASSERT_EQ(camera->ChangeLiveViewZoom(1, false, false, 5000), 0);
    pollFocus(fs);
    sim.dev.clearRecording();
    fs->SetNumberFocusPoint(finest - 1);
    EXPECT_EQ(writesOf(kFocusPointsCode), std::vector<int64_t>{finest - 1});
    EXPECT_EQ(simInt(kFocusPointsCode), finest - 1);
    fs->SetFocusArea(2);
    EXPECT_EQ(simText(kFocusAreaCode), "0,0,2");
    EXPECT_EQ(camera->GetSavedFocusSetting().focusArea.lSize, 2);
    // Manual focus and back.
    fs->SetFocusMode(kManual);
    EXPECT_EQ(simInt(kFocusModeCode), kManual);
    pollFocus(fs);
    EXPECT_EQ(fs->GetFocusMode(), kManual);
    fs->SetFocusMode(kAFS);
    EXPECT_EQ(simInt(kFocusModeCode), kAFS);
    EXPECT_FALSE(sim.dev.liveView());
    fs->Release();
}

}  // namespace
