#pragma once
// The main menu on the kit's plain objects, offscreen: TetherTaskUI over the tether service's
// recording fake camera, a control panel that answers from the test, and the shortcut
// registry filled with a table of the test's keys and listeners that record what they get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_tether_camera.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui_test.h"

namespace shelltest {

// The control panel as the menus ask it.
struct Panel : TetherTaskDelegate {
    std::vector<int64_t> zooms;
    bool movable = false;
    bool shown = true;
    std::vector<int64_t> delegateTetherTaskSupportZoomArray() override { return zooms; }
    bool delegateTetherTaskUpdateAreaMoveMenuState() override { return movable; }
};

// A listener's record of the functions it was given; it carries out those it is told to and
// then clears the busy flag, as a view whose action is done.
struct Recorder {
    std::vector<int32_t> got;
    std::vector<int32_t> carries;  // empty: all
    bool clearsBusy = true;
    static bool call(int32_t function, void* context) {
        auto* r = static_cast<Recorder*>(context);
        r->got.push_back(function);
        const bool mine = r->carries.empty() || std::find(r->carries.begin(), r->carries.end(), function) != r->carries.end();
        if (mine && r->clearsBusy) CShortcutKeyManager::GetInstance().SetBusy(false);
        return mine;
    }
};

// The registry's 31 entries with these key texts (empty for the rest) and function 27 linked
// to 13, as the settings record has it.
inline void fillRegistry(const std::vector<std::pair<int32_t, std::string>>& keys) {
    SHORTCUT_INFO entries[kShortcutCount];
    std::memset(entries, 0, sizeof entries);
    for (int i = 0; i < kShortcutCount; ++i) {
        entries[i].sFunction = i;
        entries[i].sLinkageFunction = i == kShortcutFollowing ? 13 : kNoLinkage;
    }
    for (const auto& [f, text] : keys) std::strncpy(entries[f].sValue, text.c_str(), sizeof entries[f].sValue - 1);
    CShortcutKeyManager::GetInstance().SetEntries(entries);
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        kvuitest::useTestResponder();
        fakecamera::Fake::get().Reset();
        script([](fakecamera::Script& s) {
            s.connected = true;
            s.priority = 2;
            s.prioritySwitching = false;
            s.condition.lLiveViewImageSize = 2;
            s.condition.lLiveViewImageSizeStatus = 0;
        });
        camera.reset(fakecamera::Maker().make(nullptr));
        CShortcutKeyManager& registry = CShortcutKeyManager::GetInstance();
        registry.RemoveAllListeners();
        registry.SetBusy(false);
        ui = std::make_unique<TetherTaskUI>();
        ui->setDelegateTetherTask(&panel);
        ui->setShowProUI([this] { return panel.shown; });
        ui->cameraAccess()->set(camera.get());
    }
    void TearDown() override {
        CShortcutKeyManager::GetInstance().RemoveAllListeners();
        CShortcutKeyManager::GetInstance().SetBusy(false);
        ui.reset();
        camera.reset();
    }
    template <class F>
    void script(F f) {
        fakecamera::Fake::get().Edit(f);
    }
    kvui::MenuItem* top(int64_t tag) { return ui->mainMenu()->itemWithTag(tag); }
    kvui::MenuItem* item(int64_t topTag, int64_t tag) { return ui->item(topTag, tag); }

    Panel panel;
    std::unique_ptr<IKVTetherCamera> camera;
    std::unique_ptr<TetherTaskUI> ui;
};

}  // namespace shelltest
