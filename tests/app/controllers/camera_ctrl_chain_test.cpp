// The camera-controls controller over the whole road on loopback, nothing faked: its caches
// after 100 hold the simulator's values, and its writes reach the simulator and come back in
// the next refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "controllers_over_sim.h"
#include "sim_traffic.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvmodel/KVCameraDependent.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"

namespace {

class CameraCtrlOverTheChain : public ControllersOverSim {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCamera("127.0.31.45"));
        ctrl = new KVTCtrlCamera();
        ctrl->SetShowCtrl(true);
        ctrl->RegisterCallBack(&CameraCtrlOverTheChain::view, this);
        relayTo({ctrl});
    }
    static int64_t view(uint64_t code, void* ctx, uint64_t, uint64_t) {
        auto* self = static_cast<CameraCtrlOverTheChain*>(ctx);
        if (code == 100) self->opened.store(true);
        return 0;
    }

    KVTCtrlCamera* ctrl = nullptr;
    std::atomic<bool> opened{false};
};

}  // namespace

namespace {

std::vector<long> enumOf(const camsim::Device& dev, uint16_t code) {
    auto p = dev.property(code);
    return p ? std::vector<long>(p->values.begin(), p->values.end()) : std::vector<long>{};
}
std::vector<long> sorted(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The shooting traffic the computer sent, in order: "D208=0x..." for a capture function
// written, "D114=n" for an AE-lock write, "IC" for an InitiateCapture.
std::vector<std::string> shootingTraffic(const camsim::Device& dev) {
    std::vector<std::string> out;
    uint16_t writing = 0;
    for (const camsim::Container& c : simtraffic::fromComputer(dev)) {
        if (c.type == camsim::kCommand) {
            writing = c.code == simtraffic::kSetPropValue && !c.params.empty() ? uint16_t(c.params[0]) : 0;
            if (c.code == simtraffic::kInitiateCapture) out.push_back("IC");
        } else if (c.type == camsim::kData && (writing == 0xD208 || writing == 0xD114) && !c.data.empty()) {
            int64_t v = 0;
            for (size_t i = 0; i < c.data.size() && i < 2; ++i) v |= int64_t(c.data[i]) << (8 * i);
            char text[32];
            std::snprintf(text, sizeof text, writing == 0xD208 ? "D208=0x%llx" : "D114=%lld",
                          static_cast<long long>(v));
            out.push_back(text);
        }
    }
    return out;
}
using Traffic = std::vector<std::string>;

}  // namespace

TEST_F(CameraCtrlOverTheChain, CachesAndWrites) {
    ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000));
    ASSERT_TRUE(refresh());

    // The simulator's values and allowed values in the caches.
    EXPECT_EQ(ctrl->GetShutterSpeed(), simInt(0x500D));
    // The camera lists bulb by its own code (0xFFF0); the application's list names it -1.
    std::vector<int64_t> listed = enumOf(sim.dev, 0x500D);
    std::replace(listed.begin(), listed.end(), int64_t(0xFFF0), int64_t(-1));
    EXPECT_EQ(ctrl->GetShutterSpeedValues(), listed);
    EXPECT_EQ(ctrl->GetSensitivity(), simInt(0x500F));
    EXPECT_EQ(sorted(ctrl->GetSensitivityValues()), sorted(enumOf(sim.dev, 0x500F)));
    const std::vector<long> biases = enumOf(sim.dev, 0x5010);
    ASSERT_FALSE(biases.empty());
    EXPECT_EQ(ctrl->GetExposureBiasMaxIndex(), static_cast<long>(biases.size()) - 1);
    const long biasAt = static_cast<long>(std::find(biases.begin(), biases.end(), simInt(0x5010)) - biases.begin());
    EXPECT_EQ(ctrl->GetExposureBiasIndex(), biasAt);
    EXPECT_EQ(ctrl->GetWBMode(), simInt(0x5005));
    EXPECT_EQ(sorted(ctrl->GetWBModeValues()), sorted(enumOf(sim.dev, 0x5005)));
    EXPECT_FALSE(ctrl->IsShutterSpeedSetByCommandDial());

    // Writes reach the simulator and show in the next 101.
    const std::vector<long> speeds = enumOf(sim.dev, 0x500D);
    const long speed = speeds[speeds.size() / 2] == ctrl->GetShutterSpeed() ? speeds[1] : speeds[speeds.size() / 2];
    const long iso = ctrl->GetSensitivity() == 800 ? 1600 : 800;
    const long biasIndex = biasAt == 2 ? 3 : 2;
    const long wb = ctrl->GetWBMode() == 4 ? 6 : 4;
    ctrl->SetShutterSpeed(speed);
    ctrl->SetSensitivity(iso);
    ctrl->SetExposureBiasByIndex(biasIndex);
    ctrl->SetWBMode(wb);
    ctrl->SetWBTune(-2, 3);
    EXPECT_EQ(simInt(0x500D), speed);
    EXPECT_EQ(simInt(0x500F), iso);
    EXPECT_EQ(simInt(0x5010), biases[static_cast<size_t>(biasIndex)]);
    EXPECT_EQ(simInt(0x5005), wb);
    EXPECT_EQ(simInt(0xD00B), -2);
    EXPECT_EQ(simInt(0xD00C), 3);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(ctrl->GetShutterSpeed(), speed);
    EXPECT_EQ(ctrl->GetSensitivity(), iso);
    EXPECT_EQ(ctrl->GetExposureBiasIndex(), biasIndex);
    EXPECT_EQ(ctrl->GetWBMode(), wb);
    EXPECT_EQ(ctrl->GetWBTuneString(), "R:-2 B:3");

    // A value the simulator does not offer writes nothing.
    ctrl->SetShutterSpeed(12345);
    ctrl->SetSensitivity(123);
    EXPECT_EQ(simInt(0x500D), speed);
    EXPECT_EQ(simInt(0x500F), iso);

    // The command dial takes the shutter speed.
    const std::string reply = sim.control->handle(R"({"op": "set", "code": "0xD033", "value": 1})");
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(ctrl->IsShutterSpeedSetByCommandDial());
    EXPECT_FALSE(ctrl->IsApertureSetByCommandDial());
}

TEST_F(CameraCtrlOverTheChain, CustomRecordAndModeChangeWithLiveView) {
    ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000));
    ASSERT_TRUE(refresh());

    // A custom record, written and read back in its own white-balance mode.
    ctrl->SetWBMode(0x8009);
    ASSERT_EQ(simInt(0x5005), 0x8009);
    ASSERT_GE(ctrl->GetCustomWBSizeCount(), 1);
    _CUSTOM_WB_MODE written{3, 4, 2, 0};
    EXPECT_EQ(ctrl->SetCustomWBMode(0x8009, written), 0);
    _CUSTOM_WB_MODE read{};
    EXPECT_EQ(ctrl->GetCustomWBMode(0x8009, &read), 0);
    EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0)
        << read.lAreaX << "," << read.lAreaY << "," << read.lAreaSize << "," << read.lValue4;

    // The exposure mode with live view running: no lock is set, so the unlock sends nothing and
    // the AE mode is written; live view is suspended around it and runs again afterwards.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    ASSERT_EQ(lv->StartLiveView(0), 0);
    ASSERT_TRUE(sim.dev.liveView());
    const int64_t aeBefore = simInt(0x500E);
    const int64_t aeWanted = aeBefore == 3 ? 4 : 3;
    ASSERT_EQ(ctrl->GetReleaseStatus(true), 0);
    sim.dev.clearRecording();
    ctrl->SetModeAndAEMode(ctrl->GetMode(), aeWanted);
    EXPECT_EQ(simInt(0x500E), aeWanted);
    EXPECT_EQ(shootingTraffic(sim.dev), Traffic{});
    EXPECT_TRUE(lv->IsLiveViewActive());
    EXPECT_TRUE(sim.dev.liveView());
    lv->StopLiveView(true, true, true, 0);

    // Another still mode with an AE mode: both reach the simulator.
    ASSERT_TRUE(refresh());
    const long mode = ctrl->GetMode() == 2 ? 3 : 2;
    ctrl->SetModeAndAEMode(mode, aeBefore == 3 ? 3 : 1);
    EXPECT_EQ(simInt(0xD206), mode);
    EXPECT_EQ(simInt(0x500E), aeBefore == 3 ? 3 : 1);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(ctrl->GetMode(), mode);
}

// The AF-L, AE-L and AF buttons over the road: each press reaches the simulator as its capture
// function or AE-lock write, and the lamps follow the release status read back.
TEST_F(CameraCtrlOverTheChain, LockButtonsAndOnePushAF) {
    ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000));
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500A, 32769, true));  // AF-S
    ASSERT_TRUE(refresh());
    // The AF-L button reads the live-view image size too, which the guideline controller
    // watches on screen: polled here with the controller's names.
    DeviceKeyMap list;
    container->GetReferenceCameraPropKeys(list);
    list.AddKeys({"LiveViewImageSize"}, false);
    camera->SetDeviceKeyMap(list);
    KVCAMERA_CONDITION condition{};
    ASSERT_EQ(camera->GetCameraCondition(condition, false, false), 0);
    ASSERT_EQ(ctrl->GetReleaseStatus(true), 0);
    EXPECT_FALSE(ctrl->IsAFLocked());
    EXPECT_FALSE(ctrl->IsAELocked());

    // AF-L from no lock: a half press that focused, held.
    sim.dev.clearRecording();
    ctrl->ToggleAFLock();
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D208=0x200", "IC"}));
    EXPECT_TRUE(ctrl->IsAFLocked());
    EXPECT_EQ(ctrl->GetReleaseStatus(true), 0x8000);
    EXPECT_EQ(simInt(0xD207), 1);  // camera priority back after the press

    // AE-L while AF is locked: the camera's AE lock is written and read back.
    sim.dev.clearRecording();
    ctrl->ToggleAELock();
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D114=1"}));
    EXPECT_EQ(simInt(0xD114), 1);
    EXPECT_TRUE(ctrl->IsAELocked());
    EXPECT_TRUE(ctrl->IsAFLocked());

    // AF-L again: the press is let go.
    sim.dev.clearRecording();
    ctrl->ToggleAFLock();
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D208=0x4", "IC"}));
    EXPECT_FALSE(ctrl->IsAFLocked());
    EXPECT_TRUE(ctrl->IsAELocked());

    // AE-L again: unlocked.
    sim.dev.clearRecording();
    ctrl->ToggleAELock();
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D114=0"}));
    EXPECT_EQ(simInt(0xD114), 0);
    EXPECT_FALSE(ctrl->IsAELocked());
    EXPECT_EQ(ctrl->GetReleaseStatus(true), 0);

    // The AF button: one one-push AF; its end sends nothing.
    sim.dev.clearRecording();
    ctrl->ExecAF();
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D208=0x600", "IC"}));
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(ctrl->IsAFLocked());

    // Both locks set, then a mode change: the unlock lets both go before the AE mode is written.
    ctrl->ToggleAFLock();
    ctrl->ToggleAELock();
    ASSERT_EQ(ctrl->GetReleaseStatus(true), 0xC000);
    const int64_t aeWanted = simInt(0x500E) == 3 ? 4 : 3;
    sim.dev.clearRecording();
    ctrl->SetModeAndAEMode(ctrl->GetMode(), aeWanted);
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D208=0x4", "IC", "D114=0"}));
    EXPECT_EQ(simInt(0x500E), aeWanted);
    EXPECT_EQ(ctrl->GetReleaseStatus(true), 0);
}

// A bulb exposure over the road: the 101 check leaves it running while the camera reports the
// exposure (0x400), and the release button's end shuts it with the image.
TEST_F(CameraCtrlOverTheChain, BulbExposureRunsUntilItsEnd) {
    ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000));
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500A, 32769, true));
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500D, 0xFFF0, true));  // bulb
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(ctrl->IsBulbMode());
    sim.dev.clearRecording();
    ctrl->Shoot();
    // The half press, then the bulb start with its own half press first.
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D208=0x200", "IC", "D208=0x200", "IC", "D208=0x500", "IC"}));
    ASSERT_TRUE(ctrl->IsShootModeBulb());
    ASSERT_TRUE(sim.dev.bulbActive());

    // Refreshes while it runs end nothing.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(refresh());
        EXPECT_TRUE(ctrl->IsShootModeBulb());
        EXPECT_TRUE(sim.dev.bulbActive());
        EXPECT_EQ(ctrl->GetReleaseStatus(true), 0x400);
    }

    sim.dev.clearRecording();
    EXPECT_EQ(ctrl->EndShooting(true), 0);
    EXPECT_EQ(shootingTraffic(sim.dev), (Traffic{"D208=0xc", "IC"}));
    EXPECT_FALSE(sim.dev.bulbActive());
    EXPECT_FALSE(ctrl->IsShootModeBulb());
    ASSERT_TRUE(refresh());
    EXPECT_EQ(ctrl->GetReleaseStatus(true), 0);
}

TEST_F(CameraCtrlOverTheChain, WhiteBalanceShiftRange) {
    ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000));
    ASSERT_TRUE(refresh());

    // The ZRM9A's model knowledge leaves the camera's own lists off, and the shift range is a
    // camera list only: it is never asked for.
    EXPECT_FALSE(camera->IsSupportCameraCapList());
    EXPECT_FALSE(ctrl->IsWBShiftAvailable());

    // With the model reading the camera's lists, the range comes from the simulator.
    std::shared_ptr<CKVCameraDependent> model = camera->GetCameraDependent();
    ASSERT_TRUE(model);
    model->m_Lock.EnterCriticalSection();
    model->m_Capability |= MODELCAP_CAMERA_CAP_LIST;
    model->m_Lock.LeaveCriticalSection();
    EXPECT_TRUE(ctrl->IsWBShiftAvailable());

    // Shifts at the ends of the range reach the simulator; a red shift past it writes nothing.
    const struct {
        long r, b;
        int64_t simR, simB;
    } kShifts[] = {
        {-9, 9, -9, 9},
        {9, -9, 9, -9},
        {10, -3, 9, -9},
        {-10, 0, 9, -9},
    };
    for (const auto& s : kShifts) {
        ctrl->SetWBTune(s.r, s.b);
        EXPECT_EQ(simInt(0xD00B), s.simR) << s.r << "," << s.b;
        EXPECT_EQ(simInt(0xD00C), s.simB) << s.r << "," << s.b;
    }
    ASSERT_TRUE(refresh());
    EXPECT_EQ(ctrl->GetWBTuneString(), "R:9 B:-9");
}

// The custom white-balance measurement over the road: the record of the custom mode in use is
// read from the simulator, the measuring point written into it, the measurement released (its
// capture function and InitiateCapture), and the camera's result comes back for each of Good,
// Over and Under. Another custom mode keeps its own record.
TEST_F(CameraCtrlOverTheChain, CustomWhiteBalanceMeasurementGivesTheCameraResult) {
    ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000));
    ASSERT_TRUE(refresh());
    ctrl->SetWBMode(0x8008);
    ASSERT_EQ(simInt(0x5005), 0x8008);
    _CUSTOM_WB_MODE record{};
    ASSERT_EQ(ctrl->GetCustomWBMode(0x8008, &record), 0);
    EXPECT_EQ(record.lAreaX, 512);
    EXPECT_EQ(record.lAreaY, 512);
    const struct {
        uint16_t result;
        int64_t x, y;
    } cases[] = {{1, 368, 607}, {2, 619, 655}, {3, 583, 368}};
    for (const auto& c : cases) {
        camsim::Behaviour b = sim.dev.behaviour();
        b.wbResult = c.result;
        sim.dev.setBehaviour(b);
        record.lAreaX = c.x;
        record.lAreaY = c.y;
        sim.dev.clearRecording();
        EXPECT_EQ(ctrl->ShootCustomWB(0x8008, record), c.result);
        const Traffic t = shootingTraffic(sim.dev);
        EXPECT_NE(std::find(t.begin(), t.end(), "D208=0x8000"), t.end()) << c.result;
        EXPECT_EQ(simText(0xD18B), std::to_string(c.x) + "," + std::to_string(c.y) + ",1,1,");
        EXPECT_TRUE(sim.dev.liveView()) << "live view comes back after the measurement";
    }
    camera->StopLiveView(0);
    ctrl->SetWBMode(0x8009);
    _CUSTOM_WB_MODE other{};
    ASSERT_EQ(ctrl->GetCustomWBMode(0x8009, &other), 0);
    EXPECT_EQ(other.lAreaX, 512);
    ctrl->SetWBMode(0x8008);
    ASSERT_EQ(ctrl->GetCustomWBMode(0x8008, &other), 0);
    EXPECT_EQ(other.lAreaX, 583);
    EXPECT_EQ(other.lAreaY, 368);
}
