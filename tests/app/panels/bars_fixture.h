#pragma once
// The camera operation half and the title bar side by side over the fake session bundle, each
// with its relay of the camera object's events, as the main window holds them.
#include <gtest/gtest.h>

#include <memory>

#include "controller_over_fake.h"
#include "kvmodel/KVCameraDependent.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/application.h"
#include "panel_host.h"
#include "panels_fixture.h"
#include "title_host.h"

namespace barstest {

using namespace panelstest;

// Models: one that leaves priority to the application, one that switches it with live view,
// one of the common tables; with and without crop mode.
inline const kvmodel::ModelClass kPlain = {.className = "BarsPlain", .base = &CKVCameraDependentVela4::kClass,
                                           .clearBits = MODELCAP_PRIORITY_MODE | MODELCAP_RELEASE_EX |
                                                        MODELCAP_CAMERA_CAP_LIST | MODELCAP_CROP_MODE};
inline const kvmodel::ModelClass kCrop = {.className = "BarsCrop", .base = &kPlain, .setBits = MODELCAP_CROP_MODE,
                                          .tables = {kvmodel::Store("CropMode", kvmodel::List({0, 1, 0x8001}))}};
inline const kvmodel::ModelClass kSelfSwitching = {.className = "BarsSelf", .base = &kPlain,
                                                   .setBits = MODELCAP_PRIORITY_MODE};
inline const kvmodel::ModelClass kCommon = {.className = "BarsCommon", .base = &kPlain, .commonModel = true};

// The application delegate's menu updates, counted (the menus themselves come later).
class RecordingDelegate : public kvui::ApplicationDelegate {
public:
    void updateMenuState() override { ++menuState; }
    void updateViewMenuAreaMoveState() override { ++areaMove; }
    std::atomic<int> menuState{0}, areaMove{0};
};

class Bars : public ControllerOverFake {
protected:
    void SetUp() override {
        ControllerOverFake::SetUp();
        kvui::Application::shared().setDelegate(&menus);
        ASSERT_NO_FATAL_FAILURE(start());
        watchEvents();
        host = PanelHost::opened({1100 + 20, 740}, camera.get());
        title = std::make_unique<TitleHost>(camera.get());
        settle();
        CShortcutKeyManager::GetInstance().SetBusy(false);
    }
    void TearDown() override {
        title.reset();
        host.reset();
        CShortcutKeyManager::GetInstance().SetBusy(false);
        kvui::Application::shared().setDelegate(nullptr);
        ControllerOverFake::TearDown();
    }
    void openOn(const kvmodel::ModelClass& model, const char* product = "ZRM9A") {
        if (camera->IsConnected()) ASSERT_NO_FATAL_FAILURE(closeSession());
        useModel(model);
        ASSERT_NO_FATAL_FAILURE(open(product));
        settle();
    }
    void closeSession() {
        ASSERT_NO_FATAL_FAILURE(close());
        settle();
    }
    // Until the relays, the workers and the main queue have nothing left: events raise work
    // that raises events, a few rounds deep.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            host->drain();
            title->drain();
            turn(20);
        }
        stepped.clock->advance(1);
        turn(5);
    }
    // A shortcut function as the registry runs it: busy set, then the listener.
    bool shortcut(NSBaseView& view, int32_t function) {
        CShortcutKeyManager::GetInstance().SetBusy(true);
        return view.shortcutFunction(function);
    }
    static bool busy() { return CShortcutKeyManager::GetInstance().IsBusy(); }
    // How often a code stands in a list of codes.
    static int count(const std::string& codes, int64_t code) {
        int n = 0;
        const std::string all = "," + codes + ",", one = "," + std::to_string(code) + ",";
        for (size_t at = all.find(one); at != std::string::npos; at = all.find(one, at + 1)) ++n;
        return n;
    }
    ScreenControlsView& screen() { return *host->half().screenControlsView(); }
    TitleControlsView& bar() { return title->view(); }
    // The session's remembered priority mode, as the fake keeps it.
    void sessionMode(int64_t mode) { fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {mode}); }

    RecordingDelegate menus;
    SteppedKitClock stepped;
    std::unique_ptr<PanelHost> host;
    std::unique_ptr<TitleHost> title;
};

}  // namespace barstest
