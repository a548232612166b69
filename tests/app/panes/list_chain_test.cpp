// The detail-settings list over the whole road, nothing faked: the real tether service as the
// camera object's owner, headless in this process, the session bundle, the dispatcher, the
// model bundle and the PTP/IP library to the simulated ZRM9A on a loopback address of its own.
// The list is built once the camera is announced, as the main window builds it; the camera's
// events reach it on the window's queues.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim_session.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "kvcontrollers/PropertyRegister.h"
#include "list_host.h"
#include "service_on_road.h"

namespace {

using namespace std::chrono_literals;
using kvui::OutlineView;
using Item = OutlineView::Item;
namespace sl = settinglist;

constexpr int32_t kHistogram = 269, kNavigator = 257, kAssist = 513, kQuality = 272, kShooting = 274;
// The ZRM9A switches priority: every section, in the list's order.
const std::vector<int32_t> kAll = {kHistogram, kNavigator, kAssist, 276, kQuality, 273, kShooting, 277, 271};

Item header(int32_t id) { return sl::kHeader + Item(id); }

class ListOverTheRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start("127.0.70.1"), "");
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        // The persisted shown flags live in the case's own folder.
        settings = sim.scratch.file("settings");
        ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
        PropertyRegister::SetFolderSource([this](std::string& folder, std::string& older) {
            folder = settings;
            older.clear();
            return true;
        });
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start("127.0.70.1"), "");
        camera = road->camera();
        ASSERT_TRUE(until([&] { return road->framesNamed("deviceAdded") > 0; })) << "the camera was not announced";
    }
    void TearDown() override {
        host.reset();
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
        PropertyRegister::SetFolderSource(nullptr);
        SetModulePath("");
    }

    // The list as the window builds and starts it, relaying the camera's events.
    void openList() {
        host = std::make_unique<ListHost>(camera);
        host->build(3200);
        list = host->list.get();
        outline = list->settingLisDetailtView();
        host->relay();
        host->start();
        ASSERT_TRUE(until([&] { return host->reloadAsked(); }));
    }
    // Waits (a bound against a hang only) while the main thread reads the host's frames.
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) { return road->pumpUntil(check, bound); }
    std::vector<int32_t> visibleIds() {
        std::vector<int32_t> ids;
        KVTContainerDataSource* c = list->settingContainer();
        for (int i = 0; i < c->GetVisibleControllerCount(); ++i)
            if (KVTBase* b = c->GetVisibleController(i)) ids.push_back(b->GetKind());
        return ids;
    }
    // The list shows these sections, two rows each and one for every open pane.
    bool shows(const std::vector<int32_t>& ids, int open = 0) {
        return visibleIds() == ids && outline->numberOfRows() == int(2 * ids.size()) + open;
    }
    bool polled(const char* name) {
        DeviceKeyMap keys = camera->GetDeviceKeyMap();
        return keys.FindKey(name) != keys.end();
    }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    std::unique_ptr<ListHost> host;
    SettingListViewController* list = nullptr;
    SettingListOutlineView* outline = nullptr;
    std::string settings;
};

}  // namespace

// Every section of the simulated camera in order; opening the shooting settings puts its names
// on the camera object's poll list and binds its pane to the section's controller, closing
// takes them off again.
TEST_F(ListOverTheRoad, TheCamerasSectionsAndTheirPollNames) {
    ASSERT_NO_FATAL_FAILURE(openList());
    ASSERT_TRUE(until([&] { return shows(kAll); })) << visibleIds().size() << " sections";
    EXPECT_FALSE(polled("SportsFinderMode"));

    list->expandCollapseItem(header(kShooting));
    EXPECT_TRUE(outline->isItemExpanded(header(kShooting)));
    EXPECT_EQ(host->takeExpanded(), std::vector<std::string>{"274+"});
    EXPECT_TRUE(polled("SportsFinderMode"));
    EXPECT_TRUE(polled("ISMode"));
    const int row = outline->rowForItem(sl::kPane + Item(kShooting));
    ASSERT_GE(row, 0);
    auto* pane = dynamic_cast<NSTableBaseCellView*>(outline->viewAtColumnRowMakeIfNecessary(0, row, true));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->kvtController(), list->settingContainer()->FindVisibleController(kShooting));

    list->expandCollapseItem(header(kShooting));
    EXPECT_EQ(host->takeExpanded(), std::vector<std::string>{"274-"});
    EXPECT_FALSE(polled("SportsFinderMode"));
    EXPECT_FALSE(polled("ISMode"));
}

// The sections a photographer left open come back with the next list; when the camera goes
// away only the three without a camera stay, and when it comes back the open ones open again.
TEST_F(ListOverTheRoad, OpenSectionsComeBackAfterARestartAndAReconnection) {
    ASSERT_NO_FATAL_FAILURE(openList());
    ASSERT_TRUE(until([&] { return shows(kAll); }));
    list->expandCollapseItem(header(kQuality));
    list->expandCollapseItem(header(kShooting));
    host->close();
    host.reset();
    camera->SetDeviceKeyMap(DeviceKeyMap());

    ASSERT_NO_FATAL_FAILURE(openList());
    ASSERT_TRUE(until([&] { return shows(kAll, 2); })) << "the saved sections did not open";
    EXPECT_TRUE(outline->isItemExpanded(header(kQuality)));
    EXPECT_TRUE(outline->isItemExpanded(header(kShooting)));
    EXPECT_EQ(host->takeExpanded(), (std::vector<std::string>{"272+", "274+"}));
    EXPECT_TRUE(polled("ImageQuality"));
    EXPECT_TRUE(polled("SportsFinderMode"));

    sim.server->requestClose();
    ASSERT_TRUE(until([&] { return shows({kHistogram, kNavigator, kAssist}); })) << "the camera's sections stayed";
    ASSERT_TRUE(until([&] { return shows(kAll, 2); }, 120s)) << "the camera did not come back";
    EXPECT_TRUE(outline->isItemExpanded(header(kQuality)));
    EXPECT_TRUE(outline->isItemExpanded(header(kShooting)));
    ASSERT_TRUE(host->drain());
}
