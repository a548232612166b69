#pragma once
// Standard controls: Qt widgets as leaves of the view tree, children of the host widget (or of
// the enclosing clip view's widget), placed over their view's frame and never rotated. A
// control is flipped, as the platform's controls are. A cell, when set, draws the control in
// place of Qt's look.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kvui/menu.h"
#include "kvui/view.h"

namespace kvui {

class Control;

class Cell {
public:
    virtual ~Cell() = default;
    virtual void drawWithFrameInView(DrawContext& ctx, const Rect& frame, Control& control) = 0;
    // A press on the control starts tracking; the release stops it.
    virtual void startTracking(Control& control) {}
    virtual void stopTracking(Control& control) {}
};

class Control : public View {
public:
    explicit Control(const Rect& frame);
    ~Control() override;
    bool isFlipped() const override { return true; }
    QWidget* nativeWidget() const override { return widget_; }
    bool isEnabled() const { return enabled_; }
    // Also tells the application delegate (setMenuEnabledEnabled), which mirrors it onto the
    // menu item tied to the control's identifier.
    virtual void setEnabled(bool on);
    int64_t tag() const { return tag_; }
    void setTag(int64_t t) { tag_ = t; }
    void setAction(std::function<void(Control*)> action) { action_ = std::move(action); }
    void sendAction();
    const std::shared_ptr<Cell>& cell() const { return cell_; }
    void setCell(std::shared_ptr<Cell> cell);
    void setToolTip(const std::string& tip);
    void setNeedsDisplayControl();
    // A control takes the mouse itself.
    void mouseDown(const Event&) override {}
    void mouseDragged(const Event&) override {}
    void mouseUp(const Event&) override {}

protected:
    // The control owns the widget.
    void setWidget(QWidget* w);
    QWidget* widget_ = nullptr;

private:
    bool enabled_ = true;
    int64_t tag_ = 0;
    std::function<void(Control*)> action_;
    std::shared_ptr<Cell> cell_;
};

enum class ButtonType { MomentaryLight = 0, PushOnPushOff = 1, Toggle = 2, Switch = 3, Radio = 4, MomentaryChange = 5 };

class Button : public Control {
public:
    explicit Button(const Rect& frame, std::string title = {});
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // A title colour over the whole title; font and the rest stay.
    void setTitleTextColor(Color c);
    // The colour last given to the whole title; black until one is given.
    Color titleTextColor() const { return titleColor_; }
    void setButtonType(ButtonType t);
    ButtonType buttonType() const { return type_; }
    int state() const { return state_; }
    virtual void setState(int state);
    const Image& image() const { return image_; }
    void setImage(Image image);
    const Image& alternateImage() const { return alternate_; }
    void setAlternateImage(Image image);
    bool isBordered() const { return bordered_; }
    void setBordered(bool on);
    void setEnabled(bool on) override;
    // Whether the pointer holds the button down now.
    bool isHighlighted() const;
    // Called as the user clicks, after the state changed. A radio button turns on and the
    // other radio buttons of its group (same superview, same group name) off.
    void performClick();
    const std::string& radioGroup() const { return radioGroup_; }
    void setRadioGroup(std::string group) { radioGroup_ = std::move(group); }

private:
    friend class ButtonWidget;
    std::string radioGroup_;
    std::string title_;
    ButtonType type_ = ButtonType::MomentaryLight;
    int state_ = 0;
    Image image_, alternate_;
    Color titleColor_{0, 0, 0, 255};
    bool bordered_ = true;
};

class Slider : public Control {
public:
    explicit Slider(const Rect& frame);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setMinValue(double v);
    void setMaxValue(double v);
    double doubleValue() const { return value_; }
    float floatValue() const { return float(value_); }
    int intValue() const { return int(value_); }
    // Snapped to the nearest tick mark when values lie on marks only.
    void setDoubleValue(double v);
    bool isVertical() const { return bounds().size.height > bounds().size.width; }
    void setEnabled(bool on) override;
    // Tick marks spread evenly from the minimum to the maximum (one mark: the middle). With
    // values on marks only, the slider steps from mark to mark and its action is sent only
    // when the mark changes.
    virtual int numberOfTickMarks() const { return ticks_; }
    virtual void setNumberOfTickMarks(int count);
    bool allowsTickMarkValuesOnly() const { return ticksOnly_; }
    void setAllowsTickMarkValuesOnly(bool on);
    double tickMarkValueAtIndex(int index) const;
    double closestTickMarkValueToValue(double value) const;
    int indexOfTickMarkAtValue(double value) const;  // the nearest mark; -1 without marks
    // Where a cell draws the track, the knob and the marks (flipped, in the slider's bounds).
    static constexpr double kKnobLength = 20;
    Rect barRect() const;
    Rect knobRect() const;
    Rect rectOfTickMarkAtIndex(int index) const;

private:
    friend class SliderWidget;
    void syncWidget();
    bool stepsOnMarks() const;
    double min_ = 0, max_ = 1, value_ = 0;
    int ticks_ = 0;
    bool ticksOnly_ = false;
};

class TextField;

// Told as the user edits a text field: the first change of an editing session, every change
// (not the owner's own setStringValue), and the end of the session (Return, or the field
// losing the keyboard focus).
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void controlTextDidBeginEditing(TextField* field) {}
    virtual void controlTextDidChange(TextField* field) {}
    virtual void controlTextDidEndEditing(TextField* field) {}
    // Asked before the field acts on a command key: Return and Enter are "insertNewline:",
    // Option-Return "insertNewlineIgnoringFieldEditor:", Escape "cancelOperation:". True: the
    // delegate handled it, and the field does nothing with the key (Return then neither ends
    // the session nor sends the action).
    virtual bool controlTextViewDoCommandBySelector(TextField* field, const std::string& selector) { return false; }
};

class TextField : public Control {
public:
    explicit TextField(const Rect& frame, std::string text = {});
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* d) { delegate_ = d; }
    // Whether the field is in an editing session now (it has the keyboard focus).
    bool isEditing() const { return editing_; }
    std::string stringValue() const;
    void setStringValue(const std::string& s);
    bool isEditable() const { return editable_; }
    void setEditable(bool on);
    void setBordered(bool on);
    void setDrawsBackground(bool on);
    void setTextColor(Color c);
    void setFontSize(double points);
    // 0 left, 1 right, 2 centre.
    void setAlignment(int a);
    void setEnabled(bool on) override;
    // The kit's responder chain follows Qt's focus.
    bool acceptsFirstResponder() const override { return editable_; }
    // A label passes the mouse on to the views under it.
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;

private:
    friend class TextFieldWidget;
    void editingStarted();
    void edited();
    void editingEnded();
    bool editable_ = true;
    TextFieldDelegate* delegate_ = nullptr;
    bool editing_ = false, changed_ = false;
};

// An editable text field with a list of values to pick from.
class ComboBox : public Control {
public:
    explicit ComboBox(const Rect& frame);
    void addItemWithObjectValue(const std::string& value);
    void addItemsWithObjectValues(const std::vector<std::string>& values);
    void insertItemWithObjectValueAtIndex(const std::string& value, int index);
    void removeItemAtIndex(int index);
    void removeAllItems();
    int numberOfItems() const;
    std::string itemObjectValueAtIndex(int index) const;
    int indexOfItemWithObjectValue(const std::string& value) const;  // -1 when absent
    // Selecting shows the value in the field; -1 selects none (the text stays).
    void selectItemAtIndex(int index);
    int indexOfSelectedItem() const;
    std::string stringValue() const;
    void setStringValue(const std::string& s);
    void setEditable(bool on);
    bool isEditable() const;
    void setEnabled(bool on) override;

private:
    bool syncing_ = false;
};

class PopUpButton : public Control {
public:
    explicit PopUpButton(const Rect& frame, bool pullsDown = false);
    ~PopUpButton() override;
    Menu* menu() const { return menu_; }
    void setMenu(Menu* menu);  // takes ownership
    void addItemWithTitle(const std::string& title);
    void removeAllItems();
    int numberOfItems() const { return menu_->numberOfItems(); }
    MenuItem* itemAtIndex(int i) const { return menu_->itemAtIndex(i); }
    MenuItem* lastItem() const { return numberOfItems() ? itemAtIndex(numberOfItems() - 1) : nullptr; }
    void selectItem(MenuItem* item);  // null selects none
    void selectItemAtIndex(int i);
    bool selectItemWithTag(int64_t tag);
    void selectItemWithTitle(const std::string& title);
    int indexOfSelectedItem() const { return selected_; }
    MenuItem* selectedItem() const { return selected_ >= 0 ? itemAtIndex(selected_) : nullptr; }
    std::string titleOfSelectedItem() const;
    bool pullsDown() const { return pullsDown_; }
    // A picture of the owner's on the face in place of the selected item's title (null: none).
    void setFaceImage(Image image);
    const Image& faceImage() const { return face_; }
    void setEnabled(bool on) override;
    // Rebuilds the widget's entries from the menu (after the menu was changed directly).
    void synchronizeTitleAndSelectedItem();
    // Whether the list is open.
    bool isMenuOpen() const;

private:
    friend class PopUpWidget;
    Menu* menu_;
    int selected_ = -1;
    bool pullsDown_;
    Image face_;
};

// Where a cell puts its picture against its title.
enum class CellImagePosition { NoImage = 0, ImageOnly = 1, ImageLeft = 2, ImageRight = 3, ImageBelow = 4, ImageAbove = 5,
                               ImageOverlaps = 6, ImageLeading = 7, ImageTrailing = 8 };

// Draws a pop-up button in parts: bezel, the selected item's picture, its title. Subclasses
// replace a part or move the rectangles.
class PopUpButtonCell : public Cell {
public:
    void drawWithFrameInView(DrawContext& ctx, const Rect& frame, Control& control) override;
    virtual void drawBezelWithFrameInView(DrawContext& ctx, const Rect& frame, PopUpButton& popup);
    virtual void drawImageWithFrameInView(DrawContext& ctx, const Image& image, const Rect& frame, PopUpButton& popup);
    // Answers the rectangle the title went into.
    virtual Rect drawTitleWithFrameInView(DrawContext& ctx, const std::string& title, const Rect& frame,
                                          PopUpButton& popup);
    virtual Rect imageRectForBounds(const Rect& bounds) const;
    virtual Rect titleRectForBounds(const Rect& bounds) const;
    virtual Color titleColor(const PopUpButton& popup) const;
    virtual double fontSize() const { return 13; }
    CellImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(CellImagePosition p) { imagePosition_ = p; }
    // 0 left, 1 right, 2 centre.
    int alignment() const { return alignment_; }
    void setAlignment(int a) { alignment_ = a; }
    // The picture the face shows: the owner's face picture, else the selected item's.
    static Image faceImageOf(const PopUpButton& popup);

    static constexpr double kArrowWidth = 18;

private:
    CellImagePosition imagePosition_ = CellImagePosition::ImageLeft;
    int alignment_ = 0;
};

// A horizontal bar, drawn by the kit; subclasses draw over or instead of it.
class ProgressIndicator : public View {
public:
    using View::View;
    double doubleValue() const { return value_; }
    void setDoubleValue(double v);
    double minValue() const { return min_; }
    void setMinValue(double v);
    double maxValue() const { return max_; }
    void setMaxValue(double v);
    void drawRect(DrawContext& ctx, const Rect& dirty) override;

private:
    double value_ = 0, min_ = 0, max_ = 100;
};

// The text colours of labels next to enabled and disabled controls.
Color controlTextColor();
Color disabledControlTextColor();
// The colour that marks a control as selected or as a drop target (the palette's highlight).
Color selectedControlColor();

}  // namespace kvui
