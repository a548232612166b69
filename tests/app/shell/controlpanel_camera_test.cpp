// The control-panel window over the camera object on the fake session bundle: the record's
// shortcut table at set-up, the poll list from the real halves and its rebuild when a section
// opens, a captured image kept while the camera object replaces it, and a close while a worker
// thread keeps raising events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "camera_over_fake.h"
#include "controlpanel_fixture.h"
#include "kvcamera/CameraData.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvplatform/strings.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvshortcuts/ShortcutKeyManager.h"

namespace {

const kvmodel::ModelClass kModel = {.className = "PanelModel", .base = &CKVCameraDependentVela4::kClass,
                                    .setBits = MODELCAP_PRIORITY_MODE};

class ControlPanelOverFake : public CameraOverFake {
protected:
    void SetUp() override {
        CameraOverFake::SetUp();
        PropertyRegister::SetFolderSource([this](std::string& folder, std::string& older) {
            folder = scratch.path();
            older.clear();
            return true;
        });
        useModel(kModel);
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void TearDown() override {
        if (controller) controller->window()->close();
        // A relay still running holds a window, also one the case let go, which then goes on
        // the main thread: its halves, and their stop work, end before the camera does.
        controller.reset();
        EXPECT_TRUE(pumpUntil([&] {
            return std::all_of(windows.begin(), windows.end(), [](const auto& w) { return w.expired(); });
        }));
        PropertyRegister::SetFolderSource(nullptr);
        CameraOverFake::TearDown();
    }
    void made(std::shared_ptr<AppBaseWindowController> window) {
        controller = std::move(window);
        windows.push_back(controller);
    }
    void recordingWindow(TetherTaskUI* app = nullptr) {
        auto list = std::make_unique<RecordingList>(journal);
        auto op = std::make_unique<RecordingOperation>(journal);
        opHalf = op.get();
        made(AppBaseWindowController::initWithWindowNibName(std::move(list), std::move(op), camera.get(), app));
    }
    void load() {
        controller->windowDidLoad();
        ASSERT_TRUE(pumpUntil([&] { return journal.has("list reloadData"); }));
    }

    Journal journal;
    RecordingOperation* opHalf = nullptr;
    std::shared_ptr<AppBaseWindowController> controller;
    std::vector<std::weak_ptr<AppBaseWindowController>> windows;
};

}  // namespace

// The menus' keys follow the registry's, so none is left on a menu item that runs nothing.
TEST_F(ControlPanelOverFake, TheRecordsShortcutsAreTakenOnlyWhenItsReadSucceeds) {
    auto ui = std::make_unique<TetherTaskUI>();
    CShortcutKeyManager& keys = CShortcutKeyManager::GetInstance();
    SHORTCUT_INFO before[kShortcutCount];
    for (int i = 0; i < kShortcutCount; ++i) before[i] = keys.Entry(i);
    struct Row {
        const char* what;
        int64_t status;
        bool taken;
    } rows[] = {{"a failed read", -1, false}, {"a read", 0, true}};
    for (const Row& r : rows) {
        // The registry holds a key of its own; the fake's record (all zero) has none.
        SHORTCUT_INFO mine[kShortcutCount];
        std::memcpy(mine, before, sizeof mine);
        for (int i = 0; i < kShortcutCount; ++i) {
            mine[i].sFunction = i;
            mine[i].sLinkageFunction = kNoLinkage;
        }
        std::strncpy(mine[0].sValue, "Z", sizeof mine[0].sValue - 1);
        keys.SetEntries(mine);
        ui->updateMenuShortcutKey(nullptr);
        ASSERT_EQ(ui->item(2, 1)->keyEquivalent(), "z");
        fake->Script("IKorvLR_Property::ReadProperty", {{r.status, 0}});
        recordingWindow(ui.get());
        load();
        EXPECT_EQ(std::string(keys.Entry(0).sValue) != "Z", r.taken) << r.what;
        EXPECT_EQ(ui->item(2, 1)->keyEquivalent(), r.taken ? "" : "z") << r.what << ": the release item's key";
        controller->windowShouldClose(controller->window());
        controller.reset();
        keys.SetEntries(before);
    }
}

TEST_F(ControlPanelOverFake, TheRealHalvesMakeThePollListAndAnOpenedSectionRebuildsItFresh) {
    ASSERT_NO_FATAL_FAILURE(open("Pell-1"));
    made(AppBaseWindowController::initWithWindowNibName(makeSettingListHalf(), makeCameraOperationHalf(), camera.get(),
                                                        nullptr));
    controller->windowDidLoad();
    const DeviceKeyMap first = camera->GetDeviceKeyMap();
    EXPECT_FALSE(first.empty()) << "both halves gave their keys";
    const auto cleared = [&] {
        const auto calls = owner.calls();
        return std::count(calls.begin(), calls.end(), "ClearLastCameraCondition");
    };
    const auto clearedBefore = cleared();
    camera->SetDeviceKeyMap(DeviceKeyMap());
    controller->expandSettingControl(nullptr, nullptr);
    EXPECT_EQ(cleared(), clearedBefore + 1) << "the service's copy of the condition is reset";
    EXPECT_EQ(camera->GetDeviceKeyMap().size(), first.size());
    // The contraction rebuilds the list too, but leaves the service's copy as it is.
    camera->SetDeviceKeyMap(DeviceKeyMap());
    controller->contractSettingControl(nullptr, nullptr);
    EXPECT_EQ(cleared(), clearedBefore + 1);
    EXPECT_EQ(camera->GetDeviceKeyMap().size(), first.size());
    // Relays reach the real halves off the main thread and the close waits for them.
    for (int64_t code : {int64_t(101), int64_t(3), int64_t(105), int64_t(119)})
        AppBaseWindowController::AppBaseWindowControllerCallback(1, code, controller.get());
    EXPECT_TRUE(controller->windowShouldClose(controller->window()));
    controller.reset();
}

TEST_F(ControlPanelOverFake, ACapturedImageStaysReferencedUntilTheOperationHalfWasTold) {
    recordingWindow();
    load();
    auto* image = new CCameraData();
    uint8_t bytes[64] = {1, 2, 3};
    image->SetData(bytes, sizeof bytes, 0, 1, 0);
    camera->SetCurrentImage(image);
    journal.holdCode = 102;
    std::atomic<int> countWhileTold{0};
    std::atomic<int> firstByte{0};
    opHalf->onNotify = [&](int64_t code, void* param) {
        if (code != 102 || param != image) return;
        auto* told = static_cast<CCameraData*>(param);
        firstByte = told->GetData()[0];
        countWhileTold = told->AddRef();
        told->Release();
    };
    // The service raises 102 holding its reference, then replaces the image and lets it go.
    AppBaseWindowController::AppBaseWindowControllerCallback(1, 102, controller.get());
    camera->SetCurrentImage(nullptr);
    EXPECT_EQ(image->Release(), 1) << "the window's own reference is left";
    journal.release();
    controller->drainRelays();
    EXPECT_EQ(firstByte.load(), 1);
    EXPECT_EQ(countWhileTold.load(), 2);
    EXPECT_TRUE(journal.has("op notify 102 param"));
}

TEST_F(ControlPanelOverFake, AWindowClosedWhileAWorkerRaisesEventsLeavesNoRelayBehind) {
    recordingWindow();
    load();
    std::atomic<bool> stop{false};
    std::atomic<int> raised{0};
    std::thread worker([&] {
        const int64_t codes[] = {101, 3, 105, 7, 119, 0x80000069};
        for (int i = 0; !stop.load(); ++i) {
            camera->NotifyEvent(codes[i % 6]);
            raised.fetch_add(1);
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return raised.load() > 200 && !journal.with("op notify").empty(); }));
    EXPECT_TRUE(controller->windowShouldClose(controller->window()));
    // The halves go while the worker goes on raising. A relay already under way holds the
    // window and ends first; the window then goes on the main thread, and once it is gone
    // nothing reaches its halves any more.
    controller.reset();
    ASSERT_TRUE(pumpUntil([&] { return windows.back().expired(); }));
    const size_t told = journal.all().size();
    const int after = raised.load();
    ASSERT_TRUE(pumpUntil([&] { return raised.load() > after + 200; }));
    stop = true;
    worker.join();
    EXPECT_EQ(journal.all().size(), told);
}

TEST_F(ControlPanelOverFake, TheEditionTitlesTheWindowAndOnlyTheProfessionalOneReadsTheRecordAndAnswersTheMenus) {
    auto ui = std::make_unique<TetherTaskUI>();
    struct Row {
        int64_t professional;
        const char* title;
        size_t reads;
        bool answersMenus;
    } rows[] = {{1, "PLUGIN_MANAGER_NAME_ZRM", 1, true}, {0, "PLUGIN_MANAGER_NAME", 0, false}};
    for (const Row& r : rows) {
        fake->SetValues("IKorvLR::IsProfessional", {r.professional});
        const size_t readsBefore = callsOf("IKorvLR_Property::ReadProperty").size();
        auto list = std::make_unique<RecordingList>(journal);
        auto op = std::make_unique<RecordingOperation>(journal);
        made(AppBaseWindowController::initWithWindowNibName(std::move(list), std::move(op), camera.get(), ui.get()));
        load();
        EXPECT_EQ(controller->window()->title(), kvp::localizedString(r.title)) << r.title;
        EXPECT_EQ(callsOf("IKorvLR_Property::ReadProperty").size() - readsBefore, r.reads) << r.title;
        EXPECT_EQ(ui->delegateTetherTask() == controller.get(), r.answersMenus) << r.title;
        controller->windowShouldClose(controller->window());
        EXPECT_EQ(ui->delegateTetherTask(), nullptr) << "let go at the close";
        controller.reset();
    }
}
