// The focus setters over the whole road on loopback, nothing faked: live view running on the
// simulator with its through-image zoom at 2, the camera held in the prepared focus state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "recording_owner.h"

namespace {

constexpr uint16_t kFocusModeCode = 0x500A;
constexpr uint16_t kAFModeCode = 0x501C;     // the current focus mode's AF mode
constexpr uint16_t kFocusAreaCode = 0xD395;  // and its focus area
constexpr uint16_t kFocusPointsCode = 0xD025;
constexpr uint16_t kZoomCode = 0xD01B;
constexpr int64_t kAFS = 32769, kManual = 1;
constexpr int64_t kSingle = 32769, kZone = 32770;

struct Events {
    std::mutex m;
    std::vector<int64_t> seen;
    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* e = static_cast<Events*>(context);
        std::lock_guard<std::mutex> g(e->m);
        e->seen.push_back(event);
        return 0;
    }
    bool has(int64_t event) {
        std::lock_guard<std::mutex> g(m);
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }
};

class FocusOverTheChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start("127.0.47.3"), "");
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        ASSERT_TRUE(camera->IsInitialized());
        camera->AddEventCallback(1, Events::call, &events);
        ASSERT_TRUE(pumpUntil([&] { return events.has(100); }, 60000));
    }
    void TearDown() override {
        if (camera) camera->RemoveEventCallback(1);
        camera.reset();
        CKVCamera::ReleaseSDK();
        SetModulePath("");
    }
    int64_t simInt(uint16_t code) {
        const auto p = sim.dev.property(code);
        return p ? p->curInt : -1;
    }
    std::string simText(uint16_t code) {
        const auto p = sim.dev.property(code);
        return p ? p->curText : "";
    }
    // The values the computer wrote to one integer property since the recording was cleared.
    std::vector<int64_t> writesOf(uint16_t code) {
        std::vector<int64_t> out;
        bool set = false;
        for (const auto& e : sim.dev.recording()) {
            camsim::Container c;
            if (!e.fromComputer || e.channel != "ptpip" ||
                camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None)
                continue;
            if (c.type == camsim::kCommand) set = c.code == 0x1016 && !c.params.empty() && c.params[0] == code;
            else if (c.type == camsim::kData && set && c.data.size() >= 2) out.push_back(c.data[0] | (c.data[1] << 8));
        }
        return out;
    }
    // One poll of the focus section's names, as the shown section lists them.
    void pollFocus(KVTCtrlFocusSetting* fs) {
        DeviceKeyMap list;
        fs->SetShowCtrl(true);
        fs->GetReferenceCameraPropKeys(list);
        list.AddKeys({"ImageSize", "ReleaseStatus"}, false);
        camera->SetDeviceKeyMap(list);
        KVCAMERA_CONDITION c;
        ASSERT_EQ(camera->GetCameraCondition(c, false, false), 0);
        fs->NotifyEvent(101, 0);
    }

    CamsimSession sim;
    RecordingOwner owner;
    Events events;
    std::unique_ptr<CKVCamera> camera;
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
