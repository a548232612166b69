// A controller over the whole road on loopback, nothing faked: the camera object's events reach
// it through a container on a serial queue, as a window relays them, and its writes and its
// settings go where the real session bundle sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "controllers_over_sim.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVValueNames.h"
#include "kvcontrollers/KVTController.h"
#include "kvplatform/plist.h"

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

class ControllerOverTheChain : public ControllersOverSim {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCamera("127.0.31.1"));
        ctrl = new ChainController();
        ctrl->SetShowCtrl(true);
        relayTo({ctrl});
    }

    ChainController* ctrl = nullptr;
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
