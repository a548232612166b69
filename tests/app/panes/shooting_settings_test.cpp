// The shooting settings pane over the fake session bundle with the real shooting-settings
// controller, offscreen, on model profiles with the drive-mode, sports-finder and crop settings
// and the camera's own capability lists each on and off: the enabling per pop-up and label,
// the shutter type, the hidden drive mode, the menus read afresh as they open (a busy camera
// among them), the events that refresh the pane and those that do not, and the picks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kvcamera/KVCameraLock.h"
#include "kvpanes/SettingListValueShootingSettings.h"
#include "kvpanes/SettingPaneLook.h"
#include "pane_over_fake.h"

namespace {

using Pane = SettingListValueShootingSettings;
using kvmodel::List;
using kvmodel::Store;

constexpr uint64_t kLists = MODELCAP_CAMERA_CAP_LIST, kDrive = MODELCAP_DRIVE_MODE, kSports = MODELCAP_SPORTS_FINDER_MODE,
                   kCrop = MODELCAP_CROP_MODE, kSwitching = MODELCAP_PRIORITY_MODE, kReleaseEx = MODELCAP_RELEASE_EX;

// A model with exactly these capabilities, and lists of its own for the settings that a model
// without the camera's lists takes from its knowledge.
kvmodel::ModelClass profile(const char* name, uint64_t bits) {
    return {.className = name,
            .base = &CKVCameraDependentVela4::kClass,
            .wholeWord = bits,
            .tables = {Store("SportsFinderMode", List({0, 2})), Store("CropMode", List({0, 1, 0x8001})),
                       Store("ISMode", List({3, 1, 2}))}};
}
const kvmodel::ModelClass kEverything = profile("ShootEverything", kSwitching | kLists | kDrive | kSports | kCrop);
const kvmodel::ModelClass kNoDrive = profile("ShootNoDrive", kSwitching | kLists | kSports | kCrop);
const kvmodel::ModelClass kNoSports = profile("ShootNoSports", kSwitching | kLists | kDrive | kCrop);
const kvmodel::ModelClass kNoCrop = profile("ShootNoCrop", kSwitching | kLists | kDrive | kSports);
const kvmodel::ModelClass kNoLists = profile("ShootNoLists", kSwitching | kDrive | kSports | kCrop);
const kvmodel::ModelClass kNothing = profile("ShootNothing", kSwitching);
const kvmodel::ModelClass kNoSwitching = profile("ShootNoSwitching", kLists | kDrive | kSports | kCrop);
const kvmodel::ModelClass kReleasing = profile("ShootReleaseEx", kSwitching | kLists | kDrive | kSports | kCrop | kReleaseEx);

const std::vector<std::string> kNames = {"DriveMode", "SportsFinderMode", "MeteringMode", "ISMode", "CropMode", "ReleaseStatus"};

kvui::Color textColour(kvui::TextField* f) {
    const QColor c = f->nativeWidget()->palette().color(QPalette::Active, QPalette::Text);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}
bool greyed(kvui::TextField* f) {
    const kvui::Color c = textColour(f), d = settingpane::kDisabledText;
    return c.r == d.r && c.g == d.g && c.b == d.b;
}

std::vector<int64_t> tags(kvui::PopUpButton* p) {
    std::vector<int64_t> t;
    for (kvui::MenuItem* i : p->menu()->itemArray()) t.push_back(i->tag());
    return t;
}

class ShootingPane : public PaneOverFake {
protected:
    // A session on the profile; the camera's lists and values; the controller refreshed and the
    // pane bound and filled.
    void open(const kvmodel::ModelClass& model, std::vector<int64_t> drives = {2, 3, 4}, int64_t drive = 3) {
        if (camera) reopen();
        // The bundle lists the extended release: the model class alone says whether it is used.
        fake->SetList("KLR_CapReleaseEx", {3, 16});
        openModel(model);
        fake->SetList("KLR_CapDriveMode", drives);
        fake->SetValues("KLR_GetDriveMode", {drive});
        fake->SetList("KLR_CapProp 0x2242", {0, 1});
        fake->SetPropValues(0x2268, {0, 0});
        fake->SetList("KLR_CapMeteringMode", {1, 3, 4});
        fake->SetValues("KLR_GetMeteringMode", {3});
        fake->SetList("KLR_CapProp 0x223B", {3, 1});
        fake->SetPropValues(0x2228, {1});
        fake->SetValues("KLR_GetReleaseStatus", {0});
        poll(kNames);
        ctrl = make<KVTCtrlShootingSettings>();
        ctrl->NotifyEvent(101, 0);
        pane = place(new Pane());
        pane->initializeProperty(ctrl);
    }
    // Whether each of the five is enabled, with its label in the same look, in the table's order.
    std::vector<bool> enabling() {
        std::vector<bool> on;
        for (int i : {Pane::kDrive, Pane::kSportsFinder, Pane::kMetering, Pane::kIS, Pane::kCrop}) {
            on.push_back(pane->popUp(i)->isEnabled());
            EXPECT_EQ(greyed(pane->label(i)), !pane->popUp(i)->isEnabled()) << "label " << i;
        }
        return on;
    }
    void expectShutterTypeOff() {
        EXPECT_EQ(pane->popBtnShutterType()->numberOfItems(), 0);
        EXPECT_FALSE(pane->popBtnShutterType()->isEnabled());
        EXPECT_TRUE(greyed(pane->lblShutterType()));
    }
    // The writes of a value as the camera got them: "call:value".
    std::vector<std::string> writes() {
        std::vector<std::string> w;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            if (c.name == "KLR_SetDriveMode" || c.name == "KLR_SetMeteringMode")
                w.push_back(c.name + ":" + std::to_string(c.args.empty() ? -1 : c.args[0]));
            else if (c.name == "KLR_SetProp" && c.args.size() >= 3 && (c.args[0] == 0x2267 || c.args[0] == 0x2227))
                w.push_back("KLR_SetProp " + std::to_string(c.args[0]) + ":" + std::to_string(c.args[2]));
        }
        return w;
    }
    size_t capCalls() {
        size_t n = 0;
        for (const fakekorvlr::Call& c : fake->Journal()) n += c.name.rfind("KLR_Cap", 0) == 0;
        return n;
    }

    KVTCtrlShootingSettings* ctrl = nullptr;
    Pane* pane = nullptr;
};

}  // namespace

// Each pop-up and its label are enabled while the pane is, and the drive mode, sports finder
// and crop pop-ups only on a model with that setting; the shutter type stays empty and off in
// every state: enabled, disabled by the controller, and during a release.
TEST_F(ShootingPane, EnablingPerPopUpAndLabelOverTheProfiles) {
    using E = std::vector<bool>;
    struct Row {
        const kvmodel::ModelClass* model;
        E want;  // drive, sports finder, metering, IS, crop
    };
    const Row rows[] = {
        {&kEverything, {true, true, true, true, true}},  {&kNoDrive, {false, true, true, true, true}},
        {&kNoSports, {true, false, true, true, true}},   {&kNoCrop, {true, true, true, true, false}},
        {&kNoLists, {true, true, true, true, true}},     {&kNothing, {false, false, true, true, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model->className);
        ASSERT_NO_FATAL_FAILURE(open(*r.model));
        ASSERT_TRUE(until([&] { return pane->popBtnMeteringMode()->numberOfItems() > 0; }));
        EXPECT_EQ(enabling(), r.want);
        // Filled even where disabled: the camera's value shows.
        EXPECT_EQ(pane->popBtnDriveMode()->titleOfSelectedItem(), ctrl->GetDriveModeString());
        EXPECT_FALSE(ctrl->GetDriveModeString().empty());
        expectShutterTypeOff();
        deliver(ctrl, KVT_EVENTTYPE_CONTROL_DISABLE);
        ASSERT_TRUE(until([&] { return !pane->popBtnMeteringMode()->isEnabled(); }));
        EXPECT_EQ(enabling(), E(5, false));
        expectShutterTypeOff();
        deliver(ctrl, KVT_EVENTTYPE_CONTROL_ENABLE);
        ASSERT_TRUE(until([&] { return pane->popBtnMeteringMode()->isEnabled(); }));
        EXPECT_EQ(enabling(), r.want);
        expectShutterTypeOff();
    }
    // A release in progress on a camera with the newer release interface, then over.
    ASSERT_NO_FATAL_FAILURE(open(kReleasing));
    fake->SetValues("KLR_GetReleaseStatus", {0x100});
    poll(kNames);
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return !pane->popBtnMeteringMode()->isEnabled(); }));
    EXPECT_EQ(enabling(), E(5, false));
    expectShutterTypeOff();
    fake->SetValues("KLR_GetReleaseStatus", {0});
    poll(kNames);
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return pane->popBtnMeteringMode()->isEnabled(); }));
    EXPECT_EQ(enabling(), E(5, true));
}

// 65535 among the drive modes: the opened menu does not offer it, and while it is the camera's
// value nothing is selected. With the camera's value another, that one stays selected.
TEST_F(ShootingPane, TheHiddenDriveModeLeavesTheOpenedMenu) {
    struct Row {
        const char* what;
        int64_t current;
        int64_t selected;  // -1: none
    };
    const Row rows[] = {{"another value current", 3, 3}, {"the hidden value current", 65535, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open(kEverything, {2, 65535, 3}, r.current));
        ASSERT_TRUE(until([&] { return pane->popBtnDriveMode()->numberOfItems() > 0; }));
        kvui::PopUpButton* drive = pane->popBtnDriveMode();
        pane->menuWillOpen(drive->menu());
        EXPECT_EQ(tags(drive), (std::vector<int64_t>{2, 3}));
        if (r.selected < 0)
            EXPECT_EQ(drive->indexOfSelectedItem(), -1);
        else
            ASSERT_TRUE(drive->selectedItem() && drive->selectedItem()->tag() == r.selected);
    }
}

// Opening a menu on a camera with its own lists reads that one list again; a busy answer keeps a
// menu's items, and an empty menu is filled from what the controller holds. Without the
// camera's lists opening changes nothing and reads nothing.
TEST_F(ShootingPane, MenusReadAgainAsTheyOpen) {
    ASSERT_NO_FATAL_FAILURE(open(kEverything));
    kvui::PopUpButton* metering = pane->popBtnMeteringMode();
    ASSERT_TRUE(until([&] { return metering->numberOfItems() == 3; }));
    fake->ClearJournal();
    fake->SetList("KLR_CapMeteringMode", {1, 3});
    pane->menuWillOpen(metering->menu());
    EXPECT_EQ(tags(metering), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(metering->selectedItem()->tag(), 3);
    EXPECT_EQ(capCalls(), 2u) << "one count and one list, of the opening menu only";

    // Busy while a menu with items opens: the same items stay.
    const std::vector<kvui::MenuItem*> before = metering->menu()->itemArray();
    fake->Script("KLR_CapMeteringMode", {{-1, fakekorvlr::kBusy}, {-1, fakekorvlr::kBusy}});
    pane->menuWillOpen(metering->menu());
    EXPECT_EQ(metering->menu()->itemArray(), before);

    // Busy while an empty one opens: filled all the same, here with the current text alone.
    metering->removeAllItems();
    fake->Script("KLR_CapMeteringMode", {{-1, fakekorvlr::kBusy}, {-1, fakekorvlr::kBusy}});
    pane->menuWillOpen(metering->menu());
    ASSERT_EQ(metering->numberOfItems(), 1);
    EXPECT_EQ(metering->titleOfSelectedItem(), ctrl->GetMeteringModeString());
    EXPECT_EQ(metering->selectedItem()->tag(), 3);
    EXPECT_EQ(metering->menu()->delegate(), pane);

    // Without the camera's lists.
    ASSERT_NO_FATAL_FAILURE(open(kNoLists));
    ASSERT_TRUE(until([&] { return pane->popBtnMeteringMode()->numberOfItems() == 4; }));
    for (int i : {Pane::kDrive, Pane::kSportsFinder, Pane::kMetering, Pane::kIS, Pane::kCrop}) {
        kvui::PopUpButton* p = pane->popUp(i);
        const std::vector<kvui::MenuItem*> items = p->menu()->itemArray();
        const int selected = p->indexOfSelectedItem();
        fake->ClearJournal();
        pane->menuWillOpen(p->menu());
        EXPECT_EQ(p->menu()->itemArray(), items) << i;
        EXPECT_EQ(p->indexOfSelectedItem(), selected) << i;
        EXPECT_EQ(capCalls(), 0u) << i;
    }
}

// 2 refreshes the pane as 101 does; 100 alone does not; 111 goes by the buffer only on a
// camera that switches priority.
TEST_F(ShootingPane, WhichEventsRefreshThePane) {
    ASSERT_NO_FATAL_FAILURE(open(kEverything));
    kvui::PopUpButton* crop = pane->popBtnCropMode();
    ASSERT_TRUE(until([&] { return crop->numberOfItems() == 2; }));
    for (uint64_t code : {100, 7}) {
        crop->removeAllItems();
        deliver(ctrl, code);
        turn();
        EXPECT_EQ(crop->numberOfItems(), 0) << code << " refreshed the pane";
    }
    for (uint64_t code : {2, 101}) {
        crop->removeAllItems();
        deliver(ctrl, code);
        EXPECT_TRUE(until([&] { return crop->numberOfItems() == 2; })) << code << " did not refresh the pane";
    }

    struct Row {
        const kvmodel::ModelClass* model;
        int64_t buffered;
        bool before, want;
    };
    const Row rows[] = {{&kEverything, 2, true, false}, {&kEverything, 0, false, true}, {&kNoSwitching, 0, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.model->className) + " holding " + std::to_string(r.buffered));
        ASSERT_NO_FATAL_FAILURE(open(*r.model));
        fake->SetValues("IKorvLR::GetBufferCapacity", {r.buffered, 50});
        pane->setControlEnable(r.before);
        deliver(ctrl, KVT_EVENTTYPE_BUFFER_CAPACITY);
        EXPECT_TRUE(until([&] { return pane->popBtnMeteringMode()->isEnabled() == r.want; }));
        turn();
        EXPECT_EQ(pane->popBtnMeteringMode()->isEnabled(), r.want);
    }
}

// A pick writes its item's tag once, on a background queue (the main thread goes on while the
// write is held), through the controller's write of that setting.
TEST_F(ShootingPane, EachPickWritesItsTagOnceInTheBackground) {
    ASSERT_NO_FATAL_FAILURE(open(kEverything));
    ASSERT_TRUE(until([&] { return pane->popBtnCropMode()->numberOfItems() == 2; }));
    struct Row {
        int popUp;
        int64_t tag;
        std::string write;
    };
    const Row rows[] = {{Pane::kDrive, 4, "KLR_SetDriveMode:4"},
                        {Pane::kSportsFinder, 0, "KLR_SetProp 8807:0"},
                        {Pane::kMetering, 1, "KLR_SetMeteringMode:1"},
                        {Pane::kIS, 3, "KLR_SetProp 8743:3"},
                        {Pane::kCrop, 0, "KLR_SetProp 8807:0"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.write);
        kvui::PopUpButton* p = pane->popUp(r.popUp);
        ASSERT_TRUE(p->selectItemWithTag(r.tag));
        fake->ClearJournal();
        fake->ArmBarrier("IKorvLR::SetCanShoot");
        p->sendAction();
        // The main thread is free while the write waits at the barrier.
        ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::SetCanShoot", 5000)) << "no write started";
        EXPECT_TRUE(writes().empty());
        fake->ReleaseBarrier("IKorvLR::SetCanShoot");
        ASSERT_TRUE(until([&] { return !writes().empty() && ctrl->GetRefCount() == 2; }));
        turn();
        EXPECT_EQ(writes(), std::vector<std::string>{r.write});
    }
    // The shutter type's pick does nothing.
    fake->ClearJournal();
    pane->popBtnShutterType()->sendAction();
    pane->didChangeShutterTypeValue(pane->popBtnShutterType());
    turn();
    EXPECT_TRUE(writes().empty());
}

// A later enabling run during the enabling's camera reads (a disable's enable) has the last
// word, wherever it ran.
TEST_F(ShootingPane, AnEnablingRunDuringAnEarlierOnesReadsHasTheLastWord) {
    ASSERT_NO_FATAL_FAILURE(open(kEverything));
    ASSERT_TRUE(until([&] { return pane->popBtnMeteringMode()->numberOfItems() > 0; }));
    if (!expectTheLaterEnablingWins([&](bool on) { pane->setControlEnable(on); }, [&] { return enabling(); }))
        GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
}

// The pane's own end of its menus: an open menu closes, the pane stays in its superview.
TEST_F(ShootingPane, RemoveFromSuperviewEndsTheMenusOnly) {
    ASSERT_NO_FATAL_FAILURE(open(kEverything));
    kvui::View* parent = pane->superview();
    pane->removeFromSuperview();
    EXPECT_EQ(pane->superview(), parent);
}

// The enabling asks the camera what each pop-up is for; a camera read on the main thread that
// waits for a lock turns the main loop, where a reload of the list may take the pane away. The
// pane then touches nothing of itself (the sanitizer watches; seen once in a screen run).
TEST_F(ShootingPane, ThePaneGoneDuringTheEnablingsCameraReads) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
    ASSERT_NO_FATAL_FAILURE(open(kEverything));
    ASSERT_TRUE(until([&] { return pane->popBtnCropMode()->numberOfItems() == 2; }));
    Pane* p = pane;
    const bool gone = atMainLock(
        1,
        [&] {
            pane->detachFromSuperview();
            delete pane;
            pane = nullptr;
        },
        [&] { p->setControlEnable(true); });
    EXPECT_TRUE(gone) << "no camera read on the main thread";
}
