// Standard controls as Qt widgets in leaf views. This file: the control, the button and the
// slider; text fields and combo boxes are in controlstext.cpp, pop-ups and the progress
// indicator in controlspopup.cpp.
#include "controlsparts.h"

namespace kvui {

using namespace controlsparts;

// ---- Control

Control::Control(const Rect& frame) : View(frame) {}

// The control owns its widget. Deleting null does nothing, so a control that was given no widget
// needs no test.
Control::~Control() { delete widget_; }

void Control::setWidget(QWidget* w) {
    widget_ = w;
    w->hide();
}

// The flag is kept apart from the widget, so it holds without one. The delegate is told on each
// call, even when the value has not changed.
void Control::setEnabled(bool on) {
    assertMainThread("setEnabled");
    enabled_ = on;
    if (widget_) widget_->setEnabled(on);
    if (ApplicationDelegate* d = Application::shared().delegate()) d->setMenuEnabledEnabled(this, on);
}

void Control::sendAction() {
    if (action_) action_(this);
}

void Control::setCell(std::shared_ptr<Cell> cell) {
    cell_ = std::move(cell);
    setNeedsDisplayControl();
}

void Control::setToolTip(const std::string& tip) {
    if (widget_) widget_->setToolTip(QString::fromStdString(tip));
}

void Control::setNeedsDisplayControl() {
    if (widget_) widget_->update();
}

// ---- Button

class ButtonWidget : public Leaf<QPushButton> {
public:
    // A mouse click goes through performClick(), so it changes the state and sends the action just
    // as a click from code does.
    explicit ButtonWidget(Button* b) : Leaf<QPushButton>(b), button_(b) {
        QObject::connect(this, &QPushButton::clicked, [this] { button_->performClick(); });
    }

protected:
    // Tries four looks in order: the cell's own drawing, the style's radio or check box, the
    // style's bordered push button, and last a drawing by hand for buttons with an image or
    // without a border. An image rules out both style looks.
    void paintEvent(QPaintEvent* e) override {
        paintLayerBackground();
        if (paintCell()) {
            paintLayerBorder();
            return;
        }
        bool radio = button_->type_ == ButtonType::Radio, check = button_->type_ == ButtonType::Switch;
        if (button_->image_.isNull() && (radio || check)) {
            // The radio's or check box's own look, with the button's title colour.
            QStylePainter p(this);
            QStyleOptionButton opt;
            opt.initFrom(this);
            opt.text = text();
            // The mark follows state_ and not Qt's own checked flag: 1 is on, other values are
            // off.
            opt.state |= button_->state_ == 1 ? QStyle::State_On : QStyle::State_Off;
            if (isDown()) opt.state |= QStyle::State_Sunken;
            // Styles draw this kind of label in WindowText, while setTitleTextColor() writes
            // ButtonText, so the colour is copied across.
            opt.palette.setColor(QPalette::WindowText, palette().color(QPalette::ButtonText));
            p.drawControl(radio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, opt);
            p.end();
            paintLayerBorder();
            return;
        }
        if (button_->image_.isNull() && button_->bordered_) {
            QPushButton::paintEvent(e);
            paintLayerBorder();
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        DrawContext ctx(p);
        // The two momentary types ignore the state here and show the alternate image just while
        // pressed; the others also show it while the state is 1.
        bool on = button_->state_ == 1 && button_->type_ != ButtonType::MomentaryChange &&
                  button_->type_ != ButtonType::MomentaryLight;
        bool alt = (isDown() || on) && !button_->alternate_.isNull();
        const Image& img = alt ? button_->alternate_ : button_->image_;
        Rect b = button_->bounds();
        if (!img.isNull()) {
            Size s = img.size();
            // The smaller ratio fits the whole image inside the bounds, enlarging small ones too.
            // A 10 by 10 image in 40 by 20 gives k = min(4, 2) = 2, so it is drawn 20 by 20,
            // starting 10 from the left.
            double k = std::min(b.size.width / s.width, b.size.height / s.height);
            Rect r{b.midX() - s.width * k / 2, b.midY() - s.height * k / 2, s.width * k, s.height * k};
            // Fades the image of a disabled button to half, unless the image already has a
            // disabled look, which would otherwise be dimmed twice.
            ctx.drawImage(img, r, isEnabled() || img.isDisabledLook() ? 1.0 : 0.5);
        }
        if (!button_->title_.empty()) {
            QColor c = palette().color(QPalette::ButtonText);
            // Qt reports a pixel size of -1 for a font set in points; 12 is used then.
            ctx.drawText(button_->title_, b, font().pixelSize() > 0 ? font().pixelSize() : 12,
                         Color{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())});
        }
        // Ended by hand, because a widget takes one active painter at a time and p would otherwise
        // stay open while the border is painted.
        p.end();
        paintLayerBorder();
    }

private:
    Button* button_;
};

// title_ keeps the string as given and is what the drawing by hand uses; the style looks use the
// widget's text, made by plain().
Button::Button(const Rect& frame, std::string title) : Control(frame), title_(std::move(title)) {
    auto* w = new ButtonWidget(this);
    w->setText(plain(title_));
    setWidget(w);
}

void Button::setTitle(std::string t) {
    title_ = std::move(t);
    static_cast<QPushButton*>(widget_)->setText(plain(title_));
}

void Button::setTitleTextColor(Color c) {
    titleColor_ = c;
    QPalette p = widget_->palette();
    p.setColor(QPalette::ButtonText, QColor(c.r, c.g, c.b, c.a));
    widget_->setPalette(p);
}

void Button::setButtonType(ButtonType t) {
    type_ = t;
    widget_->update();
}

void Button::setState(int s) {
    state_ = s;
    widget_->update();
}

void Button::setImage(Image i) {
    image_ = std::move(i);
    widget_->update();
}

void Button::setAlternateImage(Image i) {
    alternate_ = std::move(i);
    widget_->update();
}

void Button::setBordered(bool on) {
    bordered_ = on;
    static_cast<QPushButton*>(widget_)->setFlat(!on);
    widget_->update();
}

void Button::setEnabled(bool on) { Control::setEnabled(on); }

bool Button::isHighlighted() const { return static_cast<QPushButton*>(widget_)->isDown(); }

// The state changes before the action is sent, so the handler sees the new one. Clicking a radio
// button that is on leaves it on and still sends the action. It turns off radio buttons with the
// same superview and radioGroup_, and those send no action of their own.
void Button::performClick() {
    if (!isEnabled()) return;
    if (type_ == ButtonType::Toggle || type_ == ButtonType::PushOnPushOff || type_ == ButtonType::Switch)
        setState(state_ == 1 ? 0 : 1);
    if (type_ == ButtonType::Radio) {
        setState(1);
        if (View* parent = superview())
            for (View* v : parent->subviews()) {
                auto* other = dynamic_cast<Button*>(v);
                if (other && other != this && other->type_ == ButtonType::Radio && other->radioGroup_ == radioGroup_)
                    other->setState(0);
            }
    }
    sendAction();
}

// ---- Slider

namespace {
// QSlider counts in whole numbers, so a free slider's range is spread over this many steps: a
// range of 0 to 1 moves by 0.0001.
constexpr int kSteps = 10000;
}

class SliderWidget : public Leaf<QSlider> {
public:
    explicit SliderWidget(Slider* s) : Leaf<QSlider>(s), slider_(s) {
        setRange(0, kSteps);
        QObject::connect(this, &QSlider::sliderPressed, [this] {
            if (auto& c = slider_->cell()) c->startTracking(*slider_);
        });
        QObject::connect(this, &QSlider::sliderReleased, [this] {
            if (auto& c = slider_->cell()) c->stopTracking(*slider_);
        });
        QObject::connect(this, &QSlider::valueChanged, [this](int v) {
            // syncWidget() moves the widget to match the model. Without this test such a move
            // would write a rounded value back into value_ and send an action for a change made
            // from code.
            if (syncing_) return;
            if (slider_->stepsOnMarks()) {
                // The widget counts marks: it moves, and tells, only from mark to mark.
                double before = slider_->value_;
                slider_->value_ = slider_->tickMarkValueAtIndex(v);
                if (slider_->value_ == before) return;
            } else {
                // With a range of 0 to 5, position 2500 gives 1.25. value_ is written directly, so
                // the widget is not set again in the middle of a drag.
                slider_->value_ = slider_->min_ + (slider_->max_ - slider_->min_) * v / kSteps;
            }
            slider_->sendAction();
        });
    }
    bool syncing_ = false;

protected:
    // The base handler is not called, so Qt does not move the knob itself; the event goes to the
    // owning view. A usual wheel notch is 120 units and becomes 1.0. Pixel deltas, where present,
    // replace the notches.
    void wheelEvent(QWheelEvent* e) override {
        Event k = kitEvent(owner_, this, EventType::ScrollWheel, e->position(), e->modifiers());
        k.scrollingDeltaX = e->angleDelta().x() / 120.0;
        k.scrollingDeltaY = e->angleDelta().y() / 120.0;
        if (!e->pixelDelta().isNull()) {
            k.scrollingDeltaX = e->pixelDelta().x(), k.scrollingDeltaY = e->pixelDelta().y();
            k.hasPreciseScrollingDeltas = true;
        }
        owner_->scrollWheel(k);
    }

private:
    Slider* slider_;
};

Slider::Slider(const Rect& frame) : Control(frame) {
    auto* w = new SliderWidget(this);
    w->setOrientation(isVertical() ? Qt::Vertical : Qt::Horizontal);
    setWidget(w);
}

// Copies the model into the widget. The range must be set before the value, because QSlider clamps
// a value to the range it has at that moment.
void Slider::syncWidget() {
    auto* w = static_cast<SliderWidget*>(widget_);
    w->syncing_ = true;
    w->setOrientation(isVertical() ? Qt::Vertical : Qt::Horizontal);
    int n = numberOfTickMarks();
    w->setTickPosition(n <= 0 ? QSlider::NoTicks : isVertical() ? QSlider::TicksRight : QSlider::TicksBelow);
    double range = max_ - min_;
    if (stepsOnMarks()) {
        // One position per mark: five marks give 0 to 4, and the widget's value is the mark's
        // index.
        w->setRange(0, n - 1);
        w->setTickInterval(1);
        w->setValue(indexOfTickMarkAtValue(value_));
    } else {
        w->setRange(0, kSteps);
        // Five marks have four gaps, so a tick comes every 10000 / 4 = 2500 steps.
        w->setTickInterval(n > 1 ? kSteps / (n - 1) : kSteps);
        w->setValue(range > 0 ? int(std::lround((value_ - min_) / range * kSteps)) : 0);
    }
    w->syncing_ = false;
}

bool Slider::stepsOnMarks() const { return ticksOnly_ && numberOfTickMarks() > 0; }

void Slider::setMinValue(double v) {
    min_ = v;
    setDoubleValue(value_);
}

void Slider::setMaxValue(double v) {
    max_ = v;
    setDoubleValue(value_);
}

void Slider::setDoubleValue(double v) {
    // std::clamp is undefined when the low end exceeds the high one, which happens while the range
    // is being moved. Going from 0..1 to 5..10, setMinValue(5) gives the value 5, and
    // setMaxValue(10) keeps it.
    value_ = max_ >= min_ ? std::clamp(v, min_, max_) : min_;
    if (stepsOnMarks()) value_ = closestTickMarkValueToValue(value_);
    syncWidget();
}

void Slider::setNumberOfTickMarks(int count) {
    ticks_ = std::max(0, count);
    setDoubleValue(value_);
}

void Slider::setAllowsTickMarkValuesOnly(bool on) {
    ticksOnly_ = on;
    setDoubleValue(value_);
}

// Indexes outside the marks are clamped to the first or last. On 0 to 10 with five marks, index 3
// gives 10 * 3 / 4 = 7.5. A single mark, or none, gives the middle of the range.
double Slider::tickMarkValueAtIndex(int index) const {
    int n = numberOfTickMarks();
    if (n <= 1) return (min_ + max_) / 2;
    index = std::clamp(index, 0, n - 1);
    return min_ + (max_ - min_) * index / (n - 1);
}

// Gives -1 without marks and 0 for one mark or an empty range, which avoids dividing by zero. On 0
// to 10 with five marks, 6 gives 0.6 * 4 = 2.4, rounded to index 2, whose value is 5.
int Slider::indexOfTickMarkAtValue(double value) const {
    int n = numberOfTickMarks();
    if (n <= 0) return -1;
    if (n == 1 || max_ <= min_) return 0;
    double f = std::clamp((value - min_) / (max_ - min_), 0.0, 1.0);
    return int(std::lround(f * (n - 1)));
}

double Slider::closestTickMarkValueToValue(double value) const {
    return numberOfTickMarks() <= 0 ? value : tickMarkValueAtIndex(indexOfTickMarkAtValue(value));
}

Rect Slider::rectOfTickMarkAtIndex(int index) const {
    int n = numberOfTickMarks();
    // An index outside the marks gives an empty rectangle here, where tickMarkValueAtIndex() would
    // clamp it.
    if (n <= 0 || index < 0 || index >= n) return {};
    double range = max_ - min_;
    double f = range > 0 ? (tickMarkValueAtIndex(index) - min_) / range : 0.5;
    Rect bar = barRect();
    // Below a horizontal bar, right of a vertical one (whose maximum is at the top).
    if (isVertical()) return {bar.maxX() + 3, bar.maxY() - f * bar.size.height - 1, 4, 2};
    // Taking off 1 centres the mark, 2 wide, on its place. On a bar from x = 10 and 100 long, a
    // fraction of 0.25 puts its left edge at 34.
    return {bar.minX() + f * bar.size.width - 1, bar.maxY() + 3, 2, 4};
}

void Slider::setEnabled(bool on) { Control::setEnabled(on); }

// Half a knob is left free at both ends, so the knob's centre reaches the bar's ends exactly at
// the minimum and maximum. A control shorter than the knob gets a bar of length 0.
Rect Slider::barRect() const {
    Rect b = bounds();
    if (isVertical()) return {b.midX() - 2, b.minY() + kKnobLength / 2, 4, std::max(0.0, b.size.height - kKnobLength)};
    return {b.minX() + kKnobLength / 2, b.midY() - 2, std::max(0.0, b.size.width - kKnobLength), 4};
}

Rect Slider::knobRect() const {
    Rect b = bounds();
    double range = max_ - min_;
    double f = range > 0 ? (value_ - min_) / range : 0;
    if (isVertical()) {
        // The maximum is at the top, which is the smallest y of a flipped control.
        double y = b.minY() + (1 - f) * (b.size.height - kKnobLength);
        return {b.minX(), y, b.size.width, kKnobLength};
    }
    // The knob travels the length less its own size. Its centre therefore lies at the same
    // fraction of barRect() as a tick mark of the same value, so changes to one must be matched in
    // the other.
    return {b.minX() + f * (b.size.width - kKnobLength), b.minY(), kKnobLength, b.size.height};
}



}  // namespace kvui
