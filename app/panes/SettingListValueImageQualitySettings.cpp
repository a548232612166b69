/*
 * Shows a camera's image-quality settings as rows of a label and a pop-up, driven by one static
 * table of identifiers, controller calls, fill kinds, pick handlers and support conditions. Events
 * enter through update, which queues work to the main thread; updateCameraSettings reads the
 * camera, fills the pop-ups and ends in setControlEnable. Picks go the other way: a handler takes
 * the chosen tag on the main thread and write passes it to the controller in the background. Since
 * a camera read may run the main loop and destroy the pane, refreshes collect answers first and
 * check the lifetime token before touching views.
 */
#include "kvpanes/SettingListValueImageQualitySettings.h"

#include <algorithm>

#include "controls/uiutility.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvpanes/SettingPaneState.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

using kvui::Menu;
using kvui::MenuItem;
using kvui::PopUpButton;
using kvui::Rect;
using C = KVTCtrlImageQualitySettings;
using Pane = SettingListValueImageQualitySettings;
using Fill = Pane::Fill;
using When = Pane::When;

// Expands to four member pointers in the order a row lists them: current value, current text,
// names, values. KV_FAMILY(Color) gives GetColor, GetColorString, GetColorNames and
// GetColorValues, so a setting lacking one of these has to be spelled out by hand, as the
// monochrome row is with its null entries.
#define KV_FAMILY(P) &C::Get##P, &C::Get##P##String, &C::Get##P##Names, &C::Get##P##Values
#define KV_KEY(name) "Setting_Detail_ImageQuality_" name

// Position matters: kGrainEffect, kNoiseReduction, kRAWCompression and the like index this table
// as well as labels_ and popUps_, so inserting or moving a row means adjusting those constants
// too. A null setter makes didChange write nothing. The two grain rows leave it null because their
// own handlers send strength and size together; the monochrome row has neither setter nor handler.
const std::array<Pane::Row, Pane::kRowCount> Pane::kRows = {{
    {"popBtnImageSize", "lblImageSize", KV_KEY("ImageSize"), "ImageSize", KV_FAMILY(ImageSize), &C::SetImageSize,
     Fill::D, &Pane::didChangeImageSizeValue, When::CropModeOff},
    {"popBtnImageQuality", "lblImageQuality", KV_KEY("ImageQuality"), "ImageQuality", KV_FAMILY(ImageQuality),
     &C::SetImageQuality, Fill::D, &Pane::didChangeImageQualityValue, When::Always},
    {"popBtnTessiva", "lblTessiva", KV_KEY("Tessiva"), "Tessiva", KV_FAMILY(Tessiva), &C::SetTessiva, Fill::D,
     &Pane::didChangeTessivaValue, When::Always},
    {"popBtnBlackImageTone", "lblBlackImageTone", KV_KEY("BlackImageTone"), nullptr, KV_FAMILY(BlackImageTone),
     &C::SetBlackImageTone, Fill::N, &Pane::didChangeBlackImageToneValue, When::BlackImageTone},
    {"popBtnColorMonochrome", "lblColorMonochrome", KV_KEY("ColorMonochrome"), nullptr, nullptr,
     &C::GetColorMonochromeString, nullptr, nullptr, nullptr, Fill::C, nullptr, When::ColorMonochrome},
    {"popBtnWideDynamicRange", "lblWideDynamicRange", KV_KEY("WideDynamicRange"), "WideDynamicRange",
     KV_FAMILY(WideDynamicRange), &C::SetWideDynamicRange, Fill::D, &Pane::didChangeWideDynamicRangeValue,
     When::WideDynamicRange},
    {"popBtnGrainEffect", "lblGrainEffect", KV_KEY("GrainEffect"), "GrainEffect", KV_FAMILY(GrainEffect), nullptr,
     Fill::D, &Pane::didChangeGrainEffectValue, When::GrainStrength},
    {"popBtnGrainEffectSize", "lblGrainEffectSize", KV_KEY("GrainEffectSize"), "GrainEffect",
     KV_FAMILY(GrainEffectSize), nullptr, Fill::D, &Pane::didChangeGrainEffectValueSize, When::GrainSize},
    {"popBtnVirethEffect", "lblVirethEffect", KV_KEY("VirethEffect"), "Shadowing", KV_FAMILY(Shadowing),
     &C::SetShadowing, Fill::D, &Pane::didChangeShadowingValue, When::VirethEffect},
    {"popBtnShoothSkinEffect", "lblSmoothSkinEffect", KV_KEY("SmoothSkinEffect"), "SmoothSkinEffect",
     KV_FAMILY(SmoothSkinEffect), &C::SetSmoothSkinEffect, Fill::D, &Pane::didChangeSmoothSkinEffectValue,
     When::SmoothSkinEffect},
    {"popBtnHighlightTone", "lblHighlightTone", KV_KEY("HighlightTone"), "HighLightTone", KV_FAMILY(HighLightTone),
     &C::SetHighLightTone, Fill::D, &Pane::didChangeHighLightToneValue, When::Always},
    {"popBtnShadowTone", "lblShadowTone", KV_KEY("ShadowTone"), "ShadowTone", KV_FAMILY(ShadowTone),
     &C::SetShadowTone, Fill::D, &Pane::didChangeShadowToneValue, When::Always},
    {"popBtnColor", "lblColor", KV_KEY("Color"), "Color", KV_FAMILY(Color), &C::SetColor, Fill::D,
     &Pane::didChangeColorValue, When::Always},
    {"popBtnSharpNess", "lblSharpNess", KV_KEY("Sharpness"), "Sharpness", KV_FAMILY(Sharpness), &C::SetSharpness,
     Fill::D, &Pane::didChangeSharpNessValue, When::Always},
    {"popBtnNoiseReduction", "lblNoiseReduction", KV_KEY("NoiseReduction"), "NoiseReducation",
     KV_FAMILY(NoiseReducation), &C::SetNoiseReducation, Fill::D, &Pane::didChangeNoiseReductionValue, When::Always},
    {"popBtnLongExposureNR", "lblLongExposureNR", KV_KEY("LongExposureNR"), "LongExposureNR",
     KV_FAMILY(LongExposureNR), &C::SetLongExposureNR, Fill::D, &Pane::didChangeLongExposureNRValue, When::Always},
    {"popBtnColorSpace", "lblColorSpace", KV_KEY("ColorSpace"), "ColorSpace", KV_FAMILY(ColorSpace),
     &C::SetColorSpace, Fill::D, &Pane::didChangeColorSpaceValue, When::Always},
    {"popBtnClarity", "lblClarity", KV_KEY("Clarity"), "ClarityMode", KV_FAMILY(ClarityMode), &C::SetClarityMode,
     Fill::D, &Pane::didChangeClarityValue, When::Clarity},
    {"popBtnBlueEffect", "lblBlueEffect", KV_KEY("BlueEffect"), "BlueEffect", KV_FAMILY(BlueEffect),
     &C::SetBlueEffect, Fill::D, &Pane::didChangeBlueEffectValue, When::BlueEffect},
    {"popBtnDynamicRange", "lblDynamicRange", KV_KEY("DynamicRange"), "DynamicRange", KV_FAMILY(DynamicRange),
     &C::SetDynamicRange, Fill::O, &Pane::didChangeDynamicRange, When::Always},
    {"popBtnRAWCompression", "lblRAWCompression", KV_KEY("RAWCompression"), "RAWCompression",
     KV_FAMILY(RAWCompression), &C::SetRAWCompression, Fill::D, &Pane::didChangeRAWCompression,
     When::RAWCompression},
}};

#undef KV_FAMILY
#undef KV_KEY

namespace {
// The controller returns vectors of long, whose width depends on the platform, while the shared
// fill helper is given 64-bit tags, so the elements are converted into a new vector.
std::vector<int64_t> wide(const std::vector<long>& values) { return {values.begin(), values.end()}; }
}  // namespace

Pane::SettingListValueImageQualitySettings(const Rect& frame) : NSTableBaseCellView(frame) {
    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row& r = kRows[i];
        labels_[i] = settingpane::makePaneLabel({}, r.labelKey);
        labels_[i]->setIdentifier(r.label);
        popUps_[i] = new PopUpButton({});
        popUps_[i]->setIdentifier(r.popUp);
        settingpane::setDarkAppearance(popUps_[i]);
        // The closure keeps the row index and looks up handler and pop-up when it fires. The table
        // is static, so kRows[i] stays valid for as long as the control can call back. A row with
        // a null handler gets no action here.
        if (r.action) popUps_[i]->setAction([this, i](kvui::Control*) { (this->*kRows[i].action)(popUps_[i]); });
        addSubview(labels_[i]);
        addSubview(popUps_[i]);
    }
    strengthLabel_ = settingpane::makePaneLabel({}, kStrengthLabelKey);
    strengthLabel_->setIdentifier("lblGrainEffectStrenth");
    addSubview(strengthLabel_);
    // Layout has to wait until this point, because frameDidChange places the strength label as
    // well as the table's rows.
    frameDidChange();
    awakeFromNib();
}

Pane::~SettingListValueImageQualitySettings() {
    // The controller is let go first, then the menus that still name this pane as delegate, since
    // a menu could otherwise call into a destroyed object. Menus with another delegate are left as
    // they are.
    setKvtController(nullptr);
    for (PopUpButton* p : popUps_)
        if (p->menu()->delegate() == this) p->menu()->setDelegate(nullptr);
    // A window still up (the pane went during its modal run): it closes first, which ends the
    // run; the run's frame then frees the window controller.
    if (std::shared_ptr<ColorMonochromeWindowController> cm = std::move(cm_)) {
        // The delegate is cleared before the close so that closing cannot report back to a pane in
        // destruction. The move has already left cm_ null, and the local shared pointer keeps the
        // window controller alive through both calls.
        cm->setDelegate(nullptr);
        cm->window()->close();
    }
}

void Pane::awakeFromNib() { setWantsLayer(true); }

// One line a row: the label on the left, the pop-up on the right; the grain pair's labels
// name the part beside the pop-up under the grain effect's own.
void Pane::frameDidChange() {
    // Row i starts at y = 4 + 30 * i. With a width of 300 the pop-ups start at x = 150 and are 300
    // - 150 - 10 = 140 wide; below a width of 160 the clamp holds them at 0 instead of going
    // negative. The grain size label is indented by 64, giving x = 74 and a width of 76, so it
    // lines up with the strength label placed after the loop.
    const double margin = 10, width = bounds().size.width, labelWidth = 140, rowHeight = 30;
    const double popUpX = margin + labelWidth, popUpWidth = std::max(0.0, width - popUpX - margin);
    for (size_t i = 0; i < kRows.size(); ++i) {
        const double y = 4 + double(i) * rowHeight;
        const bool grainPart = i == kGrainEffectSize;
        labels_[i]->setFrame({grainPart ? margin + 64 : margin, y + 5, grainPart ? labelWidth - 64 : labelWidth, 15});
        popUps_[i]->setFrame({popUpX, y + 2, popUpWidth, 22});
    }
    const double y = 4 + double(kGrainEffect) * rowHeight;
    // Overrides the full-width frame the loop has just given this label, so it must stay after the
    // loop. The row's 140 label points are split into 64 for the effect's name and 76 for the
    // strength label.
    labels_[kGrainEffect]->setFrame({margin, y + 5, 64, 15});
    strengthLabel_->setFrame({margin + 64, y + 5, labelWidth - 64, 15});
}

void Pane::initializeProperty(KVTBase* controller) {
    // Label texts are looked up again at each binding, not just at construction. This also puts
    // the plain noise-reduction text back before updateCameraSettings decides whether the high
    // variant applies.
    for (size_t i = 0; i < kRows.size(); ++i) labels_[i]->setStringValue(kvp::localizedString(kRows[i].labelKey));
    strengthLabel_->setStringValue(kvp::localizedString(kStrengthLabelKey));
    bindController<C>(controller);
    updateCameraSettings();
}

void Pane::update(int64_t code) {
    // Nothing here touches a view directly: the cases queue blocks to the main thread, so the
    // event may come from another one. Codes not listed are ignored.
    switch (code) {
    case 2:  // the camera's settings changed
    case KVT_EVENTTYPE_UPDATE:
        kvui::mainAsync(this, [this] { updateCameraSettings(); });
        break;
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
        // Two separate blocks, queued in this order: the first ends open pop-up menus, the second
        // closes the monochrome window, which the first leaves alone.
        kvui::mainAsync(this, [this] { removeFromSuperview(); });
        kvui::mainAsync(this, [this] { closeColorMonochromeWindow(); });
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY: {
        C* c = controller();
        CKVCamera* camera = c ? c->GetCamera() : nullptr;
        // Buffer events matter just for cameras with priority mode; for others, or with no camera,
        // nothing is queued and the enabling stays as it was.
        if (camera && camera->IsSupportPriorityMode()) kvui::mainAsync(this, [this] { updateBufferCapacity(); });
        break;
    }
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        kvui::mainAsync(this, [this] { setControlEnable(false); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] { setControlEnable(true); });
        break;
    default:
        break;
    }
}

// ---- Refresh

void Pane::updateCameraSettings() {
    // Without a controller or a connected camera the pane keeps its last contents and enabling.
    C* c = controller();
    if (!c || !c->IsCameraConnected()) return;
    CKVCamera* camera = c->GetCamera();
    // The camera's answers first: a read may turn the main loop, where the list may take the
    // pane away (a camera dropped meanwhile).
    const std::weak_ptr<void> life = lifetimeToken();
    // One row's readings, kept apart from the views until every camera read is over. The default
    // current of -1 stands for no selection, and emptied marks a row the camera does not support,
    // whose pop-up is cleared instead of filled.
    struct Answer {
        bool emptied = false, held = false;
        long wc = 0, mg = 0;
        std::vector<std::string> names;
        std::vector<long> values;
        std::string text;
        long current = -1;
    };
    std::vector<Answer> answers(kRows.size());
    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row& r = kRows[i];
        Answer& a = answers[i];
        a.emptied = (i == kGrainEffectSize && !(camera && camera->IsSupportGrainEffectSize())) ||
                    (i == kRAWCompression && !(camera && camera->IsSupportRAWCompression()));
        if (a.emptied) continue;
        if (r.fill == Fill::C) {
            // A result of 0 means the two values were delivered. On any other result the text
            // stays empty, and the button is still updated with that empty text.
            a.held = c->GetColorMonochrome(&a.wc, &a.mg) == 0;
            if (a.held) a.text = c->GetColorMonochromeString();
            continue;
        }
        a.names = (c->*r.names)();
        a.values = (c->*r.values)();
        a.text = (c->*r.text)();
        a.current = (c->*r.get)();
    }
    const bool highNoiseReduction = camera && camera->IsSupportHighNoiseReduction();
    const bool enable = !settingpane::isReleasing(camera) && !c->IsDisabled();
    // Past this line members and views are used again, so the check has to follow the last camera
    // read above, including those behind enable.
    if (life.expired()) return;
    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row& r = kRows[i];
        const Answer& a = answers[i];
        PopUpButton* p = popUps_[i];
        if (a.emptied) {
            UIUtility::setCameraValueInfosToPopUpButton(p, {}, {}, {}, -1);
            continue;
        }
        // The kinds differ in who fills the pop-up: C shows text and two numbers, O uses this
        // class's own fill, N and D use the shared helper, and D also passes the pane to it.
        switch (r.fill) {
        case Fill::C: setValueToColorMonochromeButton(p, a.text, a.wc, a.mg); break;
        case Fill::O: setCameraValueInfosToPopUpButton(p, a.names, a.values, a.text, a.current); break;
        case Fill::N: UIUtility::setCameraValueInfosToPopUpButton(p, a.names, wide(a.values), a.text, a.current); break;
        case Fill::D:
            UIUtility::setCameraValueInfosToPopUpButton(p, a.names, wide(a.values), a.text, a.current, this);
            break;
        }
        // The label depends on the camera: one with high noise reduction gets a different text,
        // and the plain one returns when such a camera is replaced.
        if (i == kNoiseReduction)
            labels_[i]->setStringValue(kvp::localizedString(highNoiseReduction ? kHighNoiseReductionKey : kRows[i].labelKey));
    }
    // Comes last because the fills above may change a pop-up's enabled state themselves.
    setControlEnable(enable);
}

void Pane::setCameraValueInfosToPopUpButton(PopUpButton* p, const std::vector<std::string>& names,
                                           const std::vector<long>& values, const std::string& current,
                                           int64_t currentValue) {
    if (!p) return;
    Menu* menu = p->menu();
    // Keep: the same tags in the same order, one of them the current value.
    bool keep = p->numberOfItems() == int(names.size()) && menu->itemWithTag(currentValue);
    for (size_t i = 0; keep && i < values.size() && i < names.size(); ++i) keep = p->itemAtIndex(int(i))->tag() == values[i];
    if (keep) {
        if (!current.empty()) p->selectItem(menu->itemWithTitle(current));
        p->setEnabled(true);
        return;
    }
    // An open menu is closed before its items are removed, so the user cannot pick from a list
    // that is going away.
    menu->cancelTracking();
    p->removeAllItems();
    // With no names or no current text there is nothing to choose: the pop-up shows the current
    // text as a lone item if there is one, and is disabled.
    if (names.empty() || current.empty()) {
        if (!current.empty()) {
            menu->addItem(new MenuItem(current));
            p->selectItemAtIndex(0);
        }
        menu->setDelegate(this);
        p->setEnabled(false);
        return;
    }
    auto* fresh = new Menu;
    fresh->setAutoenablesItems(false);
    fresh->setDelegate(this);
    // The shorter of the two lists decides, so three names with two values give two items and
    // neither list is read past its end.
    const size_t n = std::min(names.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        auto* item = new MenuItem(names[i]);
        item->setTag(values[i]);
        fresh->addItem(item);
    }
    p->setMenu(fresh);
    // For values 100, 200, 400 and a current value of 200 the index is 1. A value missing from the
    // first n entries gives -1.
    const auto at = std::find(values.begin(), values.begin() + ptrdiff_t(n), currentValue);
    p->selectItemAtIndex(at != values.begin() + ptrdiff_t(n) ? int(at - values.begin()) : -1);
    p->setEnabled(true);
}

// ---- Enabling

bool Pane::rowHolds(int index, CKVCamera* camera) const {
    // Answered before the camera test, so unconditional rows hold even with no camera, while the
    // conditional ones all fail without one.
    if (kRows[size_t(index)].when == When::Always) return true;
    if (!camera) return false;
    C* c = controller();
    switch (kRows[size_t(index)].when) {
    case When::Always: return true;
    case When::CropModeOff: return !(c && c->IsCropModeOn());
    case When::BlackImageTone: return camera->IsSupportBlackImageTone();
    case When::ColorMonochrome: return camera->IsSupportColorMonochrome();
    case When::WideDynamicRange: return camera->IsSupportWideDynamicRange();
    // Fails just for a Pell-1 that does not support the grain size; any other camera passes on one
    // half of the test or the other.
    case When::GrainStrength: return camera->IsSupportGrainEffectSize() || !camera->IsPell1();
    case When::GrainSize: return camera->IsSupportGrainEffectSize();
    case When::VirethEffect: return camera->IsSupportVirethEffect();
    case When::SmoothSkinEffect: return camera->IsSupportSmoothSkinEffect();
    case When::Clarity: return camera->IsSupportClarity();
    case When::BlueEffect: return camera->IsSupportBlueEffect();
    case When::RAWCompression: return camera->IsSupportRAWCompression();
    }
    return false;
}

void Pane::setControlEnable(bool enable) {
    C* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    // The camera's answers first, as above; a later enabling run during them has the last word.
    const std::weak_ptr<void> life = lifetimeToken();
    // A camera read below can let another call of this method run to its end. If this run took
    // turn 5 and the nested one took 6, the comparison after the loop sees 6 and drops this run's
    // older answers.
    const uint64_t turn = ++enableTurn_;
    std::vector<bool> holds(kRows.size());
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (life.expired()) return;
        holds[i] = rowHolds(int(i), camera);
    }
    if (life.expired() || turn != enableTurn_) return;
    for (size_t i = 0; i < kRows.size(); ++i) UIUtility::setEnableWithUITarget(enable && holds[i], popUps_[i]);
    // Labels follow what the pop-ups report after the change, hence a second loop once they are
    // set.
    for (size_t i = 0; i < kRows.size(); ++i) UIUtility::setLabelControlEnable(labels_[i], popUps_[i]->isEnabled());
    UIUtility::setLabelControlEnable(strengthLabel_, popUps_[kGrainEffect]->isEnabled());
}

void Pane::updateBufferCapacity() {
    C* c = controller();
    if (!c) return;
    // The buffer's read first, as above.
    const std::weak_ptr<void> life = lifetimeToken();
    // An empty result means the buffer state gives no reason to change the enabling, so the
    // controls are left alone.
    const std::optional<bool> on = settingpane::bufferEnabling(c->GetCamera(), c->IsDisabled());
    if (on && !life.expired()) setControlEnable(*on);
}

// Ends menu tracking and does not detach the view. The monochrome row is skipped, as its window is
// closed by a separate call.
void Pane::removeFromSuperview() {
    for (size_t i = 0; i < kRows.size(); ++i)
        if (i != kColorMonochrome) popUps_[i]->menu()->cancelTracking();
}

// ---- Picks

void Pane::setCurrentItem(kvui::View* sender) {
    if (auto* p = dynamic_cast<PopUpButton*>(sender)) p->selectItemAtIndex(p->indexOfSelectedItem());
}

void Pane::write(std::function<void(C*)> call) {
    C* c = controller();
    if (!c) return;
    // The block holds the controller, not the pane.
    c->AddRef();
    workGroup().async(kvp::globalQueue(), [c, call = std::move(call)] {
        call(c);
        c->Release();
    });
}

void Pane::didChange(int index, PopUpButton* p) {
    // A null sender stands for the row's own pop-up. The tag is read here, on the main thread, and
    // travels by value, so a later refill of the menu cannot change what is written.
    if (!p) p = popUps_[size_t(index)];
    setCurrentItem(p);
    MenuItem* item = p->selectedItem();
    const Row& r = kRows[size_t(index)];
    if (!item || !r.set) return;
    const long value = long(item->tag());
    write([set = r.set, value](C* c) { (c->*set)(value); });
}

void Pane::didChangeGrainEffectValue(PopUpButton* p) {
    if (!p) p = popUps_[kGrainEffect];
    setCurrentItem(p);
    MenuItem* item = p->selectedItem();
    C* c = controller();
    if (!item || !c) return;
    const long strength = long(item->tag());
    // Read here, on the main thread, before the write goes.
    const long size = c->GetGrainEffectSize();
    CKVCamera* camera = c->GetCamera();
    const bool withSize = camera && camera->IsSupportGrainEffectSize();
    write([strength, size, withSize](C* ctl) {
        if (withSize)
            ctl->SetGrainEffectAndSize(strength, size);
        else
            ctl->SetGrainEffect(strength);
    });
}

void Pane::didChangeGrainEffectValueSize(PopUpButton* p) {
    C* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    // The mirror of the strength handler, but with no fallback: a camera that does not support the
    // size gets no write at all.
    if (!camera || !camera->IsSupportGrainEffectSize()) return;
    if (!p) p = popUps_[kGrainEffectSize];
    setCurrentItem(p);
    MenuItem* item = p->selectedItem();
    if (!item) return;
    const long size = long(item->tag());
    const long strength = c->GetGrainEffect();
    write([strength, size](C* ctl) { ctl->SetGrainEffectAndSize(strength, size); });
}
