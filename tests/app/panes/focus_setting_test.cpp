// The focus setting pane over the fake session bundle with the real focus-setting controller,
// offscreen, on a model with the camera's own capability lists and one without: the enabling
// rules, both fillers, the focus-mode menu without AF-C while open, the busy descriptor reads,
// the size slider, the event table, the focus-area display and the Pell-1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvpanes/SettingListViewFocusSetting.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvui/application.h"
#include "pane_over_fake.h"

namespace {

using Pane = SettingListViewFocusSetting;
using kvmodel::Records;
using kvmodel::Store;

constexpr int64_t kSingle = 0x8001, kZone = 0x8002, kWide = 0x8003;
constexpr int64_t kAFS = 0x8001, kAFC = 0x8002, kManual = 1;

const uint64_t kBits = MODELCAP_PRIORITY_MODE | MODELCAP_FOCUS_POINT_13X9 | MODELCAP_FOCUS_POINT_25X17;

std::vector<kvmodel::TableChange> sizeTables() {
    return {
        Store("FocusSizeSingle", Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H"},
                                         {{1, 50, 50}, {2, 75, 75}, {3, 100, 100}, {4, 125, 125}, {5, 150, 150}})),
        Store("FocusSizeZone", Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", "FOCUSSIZE_H", "FOCUSSIZE_V"},
                                       {{18, 210, 210, 3, 3}, {19, 350, 350, 5, 5}, {20, 490, 490, 7, 7}})),
    };
}

const kvmodel::ModelClass kLists = {.className = "FocusPaneLists",
                                    .base = &CKVCameraDependentVela4::kClass,
                                    .wholeWord = kBits | MODELCAP_CAMERA_CAP_LIST | MODELCAP_FOCUS_LIMITER,
                                    .tables = sizeTables()};
const kvmodel::ModelClass kListsStatusEx = {
    .className = "FocusPaneStatusEx", .base = &kLists, .setBits = MODELCAP_RELEASE_STATUS_EX};
const kvmodel::ModelClass kTables = {.className = "FocusPaneTables",
                                     .base = &CKVCameraDependentVela4::kClass,
                                     .wholeWord = kBits,
                                     .tables = sizeTables()};

std::string cap(long code) {
    char name[32];
    std::snprintf(name, sizeof name, "KLR_CapProp 0x%04lX", code);
    return name;
}
std::vector<int64_t> tags(kvui::PopUpButton* p) {
    std::vector<int64_t> t;
    for (kvui::MenuItem* i : p->menu()->itemArray()) t.push_back(i->tag());
    return t;
}
bool greyed(kvui::TextField* f) {
    const QColor c = f->nativeWidget()->palette().color(QPalette::Active, QPalette::Text);
    const kvui::Color d = settingpane::kDisabledText;
    return c.red() == d.r && c.green() == d.g && c.blue() == d.b;
}

// The application's delegate, counting the area-move updates.
struct AreaMoveDelegate : kvui::ApplicationDelegate {
    std::atomic<int> updates{0};
    void updateViewMenuAreaMoveState() override { ++updates; }
};

// What the camera holds.
struct Camera {
    int64_t focusMode = kAFS, afMode = kSingle, points = 3, face = 1, eye = 1, limiter = 1, size = 3;
    int64_t priority = 2, release = 0;
};

class FocusPane : public PaneOverFake {
protected:
    void SetUp() override {
        PaneOverFake::SetUp();
        kvui::Application::shared().setDelegate(&delegate);
    }
    void TearDown() override {
        PaneOverFake::TearDown();
        kvui::Application::shared().setDelegate(nullptr);
        KVTCtrlLiveview::GetInstance()->m_bFocusAreaRequest = false;
    }
    void cameraHas(const Camera& c) {
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {c.priority});
        fake->SetPropValues(0x2202, {c.focusMode});
        fake->SetPropValues(0x2204, {c.afMode});
        fake->SetPropValues(0x2258, {c.points});
        fake->SetPropValues(0x2136, {c.face});
        fake->SetPropValues(0x2256, {c.eye});
        fake->SetPropValues(0x226E, {c.limiter});
        fake->SetPropValues(0x2206, {0, 0, c.size});
        for (int i = 0; i <= 4; ++i) {
            fake->SetValues("AFMode #" + std::to_string(i), {c.afMode});
            fake->SetValues("FocusArea #" + std::to_string(i), {0, 0, c.size});
        }
        fake->SetValues("KLR_GetReleaseStatus", {c.release});
        poll({"FocusArea", "FocusSizeSingle", "FocusSizeZone", "FocusMode", "AFMode", "NumberFocusPoint",
              "FaceDetectionSetting", "FaceEyeDetectionSetting", "FocusLimiterMode", "ReleaseStatus"});
    }
    // A session on the model, the camera's lists and state; the controller refreshed and the
    // pane bound.
    void open(const kvmodel::ModelClass& model, const Camera& c = {}, const char* product = "ZRM9A") {
        if (camera) reopen();
        openModel(model, product);
        fake->SetList(cap(0x2209), {kAFS, kAFC, kManual});
        fake->SetList(cap(0x2234), {kSingle, kZone, kWide});
        fake->SetList(cap(0x223E), {3, 4});
        fake->SetList(cap(0x223D), {1, 2, 3, 4});
        fake->SetList(cap(0x2187), {1, 2});
        fake->SetList(cap(0x2244), {1, 2});
        cameraHas(c);
        ctrl = make<KVTCtrlFocusSetting>();
        ctrl->NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        pane = place(new Pane());
        pane->initializeProperty(ctrl);
        ASSERT_TRUE(until([&] { return pane->popBtnFocusMode()->numberOfItems() > 0; }));
        turn(50);
    }
    // The camera's state changed: polled, the controller's refresh, the pane's.
    void refresh(const Camera& c) {
        cameraHas(c);
        deliver(ctrl, KVT_EVENTTYPE_UPDATE);
        turn(50);
    }
    // Each pop-up enabled, in the index order, with its label looking the same.
    std::string enabling() {
        std::string s;
        for (int i = 0; i < Pane::kCount; ++i) {
            s += pane->popUp(i)->isEnabled() ? '1' : '0';
            EXPECT_EQ(greyed(pane->label(i)), !pane->popUp(i)->isEnabled()) << "label " << i;
        }
        return s;
    }
    // The focus writes as the camera got them: "code=value".
    std::vector<std::string> writes() {
        std::vector<std::string> w;
        for (const fakekorvlr::Call& c : fake->Journal())
            if (c.name == "KLR_SetProp" && c.args.size() >= 3)
                for (int64_t code : {0x2201, 0x2135, 0x2255, 0x2257, 0x226D, 0x2205})
                    if (c.args[0] == code) {
                        char b[48];
                        std::snprintf(b, sizeof b, "0x%04llX=%lld", (long long)code, (long long)c.args[2]);
                        w.push_back(b);
                    }
        return w;
    }

    AreaMoveDelegate delegate;
    KVTCtrlFocusSetting* ctrl = nullptr;
    Pane* pane = nullptr;
};

}  // namespace


// The enabling rules per pop-up, with the check box and the slider: computer priority and AF-S
// enable all; manual focus takes the AF mode, camera priority the focus mode; the area display
// on takes all six and leaves the box and the slider; AF mode 0x8003 takes the slider; a busy
// release takes the AF mode and the points, the strict reading the box too; movie mode all.
TEST_F(FocusPane, EnablingTable) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        Camera camera;
        bool areaOn, movie;
        const char* pops;  // focus mode, AF mode, points, face/eye, face alone, limiter
        bool box, slider;
    };
    const Row rows[] = {
        {"computer priority, AF-S", &kLists, {}, false, false, "111101", true, false},
        {"manual focus", &kLists, {.focusMode = kManual}, false, false, "101101", true, false},
        {"camera priority", &kLists, {.priority = 1}, false, false, "011101", true, false},
        {"no focus limiter", &kTables, {}, false, false, "111100", true, false},
        {"area display on", &kLists, {}, true, false, "000000", true, true},
        {"area display on, wide AF", &kLists, {.afMode = kWide}, true, false, "000000", true, false},
        {"busy with 0 and 1", &kLists, {.release = 0x4000}, false, false, "100101", false, false},
        {"busy with 0 only", &kListsStatusEx, {.release = 0x4000}, false, false, "100101", true, false},
        {"busy with both, strict bit", &kListsStatusEx, {.release = 0x8000}, false, false, "100101", false, false},
        {"movie", &kLists, {}, false, true, "000000", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open(*r.model, r.camera));
        pane->chkFocusArea()->setState(r.areaOn ? 1 : 0);
        owner.m_bMovieMode = r.movie ? 1 : 0;
        pane->setControlEnable(true);
        EXPECT_EQ(enabling(), r.pops);
        EXPECT_EQ(pane->chkFocusArea()->isEnabled(), r.box);
        EXPECT_EQ(pane->sldFocusSize()->isEnabled(), r.slider);
        EXPECT_EQ(greyed(pane->lblFocusAreaSize()), !r.areaOn);
        owner.m_bMovieMode = 0;
    }
}

// The face/eye filler: the model's table tags its fifth item 0x20 + eye and selects it when face
// detection is off; the camera's lists carry the combined codes; empty lists leave the current
// text alone (with lists) or a disabled pop-up (without). A pick writes face, then eye.
TEST_F(FocusPane, FaceEyeFillerAndPicks) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        Camera camera;
        std::vector<int64_t> tags;
        int64_t selected, pick;
        std::vector<std::string> writes;
    };
    const Row rows[] = {
        {"table, face off", &kTables, {.face = 2, .eye = 3}, {0x12, 0x13, 0x14, 0x11, 0x21}, 0x21, 0x21,
         {"0x2135=2", "0x2255=1"}},
        {"table, right eye", &kTables, {.face = 1, .eye = 3}, {0x12, 0x13, 0x14, 0x11, 0x21}, 0x13, 0x14,
         {"0x2135=1", "0x2255=4"}},
        {"lists, right eye", &kLists, {.face = 1, .eye = 1}, {0x11, 0x21, 0x12, 0x13, 0x14}, 0x11, 0x13,
         {"0x2135=1", "0x2255=3"}},
        {"lists, face off", &kLists, {.face = 2, .eye = 1}, {0x11, 0x21, 0x12, 0x13, 0x14}, 0x21, 0x12,
         {"0x2135=1", "0x2255=2"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open(*r.model, r.camera));
        kvui::PopUpButton* p = pane->popBtnFaceEyeDetectionSetting();
        EXPECT_EQ(tags(p), r.tags);
        ASSERT_NE(p->selectedItem(), nullptr);
        EXPECT_EQ(p->selectedItem()->tag(), r.selected);
        EXPECT_TRUE(p->isEnabled());
        EXPECT_FALSE(p->isHidden());
        EXPECT_TRUE(pane->popBtnFaceDetectionSetting()->isHidden());
        fake->ClearJournal();
        ASSERT_TRUE(p->selectItemWithTag(r.pick));
        p->sendAction();
        ASSERT_TRUE(until([&] { return !pane->isUpdating(); }));
        EXPECT_EQ(writes(), r.writes);
        // Empty lists.
        const std::vector<std::string> none, eyes = ctrl->GetFaceEyeDetectionSettingNames();
        pane->setCameraInfosToFaceEyeDetectionSetting(p, none, eyes, {1, 2}, {1, 2}, "Current", 1, 3, pane);
        if (r.model == &kLists) {
            EXPECT_EQ(tags(p), (std::vector<int64_t>{0x13}));
            EXPECT_EQ(p->titleOfSelectedItem(), "Current");
            EXPECT_TRUE(p->isEnabled());
        } else {
            EXPECT_EQ(p->numberOfItems(), 0);
            EXPECT_FALSE(p->isEnabled());
        }
    }
}

// The AF-mode filler enables only without manual focus; an empty list shows the current text
// alone, disabled. The pick writes the AF mode; with live view running the pane waits disabled.
TEST_F(FocusPane, AFModeFiller) {
    ASSERT_NO_FATAL_FAILURE(open(kLists, {.focusMode = kManual, .afMode = kZone}));
    kvui::PopUpButton* p = pane->popBtnAfMode();
    EXPECT_EQ(tags(p), (std::vector<int64_t>{kSingle, kZone, kWide}));
    EXPECT_EQ(p->selectedItem()->tag(), kZone);
    EXPECT_FALSE(p->isEnabled());
    pane->setCameraValueInfosToPopUpButtonForAFMode(p, {"a", "b"}, {kSingle, kZone}, "b", kZone);
    EXPECT_FALSE(p->isEnabled()) << "manual focus";
    refresh({.focusMode = kAFS, .afMode = kZone});
    EXPECT_TRUE(p->isEnabled());
    pane->setCameraValueInfosToPopUpButtonForAFMode(p, {}, {}, "Zone", kZone);
    EXPECT_EQ(tags(p), (std::vector<int64_t>{kZone}));
    EXPECT_EQ(p->titleOfSelectedItem(), "Zone");
    EXPECT_FALSE(p->isEnabled());
    refresh({.focusMode = kAFS, .afMode = kZone});
    ASSERT_TRUE(p->isEnabled());
    fake->ClearJournal();
    ASSERT_TRUE(p->selectItemWithTag(kSingle));
    p->sendAction();
    ASSERT_TRUE(until([&] { return !pane->isUpdating(); }));
    bool wrote = false;
    for (const fakekorvlr::Call& c : fake->Journal())
        wrote |= c.name == "KLR_SetProp" && c.args.size() >= 3 && c.args[0] == 0x2203;
    EXPECT_TRUE(wrote);
}

// The open focus-mode menu leaves AF-C out (nothing selected while the camera is in AF-C) and
// has it back, selected, once it closes; a busy read keeps the items of an open menu.
TEST_F(FocusPane, FocusModeMenuWithoutAFCWhileOpen) {
    ASSERT_NO_FATAL_FAILURE(open(kLists, {.focusMode = kAFC}));
    kvui::PopUpButton* p = pane->popBtnFocusMode();
    const std::vector<int64_t> all = {kAFS, kAFC, kManual}, open = {kAFS, kManual};
    ASSERT_EQ(tags(p), all);
    EXPECT_EQ(p->selectedItem()->tag(), kAFC);
    // Busy: nothing changes.
    fake->Script("KLR_CapProp", {{-1, fakekorvlr::kBusy}, {-1, fakekorvlr::kBusy}});
    pane->menuWillOpen(p->menu());
    turn();
    EXPECT_EQ(tags(p), all);
    pane->menuWillOpen(p->menu());
    ASSERT_TRUE(until([&] { return tags(p) == open; })) << tags(p).size();
    EXPECT_EQ(p->selectedItem(), nullptr);
    pane->menuDidClose(p->menu());
    ASSERT_TRUE(until([&] { return tags(p) == all; }));
    ASSERT_NE(p->selectedItem(), nullptr);
    EXPECT_EQ(p->selectedItem()->tag(), kAFC);
    EXPECT_EQ(p->menu()->delegate(), pane);
    // In AF-S the selection stays while open.
    refresh({.focusMode = kAFS});
    pane->menuWillOpen(p->menu());
    ASSERT_TRUE(until([&] { return tags(p) == open; }));
    EXPECT_EQ(p->selectedItem()->tag(), kAFS);
    pane->menuDidClose(p->menu());
    ASSERT_TRUE(until([&] { return tags(p) == all; }));
    EXPECT_EQ(p->selectedItem()->tag(), kAFS);
    // The pick writes the focus mode.
    fake->ClearJournal();
    ASSERT_TRUE(p->selectItemWithTag(kManual));
    p->sendAction();
    ASSERT_TRUE(until([&] { return !pane->isUpdating(); }));
    EXPECT_EQ(writes(), (std::vector<std::string>{"0x2201=1"}));
}

// The size slider: n ticks from 1 to n at the size's place, 1 for a size not listed, the
// single-point list for wide AF; a move writes the size at that place.
TEST_F(FocusPane, SizeSlider) {
    const struct {
        const char* what;
        int64_t afMode, size;
        int ticks;
        double at;
    } rows[] = {
        {"single, third", kSingle, 3, 5, 3}, {"zone, last", kZone, 20, 3, 3}, {"zone, first", kZone, 18, 3, 1},
        {"single, not listed", kSingle, 9, 5, 1}, {"wide: the single list", kWide, 19, 5, 1},
    };
    ASSERT_NO_FATAL_FAILURE(open(kLists));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        refresh({.afMode = r.afMode, .size = r.size});
        kvui::Slider* s = pane->sldFocusSize();
        ASSERT_TRUE(until([&] { return s->numberOfTickMarks() == r.ticks && s->doubleValue() == r.at; }))
            << s->numberOfTickMarks() << " " << s->doubleValue();
        EXPECT_EQ(s->minValue(), 1);
        EXPECT_EQ(s->maxValue(), r.ticks);
    }
    // A move in zone AF writes the second zone size.
    refresh({.afMode = kZone, .size = 18});
    fake->ClearJournal();
    pane->sldFocusSize()->setDoubleValue(2);
    pane->didChangeFocusSizeSlider(pane->sldFocusSize());
    auto written = [&] {
        const std::vector<int64_t> a = fake->Values("FocusArea #1");
        return a.size() == 3 ? a[2] : -1;
    };
    ASSERT_TRUE(until([&] { return written() == 19; })) << written();
    // A place beyond the list writes nothing.
    fake->ClearJournal();
    pane->sldFocusSize()->setMaxValue(9);
    pane->sldFocusSize()->setDoubleValue(9);
    pane->didChangeFocusSizeSlider(pane->sldFocusSize());
    turn();
    EXPECT_TRUE(writes().empty());
}

// The events: 1026 and 1031 enable the box and the slider, 1030 disables them, 0x80000069
// disables everything as a command and 0x8000006A ends it, 1027 ends the area display, 7
// closes the menus and leaves the pane where it is.
TEST_F(FocusPane, EventTable) {
    ASSERT_NO_FATAL_FAILURE(open(kLists));
    kvui::Button* box = pane->chkFocusArea();
    kvui::Slider* slider = pane->sldFocusSize();
    const struct {
        uint64_t code;
        bool box, slider, cmd;
        const char* pops;
    } rows[] = {
        {uint64_t(KVT_EVENTTYPE_CONTROL_DISABLE), false, false, true, "000000"},
        {KVT_EVENTTYPE_AFAREA_SETTING_START, true, true, true, "000000"},
        {KVT_EVENTTYPE_AFAREA_UPDATE_START, false, false, true, "000000"},
        {KVT_EVENTTYPE_AFAREA_UPDATE_END, true, true, true, "000000"},
        {uint64_t(KVT_EVENTTYPE_CONTROL_ENABLE), true, false, false, "111101"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        deliver(ctrl, r.code);
        ASSERT_TRUE(until([&] { return box->isEnabled() == r.box && slider->isEnabled() == r.slider && pane->isCmdProcess() == r.cmd; }));
        EXPECT_EQ(enabling(), r.pops);
    }
    // A refresh during a command leaves the pane as it is; after it, the refresh comes.
    deliver(ctrl, uint64_t(KVT_EVENTTYPE_CONTROL_DISABLE));
    ASSERT_TRUE(until([&] { return pane->isCmdProcess(); }));
    refresh({.afMode = kZone, .size = 18});
    EXPECT_EQ(pane->popBtnAfMode()->selectedItem()->tag(), kSingle);
    deliver(ctrl, uint64_t(KVT_EVENTTYPE_CONTROL_ENABLE));
    ASSERT_TRUE(until([&] { return !pane->isCmdProcess(); }));
    refresh({.afMode = kZone, .size = 18});
    EXPECT_EQ(pane->popBtnAfMode()->selectedItem()->tag(), kZone);
    // 7: the menus close, the pane stays.
    deliver(ctrl, KVT_EVENTTYPE_CAMERA_DISCONNECTED);
    turn();
    EXPECT_EQ(pane->superview(), window->contentView());
}

// The focus-area display: switched on it disables the six pop-ups, asks the live view for the
// area and tells the application's delegate; 1027 switches it off and everything comes back.
// With the camera's lists and equal size ranges it is refused.
TEST_F(FocusPane, FocusAreaDisplayOnAndOff) {
    ASSERT_NO_FATAL_FAILURE(open(kLists));
    fake->SetValues("KLR_CapProp 0x2235", {0, 0, 2, 0, 0, 5});
    kvui::Button* box = pane->chkFocusArea();
    ASSERT_TRUE(box->isEnabled());
    box->setState(1);
    box->sendAction();
    ASSERT_TRUE(until([&] { return ctrl->IsFocusAreaShown() && !pane->isChangeShowFocusArea(); }));
    EXPECT_EQ(enabling(), "000000");
    EXPECT_TRUE(KVTCtrlLiveview::GetInstance()->m_bFocusAreaRequest.load());
    ASSERT_TRUE(until([&] { return delegate.updates == 1; }));
    // The disable of the start, then the live view's 1026.
    deliver(ctrl, uint64_t(KVT_EVENTTYPE_CONTROL_DISABLE));
    deliver(ctrl, KVT_EVENTTYPE_AFAREA_SETTING_START);
    ASSERT_TRUE(until([&] { return box->isEnabled() && pane->sldFocusSize()->isEnabled(); }));
    EXPECT_EQ(enabling(), "000000");
    // A refresh meanwhile keeps the six off.
    deliver(ctrl, KVT_EVENTTYPE_UPDATE);
    turn();
    EXPECT_EQ(enabling(), "000000");
    EXPECT_EQ(box->state(), 1);
    // The live view ends it.
    deliver(ctrl, KVT_EVENTTYPE_AFAREA_SETTING_END);
    ASSERT_TRUE(until([&] { return !ctrl->IsFocusAreaShown() && delegate.updates == 2; }));
    EXPECT_EQ(box->state(), 0);
    deliver(ctrl, uint64_t(KVT_EVENTTYPE_CONTROL_ENABLE));
    ASSERT_TRUE(until([&] { return enabling() == "111101" && box->isEnabled(); }));
    EXPECT_FALSE(pane->sldFocusSize()->isEnabled());

    // Equal size ranges: refused at once.
    fake->SetValues("KLR_CapProp 0x2235", {0, 0, 1, 0, 0, 5});
    box->setState(1);
    box->sendAction();
    ASSERT_TRUE(until([&] { return box->state() == 0 && !pane->isChangeShowFocusArea(); }));
    EXPECT_TRUE(box->isEnabled());
    turn();
    EXPECT_FALSE(ctrl->IsFocusAreaShown());
    EXPECT_EQ(delegate.updates, 2);
}

// A switch waits for a write in progress: the box's action holds until the write has ended.
TEST_F(FocusPane, AreaSwitchWaitsForAWrite) {
    ASSERT_NO_FATAL_FAILURE(open(kLists));
    fake->SetValues("KLR_CapProp 0x2235", {0, 0, 2, 0, 0, 5});
    fake->ArmBarrier("KLR_SetProp");
    kvui::PopUpButton* limiter = pane->popBtnFocusLimiterMode();
    ASSERT_TRUE(limiter->selectItemWithTag(2));
    limiter->sendAction();
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 60000));
    ASSERT_TRUE(pane->isUpdating());
    std::atomic<bool> switched{false};
    kvp::mainQueue().async([&] {
        // Runs inside the wait's run-loop slices: the write still holds.
        EXPECT_FALSE(pane->isChangeShowFocusArea());
        fake->ReleaseBarrier("KLR_SetProp");
    });
    pane->chkFocusArea()->setState(1);
    pane->didChangeShowFocusArea(pane->chkFocusArea());
    switched = true;
    EXPECT_FALSE(pane->isUpdating());
    ASSERT_TRUE(until([&] { return ctrl->IsFocusAreaShown(); }));
    EXPECT_TRUE(switched);
}

// The Pell-1 shows face detection alone, and its focus points empty and disabled.
TEST_F(FocusPane, Pell1FaceDetectionAlone) {
    ASSERT_NO_FATAL_FAILURE(open(kTables, {.face = 2}, "Pell-1"));
    EXPECT_TRUE(pane->popBtnFaceEyeDetectionSetting()->isHidden());
    EXPECT_TRUE(pane->lblFaceEyeDetectionSetting()->isHidden());
    EXPECT_FALSE(pane->popBtnFaceDetectionSetting()->isHidden());
    EXPECT_EQ(tags(pane->popBtnFaceDetectionSetting()), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(pane->popBtnFaceDetectionSetting()->selectedItem()->tag(), 2);
    EXPECT_EQ(pane->popBtnNumberFocusPoints()->numberOfItems(), 0);
    EXPECT_EQ(enabling(), "110010");
    fake->ClearJournal();
    ASSERT_TRUE(pane->popBtnFaceDetectionSetting()->selectItemWithTag(1));
    pane->popBtnFaceDetectionSetting()->sendAction();
    ASSERT_TRUE(until([&] { return !pane->isUpdating(); }));
    EXPECT_EQ(writes(), (std::vector<std::string>{"0x2135=1"}));
}

// On a model that switches priority, the buffer report (111) disables the pane while shot
// frames wait in the camera and enables it once the buffer is empty, unless the controller is
// disabled.
TEST_F(FocusPane, BufferReportEnabling) {
    ASSERT_NO_FATAL_FAILURE(open(kLists));
    const struct {
        const char* what;
        int64_t waiting;
        bool controllerDisabled;
        const char* pops;
    } rows[] = {{"frames waiting", 2, false, "000000"}, {"empty", 0, false, "111101"},
                {"empty, controller off", 0, true, "000000"}, {"empty again", 0, false, "111101"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.controllerDisabled)
            ctrl->DisableControl();
        else
            ctrl->EnableControl();
        turn();
        fake->SetValues("IKorvLR::GetBufferCapacity", {r.waiting, 100});
        pane->setControlEnable(std::string(r.pops) == "000000");
        deliver(ctrl, KVT_EVENTTYPE_BUFFER_CAPACITY);
        ASSERT_TRUE(until([&] { return pane->popBtnAfMode()->isEnabled() == (std::string(r.pops) != "000000"); }));
        EXPECT_EQ(enabling(), r.pops);
    }
}
