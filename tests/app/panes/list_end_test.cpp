// The list's end against its panes' background work, over the fake session bundle with the real
// section controllers: a pane's write still at the camera holds the window's close (exitProc)
// and the list's own end until it returned, so the camera object, which goes with the service
// right after, is never reached freed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "camera_over_fake.h"
#include "field_input.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvpanes/SettingListValueImageInfomation.h"
#include "kvui_test.h"
#include "list_host.h"

using kvuitest::waitUntil;
namespace sl = settinglist;
using Item = kvui::OutlineView::Item;

namespace {

const kvmodel::ModelClass kModel = {.className = "ListEndSwitching", .base = &CKVCameraDependentVela4::kClass,
                                    .setBits = MODELCAP_PRIORITY_MODE, .clearBits = MODELCAP_RELEASE_EX};
constexpr int32_t kInfo = 271;

class ListEnd : public CameraOverFake {
protected:
    void SetUp() override {
        CameraOverFake::SetUp();
        settings = scratch.file("settings");
        ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
        PropertyRegister::SetFolderSource([this](std::string& folder, std::string& older) {
            folder = settings;
            older.clear();
            return true;
        });
        useModel(kModel);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(open("ZRM9A"));
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
        camera->GetAppCameraPriorityMode(1);
        host = std::make_unique<ListHost>(camera.get());
        host->build(3200);
        SettingListOutlineView* outline = host->list->settingLisDetailtView();
        const Item header = sl::kHeader + Item(kInfo);
        ASSERT_TRUE(waitUntil([&] { return outline->rowForItem(header) >= 0; })) << "no image information section";
        host->list->expandCollapseItem(header);
        const int row = outline->rowForItem(sl::kPane + Item(kInfo));
        ASSERT_GE(row, 0);
        pane = dynamic_cast<SettingListValueImageInfomation*>(outline->viewAtColumnRowMakeIfNecessary(0, row, false));
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(waitUntil([&] { return pane->btnComment()->isEnabled(); })) << "the pane did not come on";
    }
    void TearDown() override {
        if (answer.joinable()) answer.join();
        host.reset();
        PropertyRegister::SetFolderSource(nullptr);
        CameraOverFake::TearDown();
    }
    // A comment pressed into the camera, its write held there; the camera answers 300 ms later
    // on a thread of its own.
    void writeHeldAtTheCamera() {
        fake->ArmBarrier("KLR_SetProp");
        fieldinput::paste(pane->txtComment(), "held");
        pane->btnComment()->performClick();
        ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000)) << "the write did not start";
        answer = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            answered = true;
            fake->ReleaseBarrier("KLR_SetProp");
        });
    }

    std::string settings;
    std::unique_ptr<ListHost> host;
    SettingListValueImageInfomation* pane = nullptr;
    std::thread answer;
    std::atomic<bool> answered{false};
};

}  // namespace

// The window's close sequence (save, stop, exitProc) returns only once the write has returned;
// the list then goes and the camera object after it.
TEST_F(ListEnd, TheClosesExitProcWaitsForAPanesWriteStillAtTheCamera) {
    ASSERT_NO_FATAL_FAILURE(writeHeldAtTheCamera());
    host->close();
    EXPECT_TRUE(answered.load()) << "exitProc returned while a pane's write was at the camera";
    host.reset();
    answer.join();
    camera.reset();
}

// A list that goes without exitProc waits just the same.
TEST_F(ListEnd, TheListsEndWaitsForAPanesWriteStillAtTheCamera) {
    ASSERT_NO_FATAL_FAILURE(writeHeldAtTheCamera());
    host.reset();
    EXPECT_TRUE(answered.load()) << "the list went while a pane's write was at the camera";
    answer.join();
    camera.reset();
}
