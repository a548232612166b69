// The camera controls panel's white balance over the fake session bundle with the real
// controllers: the menu with its colour-temperature list as ordered camera writes (previews,
// choices, restores), the custom white-balance button's rules and the shift button's window.
#include <functional>
#include <string>
#include <vector>

#include "controls_over_fake.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

namespace {

constexpr long kColorTemp = 0x8007, kDaylight = 4, kAuto = 2, kCustom1 = 0x8008;

const kvmodel::ModelClass kWBKelvin = {.className = "ControlsWBKelvin",
                                       .base = &CKVCameraDependentVela4::kClass,
                                       .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_MODE | MODELCAP_WB_COLORTEMP_KELVIN |
                                                    MODELCAP_CUSTOM_WB_AREA};
const kvmodel::ModelClass kWBCameraLists = {
    .className = "ControlsWBCameraLists",
    .base = &CKVCameraDependentVela4::kClass,
    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_MODE | MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_CAMERA_CAP_LIST};

class WhiteBalanceOverFake : public ControlsOverFake {
protected:
    // The camera in a mode and temperature, with four modes and four temperatures allowed.
    void cameraAt(long mode, long temp, int64_t priority = kComputerPriority,
                  const kvmodel::ModelClass& model = kWBKelvin,
                  std::vector<int64_t> modes = {kAuto, kDaylight, kColorTemp, kCustom1}) {
        ASSERT_NO_FATAL_FAILURE(openOn(model));
        fake->SetList("KLR_CapWBMode", modes);
        fake->SetList("KLR_CapWBColorTemp", {5000, 5500, 6000, 6500});
        std::snprintf(base.cameraName, sizeof base.cameraName, "KORVALUX ZRM9A");
        std::snprintf(base.apertureText, sizeof base.apertureText, "5.6");
        base.whiteBalanceMode = mode;
        base.colorTemperature = temp;
        fake->SetBaseCondition(base);
        cameraIs(1, priority);
        refresh();
        enabled();
    }
    kvui::PopUpButton* popup() { return panel().popBtnWhitebalance(); }
    void open() {
        panel().menuWillOpen(popup()->menu());
        panel().waitForWork();
        // Not settle(): it steps the clock, which would run a pending preview.
        host->drain();
        turn(5);
    }
    // The submenu's close, then the menu's own, as the kit sends them.
    void closeMenus() {
        if (kvui::Menu* sub = panel().wbColorTempMenu()) panel().menuDidClose(sub);
        panel().menuDidClose(popup()->menu());
        panel().waitForWork();
    }
    int rowOf(long temp) {
        const auto& e = panel().wbColorTempListView()->entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i]->value() == temp) return int(i);
        return -1;
    }
    // The pointer comes to rest on the temperature's row.
    void restOn(long temp, double seconds = 0.5) {
        WBColorTempListView* list = panel().wbColorTempListView();
        ASSERT_NE(list, nullptr);
        ASSERT_GE(rowOf(temp), 0) << temp;
        list->tableView()->selectRowIndexesByExtendingSelection({rowOf(temp)}, false);
        stepped.clock->advance(seconds);
        panel().waitForWork();
    }
    // The white-balance writes in the order they reached the camera, each one.
    std::string writes() {
        std::string s;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            const char* what = c.name == "KLR_SetWBMode" ? "mode " : c.name == "KLR_SetWBColorTemp" ? "temp " : nullptr;
            if (!what || c.args.empty()) continue;
            s += (s.empty() ? "" : ",") + std::string(what) + std::to_string(c.args[0]);
        }
        return s;
    }
    std::string colorTempTitle() {
        kvui::MenuItem* item = popup()->menu()->itemWithTag(kColorTemp);
        return item ? item->title() : "(none)";
    }
};

}  // namespace

// Resting previews (mode, then temperature); a close without a choice writes what stood before
// back once and retitles the colour-temperature entry.
TEST_F(WhiteBalanceOverFake, AClosedMenuRestoresWhatStoodBefore) {
    const std::string colourTemp = kvp::localizedString("KVCamera_WBMode_COLORTEMP");
    struct Row {
        const char* what;
        long mode, temp;
        std::string openTitle, restore, closedTitle;  // an empty open title: the camera's name
    } rows[] = {
        {"at 5500 K", kColorTemp, 5500, "5500K", "temp 5500", "5500K"},
        {"in daylight", kDaylight, 5500, "", "mode 4", colourTemp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(cameraAt(r.mode, r.temp));
        open();
        ASSERT_TRUE(panel().isWBHoverShow());
        ASSERT_NE(panel().wbColorTempListView(), nullptr);
        std::string name;
        const std::vector<long> values = controls()->GetWBModeValues();
        const std::vector<std::string> names = controls()->GetWBModeNames();
        for (size_t i = 0; i < values.size() && i < names.size(); ++i)
            if (values[i] == kColorTemp) name = names[i];
        EXPECT_EQ(colorTempTitle(), r.openTitle.empty() ? name : r.openTitle);
        ASSERT_NE(popup()->selectedItem(), nullptr);
        EXPECT_EQ(popup()->selectedItem()->tag(), r.mode);
        EXPECT_EQ(panel().wbColorTempListView()->currentValue(), r.mode == kColorTemp ? r.temp : -1);
        fake->ClearJournal();
        restOn(6000, 0.3);
        EXPECT_EQ(writes(), "") << "not yet";
        stepped.clock->advance(0.2);
        panel().waitForWork();
        EXPECT_EQ(writes(), "mode 32775,temp 6000");
        closeMenus();
        EXPECT_EQ(writes(), "mode 32775,temp 6000," + r.restore);
        EXPECT_EQ(colorTempTitle(), r.closedTitle);
        EXPECT_FALSE(panel().isWBHoverShow());
        EXPECT_EQ(panel().wbColorTempListView(), nullptr) << "released on closing";
        // Nothing more comes, not even from the clock.
        stepped.clock->advance(2);
        panel().waitForWork();
        EXPECT_EQ(writes(), "mode 32775,temp 6000," + r.restore);
    }
}

// A plain mode chosen after a preview is where the camera ends: the close restores nothing.
TEST_F(WhiteBalanceOverFake, APlainModeChosenAfterAPreviewStays) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kDaylight, 5500));
    open();
    fake->ClearJournal();
    restOn(6000);
    popup()->selectItem(popup()->menu()->itemWithTag(kAuto));
    popup()->sendAction();
    closeMenus();
    EXPECT_EQ(writes(), "mode 32775,temp 6000,mode 2");
    EXPECT_EQ(panel().WBCurrentValue(), kAuto);
}

// A temperature chosen in the list is written and stays; the entry takes its title.
TEST_F(WhiteBalanceOverFake, AChosenTemperatureStays) {
    for (int64_t priority : {kComputerPriority, kCameraPriority}) {
        SCOPED_TRACE(priority);
        ASSERT_NO_FATAL_FAILURE(cameraAt(kDaylight, 5500, priority));
        open();
        fake->ClearJournal();
        restOn(6500);
        // In camera priority resting previews nothing.
        EXPECT_EQ(writes(), priority == kComputerPriority ? "mode 32775,temp 6500" : "");
        WBColorTempListView* list = panel().wbColorTempListView();
        list->tableView()->selectRowIndexesByExtendingSelection({rowOf(6000)}, false);
        list->doClick(list->tableView());
        closeMenus();
        stepped.clock->advance(1);
        panel().waitForWork();
        const std::string before = priority == kComputerPriority ? "mode 32775,temp 6500," : "";
        EXPECT_EQ(writes(), before + "mode 32775,temp 6000") << "nothing restored after the choice";
        EXPECT_EQ(colorTempTitle(), "6000K");
        EXPECT_EQ(popup()->selectedItem(), popup()->menu()->itemWithTag(kColorTemp));
    }
}

// A restore queued behind a slow preview still reaches the camera after it.
TEST_F(WhiteBalanceOverFake, ARestoreBehindASlowPreviewLandsLast) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kColorTemp, 5500));
    open();
    fake->ClearJournal();
    fake->SetLatency("KLR_SetWBColorTemp", 150);
    panel().wbColorTempListView()->tableView()->selectRowIndexesByExtendingSelection({rowOf(6500)}, false);
    stepped.clock->advance(0.5);  // the preview's block starts and waits at the camera
    closeMenus();
    fake->SetLatency("KLR_SetWBColorTemp", 0);
    EXPECT_EQ(writes(), "mode 32775,temp 6500,temp 5500");
}

// No white-balance names: one disabled item with the current text.
TEST_F(WhiteBalanceOverFake, NoNamesGiveOneDisabledItem) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kColorTemp, 5500, kComputerPriority, kWBKelvin, {}));
    open();
    ASSERT_EQ(popup()->numberOfItems(), 1);
    EXPECT_EQ(popup()->itemAtIndex(0)->title(), "5500K");
    EXPECT_FALSE(popup()->isEnabled());
    EXPECT_EQ(panel().wbColorTempListView(), nullptr);
    closeMenus();
}

// A refresh with the menu open leaves the menu and its list as they are.
TEST_F(WhiteBalanceOverFake, ARefreshWithTheMenuOpenLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kColorTemp, 5500));
    open();
    WBColorTempListView* list = panel().wbColorTempListView();
    ASSERT_NE(list, nullptr);
    const std::vector<kvui::MenuItem*> items = popup()->menu()->itemArray();
    base.colorTemperature = 6500;
    fake->SetBaseCondition(base);
    refresh();
    panel().waitForWork();
    EXPECT_EQ(panel().wbColorTempListView(), list);
    EXPECT_EQ(popup()->menu()->itemArray(), items);
    EXPECT_TRUE(panel().isWBHoverShow());
    closeMenus();
    // Closed, the next refresh builds it anew from the camera.
    refresh();
    panel().waitForWork();
    settle();
    EXPECT_EQ(colorTempTitle(), "6500K");
}

// The custom white-balance button's four rules; the setting's end elsewhere; a quick double click.
TEST_F(WhiteBalanceOverFake, TheCustomWhiteBalanceButtonsRules) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kCustom1, 5500));
    KVTCtrlLiveview* seam = KVTCtrlLiveview::GetInstance();
    tethrix::controls::CToggleButton* b = panel().btnCWB();
    struct Row {
        const char* what;
        int toggledTo;
        bool active;
        int after;
        std::string liveview;  // what reached the live view
    } rows[] = {
        {"1: off while not active turns on again", 0, false, 1, ""},
        {"2: off while active ends the setting", 0, true, 0, "EndCustomWBAreaSetting(1)"},
        {"3: on while active turns off again", 1, true, 0, ""},
        {"4: on while not active starts it; not started, the button goes off", 1, false, 0,
         "StartCustomWBAreaSetting()"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        seam->m_bCustomWBAreaSetting = r.active;
        lv.takeJoined();
        b->setState(r.toggledTo);
        panel().disPushBtnCWB(b);
        panel().waitForWork();
        settle();
        panel().waitForWork();
        EXPECT_EQ(b->state(), r.after);
        std::string heard;
        for (const std::string& c : lv.take())
            if (c.find("CustomWBArea") != std::string::npos) heard += c;
        EXPECT_EQ(heard, r.liveview);
        if (r.toggledTo == 0 && r.active) EXPECT_TRUE(panel().cwbSlider()->isHidden());
    }
    // The setting ended elsewhere: the button goes off and the slider away.
    seam->m_bCustomWBAreaSetting = false;
    b->setState(1);
    panel().cwbSlider()->setHidden(false);
    controls()->NotifyEvent(KVT_EVENTTYPE_CUSTOMWB_CANCEL, 0);
    settle();
    EXPECT_EQ(b->state(), 0);
    EXPECT_TRUE(panel().cwbSlider()->isHidden());
    // Two quick clicks before the setting became active leave the button on.
    fake->SetLatency("KLR_SetWBMode", 200);
    panel().popBtnWhitebalance()->selectItem(panel().popBtnWhitebalance()->menu()->itemWithTag(kCustom1));
    panel().didChangeWBValue(panel().popBtnWhitebalance());  // keeps the write queue busy a while
    b->setState(1);
    panel().disPushBtnCWB(b);
    b->setState(0);
    panel().disPushBtnCWB(b);
    EXPECT_EQ(b->state(), 1) << "rule 1";
    seam->m_bCustomWBAreaSetting = true;  // the live view has started the setting meanwhile
    panel().waitForWork();
    settle();
    fake->SetLatency("KLR_SetWBMode", 0);
    EXPECT_EQ(b->state(), 1);
    EXPECT_FALSE(panel().cwbSlider()->isHidden());
    seam->m_bCustomWBAreaSetting = false;
}

// The shift button: nothing on a camera-list model without the -9..9 range; else the window at
// level 25, run modally; a second press raises it; its close ends the run and releases it.
TEST_F(WhiteBalanceOverFake, TheShiftButtonOpensOneWindow) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kDaylight, 5500, kComputerPriority, kWBCameraLists));
    fake->SetValues("KLR_CapProp 0x2324", {-6, -6, 6, 6});
    panel().didPushBtnWBShift(panel().btnWhiteBalanceTune());
    EXPECT_EQ(panel().wbShiftWindow(), nullptr) << "no window without the whole range";
    fake->SetValues("KLR_CapProp 0x2324", {-9, -9, 9, 9});
    WhiteBalanceShiftWindowController* seen = nullptr;
    int level = 0;
    bool raisedSame = false, done = false;
    kvp::mainQueue().async([&] {
        if (done) return;
        seen = panel().wbShiftWindow();
        if (!seen) {
            kvui::Application::shared().stopModal();
            return;
        }
        level = seen->window()->level();
        panel().didPushBtnWBShift(panel().btnWhiteBalanceTune());  // raises, returns at once
        raisedSame = panel().wbShiftWindow() == seen;
        panel().closeWBShiftWindow();
        EXPECT_NE(panel().wbShiftWindow(), nullptr) << "released only after the run";
    });
    panel().didPushBtnWBShift(panel().btnWhiteBalanceTune());
    done = true;
    turn();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(level, 25);
    EXPECT_TRUE(raisedSame);
    EXPECT_EQ(panel().wbShiftWindow(), nullptr);
}

// The panel freed during the shift window's run: the run ends and nothing touches the panel.
TEST_F(WhiteBalanceOverFake, ThePanelFreedDuringTheShiftWindowsRun) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kDaylight, 5500, kComputerPriority, kWBCameraLists));
    fake->SetValues("KLR_CapProp 0x2324", {-9, -9, 9, 9});
    CameraControlsView* p = &panel();
    bool opened = false, done = false;
    kvp::mainQueue().async([&] {
        if (done) return;
        opened = p->wbShiftWindow() != nullptr;
        host.reset();  // the control panel closed
    });
    p->didPushBtnWBShift(nullptr);
    done = true;
    turn();
    EXPECT_TRUE(opened);
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(kvui::Application::shared().modalWindow(), nullptr);
}

// A busy camera at the opening keeps the menu it had, with the values it was built with: a
// preview in it is still undone by the close.
TEST_F(WhiteBalanceOverFake, ABusyCameraAtTheOpeningKeepsTheMenuAndItsRestore) {
    ASSERT_NO_FATAL_FAILURE(cameraAt(kDaylight, 5500, kComputerPriority, kWBCameraLists));
    open();
    closeMenus();
    const std::vector<kvui::MenuItem*> items = popup()->menu()->itemArray();
    ASSERT_GT(items.size(), 1u);
    fake->Script("KLR_CapWBMode", {{-1, fakekorvlr::kBusy}});
    open();
    EXPECT_EQ(popup()->menu()->itemArray(), items) << "the old menu stays";
    fake->ClearJournal();
    restOn(6000);
    closeMenus();
    EXPECT_EQ(writes(), "mode 32775,temp 6000,mode 4");
}
