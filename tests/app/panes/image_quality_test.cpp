// The image quality pane over the fake session bundle with the real image-quality controller,
// offscreen: the enabling of its 21 rows per model profile with the labels following, the
// grain rule, its own fill of the dynamic range, the menus refilled as they open (the hidden
// dynamic range 800 among them), and the colour/monochrome hand-off with its modal window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "kvcamera/KVCameraLock.h"
#include "kvpanes/SettingListValueImageQualitySettings.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "kvui/screen.h"
#include "pane_over_fake.h"

namespace {

using Pane = SettingListValueImageQualitySettings;
using kvmodel::List;
using kvmodel::Store;

constexpr uint64_t kLists = MODELCAP_CAMERA_CAP_LIST, kSwitching = MODELCAP_PRIORITY_MODE;
constexpr uint64_t kSupport = MODELCAP_BLACK_IMAGE_TONE | MODELCAP_COLOR_MONOCHROME | MODELCAP_WIDE_DYNAMIC_RANGE |
                              MODELCAP_VIRETH_EFFECT | MODELCAP_SMOOTH_SKIN_EFFECT | MODELCAP_CLARITY |
                              MODELCAP_BLUE_EFFECT | MODELCAP_RAW_COMPRESSION | MODELCAP_CROP_MODE |
                              MODELCAP_GRAIN_EFFECT_SIZE | MODELCAP_HIGH_NOISE_REDUCTION;

kvmodel::ModelClass profile(const char* name, uint64_t bits) {
    return {.className = name,
            .base = &CKVCameraDependentVela4::kClass,
            .wholeWord = bits,
            .tables = {Store("BlackImageTone", List({10, 0, -10})), Store("CropMode", List({0, 1}))}};
}

// The camera's lists (generic descriptor code, value call, allowed values, current value).
struct Prop {
    const char* name;
    long cap, get;
    std::vector<int64_t> list;
    int64_t value;
};
const std::vector<Prop> kProps = {
    {"ImageSize", 0x2180, 0x2102, {7, 8, 9}, 8},
    {"ImageQuality", 0x2185, 0x2130, {2, 3, 1}, 3},
    {"Tessiva", 0x2183, 0x2122, {1, 2, 3}, 1},
    {"WideDynamicRange", 0x2192, 0x2157, {0, 1, 2}, 1},
    {"GrainEffect", 0x2190, 0x2153, {1, 2, 7, 4}, 2},
    {"Shadowing", 0x2191, 0x2155, {3, 2, 1}, 2},
    {"SmoothSkinEffect", 0x2194, 0x2163, {1, 2, 3}, 1},
    {"HighLightTone", 0x2188, 0x2142, {20, 10, 0}, 10},
    {"ShadowTone", 0x2189, 0x2144, {20, 10, 0}, 0},
    {"Color", 0x2182, 0x2106, {20, 10, 0}, 20},
    {"Sharpness", 0x2181, 0x2104, {20, 10, 0}, 0},
    {"NoiseReducation", 0x2186, 0x2132, {0, 0x1000, 0x2000}, 0x1000},
    {"LongExposureNR", 0x218A, 0x2146, {1, 2}, 1},
    {"ColorSpace", 0x2184, 0x2128, {1, 2}, 2},
    {"ClarityMode", 0x2197, 0x216d, {10, 0, -10}, 0},
    {"BlueEffect", 0x2195, 0x2169, {1, 2, 3}, 1},
    {"RAWCompression", 0x218F, 0x2151, {1, 2}, 2},
};
constexpr long kApiGetMonochrome = 0x216B, kApiSetMonochrome = 0x216A, kApiGetCropMode = 0x2268;

std::vector<std::string> pollNames() {
    std::vector<std::string> n = {"DynamicRange", "BlackImageTone", "ColorMonochrome", "CropMode", "ReleaseStatus"};
    for (const Prop& p : kProps) n.push_back(p.name);
    return n;
}

bool greyed(kvui::TextField* f) {
    const QColor c = f->nativeWidget()->palette().color(QPalette::Active, QPalette::Text);
    const kvui::Color d = settingpane::kDisabledText;
    return c.red() == d.r && c.green() == d.g && c.blue() == d.b;
}

std::vector<int64_t> tags(kvui::PopUpButton* p) {
    std::vector<int64_t> t;
    for (kvui::MenuItem* i : p->menu()->itemArray()) t.push_back(i->tag());
    return t;
}

// A session's own values beyond the lists.
struct Session {
    const char* product = "ZRM9A";
    // 800 inside the list: an opening that removed by position would take another entry the
    // second time.
    std::vector<int64_t> ranges = {100, 800, 200, 400};
    int64_t range = 200;
    int64_t crop = 0;
    std::vector<int64_t> pair = {-30, 40};
};

class ImageQualityPane : public PaneOverFake {
protected:
    void open(const kvmodel::ModelClass& model, const Session& s = Session()) {
        if (camera) reopen();
        fake->SetList("KLR_CapReleaseEx", {3, 16});
        openModel(model, s.product);
        for (const Prop& p : kProps) {
            fake->SetList("KLR_CapProp 0x" + hex(p.cap), p.list);
            fake->SetPropValues(p.get, {p.value});
        }
        fake->SetList("KLR_CapDynamicRange", s.ranges);
        fake->SetValues("KLR_GetDynamicRange", {s.range});
        fake->SetPropValues(0x2159, {0});
        fake->SetPropValues(kApiGetCropMode, {s.crop, s.crop});
        fake->SetList("KLR_CapProp 0x2196 #0", {-180, -90, 0, 90, 180});
        fake->SetList("KLR_CapProp 0x2196 #1", {-180, -90, 0, 90, 180});
        fake->SetPropValues(kApiGetMonochrome, s.pair);
        fake->SetValues("KLR_GetReleaseStatus", {0});
        poll(pollNames());
        ctrl = make<KVTCtrlImageQualitySettings>();
        ctrl->NotifyEvent(101, 0);
        pane = place(new Pane());
        pane->initializeProperty(ctrl);
    }
    static std::string hex(long v) {
        char b[16];
        std::snprintf(b, sizeof b, "%lX", v);
        return b;
    }
    // Each row's enabling, its label in the same look (the strength label with the grain's).
    std::vector<bool> enabling() {
        std::vector<bool> on;
        for (int i = 0; i < Pane::kRowCount; ++i) {
            on.push_back(pane->popUp(i)->isEnabled());
            EXPECT_EQ(greyed(pane->label(i)), !pane->popUp(i)->isEnabled()) << Pane::kRows[size_t(i)].label;
        }
        EXPECT_EQ(greyed(pane->lblGrainEffectStrenth()), !pane->popBtnGrainEffect()->isEnabled());
        return on;
    }
    // The generic writes of one code, their values.
    std::vector<std::vector<int64_t>> writesOf(long api) {
        std::vector<std::vector<int64_t>> found;
        for (const fakekorvlr::Call& c : callsOf("KLR_SetProp"))
            if (c.args.size() >= 2 && c.args[0] == api) found.emplace_back(c.args.begin() + 2, c.args.end());
        return found;
    }
    bool filled() { return pane->popBtnColor()->numberOfItems() == 3; }

    KVTCtrlImageQualitySettings* ctrl = nullptr;
    Pane* pane = nullptr;
};

// Once the hand-off has opened its window, the task inside the modal run; a window that does
// not come within the deadline runs it with none. It checks on every turn of the main queue,
// which the modal run keeps serving.
void whenWindowUp(Pane* pane, std::function<void(ColorMonochromeWindowController*)> task,
                  std::chrono::steady_clock::time_point deadline) {
    kvp::mainQueue().async([pane, task = std::move(task), deadline] {
        ColorMonochromeWindowController* cm = pane->cmWindowController();
        if (cm || std::chrono::steady_clock::now() > deadline) {
            task(cm);
            return;
        }
        std::this_thread::yield();
        whenWindowUp(pane, task, deadline);
    });
}
void whenWindowUp(Pane* pane, std::function<void(ColorMonochromeWindowController*)> task, int ms = 60000) {
    whenWindowUp(pane, std::move(task), std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

using E = std::vector<bool>;
E allOn() { return E(Pane::kRowCount, true); }
E with(E e, std::initializer_list<int> off) {
    for (int i : off) e[size_t(i)] = false;
    return e;
}

}  // namespace

// Every row's pop-up is enabled only where its condition holds, and each label takes its
// pop-up's final look: over the profiles, through the controls' events, during a release on
// the newer release interface and while frames wait in the buffer.
TEST_F(ImageQualityPane, EnablingOfTheRowsOverTheProfiles) {
    // These models read the black tone only without the colour pair: the base profile has no
    // pair, and the pair's own row shows the black tone left empty and off.
    const uint64_t base = kSwitching | kLists | (kSupport & ~MODELCAP_COLOR_MONOCHROME);
    const kvmodel::ModelClass everything = profile("IQEverything", base);
    const E noPair = with(allOn(), {Pane::kColorMonochrome});
    struct Flag {
        uint64_t bit;
        int row;
    };
    const Flag flags[] = {{MODELCAP_BLACK_IMAGE_TONE, Pane::kBlackImageTone},
                          {MODELCAP_WIDE_DYNAMIC_RANGE, Pane::kWideDynamicRange},
                          {MODELCAP_VIRETH_EFFECT, Pane::kVirethEffect},
                          {MODELCAP_SMOOTH_SKIN_EFFECT, Pane::kSmoothSkinEffect},
                          {MODELCAP_CLARITY, Pane::kClarity},
                          {MODELCAP_BLUE_EFFECT, Pane::kBlueEffect},
                          {MODELCAP_RAW_COMPRESSION, Pane::kRAWCompression}};
    struct Row {
        std::string what;
        kvmodel::ModelClass model;
        Session setup;
        E want;
    };
    std::vector<Row> rows = {
        {"everything", everything, {}, noPair},
        {"with the colour pair", profile("IQPair", base | MODELCAP_COLOR_MONOCHROME), {},
         with(allOn(), {Pane::kBlackImageTone})},
        {"crop mode on", everything, {.crop = 1}, with(noPair, {Pane::kImageSize})},
        {"no grain size", profile("IQNoGrainSize", base & ~MODELCAP_GRAIN_EFFECT_SIZE), {},
         with(noPair, {Pane::kGrainEffectSize})},
        {"no grain size on the Pell-1", profile("IQPell1", base & ~MODELCAP_GRAIN_EFFECT_SIZE), {.product = "Pell-1"},
         with(noPair, {Pane::kGrainEffect, Pane::kGrainEffectSize})},
        {"grain size on the Pell-1", everything, {.product = "Pell-1"}, noPair},
    };
    for (const Flag& f : flags)
        rows.push_back({"without row " + std::to_string(f.row), profile("IQWithout", base & ~f.bit), {},
                        with(noPair, {f.row})});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open(r.model, r.setup));
        ASSERT_TRUE(until([&] { return filled(); }));
        EXPECT_EQ(enabling(), r.want);
        deliver(ctrl, KVT_EVENTTYPE_CONTROL_DISABLE);
        ASSERT_TRUE(until([&] { return !pane->popBtnColor()->isEnabled(); }));
        EXPECT_EQ(enabling(), E(Pane::kRowCount, false));
        deliver(ctrl, KVT_EVENTTYPE_CONTROL_ENABLE);
        ASSERT_TRUE(until([&] { return pane->popBtnColor()->isEnabled(); }));
        EXPECT_EQ(enabling(), r.want);
    }

    // A release in progress on the newer release interface (bit 0x100), then over.
    ASSERT_NO_FATAL_FAILURE(open(profile("IQReleaseEx", base | MODELCAP_RELEASE_EX)));
    fake->SetValues("KLR_GetReleaseStatus", {0x100});
    poll(pollNames());
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return !pane->popBtnColor()->isEnabled(); }));
    EXPECT_EQ(enabling(), E(Pane::kRowCount, false));
    fake->SetValues("KLR_GetReleaseStatus", {0});
    poll(pollNames());
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return pane->popBtnColor()->isEnabled(); }));
    EXPECT_EQ(enabling(), noPair);

    // Frames held in the buffer on a priority model of the older release interface: 111 turns
    // everything off; the next report of none gives the controller's flag back.
    ASSERT_NO_FATAL_FAILURE(open(everything));
    fake->SetValues("IKorvLR::GetBufferCapacity", {2, 50});
    deliver(ctrl, KVT_EVENTTYPE_BUFFER_CAPACITY);
    ASSERT_TRUE(until([&] { return !pane->popBtnColor()->isEnabled(); }));
    EXPECT_EQ(enabling(), E(Pane::kRowCount, false));
    fake->SetValues("IKorvLR::GetBufferCapacity", {0, 50});
    deliver(ctrl, KVT_EVENTTYPE_BUFFER_CAPACITY);
    ASSERT_TRUE(until([&] { return pane->popBtnColor()->isEnabled(); }));
    EXPECT_EQ(enabling(), noPair);
}

// The pop-ups show the camera's values; the noise-reduction label takes the high-ISO wording
// only with a refresh on a model that calls it so.
TEST_F(ImageQualityPane, ValuesShownAndTheNoiseReductionWording) {
    auto* unbound = place(new Pane());
    unbound->initializeProperty(nullptr);
    const std::string plain = kvp::localizedString("Setting_Detail_ImageQuality_NoiseReduction");
    const std::string high = kvp::localizedString(Pane::kHighNoiseReductionKey);
    ASSERT_NE(plain, high);
    EXPECT_EQ(unbound->lblNoiseReduction()->stringValue(), plain);
    struct Row {
        uint64_t bits;
        std::string label;
    };
    const Row rows[] = {{kSwitching | kLists | kSupport, high},
                        {kSwitching | kLists | (kSupport & ~MODELCAP_HIGH_NOISE_REDUCTION), plain}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_NO_FATAL_FAILURE(open(profile("IQWording", r.bits)));
        ASSERT_TRUE(until([&] { return filled(); }));
        EXPECT_EQ(pane->lblNoiseReduction()->stringValue(), r.label);
        EXPECT_EQ(pane->popBtnImageQuality()->selectedItem()->tag(), 3);
        EXPECT_EQ(pane->popBtnImageQuality()->titleOfSelectedItem(), ctrl->GetImageQualityString());
        EXPECT_EQ(pane->popBtnColorMonochrome()->titleOfSelectedItem(), "WC:-3 MG:4");
        ASSERT_NE(pane->colorMonochromeTunes(), nullptr);
        EXPECT_EQ(pane->colorMonochromeTunes()->lTuneWC, -30);
        EXPECT_EQ(pane->colorMonochromeTunes()->lTuneRG, 40);
        EXPECT_EQ(tags(pane->popBtnDynamicRange()), (std::vector<int64_t>{100, 800, 200, 400}));
        EXPECT_EQ(pane->popBtnDynamicRange()->selectedItem()->tag(), 200);
    }
}

// The grain rule: on models with the size setting a strength or size pick writes the camera
// value that codes it with the other half as it was (read when picked), and that value read
// back shows both; without it the strength's tag is the camera value and a size pick writes
// nothing. A camera value in no row of the grain table gives size -1, so a strength pick finds
// no row, the controller raises 101 and the refresh restores both pop-ups.
TEST_F(ImageQualityPane, TheGrainRule) {
    constexpr long kApiSetGrain = 0x2152, kApiGetGrain = 0x2153;
    const uint64_t size = kSwitching | kLists | kSupport, noSize = size & ~MODELCAP_GRAIN_EFFECT_SIZE;
    struct Row {
        const char* what;
        uint64_t bits;
        int popUp;
        bool writes;
    };
    const Row rows[] = {{"strength picked with size", size, Pane::kGrainEffect, true},
                        {"size picked with size", size, Pane::kGrainEffectSize, true},
                        {"strength picked without size", noSize, Pane::kGrainEffect, true},
                        {"size picked without size", noSize, Pane::kGrainEffectSize, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open(profile("IQGrain", r.bits)));
        ASSERT_TRUE(until([&] { return filled(); }));
        kvui::PopUpButton* p = pane->popUp(r.popUp);
        const bool withSize = r.bits == size;
        const long strength = ctrl->GetGrainEffect(), sz = ctrl->GetGrainEffectSize();
        int64_t picked = -1;
        if (p->numberOfItems() > 1) {
            p->selectItemAtIndex(p->indexOfSelectedItem() == 0 ? 1 : 0);
            picked = p->selectedItem()->tag();
        }
        fake->ClearJournal();
        (pane->*Pane::kRows[size_t(r.popUp)].action)(p);
        ASSERT_TRUE(until([&] { return ctrl->GetRefCount() == 2; }));
        turn();
        const auto written = writesOf(kApiSetGrain);
        if (!r.writes) {
            EXPECT_TRUE(written.empty());
            continue;
        }
        ASSERT_EQ(written.size(), 1u);
        ASSERT_EQ(written[0].size(), 1u);
        if (!withSize) {
            EXPECT_EQ(written[0][0], picked);
            continue;
        }
        // The camera takes the value: both halves show as picked and kept.
        fake->SetPropValues(kApiGetGrain, {written[0][0]});
        poll(pollNames());
        deliver(ctrl, 101);
        const long wantStrength = r.popUp == Pane::kGrainEffect ? long(picked) : strength;
        const long wantSize = r.popUp == Pane::kGrainEffectSize ? long(picked) : sz;
        ASSERT_TRUE(until([&] {
            return pane->popBtnGrainEffect()->selectedItem() &&
                   pane->popBtnGrainEffect()->selectedItem()->tag() == wantStrength &&
                   pane->popBtnGrainEffectSize()->selectedItem() &&
                   pane->popBtnGrainEffectSize()->selectedItem()->tag() == wantSize;
        }));
        EXPECT_EQ(ctrl->GetGrainEffect(), wantStrength);
        EXPECT_EQ(ctrl->GetGrainEffectSize(), wantSize);
    }

    // The camera's value turns to one in no row of the grain table after the pane showed a
    // good one: the size reads -1, the strength pick finds no row and writes nothing, and the
    // refresh the controller raises shows the camera's state in both pop-ups.
    ASSERT_NO_FATAL_FAILURE(open(profile("IQGrainOff", size)));
    ASSERT_TRUE(until([&] { return filled(); }));
    kvui::PopUpButton* strength = pane->popBtnGrainEffect();
    ASSERT_GT(strength->numberOfItems(), 1);
    strength->selectItemAtIndex(strength->indexOfSelectedItem() == 0 ? 1 : 0);
    fake->SetPropValues(kApiGetGrain, {0x55});
    poll(pollNames());
    // The controller takes the value; the pane's refresh is queued behind the pick.
    ctrl->NotifyEvent(101, 0);
    ASSERT_EQ(ctrl->GetGrainEffectSize(), -1);
    fake->ClearJournal();
    pane->didChangeGrainEffectValue(strength);
    ASSERT_TRUE(until([&] {
        return strength->numberOfItems() == 0 && pane->popBtnGrainEffectSize()->numberOfItems() == 0;
    })) << "the refresh did not come";
    EXPECT_FALSE(strength->isEnabled());
    EXPECT_TRUE(writesOf(kApiSetGrain).empty());
    // The camera's good value back: both show it again.
    fake->SetPropValues(kApiGetGrain, {2});
    poll(pollNames());
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return strength->numberOfItems() > 1 && strength->isEnabled(); }));
    EXPECT_EQ(strength->selectedItem()->tag(), ctrl->GetGrainEffect());
    EXPECT_EQ(pane->popBtnGrainEffectSize()->selectedItem()->tag(), ctrl->GetGrainEffectSize());
}

// The pane's own fill of the dynamic range: kept (only the selection moves) while the tags are
// the same; emptied with the text alone, disabled, without names; rebuilt otherwise, with
// empty names kept and automatic item enabling off.
TEST_F(ImageQualityPane, ItsOwnFillKeepsEmptiesAndRebuilds) {
    ASSERT_NO_FATAL_FAILURE(open(profile("IQFill", kSwitching | kLists | kSupport)));
    ASSERT_TRUE(until([&] { return filled(); }));
    kvui::PopUpButton* p = pane->popBtnDynamicRange();
    struct Row {
        const char* what;
        std::vector<std::string> names;
        std::vector<long> values;
        std::string text;
        int64_t value;
        bool sameMenu;
        std::vector<int64_t> tags;
        std::string selected;  // "": none
        bool enabled;
    };
    const Row rows[] = {
        {"first", {"A", "B", "C"}, {1, 2, 3}, "B", 2, false, {1, 2, 3}, "B", true},
        {"kept, selection moves", {"A", "B", "C"}, {1, 2, 3}, "C", 3, true, {1, 2, 3}, "C", true},
        {"kept, no title matches", {"A", "B", "C"}, {1, 2, 3}, "Z", 3, true, {1, 2, 3}, "", true},
        {"rebuilt, empty name kept", {"A", "", "C"}, {1, 5, 3}, "A", 1, false, {1, 5, 3}, "A", true},
        {"current value not listed", {"A", "B"}, {1, 2}, "B", 9, false, {1, 2}, "", true},
        // Emptied in place.
        {"names empty", {}, {}, "Only", 4, true, {0}, "Only", false},
        {"text empty", {"A"}, {1}, "", 1, true, {}, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        kvui::Menu* before = p->menu();
        pane->setCameraValueInfosToPopUpButton(p, r.names, r.values, r.text, r.value);
        EXPECT_EQ(p->menu() == before, r.sameMenu);
        EXPECT_EQ(tags(p), r.tags);
        EXPECT_EQ(p->titleOfSelectedItem(), r.selected);
        EXPECT_EQ(p->isEnabled(), r.enabled);
        EXPECT_EQ(p->menu()->delegate(), pane);
        if (!r.sameMenu && r.enabled) EXPECT_FALSE(p->menu()->autoenablesItems());
    }
}

// The dynamic range's 800 leaves every opened menu, on a second opening without a refresh
// too, with or without the camera's own lists; with 800 current nothing is selected while the
// menu is open, and its close puts 800 back, selected.
TEST_F(ImageQualityPane, TheDynamicRange800LeavesTheOpenedMenu) {
    struct Row {
        const char* what;
        uint64_t bits;
        int64_t current;
    };
    const Row rows[] = {{"lists, 200 current", kLists, 200},
                        {"lists, 800 current", kLists, 800},
                        {"no lists, 200 current", 0, 200},
                        {"no lists, 800 current", 0, 800}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open(profile("IQRange", kSwitching | kSupport | r.bits), {.range = r.current}));
        kvui::PopUpButton* p = pane->popBtnDynamicRange();
        ASSERT_TRUE(until([&] { return p->numberOfItems() == 4; }));
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening);
            pane->menuWillOpen(p->menu());
            EXPECT_EQ(tags(p), (std::vector<int64_t>{100, 200, 400}));
            if (r.current == 800) {
                EXPECT_EQ(p->indexOfSelectedItem(), -1);
            } else {
                ASSERT_TRUE(p->selectedItem() && p->selectedItem()->tag() == 200);
            }
        }
        pane->menuDidClose(p->menu());
        EXPECT_EQ(tags(p), (r.current == 800 ? std::vector<int64_t>{100, 800, 200, 400}
                                             : std::vector<int64_t>{100, 200, 400}));
        ASSERT_TRUE(p->selectedItem());
        EXPECT_EQ(p->selectedItem()->tag(), r.current);
        // A pick from the opened menu writes its value.
        pane->menuWillOpen(p->menu());
        ASSERT_TRUE(p->selectItemWithTag(400));
        fake->ClearJournal();
        pane->didChangeDynamicRange(p);
        ASSERT_TRUE(until([&] { return !callsOf("KLR_SetDynamicRange").empty(); }));
        EXPECT_EQ(callsOf("KLR_SetDynamicRange")[0].args.at(0), 400);
    }
}

// On a model with its own lists each opening menu is read again from the camera: refilled in
// place with the fresh list; a busy camera leaves a menu with items as it was and fills an
// empty one; no names leave the current text alone, tagged with the current value; the grain
// size re-reads the grain effect and fills with size codes; the colour/monochrome menu never
// shows.
TEST_F(ImageQualityPane, MenusReadAgainAsTheyOpen) {
    ASSERT_NO_FATAL_FAILURE(open(profile("IQRefill", kSwitching | kLists | kSupport)));
    ASSERT_TRUE(until([&] { return filled(); }));
    kvui::PopUpButton* color = pane->popBtnColor();

    fake->SetList("KLR_CapProp 0x2182", {20, 10, 0, -10});
    kvui::Menu* menu = color->menu();
    pane->menuWillOpen(menu);
    EXPECT_EQ(color->menu(), menu) << "the opening menu is refilled in place";
    EXPECT_EQ(tags(color), (std::vector<int64_t>{20, 10, 0, -10}));
    EXPECT_EQ(color->selectedItem()->tag(), 20);

    // Busy, a menu with items: unchanged.
    const std::vector<kvui::MenuItem*> before = color->menu()->itemArray();
    fake->SetList("KLR_CapProp 0x2182", {20});
    fake->Script("KLR_CapProp", {{-1, fakekorvlr::kBusy}});
    pane->menuWillOpen(menu);
    EXPECT_EQ(color->menu()->itemArray(), before);

    // Busy, an empty menu: filled from what the controller holds.
    color->removeAllItems();
    fake->Script("KLR_CapProp", {{-1, fakekorvlr::kBusy}});
    pane->menuWillOpen(menu);
    EXPECT_GT(color->numberOfItems(), 0);
    EXPECT_EQ(color->menu()->delegate(), pane);

    // The grain size re-reads the grain effect and shows size codes.
    fake->ClearJournal();
    pane->menuWillOpen(pane->popBtnGrainEffectSize()->menu());
    bool grainRead = false;
    for (const fakekorvlr::Call& c : fake->Journal())
        grainRead |= c.name == "KLR_CapProp" && !c.args.empty() && c.args[0] == 0x2190;
    EXPECT_TRUE(grainRead);
    EXPECT_EQ(tags(pane->popBtnGrainEffectSize()), (std::vector<int64_t>{1, 2}));

    // A read that fails otherwise leaves no names: the current text alone.
    fake->Script("KLR_CapProp", {{-1, 0x2002}});
    kvui::PopUpButton* sharp = pane->popBtnSharpNess();
    const std::string text = ctrl->GetSharpnessString();
    const long value = ctrl->GetSharpness();
    pane->menuWillOpen(sharp->menu());
    ASSERT_TRUE(ctrl->GetSharpnessNames().empty());
    ASSERT_EQ(sharp->numberOfItems(), 1);
    EXPECT_EQ(sharp->titleOfSelectedItem(), text);
    EXPECT_EQ(sharp->selectedItem()->tag(), value);
    EXPECT_EQ(sharp->menu()->delegate(), pane);

    // The colour/monochrome menu is kept shut; the hand-off comes on a later turn.
    kvui::Menu* cm = pane->popBtnColorMonochrome()->menu();
    EXPECT_FALSE(cm->popup(10, 10));
    EXPECT_FALSE(cm->isOpen());
}

// The hand-off opens nothing when the camera refuses the pair written back, or (with its own
// lists) offers values off the window's grid; otherwise the window opens modally at level 25,
// and event 7 during the run closes it, the run ends, the window controller goes once and the
// pop-up shows the controller's pair.
TEST_F(ImageQualityPane, TheHandOffOpensTheWindowOnlyWhenItMay) {
    struct Row {
        const char* what;
        bool refuse;
        std::vector<int64_t> wc;
        bool opens;
    };
    const Row rows[] = {{"refused", true, {-180, 0, 180}, false},
                        {"off the grid", false, {-180, -175, 180}, false},
                        {"on the grid", false, {-180, 0, 180}, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open(profile("IQHandOff", kSwitching | kLists | kSupport)));
        ASSERT_TRUE(until([&] { return filled(); }));
        fake->SetList("KLR_CapProp 0x2196 #0", r.wc);
        if (r.refuse) fake->Script("KLR_SetProp", {{-1, 0x2002}});
        fake->ClearJournal();
        int level = -1;
        bool during = false;
        pane->didClickColorMonochrome();
        // Inside the run: note the window, then the camera session's end.
        bool ran = false;
        whenWindowUp(pane, [&](ColorMonochromeWindowController* cm) {
            ran = true;
            if (!cm) return;
            level = cm->window()->level();
            during = kvui::Application::shared().modalWindow() == cm->window();
            deliver(ctrl, KVT_EVENTTYPE_CAMERA_DISCONNECTED);
        }, r.opens ? 60000 : 500);
        ASSERT_TRUE(until([&] { return ran && !pane->cmWindowController() && ctrl->GetRefCount() == 2; }));
        turn();
        EXPECT_EQ(writesOf(kApiSetMonochrome).size(), 1u);
        if (!writesOf(kApiSetMonochrome).empty())
            EXPECT_EQ(writesOf(kApiSetMonochrome)[0], (std::vector<int64_t>{-30, 40}));
        EXPECT_EQ(during, r.opens);
        if (r.opens) EXPECT_EQ(level, kvui::StatusWindowLevel);
        EXPECT_EQ(pane->cmWindowController(), nullptr);
        EXPECT_EQ(kvui::Application::shared().modalWindow(), nullptr);
        EXPECT_EQ(pane->popBtnColorMonochrome()->titleOfSelectedItem(), "WC:-3 MG:4");
    }
}

// A reload of the rows takes the pane away during its own modal run: the window closes first,
// the run ends, and the code after it meets no pane (the sanitizer watches).
TEST_F(ImageQualityPane, APaneGoneDuringItsRunClosesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(open(profile("IQGone", kSwitching | kLists | kSupport)));
    ASSERT_TRUE(until([&] { return filled(); }));
    kvui::Window* seen = nullptr;
    pane->didClickColorMonochrome();
    whenWindowUp(pane, [&](ColorMonochromeWindowController* cm) {
        if (!cm) return;
        seen = cm->window();
        // As a reload of the list's rows does.
        pane->detachFromSuperview();
        delete pane;
        pane = nullptr;
    });
    ASSERT_TRUE(until([&] { return pane == nullptr; }));
    turn(200);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(kvui::Application::shared().modalWindow(), nullptr);
}

// Event 7 ends every open menu but leaves the pane in its place; 100 refreshes nothing, 2 does.
TEST_F(ImageQualityPane, TheSessionsEndClosesMenusAndKeepsThePane) {
    ASSERT_NO_FATAL_FAILURE(open(profile("IQEnd", kSwitching | kLists | kSupport)));
    ASSERT_TRUE(until([&] { return filled(); }));
    window->orderFront();
    kvui::View* parent = pane->superview();
    kvui::Menu* color = pane->popBtnColor()->menu();
    ASSERT_TRUE(color->popup(100, 100));
    ASSERT_TRUE(color->isOpen());
    deliver(ctrl, KVT_EVENTTYPE_CAMERA_DISCONNECTED);
    EXPECT_TRUE(until([&] { return !color->isOpen(); }));
    EXPECT_EQ(pane->superview(), parent);
    turn();
    for (uint64_t code : {uint64_t(100), uint64_t(2)}) {
        pane->popBtnColor()->removeAllItems();
        deliver(ctrl, code);
        if (code == 100) {
            turn();
            EXPECT_EQ(pane->popBtnColor()->numberOfItems(), 0) << "100 refreshed the pane";
        } else {
            EXPECT_TRUE(until([&] { return filled(); })) << "2 did not refresh the pane";
        }
    }
}

// In movie mode every refresh puts a new entry (with a pair of its own) in the colour pop-up,
// even when the pair is unchanged; otherwise the entry stays.
TEST_F(ImageQualityPane, MovieModeRebuildsTheColourEntry) {
    for (bool movie : {false, true}) {
        SCOPED_TRACE(movie ? "movie mode" : "stills");
        ASSERT_NO_FATAL_FAILURE(open(profile("IQMovie", kSwitching | kLists | kSupport)));
        ASSERT_TRUE(until([&] { return filled(); }));
        owner.m_bMovieMode = movie ? 1 : 0;
        const ColorMonochromeTunes* before = pane->colorMonochromeTunes();
        // The old entry is marked rather than remembered by address: a new entry may be
        // allocated where the freed one stood.
        constexpr int64_t kMarked = -424242;
        kvui::MenuItem* entry = pane->popBtnColorMonochrome()->selectedItem();
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(before, nullptr);
        entry->setTag(kMarked);
        pane->updateCameraSettings();
        ASSERT_NE(pane->colorMonochromeTunes(), nullptr);
        EXPECT_EQ(pane->colorMonochromeTunes() != before, movie);
        ASSERT_NE(pane->popBtnColorMonochrome()->selectedItem(), nullptr);
        EXPECT_EQ(pane->popBtnColorMonochrome()->selectedItem()->tag() != kMarked, movie);
        EXPECT_EQ(pane->popBtnColorMonochrome()->titleOfSelectedItem(), "WC:-3 MG:4");
        EXPECT_EQ(pane->popBtnColorMonochrome()->menu()->delegate(), pane);
        owner.m_bMovieMode = 0;
    }
}

// The window goes to the screen that shows the pane, at the offset it has within its own; the
// hand-off's window opens there.
TEST_F(ImageQualityPane, TheWindowOpensOnThePanesScreen) {
    const std::vector<kvui::Screen> screens = kvui::Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(open(profile("IQScreens", kSwitching | kLists | kSupport)));
    ASSERT_TRUE(until([&] { return filled(); }));
    const kvui::Rect side = screens[1].frame(), main = screens[0].frame();
    window->setFrameOrigin({side.origin.x + 100, side.origin.y + 50});
    window->orderFront();
    ASSERT_EQ(window->screen(), screens[1]);
    kvui::Window other(kvui::Rect(0, 0, 200, 150));
    other.setFrameOrigin({main.origin.x + 300, main.origin.y + 200});
    ASSERT_EQ(other.screen(), screens[0]);
    const kvui::Point at = pane->getOriginInScreen(&other);
    EXPECT_DOUBLE_EQ(at.x, side.origin.x + 300);
    EXPECT_DOUBLE_EQ(at.y, side.origin.y + 200);

    kvui::Screen shown;
    pane->didClickColorMonochrome();
    whenWindowUp(pane, [&](ColorMonochromeWindowController* cm) {
        if (!cm) return;
        shown = cm->window()->screen();
        pane->closeColorMonochromeWindow();
    });
    ASSERT_TRUE(until([&] { return !shown.isNull(); }));
    ASSERT_TRUE(until([&] { return ctrl->GetRefCount() == 2 && !pane->cmWindowController(); }));
    EXPECT_EQ(shown, screens[1]);
}

// A later enabling run during the enabling's camera reads (a disable's enable) has the last
// word, wherever it ran.
TEST_F(ImageQualityPane, AnEnablingRunDuringAnEarlierOnesReadsHasTheLastWord) {
    ASSERT_NO_FATAL_FAILURE(open(profile("IQEverything", kSwitching | kLists | kSupport)));
    ASSERT_TRUE(until([&] { return filled(); }));
    if (!expectTheLaterEnablingWins([&](bool on) { pane->setControlEnable(on); }, [&] { return enabling(); }))
        GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
}

// The refresh and the enabling ask the camera between the rows; a camera read on the main
// thread that waits for a lock turns the main loop, where the list may take the pane away (a
// camera dropped meanwhile): the pane then touches nothing of itself (the sanitizer watches;
// seen in the whole desktop run's drop).
TEST_F(ImageQualityPane, ThePaneGoneDuringItsCameraReads) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
    const struct {
        const char* what;
        std::function<void(Pane*)> call;
    } cases[] = {
        {"the refresh", [](Pane* p) { p->updateCameraSettings(); }},
        {"the enabling", [](Pane* p) { p->setControlEnable(true); }},
        {"the buffer report", [](Pane* p) { p->updateBufferCapacity(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open(profile("IQEverything", kSwitching | kLists | kSupport)));
        ASSERT_TRUE(until([&] { return filled(); }));
        Pane* p = pane;
        const bool gone = atMainLock(
            1,
            [&] {
                pane->detachFromSuperview();
                delete pane;
                pane = nullptr;
            },
            [&] { c.call(p); });
        EXPECT_TRUE(gone) << "no camera read on the main thread";
    }
}
