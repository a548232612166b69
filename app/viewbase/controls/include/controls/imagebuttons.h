#pragma once
// Buttons that draw themselves from named pictures or from fixed layer colours, and the
// flat pop-ups and push buttons that darken under the pointer.
#include <array>
#include <optional>
#include <string>

#include "kvui/controls.h"

namespace tethrix::controls {

enum class ControlSize { Regular = 0, Small = 1, Mini = 2 };

// Four picture slots shared by the two picture buttons.
class ImageSlots {
public:
    enum { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
    // Absent or unknown names leave their slot empty.
    void load(const std::optional<std::string>& normal, const std::optional<std::string>& hover,
              const std::optional<std::string>& down, const std::optional<std::string>& disable);
    const kvui::Image& at(int slot) const { return images_[size_t(slot)]; }

private:
    std::array<kvui::Image, 4> images_;
};

// What the two picture buttons share; neither derives from the other.
class PictureButton : public kvui::Button {
public:
    void createTrackingArea();
    void setButtonFileNamesEnterDownDisable(const std::optional<std::string>& normal,
                                            const std::optional<std::string>& hover,
                                            const std::optional<std::string>& down,
                                            const std::optional<std::string>& disable);
    // Shows a slot's picture; an empty slot shows none.
    void iconSet(int slot);
    // The slot shown last (-1 before any).
    int shownSlot() const { return shown_; }
    bool enterFlag() const { return enterFlag_; }
    const ImageSlots& btnImages() const { return images_; }
    bool judgeIconSet() const { return isEnabled(); }
    void mouseEntered(const kvui::Event& e) override;

protected:
    PictureButton(const kvui::Rect& frame, kvui::ButtonType kind);
    // The picture of an enabled button with the pointer outside.
    virtual int restingSlot() const { return ImageSlots::Normal; }
    ImageSlots images_;
    bool enterFlag_ = false;

private:
    kvui::ButtonType kind_;
    int shown_ = -1;
};

// A momentary button drawn from four pictures.
class CButton : public PictureButton {
public:
    explicit CButton(const kvui::Rect& frame = {});
    void mouseExited(const kvui::Event& e) override;
    void mouseUp(const kvui::Event& e) override;
    void setEnabled(bool on) override;
};

// An on/off button drawn from the same four pictures; on shows the pressed one.
class CToggleButton : public PictureButton {
public:
    explicit CToggleButton(const kvui::Rect& frame = {});
    void mouseExited(const kvui::Event& e) override;
    void setEnabled(bool on) override;
    void setState(int state) override;

protected:
    int restingSlot() const override { return state() == 1 ? ImageSlots::Pressed : ImageSlots::Normal; }
};

// Layer colours of a flat control under the pointer: idle, hover, and an optional border.
struct HoverColors {
    kvui::Color idle, hover;
};

// Keeps a tracking rectangle over the control's bounds from its move into a window on, and
// replaces it at every frame change.
template <class Base>
class Hovering : public Base {
public:
    template <class... A>
    Hovering(HoverColors colors, A&&... args) : Base(std::forward<A>(args)...), colors_(colors) {}
    int64_t trackingRect() const { return trackingRect_; }
    void viewDidMoveToWindow() override {
        if (trackingRect_) this->removeTrackingRect(trackingRect_);
        trackingRect_ = this->window() ? this->addTrackingRectOwnerUserDataAssumeInside(this->bounds(), this, {}, false) : 0;
    }
    void setFrame(const kvui::Rect& frame) override {
        Base::setFrame(frame);
        if (trackingRect_) this->removeTrackingRect(trackingRect_);
        trackingRect_ = this->addTrackingRectOwnerUserDataAssumeInside(this->bounds(), this, {}, false);
    }
    void mouseEntered(const kvui::Event&) override {
        if (this->isEnabled()) this->setLayerBackgroundColor(colors_.hover);
    }
    void mouseExited(const kvui::Event&) override { this->setLayerBackgroundColor(colors_.idle); }

protected:
    HoverColors colors_;
    int64_t trackingRect_ = 0;
};

inline constexpr kvui::Color kHoverIdle{10, 10, 10, 255}, kHoverBorder{48, 48, 48, 255}, kHoverOver{0, 0, 0, 255};

// A pop-up cell without a bezel, so that the control's layer colours show: title and arrow.
class FlatPopUpButtonCell : public kvui::PopUpButtonCell {
public:
    explicit FlatPopUpButtonCell(kvui::Color title) : title_(title) {}
    void drawBezelWithFrameInView(kvui::DrawContext& ctx, const kvui::Rect& frame, kvui::PopUpButton& popup) override;
    kvui::Color titleColor(const kvui::PopUpButton& popup) const override;

private:
    kvui::Color title_;
};

class CHoverButton : public Hovering<kvui::Button> {
public:
    explicit CHoverButton(const kvui::Rect& frame = {}, std::string title = {});
};

class CPopUpButton : public Hovering<kvui::PopUpButton> {
public:
    explicit CPopUpButton(const kvui::Rect& frame = {}, bool pullsDown = false);
};

class CPopUpImageButton : public CPopUpButton {
public:
    using CPopUpButton::CPopUpButton;
    // The face shows the picture, an item the menu lacks; items and selection stay.
    void setCurrentImage(kvui::Image image) { setFaceImage(std::move(image)); }
};

class TexturedButton : public kvui::Button {
public:
    explicit TexturedButton(const kvui::Rect& frame = {}, std::string title = {});
    void initialize();
    bool wantsLayer() const { return true; }
    bool isBordered() const { return false; }
    void awakeFromNib();
    void setState(int state) override;
    // Accepted and ignored: the title keeps its colour.
    void setTitleColor(kvui::Color) {}
    kvui::Color normalTitleColor() const { return normalTitle_; }
    kvui::Color highlightTitleColor() const { return highlightTitle_; }
    static constexpr kvui::Color kOff{46, 46, 46, 255}, kOn{108, 108, 108, 255};

private:
    void followState();
    kvui::Color normalTitle_, highlightTitle_;
};

// A button cell whose picture fills the whole cell.
class TexturedButtonCell : public kvui::Cell {
public:
    kvui::Rect imageRectForBounds(const kvui::Rect& r) const { return r; }
    void drawWithFrameInView(kvui::DrawContext& ctx, const kvui::Rect& frame, kvui::Control& control) override;
};

// A plain control that draws as its base does.
class TexturedXellControl : public kvui::Control {
public:
    using kvui::Control::Control;
};

}  // namespace tethrix::controls
