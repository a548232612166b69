// A controller over the whole road on loopback, nothing faked: the camera object's events reach
// it through a container on a serial queue, as a window relays them, and its writes and its
// settings go where the real session bundle sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "camsim_session.h"
#include "event_relay.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVValueNames.h"
#include "kvcontrollers/KVTController.h"
#include "kvplatform/plist.h"
#include "recording_owner.h"

namespace {

class ChainController : public KVTController {
public:
    ChainController() : KVTController(KVT_KIND_SHOOTING_SETTINGS) {}
    KVT_PROPERTY(Sensitivity, "Sensitivity", KVT_FETCHING | KVT_GUARDED)
    KVT_PROPERTY(WBMode, "WBMode", KVT_FETCHING | KVT_GUARDED)

    void NotifyEvent(uint64_t code, uint64_t) override {
        if (code != 100 && code != 101) return;
        StandardRefresh(true, nullptr);
        seen.fetch_add(1);
        if (code == 100) opened.store(true);
    }
    void GetReferenceCameraPropKeys(DeviceKeyMap& list) override {
        if (!IsShowCtrl()) return;
        list.AddKey("Sensitivity", false);
        list.AddKey("WBMode", false);
    }
    std::atomic<int> seen{0};
    std::atomic<bool> opened{false};
};

class ControllerOverTheChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start("127.0.31.1"), "");
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        ASSERT_TRUE(camera->IsInitialized());
        container = new KVTContainerCameraOperation();
        ctrl = new ChainController();
        ctrl->SetShowCtrl(true);
        container->AddController(ctrl, 0x7F, true);
        relay = std::make_unique<EventRelay>(*camera, container);
    }
    void TearDown() override {
        relay.reset();
        if (container) container->Release();
        if (ctrl) ctrl->Release();
        camera.reset();
        CKVCamera::ReleaseSDK();
        SetModulePath("");
    }
    // A complete poll of the container's names, then 101 through the relay.
    bool refresh() {
        DeviceKeyMap list;
        container->GetReferenceCameraPropKeys(list);
        camera->SetDeviceKeyMap(list);
        KVCAMERA_CONDITION c{};
        for (int i = 0; i < 40; ++i) {
            if (camera->GetCameraCondition(c, false, true) == 0) {
                camera->NotifyEvent(101);
                relay->drain();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }

    CamsimSession sim;
    RecordingOwner owner;
    std::unique_ptr<CKVCamera> camera;
    KVTContainer* container = nullptr;
    ChainController* ctrl = nullptr;
    std::unique_ptr<EventRelay> relay;
};

}  // namespace

TEST_F(ControllerOverTheChain, CachesWritesAndSettings) {
    ASSERT_TRUE(pumpUntil([&] { return ctrl->opened.load(); }, 60000));
    ASSERT_TRUE(refresh());

    // The simulator's values, their texts and the allowed values.
    EXPECT_EQ(ctrl->GetSensitivity(), sim.dev.property(0x500F)->curInt);
    EXPECT_EQ(ctrl->GetSensitivityString(), GetDisplayName(SensitivityValueNames, ctrl->GetSensitivity()));
    EXPECT_FALSE(ctrl->GetSensitivityString().empty());
    EXPECT_EQ(ctrl->GetWBMode(), sim.dev.property(0x5005)->curInt);
    EXPECT_EQ(ctrl->GetWBModeString(), GetDisplayName(WBModeValueNames, ctrl->GetWBMode()));
    EXPECT_EQ(ctrl->GetSensitivityValues(), (std::vector<long>{12800, 6400, 3200, 1600, 800, 400, 200, 100}));
    const std::vector<std::string> names = ctrl->GetSensitivityNames();
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[4], GetDisplayName(SensitivityValueNames, 800));

    // A write reaches the simulator and comes back in the next refresh.
    const long next = ctrl->GetSensitivity() == 800 ? 1600 : 800;
    ctrl->SetSensitivity(next);
    EXPECT_EQ(sim.dev.property(0x500F)->curInt, next);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(ctrl->GetSensitivity(), next);
    EXPECT_EQ(ctrl->GetSensitivityString(), "KVCamera_ISO_Sensitivity_" + std::to_string(next));
    EXPECT_GE(relay->relayed(), 3);

    // The settings file goes into the CONDITIONS folder that the session bundle names.
    container->SaveProperty();
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(sim.scratch.path()))
        if (e.path().filename() == "AppSettings.plist") found.push_back(e.path().string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind(config + "/", 0), 0u) << found[0];
    EXPECT_NE(found[0].find("/CONDITIONS/AppSettings.plist"), std::string::npos) << found[0];
    std::optional<kvp::PlistValue> file = kvp::readPlistFile(found[0]);
    ASSERT_TRUE(file);
    const kvp::PlistValue* section = file->find("274");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(*section->find("m_bShowCtrl"), kvp::PlistValue(true));
    EXPECT_NE(file->find("515"), nullptr);
}
