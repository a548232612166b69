// The camera controls panel: the exposure-mode pop-up with its face and menu, the shutter-speed,
// aperture and sensitivity pop-ups, the exposure slider's placement.

#include "CameraControlsViewParts.h"

using namespace cameracontrols;

namespace {

constexpr long kModeStandard = 1, kModeFilter = 129, kModeSP = 177, kModeAuto = 240;

// Modes 2 to 8 are the custom ones, shown with the numbers C1 to C7.
bool isCustomMode(long m) { return m >= 2 && m <= 8; }
bool isSceneMode(long m) { return m == kModeFilter || m == kModeSP || m == kModeAuto; }
// With mode support a menu tag carries both values in one number; didChangeAEValue takes them
// apart again. Without it the tag is the bare AE mode.
int64_t pack(long mode, long ae) { return KVTCtrlCamera::PackModeAndAEMode(mode, ae); }

// The controller's names are keys of the string tables; one without a text shows as it is.
std::string shown(const std::string& key) {
    std::string t = panelcommon::text(key);
    return t.empty() ? key : t;
}

}  // namespace

// ---- The face

CameraControlsView::AEModeFace CameraControlsView::aeModeFace(long aeMode, long mode) {
    std::string modePicture;
    // The picture number is one less than the mode: mode 2 gives M_MODE_C1 and mode 8 gives
    // M_MODE_C7.
    if (isCustomMode(mode)) modePicture = "M_MODE_C" + std::to_string(mode - 1);
    else if (mode == kModeFilter) modePicture = "M_MODE_FILTER";
    else if (mode == kModeSP) modePicture = "M_MODE_SP";
    else if (mode == kModeAuto) modePicture = "M_MODE_AUTO";
    // Stays null for an AE mode outside the four below; the face then has no letter picture.
    const char* letter = nullptr;
    switch (aeMode) {
    case 1: letter = "M"; break;
    case kAEModeA: letter = "A"; break;
    case kAEModeS: letter = "S"; break;
    case kAEModeP: letter = "P"; break;
    default: break;
    }
    // A scene mode shows its own picture alone, whatever the AE mode is.
    if (isSceneMode(mode)) return {"", modePicture};
    // Custom modes use the letter pictures ending in 3, together with the mode picture; the
    // standard mode uses those ending in 2 alone. Mode 3 with aperture priority gives M_MODE_A3
    // and M_MODE_C2, mode 1 gives just M_MODE_A2.
    if (isCustomMode(mode)) return {letter ? std::string("M_MODE_") + letter + "3" : "", modePicture};
    return {letter ? std::string("M_MODE_") + letter + "2" : "", ""};
}

void CameraControlsView::updateBtnAEModeMode(long aeMode, long mode) {
    const AEModeFace f = aeModeFace(aeMode, mode);
    const kvui::Image letter = f.letter.empty() ? kvui::Image() : kvui::Image::imageNamed(f.letter);
    const kvui::Image picture = f.mode.empty() ? kvui::Image() : kvui::Image::imageNamed(f.mode);
    kvui::Image face;
    if (!letter.isNull() && !picture.isNull()) {
        // The mode picture at the letter's bottom-left: the kit's rows count from the top.
        const kvui::Size l = letter.size(), m = picture.size();
        // With a letter 20 high and a mode picture 8 high, the picture starts at row 12 and ends
        // level with the letter's lower edge.
        face = kvui::Image::overlaid(letter, picture, Rect(0, l.height - m.height, m.width, m.height));
    } else {
        // At most one picture is there. With neither, the face is a null image, and
        // aeModeFaceRectInWindow then returns an empty rectangle.
        face = picture.isNull() ? letter : picture;
    }
    popBtnAEMode_->setCurrentImage(face);
}

kvui::Rect CameraControlsView::aeModeFaceRectInWindow() const {
    const kvui::Image& face = popBtnAEMode_->faceImage();
    if (face.isNull()) return {};
    const Rect b = popBtnAEMode_->bounds();
    const Rect f = FaceCell::faceRect(b, face.size());
    // The cell draws flipped, from the top; window coordinates count from the bottom.
    const Rect w = popBtnAEMode_->convertRectToView(b, nullptr);
    // Only the vertical offset is turned over. In a button 24 high, a face from row 3 to row 19
    // has its lower edge 24 - 19 = 5 above the button's.
    return {w.minX() + f.minX(), w.minY() + (b.size.height - f.maxY()), f.size.width, f.size.height};
}

// ---- The exposure-mode menu

CameraControlsView::AEModeLists CameraControlsView::readAEModeLists(KVTCtrlCamera* c) {
    AEModeLists l;
    CKVCamera* cam = c->GetCamera();
    // Without a connected camera the lists go back with their defaults, so callers get an empty
    // result and not an error.
    if (!cam || !cam->IsConnected()) return l;
    l.aeNames = c->GetAEModeNames();
    l.aeValues = c->GetAEModeValues();
    l.aeMode = c->GetAEMode();
    l.hasMode = cam->IsSupportMode();
    if (l.hasMode) {
        const bool lists = cam->IsSupportCameraCapList();
        l.fullList = cam->IsSupportReleaseEx() && lists;
        l.pc = cam->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC;
        // Refreshes the mode's description before the names and values below are read.
        if (lists) c->UpdateDevicePropDesc("Mode");
        l.modeNames = c->GetModeNames();
        l.modeValues = c->GetModeValues();
        l.mode = c->GetMode();
        // In PC priority without the full list, the standard mode's AE entries come from the
        // camera's own list; buildAEModeMenu picks these when it meets the same two conditions.
        if (l.pc && !l.fullList) {
            std::vector<int64_t> values;
            cam->GetAEModeList(values, l.fixedNames);
            l.fixedValues.assign(values.begin(), values.end());
        }
        // The texts are read only when a list is empty, because only then does buildAEModeMenu
        // fall back to a single entry that needs them.
        if (l.modeNames.empty() || l.aeNames.empty()) {
            l.modeText = c->GetModeString();
            l.aeModeText = c->GetAEModeString();
        }
    } else if (l.aeNames.empty()) {
        l.aeModeText = c->GetAEModeString();
    }
    return l;
}

void CameraControlsView::buildAEModeMenu(const AEModeLists& l) {
    kvui::PopUpButton* popup = popBtnAEMode_;
    kvui::Menu* menu = popup->menu();
    const auto choice = [this](kvui::MenuItem* item) { didChangeAEValue(item); };
    // Returns the item so the caller can give it a submenu or a check mark. An item added without
    // an action only serves to open its submenu.
    const auto add = [&](kvui::Menu* into, const std::string& title, int64_t tag, bool action) {
        auto* item = new kvui::MenuItem(shown(title));
        item->setTag(tag);
        if (action) item->setAction(choice);
        into->addItem(item);
        return item;
    };
    popup->removeAllItems();
    if (!l.hasMode) {
        if (l.aeNames.empty()) {
            add(menu, l.aeModeText, l.aeMode, true);
        } else {
            int at = -1;
            // Names and values are paired by position, so the loop ends with the shorter list.
            // Each turn adds one item to an emptied menu, which keeps i equal to the menu index
            // used for the selection.
            for (size_t i = 0; i < l.aeNames.size() && i < l.aeValues.size(); ++i) {
                add(menu, l.aeNames[i], l.aeValues[i], true);
                if (l.aeValues[i] == l.aeMode) at = int(i);
            }
            // When the current AE mode is not in the list, nothing is selected, so no wrong mode
            // appears as chosen.
            popup->selectItem(at >= 0 ? menu->itemAtIndex(at) : nullptr);
        }
        popup->synchronizeTitleAndSelectedItem();
        return;
    }
    if (l.modeNames.empty() || l.aeNames.empty()) {
        // One entry: the current mode as the camera reports it.
        if (l.mode == kModeStandard) {
            add(menu, l.aeModeText, pack(kModeStandard, l.aeMode), true);
        } else if (isCustomMode(l.mode) || isSceneMode(l.mode)) {
            // The parent has no action and the AE mode sits below it as the one checked entry. A
            // mode that is neither standard, custom nor scene adds nothing.
            kvui::MenuItem* item = add(menu, l.modeText, pack(l.mode, 0), false);
            auto* sub = new kvui::Menu(shown(l.modeText));
            add(sub, l.aeModeText, pack(l.mode, l.aeMode), true)->setState(1);
            item->setSubmenu(sub);
        }
        popup->synchronizeTitleAndSelectedItem();
        return;
    }
    // With the full list or in PC priority all modes are offered. Otherwise the loops below let
    // through just the current mode, and within the standard mode just the current AE mode.
    const bool every = l.fullList || l.pc;
    int64_t selected = 0;
    for (size_t i = 0; i < l.modeNames.size() && i < l.modeValues.size(); ++i) {
        const long m = l.modeValues[i];
        if (!every && m != l.mode) continue;
        // Keeps 1 to 8 and the three scene modes: 9 or 128 is skipped, 129 stays.
        if (m < 1 || (m > 8 && !isSceneMode(m))) continue;
        if (m == kModeStandard) {
            // Must stay the same condition as in readAEModeLists, which fills the fixed lists only
            // in this case; otherwise an empty list would be shown here.
            const bool fixed = l.pc && !l.fullList;
            const std::vector<std::string>& names = fixed ? l.fixedNames : l.aeNames;
            const std::vector<long>& values = fixed ? l.fixedValues : l.aeValues;
            // The standard mode has no entry of its own: its AE modes stand directly in the top
            // menu, each tagged with both values.
            for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
                if (!every && values[k] != l.aeMode) continue;
                add(menu, names[k], pack(kModeStandard, values[k]), true);
                if (l.mode == kModeStandard && values[k] == l.aeMode) selected = pack(kModeStandard, values[k]);
            }
            continue;
        }
        const bool current = m == l.mode;
        // A mode that is not current can be chosen directly and carries AE mode 0 in its tag. The
        // current one has no action and opens the submenu of AE modes instead.
        kvui::MenuItem* item = add(menu, l.modeNames[i], pack(m, 0), !current);
        if (!current) continue;
        // The parent item is selected, not the AE entry in the submenu, so the tag has AE part 0.
        // The submenu marks its entry with a state instead.
        selected = pack(m, 0);
        auto* sub = new kvui::Menu(shown(l.modeNames[i]));
        for (size_t k = 0; k < l.aeNames.size() && k < l.aeValues.size(); ++k)
            add(sub, l.aeNames[k], pack(m, l.aeValues[k]), true)->setState(l.aeValues[k] == l.aeMode ? 1 : 0);
        item->setSubmenu(sub);
    }
    popup->selectItem(menu->itemWithTag(selected));
    popup->synchronizeTitleAndSelectedItem();
}

void CameraControlsView::updateAEModeMenu() {
    // The camera is read on the writes_ queue and the menu is built back on the main thread; the
    // job itself touches no control.
    background(*writes_, [main = mainHandle(), this](KVTCtrlCamera* c) {
        AEModeLists l = readAEModeLists(c);
        main.async([this, l = std::move(l)] { buildAEModeMenu(l); });
    });
}

void CameraControlsView::setCurrentPopupMenuForAEModeCurrent(kvui::PopUpButton* popup, const std::string& title) {
    if (kvui::MenuItem* item = popup->menu()->itemWithTitle(title)) {
        popup->selectItem(item);
        return;
    }
    // The title is not in the menu: the menu is reduced to that one title. Tracking is cancelled
    // because the entries an open menu was showing are gone.
    popup->removeAllItems();
    popup->addItemWithTitle(title);
    popup->menu()->cancelTracking();
}

void CameraControlsView::setCurrentPopupMenuForModeAndAEModeModeAEMode(kvui::PopUpButton* popup, long mode,
                                                                      long aeMode) {
    // Follows the tags of buildAEModeMenu: standard entries carry their AE mode, the others are
    // found by their parent. Mode 3 is looked up as pack(3, 0) whatever its AE mode.
    const int64_t tag = mode == kModeStandard ? pack(mode, aeMode) : pack(mode, 0);
    if (kvui::MenuItem* item = popup->menu()->itemWithTag(tag)) {
        popup->selectItem(item);
        return;
    }
    popup->removeAllItems();
    // The placeholder has no title, so the face is drawn again to show the mode the menu does not
    // contain.
    popup->addItemWithTitle("");
    updateBtnAEModeMode(aeMode, mode);
    popup->menu()->cancelTracking();
}

// Steps 1 and 2 of a refresh: the face, the menu (read with the values), the selection.
void CameraControlsView::showAEMode(const AEModeLists& l, const std::string& aeModeText) {
    // A model without modes counts as standard, so its face is the plain AE letter.
    const long mode = l.hasMode ? l.mode : kModeStandard;
    updateBtnAEModeMode(l.aeMode, mode);
    // The menu has to be filled before the selection below, which searches it by tag or title and
    // empties it when nothing matches.
    buildAEModeMenu(l);
    if (l.hasMode)
        setCurrentPopupMenuForModeAndAEModeModeAEMode(popBtnAEMode_, mode, l.aeMode);
    else
        setCurrentPopupMenuForAEModeCurrent(popBtnAEMode_, shown(aeModeText));
    popBtnAEMode_->setTag(l.aeMode);
    // The delegate brings menuWillOpen here, which reads the lists again at each opening.
    popBtnAEMode_->menu()->setDelegate(this);
}

void CameraControlsView::didChangeAEValue(kvui::MenuItem* item) {
    if (!item) return;
    setCurrentItem(popBtnAEMode_);
    const int64_t tag = item->tag();
    // Decides how the tag is read, and has to agree with the hasMode under which the menu was
    // built: packed with mode support, a bare AE mode without.
    if (modelHas(kFactMode)) {
        const long mode = long(KVTCtrlCamera::UnpackMode(tag)), ae = long(KVTCtrlCamera::UnpackAEMode(tag));
        // The face follows the choice at once, without waiting for the queued write.
        updateBtnAEModeMode(ae, mode);
        background(*writes_, [mode, ae](KVTCtrlCamera* c) { c->SetModeAndAEMode(mode, ae); });
    } else {
        updateBtnAEModeMode(long(tag), kModeStandard);
        background(*writes_, [ae = long(tag)](KVTCtrlCamera* c) { c->SetAEMode(ae, true); });
    }
}

// ---- Shutter speed, aperture, sensitivity

namespace {
long selectedTag(const kvui::PopUpButton* p) {
    const kvui::MenuItem* item = p ? p->selectedItem() : nullptr;
    // -1 stands for no pop-up or nothing selected; the menu builders use the same value to select
    // no entry.
    return item ? long(item->tag()) : -1;
}
}  // namespace

void CameraControlsView::didChangeSSValue(kvui::View* sender) {
    setCurrentItem(sender);
    // The capture is evaluated here, when the job is made, so the control is read on the caller's
    // thread and a later change of selection does not alter this write.
    background(*writes_, [v = selectedTag(popBtnShutterSpeed_)](KVTCtrlCamera* c) { c->SetShutterSpeed(v); });
}

void CameraControlsView::didChangeApertureValue(kvui::View* sender) {
    setCurrentItem(sender);
    background(*writes_, [v = selectedTag(popBtnAperture_)](KVTCtrlCamera* c) { c->SetAperture(v); });
}

void CameraControlsView::didChangeISOValue(kvui::View* sender) {
    setCurrentItem(sender);
    background(*writes_, [v = selectedTag(popBtnISO_)](KVTCtrlCamera* c) { c->SetSensitivity(v); });
}

// What an opening read; filled on the panel's queue.
namespace {
struct Opened {
    bool stop = false, lists = false, bulb = false;
    std::vector<std::string> names;
    std::vector<long> values;
    // text and value are filled only when the camera gives no names; they then make up the single
    // entry that shows the current setting.
    std::string text;
    long value = -1;
};
}  // namespace

void CameraControlsView::openValueMenu(kvui::PopUpButton* popup) {
    // Counted before the job is queued, since the job must not touch the control. It tells whether
    // there is an old menu worth keeping.
    const int had = popup->numberOfItems();
    // The order matters: the value is the index into the property names in the job below.
    enum class Which { ShutterSpeed, Aperture, Sensitivity, Focus } which;
    if (popup == popBtnShutterSpeed_) which = Which::ShutterSpeed;
    else if (popup == popBtnAperture_) which = Which::Aperture;
    else if (popup == popBtnISO_) which = Which::Sensitivity;
    else which = Which::Focus;
    const bool switching = isSupportPriorityMode();
    background(*writes_, [main = mainHandle(), this, popup, had, which, switching](KVTCtrlCamera* c) {
        CKVCamera* cam = c->GetCamera();
        if (!cam || !cam->IsConnected()) return;
        Opened o;
        o.lists = cam->IsSupportCameraCapList();
        static const char* const names[] = {"ShutterSpeed", "Aperture", "Sensitivity", "FocusMode"};
        const char* name = names[int(which)];
        if (which == Which::Aperture && switching) cam->SetForceMode();
        // Aperture without camera lists is reloaded. With lists, each property is updated, and a
        // busy answer ends the job only if the menu had entries; an empty one is still filled from
        // what the controller holds. The other properties without lists are read as they are.
        if (which == Which::Aperture && !o.lists) {
            c->ReloadDevicePropDesc(name);
        } else if (o.lists && c->UpdateDevicePropDesc(name) == QSDK_ERR_BUSY_RETRY && had > 0) {
            // A busy camera leaves the menu as it was.
            return;
        }
        switch (which) {
        case Which::ShutterSpeed:
            o.names = c->GetShutterSpeedNames();
            o.values = c->GetShutterSpeedValues();
            o.bulb = c->IsBulbMode();
            if (o.names.empty()) o.text = c->GetShutterSpeedString(), o.value = c->GetShutterSpeed();
            break;
        case Which::Aperture:
            o.names = c->GetApertureNames();
            o.values = c->GetApertureValues();
            if (o.names.empty()) o.text = c->GetApertureString(), o.value = c->GetAperture();
            break;
        case Which::Sensitivity:
            o.names = c->GetSensitivityNames();
            o.values = c->GetSensitivityValues();
            if (o.names.empty()) o.text = c->GetSensitivityString(), o.value = c->GetSensitivity();
            break;
        case Which::Focus:
            o.names = c->GetFocusModeNames();
            o.values = c->GetFocusModeValues();
            if (o.names.empty()) o.text = c->GetFocusModeString(), o.value = c->GetFocusMode();
            break;
        }
        main.async([this, popup, which, o = std::move(o)] {
            std::vector<std::string> titles;
            // An empty name keeps its place, so titles and values still match by position.
            for (const std::string& n : o.names) titles.push_back(n.empty() ? n : shown(n));
            const auto single = [&] {
                popup->removeAllItems();
                popup->addItemWithTitle(shown(o.text));
                popup->lastItem()->setTag(o.value);
            };
            switch (which) {
            case Which::Aperture: {
                // Taken before the menu is emptied, since the selection goes with the items.
                const long remembered = selectedTag(popup);
                popup->removeAllItems();
                if (titles.empty()) {
                    single();
                    break;
                }
                int at = -1;
                for (size_t i = 0; i < titles.size() && i < o.values.size(); ++i) {
                    auto* item = new kvui::MenuItem(titles[i]);
                    item->setTag(o.values[i]);
                    popup->menu()->addItem(item);
                    // The first match wins if a value occurs twice. With no match, at stays -1 and
                    // nothing is selected.
                    if (at < 0 && o.values[i] == remembered) at = int(i);
                }
                popup->selectItem(at >= 0 ? popup->itemAtIndex(at) : nullptr);
                break;
            }
            case Which::ShutterSpeed:
                // The single entry is used only when the camera has lists but gave no names;
                // sensitivity and focus mode below follow the same rule.
                if (o.lists && titles.empty()) {
                    single();
                } else if (!o.bulb) {
                    updateMenuNamesValuesCurVal(popup, titles, o.values, selectedTag(popup));
                } else {
                    // -1 is passed as the current value so that no speed is taken as current
                    // during bulb.
                    updateMenuNamesValuesCurVal(popup, titles, o.values, -1);
                    UIUtility::Values values(o.values.begin(), o.values.end());
                    const std::string bulb = panelcommon::text("KVCamera_ShutterSpeed_BULB");
                    if (o.lists)
                        UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(popup, titles, values, bulb, -1, this);
                    else
                        UIUtility::setCameraValueInfosToPopUpButton(popup, titles, values, bulb, -1, this);
                    // No speed of the list stands for bulb: none selected, the bulb text shown.
                    popup->selectItem(nullptr);
                }
                setTitleWithoutSelection(popup, o.bulb ? panelcommon::text("KVCamera_ShutterSpeed_BULB") : std::string());
                break;
            case Which::Sensitivity:
                if (!o.lists || !titles.empty())
                    updateMenuNamesValuesCurVal(popup, titles, o.values, selectedTag(popup));
                else
                    single();
                break;
            case Which::Focus:
                if (!o.lists || !titles.empty())
                    updateMenuForFocusModeNamesValuesCurVal(popup, titles, o.values, selectedTag(popup));
                else
                    single();
                break;
            }
            popup->synchronizeTitleAndSelectedItem();
            popup->menu()->setDelegate(this);
        });
    });
}

// ---- The menus' delegate

void CameraControlsView::menuWillOpen(kvui::Menu* menu) {
    // Opening only queues a read; the entries are replaced later on the main thread, when the
    // camera has answered.
    if (!menu || !cameraController()) return;
    if (menu == popBtnAEMode_->menu()) {
        const int had = menu->numberOfItems();
        background(*writes_, [main = mainHandle(), this, had](KVTCtrlCamera* c) {
            CKVCamera* cam = c->GetCamera();
            if (!cam || !cam->IsConnected()) return;
            // As in openValueMenu, a busy camera leaves a filled menu alone, while an empty one is
            // still built from what the controller holds.
            if (cam->IsSupportCameraCapList() && c->UpdateDevicePropDesc("AEMode") == QSDK_ERR_BUSY_RETRY && had > 0)
                return;
            AEModeLists l = readAEModeLists(c);
            main.async([this, l = std::move(l)] { buildAEModeMenu(l); });
        });
        return;
    }
    // The menu is matched to its pop-up by pointer; one that belongs to none of the four is
    // ignored.
    for (kvui::PopUpButton* p : {static_cast<kvui::PopUpButton*>(popBtnShutterSpeed_),
                                 static_cast<kvui::PopUpButton*>(popBtnAperture_), static_cast<kvui::PopUpButton*>(popBtnISO_),
                                 static_cast<kvui::PopUpButton*>(popBtnFocusMode_)})
        if (menu == p->menu()) {
            openValueMenu(p);
            return;
        }
}

void CameraControlsView::menuDidClose(kvui::Menu* menu) {
    // Only the focus-mode menu has work to do on closing.
    if (menu && menu == popBtnFocusMode_->menu() && cameraController()) closeFocusModeMenu();
}

// ---- The exposure slider

CameraControlsView::SliderPlacement CameraControlsView::exposureSliderPlacement(bool pell1, double scale) {
    // The newer systems' origins: one point further in on a high-density screen.
    const bool dense = scale > 1.0;
    // The two layouts differ in width as well as origin: this one is 120 wide at x 10 on a dense
    // screen and 9 otherwise, the other 132 wide at 4 or 3. Each has its own scale picture.
    if (pell1) return {Rect(dense ? 10 : 9, 0, 120, 18), "M_EV_SCALE3.png"};
    return {Rect(dense ? 4 : 3, 0, 132, 18), "M_EV_SCALE5.png"};
}

void CameraControlsView::matchExposureSliderCoodinate() {
    kvui::Window* w = window();
    // Outside a window the scale counts as 1.0, which gives the origin for a normal screen.
    // showExposure calls this again with each new set of values.
    const double scale = w ? w->screen().backingScaleFactor() : 1.0;
    const SliderPlacement p = exposureSliderPlacement(modelHas(kFactPell1), scale);
    // Set only when it changes: a frame change asks for a redraw.
    if (exposureSlider_->frame().origin != p.frame.origin) exposureSlider_->setFrameOrigin(p.frame.origin);
    if (exposureSlider_->frame().size != p.frame.size) exposureSlider_->setFrameSize(p.frame.size);
    // shownScale_ holds the name of the picture on display, so the image is loaded only when the
    // layout really changes.
    if (p.scale != shownScale_) {
        shownScale_ = p.scale;
        exposureSliderBackImg_->setImage(kvui::Image::imageNamed(p.scale));
    }
}
