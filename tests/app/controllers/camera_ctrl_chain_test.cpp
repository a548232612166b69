// The camera-controls controller over the whole road on loopback, nothing faked: its caches
// after 100 hold the simulator's values, and its writes reach the simulator and come back in
// the next refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <thread>

#include "controllers_over_sim.h"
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

}  // namespace

TEST_F(CameraCtrlOverTheChain, CachesAndWrites) {
    ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000));
    ASSERT_TRUE(refresh());

    // The simulator's values and allowed values in the caches.
    EXPECT_EQ(ctrl->GetShutterSpeed(), simInt(0x500D));
    EXPECT_EQ(ctrl->GetShutterSpeedValues(), enumOf(sim.dev, 0x500D));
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

    // The exposure mode with live view running. The road does not carry the camera's release
    // status yet, so the AF and AE locks cannot be seen released and nothing is written; live
    // view is suspended around the attempt and runs again afterwards.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    ASSERT_EQ(lv->StartLiveView(0), 0);
    ASSERT_TRUE(sim.dev.liveView());
    const int64_t aeBefore = simInt(0x500E);
    ASSERT_EQ(ctrl->GetReleaseStatus(true), -1);
    ctrl->SetModeAndAEMode(ctrl->GetMode(), aeBefore == 3 ? 4 : 3);
    EXPECT_EQ(simInt(0x500E), aeBefore);
    EXPECT_TRUE(lv->IsLiveViewActive());
    EXPECT_TRUE(sim.dev.liveView());
    lv->StopLiveView(true, true, true, 0);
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
