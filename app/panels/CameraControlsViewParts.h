#pragma once
// What the camera controls panel's files share: the includes, the values they test, the title
// colours, the pop-up cell that marks an item red and the button makers.
#include "kvpanels/CameraControlsView.h"

#include <algorithm>
#include <tuple>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvplatform/log.h"
#include "kvplatform/notify.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "PanelCommon.h"
#include "qsdk/QSDK.h"

using kvui::Rect;
using panelcommon::grey;
using namespace tethrix::controls;

namespace cameracontrols {

constexpr long kAEModeA = 3, kAEModeS = 4, kAEModeP = 6;
constexpr long kFocusManual = 1;
constexpr long kWBColorTemp = 0x8007, kWBCustomFirst = 0x8008, kWBCustomLast = 0x800C;
const kvui::Color kLockedTitle = kvui::Color::rgb(255, 255, 255), kUnlockedTitle = kvui::Color::rgb(170, 170, 170);
const kvui::Color kRedTitle = kvui::Color::rgb(255, 59, 48);

// A flat pop-up cell whose title turns red for the item it was marked on (the first item
// "----" until a camera fills the menu): any other item shows the usual title colour again.
class MarkedTitleCell : public FlatPopUpButtonCell {
public:
    MarkedTitleCell() : FlatPopUpButtonCell(kvui::Color::rgb(255, 255, 255)) {}
    kvui::Color titleColor(const kvui::PopUpButton& popup) const override {
        if (isMarked(popup)) return kRedTitle;
        return FlatPopUpButtonCell::titleColor(popup);
    }
    void mark(const kvui::PopUpButton& popup) {
        marked_ = popup.selectedItem();
        title_ = marked_ ? marked_->title() : std::string();
    }
    // Drawn when no item is selected (the bulb text over a list without bulb's entry).
    void setTitleWithoutSelection(std::string title) { none_ = std::move(title); }
    const std::string& titleWithoutSelection() const { return none_; }
    kvui::Rect drawTitleWithFrameInView(kvui::DrawContext& ctx, const std::string& title, const kvui::Rect& frame,
                                        kvui::PopUpButton& popup) override {
        const bool none = !popup.selectedItem() && title.empty();
        return FlatPopUpButtonCell::drawTitleWithFrameInView(ctx, none ? none_ : title, frame, popup);
    }
    bool isMarked(const kvui::PopUpButton& popup) const {
        const kvui::MenuItem* item = popup.selectedItem();
        return marked_ && item == marked_ && item->title() == title_;
    }

private:
    const kvui::MenuItem* marked_ = nullptr;
    std::string title_, none_;
};

// The exposure-mode pop-up's cell: its face picture at its own proportions, as large as fits
// left of the arrow (the plain cell squeezes a picture into a small square).
class FaceCell : public MarkedTitleCell {
public:
    void drawImageWithFrameInView(kvui::DrawContext& ctx, const kvui::Image& image, const kvui::Rect& frame,
                                  kvui::PopUpButton& popup) override {
        const kvui::Rect r = faceRect(frame, image.size());
        if (r.size.width > 0) ctx.drawImage(image, r);
    }
    static kvui::Rect faceRect(const kvui::Rect& frame, kvui::Size picture) {
        const double w = frame.size.width - kArrowWidth - 2, h = frame.size.height;
        if (picture.width <= 0 || picture.height <= 0 || w <= 0) return {};
        const double k = std::min({1.0, w / picture.width, h / picture.height});
        return {frame.minX() + 2, frame.midY() - picture.height * k / 2, picture.width * k, picture.height * k};
    }
};

inline void setTitleWithoutSelection(kvui::PopUpButton* popup, std::string title) {
    if (auto cell = std::dynamic_pointer_cast<MarkedTitleCell>(popup->cell())) {
        cell->setTitleWithoutSelection(std::move(title));
        popup->setNeedsDisplay();
    }
}

inline CPopUpButton* settingPopUp(const Rect& frame, const char* name) {
    auto* p = new CPopUpButton(frame);
    p->setCell(std::make_shared<MarkedTitleCell>());
    p->setIdentifier(name);
    return p;
}

template <class B>
inline B* pictureButton(const Rect& frame, const char* name) {
    auto* b = new B(frame);
    b->setIdentifier(name);
    return b;
}

// A stem's four pictures.
inline void loadStem(PictureButton* b, const std::string& stem) {
    b->setButtonFileNamesEnterDownDisable(stem + "_N.png", stem + "_H.png", stem + "_S.png", stem + "_D.png");
}

}  // namespace cameracontrols
