#pragma once
// Mid-grey pop-ups and push buttons with a layer border, the pop-up cells of the panes, a
// vertically centred text cell, the buffer bar and a text field that reports focus and enabling.
#include <optional>
#include <string>

#include "controls/imagebuttons.h"
#include "kvui/controls.h"

namespace tethrix::controls {

inline constexpr kvui::Color kBorderIdle{78, 78, 78, 255}, kBorderOver{62, 62, 62, 255};

// The layer colour of a colour: the same components (none for none).
inline std::optional<kvui::Color> getCgColor(const std::optional<kvui::Color>& c) { return c; }

template <class Base>
class Bordered : public Hovering<Base> {
public:
    template <class... A>
    explicit Bordered(A&&... args) : Hovering<Base>({kBorderIdle, kBorderOver}, std::forward<A>(args)...) {}
    std::optional<kvui::Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<kvui::Color> c) {
        borderColor_ = c;
        this->setLayerBorderColor(getCgColor(c));
    }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) {
        borderWidth_ = w;
        this->setLayerBorderWidth(w);
    }

protected:
    void initialize() {
        this->setWantsLayer(true);
        setBorderColor(kvui::Color::rgb(0, 0, 0));
        this->setLayerBackgroundColor(kBorderIdle);
    }

private:
    std::optional<kvui::Color> borderColor_;
    double borderWidth_ = 0;
};

class CustomPopUpButton : public Bordered<kvui::PopUpButton> {
public:
    explicit CustomPopUpButton(const kvui::Rect& frame = {}, bool pullsDown = false);
};

class CustomBorderButton : public Bordered<kvui::Button> {
public:
    explicit CustomBorderButton(const kvui::Rect& frame = {}, std::string title = {});
    // Stored for the owner; the button does not draw it.
    std::optional<kvui::Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<kvui::Color> c) { background_ = c; }

private:
    std::optional<kvui::Color> background_;
};

// Draws its title in a colour of its own while enabled.
class CustomPopUpButtonCell : public kvui::PopUpButtonCell {
public:
    std::optional<kvui::Color> textColor() const { return textColor_; }
    void setTextColor(std::optional<kvui::Color> c) { textColor_ = c; }
    kvui::Color titleColor(const kvui::PopUpButton& popup) const override;

private:
    std::optional<kvui::Color> textColor_;
};

// A pop-up drawn from three-part bar pictures with a small white title.
class TexturedPopUpButtonCell : public kvui::PopUpButtonCell {
public:
    void drawWithFrameInView(kvui::DrawContext& ctx, const kvui::Rect& frame, kvui::Control& control) override;
    void drawBezelWithFrameInView(kvui::DrawContext& ctx, const kvui::Rect& frame, kvui::PopUpButton& popup) override;
    void drawImageWithFrameInView(kvui::DrawContext& ctx, const kvui::Image& image, const kvui::Rect& frame,
                                  kvui::PopUpButton& popup) override;
    kvui::Rect imageRectForBounds(const kvui::Rect& bounds) const override;
    kvui::Rect titleRectForBounds(const kvui::Rect& bounds) const override;
    kvui::Color titleColor(const kvui::PopUpButton& popup) const override { return interiorColor(popup); }
    kvui::Color interiorColor(const kvui::PopUpButton& popup) const;
    double fontSize() const override { return 11; }
    ControlSize controlSize() const { return ControlSize::Small; }
    void setControlSize(ControlSize) {}
    // Whether the title rectangle makes room for a picture (set as the cell draws).
    void setHasImage(bool on) { hasImage_ = on; }
    // The bar's pictures, named once for the class.
    struct Pictures {
        kvui::Image left, middle, right, pullDownRight;
    };
    static const Pictures& pictures();

private:
    bool hasImage_ = false;
};

// Interface files name this class for pop-ups with the textured cell.
class TexturedPopUpButton : public kvui::PopUpButton {
public:
    using kvui::PopUpButton::PopUpButton;
};

// A text cell whose text sits in the vertical middle of the bounds.
class VerticallyCenteredTextFieldCell : public kvui::Cell {
public:
    // The base's title rectangle for the bounds.
    static kvui::Rect baseTitleRect(const kvui::Rect& bounds);
    static kvui::Rect titleRectForBoundsTextHeight(const kvui::Rect& bounds, double textHeight);
    kvui::Rect titleRectForBounds(const kvui::Rect& bounds, const kvui::TextField& field) const;
    void drawWithFrameInView(kvui::DrawContext& ctx, const kvui::Rect& frame, kvui::Control& control) override;
};

// The title bar's buffer bar: a grey pill with a blue filled part.
class CustomProgressIndicator : public kvui::ProgressIndicator {
public:
    using kvui::ProgressIndicator::ProgressIndicator;
    kvui::Rect trackRect() const;
    // value / maximum of the track, clamped to the track; empty for a maximum of 0 or less.
    kvui::Rect fillRect() const;
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    static constexpr kvui::Color kTrack{93, 93, 93, 255}, kFill{17, 108, 214, 255};
};

class CustomTextField;

class CustomTextFieldDelegate {
public:
    virtual ~CustomTextFieldDelegate() = default;
    virtual void becomeFocusTextField(CustomTextField*) {}
    virtual void enabledTextField(CustomTextField*) {}
    virtual void disabledTextField(CustomTextField*) {}
};

class CustomTextField : public kvui::TextField {
public:
    using kvui::TextField::TextField;
    bool becomeFirstResponder() override;
    void setEnabled(bool on) override;
    // Not retained: a delegate that goes away clears itself first.
    CustomTextFieldDelegate* delegateCustomTextField() const { return delegate_; }
    void setDelegateCustomTextField(CustomTextFieldDelegate* d) { delegate_ = d; }
    bool bFocus() const { return bFocus_; }
    void setBFocus(bool on) { bFocus_ = on; }

private:
    CustomTextFieldDelegate* delegate_ = nullptr;
    bool bFocus_ = false;
};

}  // namespace tethrix::controls
