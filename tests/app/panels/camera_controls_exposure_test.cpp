// The camera controls panel's exposure and focus controls over the fake session bundle with the
// real controllers: the exposure-mode menu's four rules, its face, its choices; the openings of
// the shutter-speed, aperture, sensitivity and focus-mode menus; the slider; the presets.
#include <QImage>
#include <functional>
#include <string>

#include "controls_over_fake.h"
#include "kvplatform/strings.h"

namespace {

using Lists = CameraControlsView::AEModeLists;
using Face = CameraControlsView::AEModeFace;

int64_t pack(long mode, long ae) { return KVTCtrlCamera::PackModeAndAEMode(mode, ae); }

// A menu as text: "title:mode/ae" per item ("title:tag" for plain tags), "!" for an item without
// an action, "+" for a check mark, "{...}" its submenu, "<" the pop-up's selection.
std::string describe(const kvui::Menu* menu, const kvui::MenuItem* selected, bool packed) {
    std::string s;
    for (const kvui::MenuItem* i : menu->itemArray()) {
        if (!s.empty()) s += ",";
        s += i->title() + ":";
        s += packed ? std::to_string(KVTCtrlCamera::UnpackMode(i->tag())) + "/" +
                          std::to_string(KVTCtrlCamera::UnpackAEMode(i->tag()))
                    : std::to_string(i->tag());
        if (!i->hasAction()) s += "!";
        if (i->state() == 1) s += "+";
        if (i->submenu()) s += "{" + describe(i->submenu(), nullptr, packed) + "}";
        if (i == selected) s += "<";
    }
    return s;
}

std::string describe(const kvui::PopUpButton* p, bool packed = true) {
    return describe(p->menu(), p->selectedItem(), packed);
}

// The same without titles (the camera's names are keys of the string tables).
std::string shape(const kvui::PopUpButton* p) {
    std::string s = describe(p);
    std::string out;
    bool inTitle = true;
    for (char c : s) {
        if (inTitle && c != ':') continue;
        if (c == ':') {
            inTitle = false;
            continue;
        }
        if (c == ',' || c == '{') inTitle = true;
        out += c;
    }
    return out;
}

std::string tags(const kvui::PopUpButton* p) {
    std::string s;
    for (const kvui::MenuItem* i : p->menu()->itemArray()) s += (s.empty() ? "" : ",") + std::to_string(i->tag());
    return s;
}

// Lists with "Mode": the standard mode, C1, C3, two values the menu skips (9 and 130), the
// three scene modes; the AE names and the fixed four of computer priority told apart.
Lists withMode(bool full, bool pc, long mode, long ae) {
    Lists l;
    l.hasMode = true;
    l.fullList = full;
    l.pc = pc;
    l.aeNames = {"P", "S", "A", "M"};
    l.aeValues = {6, 4, 3, 1};
    l.fixedNames = {"fP", "fS", "fA", "fM"};
    l.fixedValues = {6, 4, 3, 1};
    l.modeNames = {"STD", "C1", "C3", "X9", "FILTER", "SP", "AUTO", "X130", "X0"};
    l.modeValues = {1, 2, 4, 9, 129, 177, 240, 130, 0};
    l.mode = mode;
    l.aeMode = ae;
    return l;
}

const char* const kScenes = "FILTER:129/0,SP:177/0,AUTO:240/0";

}  // namespace

// The exposure-mode menu by its four rules. Mode list: the standard mode's AE entries
// directly, a custom or scene mode as one item whose current one has the AE submenu with
// the current AE mode checked and no action of its own; values 9 to 128, below 1 and above
// 128 other than the scene modes are skipped; without the full list or computer priority only
// the current mode (and AE mode) is listed; computer priority without the full list offers
// the fixed P, S, A, M.
TEST_F(ControlsOverFake, ExposureModeMenuByItsRules) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    const std::string std4 = "P:1/6,S:1/4,A:1/3,M:1/1";
    const std::string c3sub = "{P:4/6,S:4/4+,A:4/3,M:4/1}";
    Lists single = withMode(false, false, 1, 6);
    single.modeNames.clear();
    single.modeText = "C3 text";
    single.aeModeText = "P text";
    Lists aeOnly;
    aeOnly.aeNames = {"P", "S", "A", "M"};
    aeOnly.aeValues = {6, 4, 3, 1};
    aeOnly.aeMode = 4;
    struct Row {
        const char* what;
        std::function<Lists()> lists;
        std::string menu;
        bool packed = true;
    } rows[] = {
        {"full list, standard S", [] { return withMode(true, false, 1, 4); },
         "P:1/6,S:1/4<,A:1/3,M:1/1,C1:2/0,C3:4/0," + std::string(kScenes)},
        {"full list and computer priority, C3 in A", [] { return withMode(true, true, 4, 3); },
         std4 + ",C1:2/0,C3:4/0!{P:4/6,S:4/4,A:4/3+,M:4/1}<," + kScenes},
        {"computer priority without the full list: the fixed four", [] { return withMode(false, true, 1, 3); },
         "fP:1/6,fS:1/4,fA:1/3<,fM:1/1,C1:2/0,C3:4/0," + std::string(kScenes)},
        {"camera priority, lacking: the current AE mode only", [] { return withMode(false, false, 1, 4); },
         "S:1/4<"},
        {"camera priority, lacking, in C3: C3 alone", [] { return withMode(false, false, 4, 4); }, "C3:4/0!" + c3sub + "<"},
        {"a current mode the list lacks: nothing selected", [] { return withMode(false, false, 5, 4); }, ""},
        {"a skipped current mode", [] { return withMode(true, false, 9, 4); },
         std4 + ",C1:2/0,C3:4/0," + kScenes},
        {"single entry, standard", [&] { return single; }, "P text:1/6"},
        {"single entry, C3",
         [&] {
             Lists l = single;
             l.mode = 4;
             return l;
         },
         "C3 text:4/0!{P text:4/6+}"},
        {"single entry, another mode: empty",
         [&] {
             Lists l = single;
             l.mode = 9;
             return l;
         },
         ""},
        {"AE list without Mode", [&] { return aeOnly; }, "P:6,S:4<,A:3,M:1", false},
        {"single AE without Mode",
         [&] {
             Lists l = aeOnly;
             l.aeNames.clear();
             l.aeModeText = "S text";
             return l;
         },
         "S text:4", false},
    };
    kvui::PopUpButton* p = panel().popBtnAEMode();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        panel().buildAEModeMenu(r.lists());
        EXPECT_EQ(describe(p, r.packed), r.menu);
    }
    // The selection step of a refresh with a mode the menu lacks: one empty entry.
    panel().buildAEModeMenu(withMode(false, false, 5, 4));
    panel().setCurrentPopupMenuForModeAndAEModeModeAEMode(p, 5, 4);
    EXPECT_EQ(describe(p), ":0/0!<");
    // Without "Mode": a title the menu lacks becomes the one entry.
    panel().buildAEModeMenu(aeOnly);
    panel().setCurrentPopupMenuForAEModeCurrent(p, "A");
    EXPECT_EQ(describe(p, false), "P:6,S:4,A:3<,M:1");
    panel().setCurrentPopupMenuForAEModeCurrent(p, "Bulb priority");
    EXPECT_EQ(describe(p, false), "Bulb priority:0!<");
}

// The face: a custom mode's picture over the small letter at its bottom-left, a scene mode's
// picture alone, the large letter in the standard mode (and any other), nothing without a letter.
TEST_F(ControlsOverFake, ExposureModeFaces) {
    struct Row {
        long ae, mode;
        Face face;
    } rows[] = {
        {4, 4, {"M_MODE_S3", "M_MODE_C3"}}, {6, 8, {"M_MODE_P3", "M_MODE_C7"}}, {1, 2, {"M_MODE_M3", "M_MODE_C1"}},
        {2, 4, {"", "M_MODE_C3"}},          {3, 129, {"", "M_MODE_FILTER"}},    {6, 177, {"", "M_MODE_SP"}},
        {1, 240, {"", "M_MODE_AUTO"}},      {1, 1, {"M_MODE_M2", ""}},          {3, 1, {"M_MODE_A2", ""}},
        {4, 9, {"M_MODE_S2", ""}},          {2, 1, {"", ""}},
    };
    const auto named = [](const std::string& n) { return n.empty() ? kvui::Image() : kvui::Image::imageNamed(n); };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ae << ", " << r.mode);
        EXPECT_EQ(CameraControlsView::aeModeFace(r.ae, r.mode), r.face);
        panel().updateBtnAEModeMode(r.ae, r.mode);
        const kvui::Image shown = panel().popBtnAEMode()->faceImage();
        const kvui::Image letter = named(r.face.letter), mode = named(r.face.mode);
        kvui::Image want = letter.isNull() ? mode : letter;
        if (!letter.isNull() && !mode.isNull())
            want = kvui::Image::overlaid(letter, mode, kvui::Rect({0, letter.size().height - mode.size().height}, mode.size()));
        EXPECT_EQ(shown.isNull(), want.isNull());
        if (!want.isNull()) {
            EXPECT_EQ(shown.representation(2, 2), want.representation(2, 2));
            if (!mode.isNull() && !letter.isNull()) EXPECT_NE(shown.qimage(), letter.qimage()) << "the mode drawn over";
        }
    }
}

// Over the camera: the refresh builds the menu from the camera's lists; A in C3's submenu writes
// mode 4 and AE mode 3 in one call and shows its face at once; without "Mode" a choice writes
// the AE mode alone.
TEST_F(ControlsOverFake, ChoosingAnExposureMode) {
    const kvmodel::ModelClass withoutMode = {.className = "ControlsNoMode",
                                             .base = &CKVCameraDependentVela4::kClass,
                                             .wholeWord = MODELCAP_PRIORITY_MODE};
    const std::set<std::string> writes = {"KLR_SetMode", "KLR_SetAEMode"};
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    fake->SetList("KLR_CapMode", {1, 2, 4});
    fake->SetList("KLR_CapAEMode", {1, 3, 4, 6});
    fake->SetValues("KLR_GetMode", {4});
    cameraIs(4, kComputerPriority);
    refresh();
    enabled();
    kvui::PopUpButton* p = panel().popBtnAEMode();
    ASSERT_EQ(p->selectedItem(), p->menu()->itemWithTag(pack(4, 0))) << describe(p);
    kvui::Menu* c3 = p->selectedItem()->submenu();
    ASSERT_NE(c3, nullptr) << describe(p);
    kvui::MenuItem* a = c3->itemWithTag(pack(4, 3));
    ASSERT_NE(a, nullptr) << describe(p);
    EXPECT_EQ(c3->itemWithTag(pack(4, 4))->state(), 1) << "S checked";
    fake->ClearJournal();
    a->performAction();
    EXPECT_EQ(CameraControlsView::aeModeFace(3, 4), (Face{"M_MODE_A3", "M_MODE_C3"}));
    const kvui::Image aOverC3 = kvui::Image::overlaid(kvui::Image::imageNamed("M_MODE_A3"),
                                                      kvui::Image::imageNamed("M_MODE_C3"), kvui::Rect(0, 0, 22, 22));
    EXPECT_EQ(p->faceImage().representation(1, 1), aOverC3.representation(1, 1)) << "the face at once";
    panel().waitForWork();
    EXPECT_EQ(journal(writes), "KLR_SetAEMode(3)") << "mode 4 stands: only the AE mode is written, once";

    ASSERT_NO_FATAL_FAILURE(openOn(withoutMode));
    fake->SetList("KLR_CapAEMode", {1, 3, 4, 6});
    cameraIs(4, kComputerPriority);
    refresh();
    enabled();
    ASSERT_EQ(p->numberOfItems(), 4) << describe(p, false);
    kvui::MenuItem* m = p->menu()->itemWithTag(1);
    ASSERT_NE(m, nullptr);
    fake->ClearJournal();
    m->performAction();
    panel().waitForWork();
    EXPECT_EQ(journal(writes), "KLR_SetAEMode(1)");
    EXPECT_EQ(p->faceImage().representation(1, 1), kvui::Image::imageNamed("M_MODE_M2").representation(1, 1));
}

namespace {
const kvmodel::ModelClass kCameraLists = {.className = "ControlsCameraLists",
                                          .base = &CKVCameraDependentVela4::kClass,
                                          .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_MODE | MODELCAP_CAMERA_CAP_LIST};

std::string joined(const std::vector<long>& v) {
    std::string s;
    for (long x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}
}  // namespace

// The openings of the shutter-speed, aperture and sensitivity menus, per model: every allowed
// value listed, tagged with it, the shown one selected; on a model with the camera's lists a
// busy camera (4102) keeps a menu that has items and an empty one is rebuilt; the aperture's
// opening first forces the mode on a switching model in camera priority.
TEST_F(ControlsOverFake, OpeningTheValueMenus) {
    const std::vector<int64_t> speeds = {ShutterSpeedValueNames[3].value, ShutterSpeedValueNames[4].value,
                                         ShutterSpeedValueNames[5].value};
    const std::vector<int64_t> isos = {SensitivityValueNames[2].value, SensitivityValueNames[3].value,
                                       SensitivityValueNames[4].value};
    const std::vector<int64_t> apertures = {280, 400, 560, 800};
    struct Which {
        const char* what;
        std::function<kvui::PopUpButton*()> popup;
        const char* cap;
        std::function<std::vector<long>()> values;
    } which[] = {
        {"shutter speed", [&] { return panel().popBtnShutterSpeed(); }, "KLR_CapShutterSpeed",
         [&] { return controls()->GetShutterSpeedValues(); }},
        {"aperture", [&] { return panel().popBtnAperture(); }, "KLR_CapAperture",
         [&] { return controls()->GetApertureValues(); }},
        {"sensitivity", [&] { return panel().popBtnISO(); }, "KLR_CapSensitivity",
         [&] { return controls()->GetSensitivityValues(); }},
    };
    for (const kvmodel::ModelClass* model : {&kSwitching, &kCameraLists}) {
        SCOPED_TRACE(model->className);
        ASSERT_NO_FATAL_FAILURE(openOn(*model));
        fake->SetList("KLR_CapShutterSpeed", speeds);
        fake->SetList("KLR_CapAperture", apertures);
        fake->SetList("KLR_CapSensitivity", isos);
        cameraIs(1, kComputerPriority);
        refresh();
        enabled();
        const bool lists = model == &kCameraLists;
        for (const Which& w : which) {
            SCOPED_TRACE(w.what);
            kvui::PopUpButton* p = w.popup();
            const auto open = [&] {
                panel().menuWillOpen(p->menu());
                panel().waitForWork();
                settle();
            };
            open();
            const std::string all = joined(w.values());
            ASSERT_GT(w.values().size(), 1u);
            EXPECT_EQ(tags(p), all);
            EXPECT_EQ(p->menu()->delegate(), static_cast<kvui::MenuDelegate*>(&panel()));
            // The camera busy: a menu with items stays as it is.
            if (lists) {
                fake->Script(w.cap, {{-1, fakekorvlr::kBusy}});
                p->menu()->removeItemAtIndex(0);
                const std::string kept = tags(p);
                open();
                EXPECT_EQ(tags(p), kept) << "busy, the menu keeps its items";
                fake->Script(w.cap, {{-1, fakekorvlr::kBusy}});
                p->removeAllItems();
                open();
                EXPECT_EQ(tags(p), all) << "busy, an empty menu is rebuilt";
            }
        }
    }
    // A switching model in camera priority forces the mode before the aperture is read.
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    fake->SetList("KLR_CapAperture", apertures);
    cameraIs(1, kCameraPriority);
    refresh();
    fake->ClearJournal();
    panel().menuWillOpen(panel().popBtnAperture()->menu());
    panel().waitForWork();
    const std::string calls = journal({"KLR_SetForceMode", "KLR_CapAperture"});
    EXPECT_EQ(calls.substr(0, calls.find(',')), "KLR_SetForceMode(1)") << calls;
    EXPECT_NE(calls.find("KLR_CapAperture"), std::string::npos) << calls;
}

// In bulb mode the shutter-speed pop-up shows the bulb text with no speed of the list selected,
// closed and open; out of bulb the open menu selects the camera's speed again.
TEST_F(ControlsOverFake, BulbModeShowsTheBulbTextWithNothingSelected) {
    const std::vector<int64_t> speeds = {ShutterSpeedValueNames[3].value, ShutterSpeedValueNames[4].value};
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    fake->SetList("KLR_CapShutterSpeed", speeds);
    cameraIs(1, kComputerPriority);
    bulb(true);
    refresh();
    enabled();
    kvui::PopUpButton* p = panel().popBtnShutterSpeed();
    const std::string bulbText = kvp::localizedString("KVCamera_ShutterSpeed_BULB");
    EXPECT_EQ(CameraControlsView::faceTitle(p), bulbText);
    panel().menuWillOpen(p->menu());
    panel().waitForWork();
    settle();
    EXPECT_EQ(p->numberOfItems(), 2) << describe(p, false);
    EXPECT_EQ(p->selectedItem(), nullptr) << describe(p, false);
    EXPECT_EQ(CameraControlsView::faceTitle(p), bulbText);
    EXPECT_EQ(p->menu()->delegate(), static_cast<kvui::MenuDelegate*>(&panel()));
    bulb(false);
    base.shutterSpeed = speeds[1];
    fake->SetBaseCondition(base);
    refresh();
    panel().menuWillOpen(p->menu());
    panel().waitForWork();
    settle();
    ASSERT_NE(p->selectedItem(), nullptr) << describe(p, false);
    EXPECT_EQ(p->selectedItem()->tag(), controls()->GetShutterSpeed());
    EXPECT_NE(CameraControlsView::faceTitle(p), bulbText);
}

// Two quick shutter-speed choices, each write slowed at the camera, reach it in the order made:
// the camera ends at the second.
TEST_F(ControlsOverFake, TwoQuickShutterSpeedChoicesEndAtTheSecond) {
    const std::vector<int64_t> speeds = {ShutterSpeedValueNames[3].value, ShutterSpeedValueNames[4].value,
                                         ShutterSpeedValueNames[5].value};
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    fake->SetList("KLR_CapShutterSpeed", speeds);
    cameraIs(1, kComputerPriority);
    refresh();
    enabled();
    kvui::PopUpButton* p = panel().popBtnShutterSpeed();
    panel().menuWillOpen(p->menu());
    panel().waitForWork();
    settle();
    ASSERT_EQ(p->numberOfItems(), 3) << describe(p, false);
    fake->SetLatency("KLR_SetShutterSpeed", 150);
    fake->ClearJournal();
    for (int i : {2, 0}) {
        p->selectItemAtIndex(i);
        p->sendAction();
    }
    panel().waitForWork();
    fake->SetLatency("KLR_SetShutterSpeed", 0);
    EXPECT_EQ(journal({"KLR_SetShutterSpeed"}), "KLR_SetShutterSpeed(" + std::to_string(speeds[2]) +
                                                   "),KLR_SetShutterSpeed(" + std::to_string(speeds[0]) + ")");
    EXPECT_EQ(fake->Values("KLR_GetShutterSpeed").at(0), speeds[0]);
}

// The slider's range, marks and position from the camera's allowed biases; a value set writes
// the bias at its index; placed per model at one pixel a point.
TEST_F(ControlsOverFake, TheExposureSliderOverTheCamera) {
    struct Row {
        const kvmodel::ModelClass* model;
        const char* product;
        kvui::Rect frame;
        const char* scale;
    } rows[] = {{&kSwitching, "ZRM9A", {3, 0, 132, 18}, "M_EV_SCALE5.png"},
                {&CKVCameraDependentPell1::kClass, "Pell-1", {9, 0, 120, 18}, "M_EV_SCALE3.png"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.product);
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model, r.product));
        fake->SetList("KLR_CapExposureBias", {-30, -20, -10, 0, 10, 20, 30});
        fake->SetValues("KLR_GetExposureBias", {-10});
        base.exposureBias = -10;
        bulb(false);  // the condition record, with its bias
        cameraIs(3, kComputerPriority);  // A: the slider enabled on every model
        refresh();
        enabled();
        kvui::Slider* s = panel().exposureSlider();
        EXPECT_EQ(s->minValue(), 0);
        EXPECT_EQ(s->maxValue(), 6);
        EXPECT_EQ(s->numberOfTickMarks(), 7);
        EXPECT_EQ(s->intValue(), 2);
        EXPECT_TRUE(s->allowsTickMarkValuesOnly());
        EXPECT_EQ(s->frame(), r.frame);
        EXPECT_EQ(panel().exposureSliderBackImg()->image().qimage(), kvui::Image::imageNamed(r.scale).qimage());
        fake->ClearJournal();
        s->setDoubleValue(5);
        s->sendAction();
        panel().waitForWork();
        EXPECT_EQ(journal({"KLR_SetExposureBias"}), "KLR_SetExposureBias(20)");
    }
}

// Focus: in AF-C the open menu offers the other modes with none selected and the closed pop-up
// shows AF-C; AF-S hides the presets before the camera confirms; a preset store without lens
// information disables its button, one with it enables it; AF and a preset move go to the camera.
TEST_F(ControlsOverFake, FocusModeMenuAndPresets) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    fake->SetList("KLR_CapProp 0x2209", {0x8001, 0x8002, 1});
    fake->SetPropValues(0x2202, {0x8002});
    cameraIs(1, kComputerPriority);
    refresh();
    enabled();
    kvui::PopUpButton* p = panel().popBtnFocusMode();
    const std::string afc = CameraControlsView::faceTitle(p);
    EXPECT_NE(afc.find("AF-C"), std::string::npos) << afc;
    panel().menuWillOpen(p->menu());
    panel().waitForWork();
    settle();
    EXPECT_EQ(tags(p), "32769,1");
    EXPECT_EQ(p->selectedItem(), nullptr);
    panel().menuDidClose(p->menu());
    panel().waitForWork();
    settle();
    EXPECT_EQ(tags(p), "32769,32770,1");
    EXPECT_EQ(CameraControlsView::faceTitle(p), afc);
    EXPECT_EQ(p->menu()->delegate(), static_cast<kvui::MenuDelegate*>(&panel()));

    // Manual focus shows the presets; choosing AF-S hides them at once.
    fake->SetPropValues(0x2202, {1});
    refresh();
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(panel().btnFS(n)->isHidden()) << n;
    panel().menuWillOpen(p->menu());
    panel().waitForWork();
    settle();
    fake->ClearJournal();
    ASSERT_TRUE(p->selectItemWithTag(0x8001)) << tags(p);
    p->sendAction();
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(panel().btnFS(n)->isHidden()) << n;
        EXPECT_TRUE(panel().popBtnFS(n)->isHidden()) << n;
    }
    panel().waitForWork();
    EXPECT_EQ(journal({"KLR_SetProp:8705"}), "KLR_SetProp(8705:32769)");

    // Storing: without lens information the button goes off, with it on.
    fake->SetPropValues(0x2202, {1});
    fake->SetPropValues(0x2208, {1234});
    refresh();
    struct Store {
        const char* lens;
        bool enabled;
    } stores[] = {{"", false}, {"LENS-A", true}, {"", false}};
    for (const Store& st : stores) {
        SCOPED_TRACE(st.lens);
        fake->SetText("KLR_GetLensInfo #0", st.lens);
        fake->SetText("KLR_GetLensInfo #1", "50mm");
        panel().didPushPopUpBtnFS(panel().popBtnFS(2));
        ASSERT_NE(panel().presetMenu(), nullptr);
        ASSERT_EQ(panel().presetMenu()->numberOfItems(), 1);
        kvui::MenuItem* store = panel().presetMenu()->itemAtIndex(0);
        EXPECT_EQ(store->tag(), 2);
        EXPECT_EQ(store->title(), kvp::localizedString("CAMERA_CONTROL_FOCUS_POS_PRESET"));
        store->performAction();
        panel().waitForWork();
        settle();
        EXPECT_EQ(panel().btnFS(2)->isEnabled(), st.enabled);
        EXPECT_EQ(controls()->IsFocusPosPresetSet(2), st.enabled);
    }
    panel().presetMenu()->cancelTracking();
    settle();
}

// A refresh while the exposure-mode menu is open refills that open menu in place: the same
// menu, still open, with the camera's new mode.
TEST_F(ControlsOverFake, ARefreshWhileTheExposureModeMenuIsOpenRefillsItInPlace) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    fake->SetList("KLR_CapMode", {1, 2, 4});
    fake->SetList("KLR_CapAEMode", {1, 3, 4, 6});
    fake->SetValues("KLR_GetMode", {1});
    cameraIs(4, kCameraPriority);
    refresh();
    enabled();
    kvui::PopUpButton* p = panel().popBtnAEMode();
    ASSERT_EQ(shape(p), "1/4<");
    kvui::Menu* menu = p->menu();
    ASSERT_TRUE(menu->popup(0, 0));
    ASSERT_TRUE(kvuitest::waitUntil([&] { return menu->isOpen(); }));
    panel().waitForWork();
    settle();
    fake->SetValues("KLR_GetMode", {4});
    refresh();
    panel().waitForWork();
    settle();
    EXPECT_EQ(p->menu(), menu);
    EXPECT_TRUE(menu->isOpen());
    EXPECT_EQ(shape(p), "4/0!{4/6,4/4+,4/3,4/1}<");
    menu->cancelTracking();
    settle();
}
