// Standard controls as Qt widgets in leaf views.
#include "kvui/controls.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QAbstractItemView>
#include <algorithm>
#include <cmath>

#include "kvplatform/dispatch.h"
#include "kvui/application.h"
#include "viewhost.h"

namespace kvui {

namespace {

Event kitEvent(Control* owner, QWidget* w, EventType type, QPointF pos, Qt::KeyboardModifiers m) {
    Event e;
    e.type = type;
    e.modifierFlags = modifierFlagsOf(m);
    if (Window* win = owner->window()) {
        QPointF h = w->mapTo(win->hostWidget(), pos.toPoint());
        e.locationInWindow = {h.x(), win->hostWidget()->height() - h.y()};
        e.window = win;
    }
    return e;
}

// What every leaf widget does for its control: a cell draws it, the control's tracking areas
// see the pointer enter and leave, the release reaches the control, and focus makes the
// control the first responder.
template <class W>
class Leaf : public W {
public:
    template <class... A>
    explicit Leaf(Control* owner, A&&... args) : W(std::forward<A>(args)...), owner_(owner) {}

protected:
    bool paintCell() {
        const auto& cell = owner_->cell();
        if (!cell) return false;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        DrawContext ctx(p);
        cell->drawWithFrameInView(ctx, owner_->bounds(), *owner_);
        return true;
    }
    // The control's layer colours under and over what Qt or the cell draws.
    void paintLayerBackground() {
        if (auto c = owner_->layerBackgroundColor()) {
            QPainter p(this);
            p.fillRect(this->rect(), QColor(c->r, c->g, c->b, c->a));
        }
    }
    void paintLayerBorder() {
        auto c = owner_->layerBorderColor();
        double w = owner_->layerBorderWidth();
        if (!c || w <= 0) return;
        QPainter p(this);
        p.setPen(QPen(QColor(c->r, c->g, c->b, c->a), w));
        p.drawRect(QRectF(w / 2, w / 2, this->width() - w, this->height() - w));
    }
    void paintEvent(QPaintEvent* e) override {
        paintLayerBackground();
        if (!paintCell()) W::paintEvent(e);
        paintLayerBorder();
    }
    void tracking(bool entered, QPointF pos) {
        QPointer<QWidget> alive(this);
        auto areas = owner_->trackingAreas();
        for (auto& a : areas) {
            if (!alive) return;
            if (!(a->options & TrackingMouseEnteredAndExited) || !a->owner) continue;
            Event e = kitEvent(owner_, this, entered ? EventType::MouseEntered : EventType::MouseExited, pos, {});
            e.trackingArea = a;
            if (entered)
                a->owner->mouseEntered(e);
            else
                a->owner->mouseExited(e);
        }
    }
    void enterEvent(QEnterEvent* e) override {
        W::enterEvent(e);
        tracking(true, e->position());
    }
    void leaveEvent(QEvent* e) override {
        W::leaveEvent(e);
        tracking(false, {});
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QPointer<QWidget> alive(this);
        Event k = kitEvent(owner_, this, EventType::LeftMouseUp, e->position(), e->modifiers());
        W::mouseReleaseEvent(e);
        if (alive) owner_->mouseUp(k);
    }
    void focusInEvent(QFocusEvent* e) override {
        W::focusInEvent(e);
        // Focus coming back with the window or from a closed popup is no new first responder.
        if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
        if (Window* w = owner_->window()) w->makeFirstResponder(owner_);
    }
    Control* owner_;
};

QString plain(const std::string& s) { return QString::fromStdString(s).replace("&", "&&"); }

}  // namespace

// ---- Control

Control::Control(const Rect& frame) : View(frame) {}

Control::~Control() { delete widget_; }

void Control::setWidget(QWidget* w) {
    widget_ = w;
    w->hide();
}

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
    explicit ButtonWidget(Button* b) : Leaf<QPushButton>(b), button_(b) {
        QObject::connect(this, &QPushButton::clicked, [this] { button_->performClick(); });
    }

protected:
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
            opt.state |= button_->state_ == 1 ? QStyle::State_On : QStyle::State_Off;
            if (isDown()) opt.state |= QStyle::State_Sunken;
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
        bool on = button_->state_ == 1 && button_->type_ != ButtonType::MomentaryChange &&
                  button_->type_ != ButtonType::MomentaryLight;
        bool alt = (isDown() || on) && !button_->alternate_.isNull();
        const Image& img = alt ? button_->alternate_ : button_->image_;
        Rect b = button_->bounds();
        if (!img.isNull()) {
            Size s = img.size();
            double k = std::min(b.size.width / s.width, b.size.height / s.height);
            Rect r{b.midX() - s.width * k / 2, b.midY() - s.height * k / 2, s.width * k, s.height * k};
            ctx.drawImage(img, r, isEnabled() || img.isDisabledLook() ? 1.0 : 0.5);
        }
        if (!button_->title_.empty()) {
            QColor c = palette().color(QPalette::ButtonText);
            ctx.drawText(button_->title_, b, font().pixelSize() > 0 ? font().pixelSize() : 12,
                         Color{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())});
        }
        p.end();
        paintLayerBorder();
    }

private:
    Button* button_;
};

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
            if (syncing_) return;
            if (slider_->stepsOnMarks()) {
                // The widget counts marks: it moves, and tells, only from mark to mark.
                double before = slider_->value_;
                slider_->value_ = slider_->tickMarkValueAtIndex(v);
                if (slider_->value_ == before) return;
            } else {
                slider_->value_ = slider_->min_ + (slider_->max_ - slider_->min_) * v / kSteps;
            }
            slider_->sendAction();
        });
    }
    bool syncing_ = false;

protected:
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

void Slider::syncWidget() {
    auto* w = static_cast<SliderWidget*>(widget_);
    w->syncing_ = true;
    w->setOrientation(isVertical() ? Qt::Vertical : Qt::Horizontal);
    int n = numberOfTickMarks();
    w->setTickPosition(n <= 0 ? QSlider::NoTicks : isVertical() ? QSlider::TicksRight : QSlider::TicksBelow);
    double range = max_ - min_;
    if (stepsOnMarks()) {
        w->setRange(0, n - 1);
        w->setTickInterval(1);
        w->setValue(indexOfTickMarkAtValue(value_));
    } else {
        w->setRange(0, kSteps);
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

double Slider::tickMarkValueAtIndex(int index) const {
    int n = numberOfTickMarks();
    if (n <= 1) return (min_ + max_) / 2;
    index = std::clamp(index, 0, n - 1);
    return min_ + (max_ - min_) * index / (n - 1);
}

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
    if (n <= 0 || index < 0 || index >= n) return {};
    double range = max_ - min_;
    double f = range > 0 ? (tickMarkValueAtIndex(index) - min_) / range : 0.5;
    Rect bar = barRect();
    // Below a horizontal bar, right of a vertical one (whose maximum is at the top).
    if (isVertical()) return {bar.maxX() + 3, bar.maxY() - f * bar.size.height - 1, 4, 2};
    return {bar.minX() + f * bar.size.width - 1, bar.maxY() + 3, 2, 4};
}

void Slider::setEnabled(bool on) { Control::setEnabled(on); }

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
    return {b.minX() + f * (b.size.width - kKnobLength), b.minY(), kKnobLength, b.size.height};
}

// ---- TextField

// A line edit that tells its field when an editing session starts and ends.
class TextFieldWidget : public Leaf<QLineEdit> {
public:
    explicit TextFieldWidget(TextField* f) : Leaf<QLineEdit>(f), field_(f) {
        QObject::connect(this, &QLineEdit::textEdited, [this] { field_->edited(); });
        QObject::connect(this, &QLineEdit::returnPressed, [this] { field_->editingEnded(); });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (const char* command = commandOf(*e))
            if (TextFieldDelegate* d = field_->delegate(); d && d->controlTextViewDoCommandBySelector(field_, command)) {
                e->accept();
                return;
            }
        Leaf<QLineEdit>::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QPointer<QWidget> alive(this);
        Leaf<QLineEdit>::focusInEvent(e);
        if (alive) field_->editingStarted();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QPointer<QWidget> alive(this);
        Leaf<QLineEdit>::focusOutEvent(e);
        // A menu opening over the field or another window coming to the front keeps the session.
        if (!alive || e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
        field_->editingEnded();
    }

private:
    // The command a key stands for, or null.
    static const char* commandOf(const QKeyEvent& e) {
        switch (e.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return (e.modifiers() & Qt::AltModifier) ? "insertNewlineIgnoringFieldEditor:" : "insertNewline:";
        case Qt::Key_Escape: return "cancelOperation:";
        default: return nullptr;
        }
    }
    TextField* field_;
};

TextField::TextField(const Rect& frame, std::string text) : Control(frame) {
    auto* w = new TextFieldWidget(this);
    w->setText(QString::fromStdString(text));
    QObject::connect(w, &QLineEdit::editingFinished, [this] { sendAction(); });
    setWidget(w);
}

void TextField::mouseDown(const Event& e) {
    if (!editable_) View::mouseDown(e);
}
void TextField::mouseDragged(const Event& e) {
    if (!editable_) View::mouseDragged(e);
}
void TextField::mouseUp(const Event& e) {
    if (!editable_) View::mouseUp(e);
}

void TextField::editingStarted() {
    editing_ = true;
    changed_ = false;
}

void TextField::edited() {
    if (!editing_) editingStarted();
    std::weak_ptr<void> life = lifetimeToken();
    if (!changed_) {
        changed_ = true;
        if (delegate_) delegate_->controlTextDidBeginEditing(this);
        if (life.expired()) return;
    }
    if (delegate_) delegate_->controlTextDidChange(this);
}

void TextField::editingEnded() {
    if (!editing_) return;
    editing_ = changed_ = false;
    if (delegate_) delegate_->controlTextDidEndEditing(this);
}

std::string TextField::stringValue() const { return static_cast<QLineEdit*>(widget_)->text().toStdString(); }

void TextField::setStringValue(const std::string& s) {
    static_cast<QLineEdit*>(widget_)->setText(QString::fromStdString(s));
}

void TextField::setEditable(bool on) {
    editable_ = on;
    auto* w = static_cast<QLineEdit*>(widget_);
    w->setReadOnly(!on);
    w->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    // A label lets clicks through to the views below it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

void TextField::setBordered(bool on) { static_cast<QLineEdit*>(widget_)->setFrame(on); }

void TextField::setDrawsBackground(bool on) {
    widget_->setStyleSheet(on ? QString() : QStringLiteral("QLineEdit { background: transparent; }"));
}

void TextField::setTextColor(Color c) {
    QPalette p = widget_->palette();
    p.setColor(QPalette::Text, QColor(c.r, c.g, c.b, c.a));
    widget_->setPalette(p);
}

void TextField::setFontSize(double points) {
    QFont f = widget_->font();
    f.setPixelSize(std::max(1, int(std::lround(points))));
    widget_->setFont(f);
}

void TextField::setAlignment(int a) {
    static_cast<QLineEdit*>(widget_)->setAlignment(a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
}

void TextField::setEnabled(bool on) { Control::setEnabled(on); }

// ---- ComboBox

namespace {
QComboBox* comboOf(QWidget* w) { return static_cast<QComboBox*>(w); }
}  // namespace

ComboBox::ComboBox(const Rect& frame) : Control(frame) {
    auto* w = new Leaf<QComboBox>(this);
    w->setEditable(true);
    w->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(w, QOverload<int>::of(&QComboBox::activated), [this](int) {
        if (!syncing_) sendAction();
    });
    setWidget(w);
}

void ComboBox::addItemWithObjectValue(const std::string& value) {
    insertItemWithObjectValueAtIndex(value, numberOfItems());
}

void ComboBox::addItemsWithObjectValues(const std::vector<std::string>& values) {
    for (const auto& v : values) addItemWithObjectValue(v);
}

void ComboBox::insertItemWithObjectValueAtIndex(const std::string& value, int index) {
    syncing_ = true;
    QString text = comboOf(widget_)->currentText();
    int selected = comboOf(widget_)->currentIndex();
    comboOf(widget_)->insertItem(std::clamp(index, 0, numberOfItems()), QString::fromStdString(value));
    // Adding never selects: the field keeps its text.
    if (selected < 0) {
        comboOf(widget_)->setCurrentIndex(-1);
        comboOf(widget_)->setEditText(text);
    }
    syncing_ = false;
}

void ComboBox::removeItemAtIndex(int index) {
    if (index < 0 || index >= numberOfItems()) return;
    syncing_ = true;
    comboOf(widget_)->removeItem(index);
    syncing_ = false;
}

void ComboBox::removeAllItems() {
    syncing_ = true;
    QString text = comboOf(widget_)->currentText();
    comboOf(widget_)->clear();
    comboOf(widget_)->setEditText(text);
    syncing_ = false;
}

int ComboBox::numberOfItems() const { return comboOf(widget_)->count(); }

std::string ComboBox::itemObjectValueAtIndex(int index) const {
    if (index < 0 || index >= numberOfItems()) return {};
    return comboOf(widget_)->itemText(index).toStdString();
}

int ComboBox::indexOfItemWithObjectValue(const std::string& value) const {
    return comboOf(widget_)->findText(QString::fromStdString(value), Qt::MatchExactly);
}

void ComboBox::selectItemAtIndex(int index) {
    syncing_ = true;
    QString text = comboOf(widget_)->currentText();
    if (index >= 0 && index < numberOfItems()) {
        comboOf(widget_)->setCurrentIndex(index);
    } else {
        comboOf(widget_)->setCurrentIndex(-1);
        comboOf(widget_)->setEditText(text);
    }
    syncing_ = false;
}

int ComboBox::indexOfSelectedItem() const {
    int i = comboOf(widget_)->currentIndex();
    // Text typed since the selection leaves nothing selected.
    if (i >= 0 && comboOf(widget_)->itemText(i) != comboOf(widget_)->currentText()) return -1;
    return i;
}

std::string ComboBox::stringValue() const { return comboOf(widget_)->currentText().toStdString(); }

void ComboBox::setStringValue(const std::string& s) {
    syncing_ = true;
    comboOf(widget_)->setEditText(QString::fromStdString(s));
    syncing_ = false;
}

void ComboBox::setEditable(bool on) { comboOf(widget_)->setEditable(on); }
bool ComboBox::isEditable() const { return comboOf(widget_)->isEditable(); }
void ComboBox::setEnabled(bool on) { Control::setEnabled(on); }

// ---- PopUpButton

class PopUpWidget : public Leaf<QComboBox> {
public:
    explicit PopUpWidget(PopUpButton* p) : Leaf<QComboBox>(p), popup_(p) {
        QObject::connect(this, QOverload<int>::of(&QComboBox::activated), [this](int i) {
            popup_->selected_ = i;
            popup_->sendAction();
        });
    }
    // The pop-up's own menu opens, not the combo box's list: items changed while it shows
    // appear at once, and no nested event loop runs.
    void showPopup() override {
        QPoint at = mapToGlobal(QPoint(0, height()));
        popup_->menu_->popup(at.x(), at.y(), [p = popup_] { return p->selectedItem(); });
    }
    void hidePopup() override { popup_->menu_->qmenu()->hide(); }
    bool syncing_ = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (popup_->face_.isNull() || popup_->cell()) {
            Leaf<QComboBox>::paintEvent(e);
            return;
        }
        paintLayerBackground();
        {
            QStylePainter p(this);
            QStyleOptionComboBox opt;
            initStyleOption(&opt);
            opt.currentText.clear();
            opt.currentIcon = QIcon();
            p.drawComplexControl(QStyle::CC_ComboBox, opt);
            QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
            DrawContext ctx(p);
            Size s = popup_->face_.size();
            double k = std::min({1.0, field.width() / s.width, field.height() / s.height});
            Rect r{field.center().x() - s.width * k / 2, field.center().y() - s.height * k / 2, s.width * k, s.height * k};
            ctx.drawImage(popup_->face_, r);
        }
        paintLayerBorder();
    }

private:
    PopUpButton* popup_;
};

PopUpButton::PopUpButton(const Rect& frame, bool pullsDown) : Control(frame), menu_(new Menu), pullsDown_(pullsDown) {
    setWidget(new PopUpWidget(this));
    setMenu(menu_);
}

PopUpButton::~PopUpButton() {
    delete widget_;
    widget_ = nullptr;
    delete menu_;
}

void PopUpButton::setMenu(Menu* menu) {
    if (!menu) return;
    if (menu != menu_) {
        Menu* old = menu_;
        menu_ = menu;
        old->setTrackingHooks({}, {}, {});
        QObject::disconnect(old->qmenu(), nullptr, widget_, nullptr);
        // A menu that just closed goes after its menuDidClose has run.
        if (old->closePending())
            kvp::mainQueue().async([old] { delete old; });
        else
            delete old;
    }
    menu_->setTrackingHooks({}, {}, [this] { synchronizeTitleAndSelectedItem(); });
    Menu* m = menu_;
    QObject::connect(m->qmenu(), &QMenu::triggered, widget_, [this, m](QAction* a) {
        for (int i = 0; i < m->numberOfItems(); ++i)
            if (m->itemAtIndex(i)->qaction() == a) {
                selected_ = i;
                synchronizeTitleAndSelectedItem();
                sendAction();
                return;
            }
    });
    selected_ = menu_->numberOfItems() ? 0 : -1;
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::synchronizeTitleAndSelectedItem() {
    auto* w = static_cast<PopUpWidget*>(widget_);
    if (!w || w->syncing_) return;
    w->syncing_ = true;
    int n = menu_->numberOfItems();
    if (selected_ >= n) selected_ = n ? n - 1 : -1;
    bool same = w->count() == n;
    for (int i = 0; same && i < n; ++i)
        same = w->itemText(i) == QString::fromStdString(menu_->itemAtIndex(i)->title());
    if (!same) {
        w->clear();
        for (int i = 0; i < n; ++i) w->addItem(QString::fromStdString(menu_->itemAtIndex(i)->title()));
    }
    if (auto* model = qobject_cast<QStandardItemModel*>(w->model()))
        for (int i = 0; i < n; ++i)
            if (auto* item = model->item(i)) item->setEnabled(menu_->itemAtIndex(i)->isEnabled());
    w->setCurrentIndex(selected_);
    w->syncing_ = false;
}

void PopUpButton::addItemWithTitle(const std::string& title) {
    // An existing item of that title goes; the new one comes last.
    if (MenuItem* old = menu_->itemWithTitle(title)) menu_->removeItem(old);
    menu_->addItem(new MenuItem(title));
    if (selected_ < 0) selected_ = 0;
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::removeAllItems() {
    menu_->removeAllItems();
    selected_ = -1;
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::selectItem(MenuItem* item) {
    selected_ = item ? menu_->indexOfItem(item) : -1;
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::selectItemAtIndex(int i) {
    selected_ = i >= 0 && i < numberOfItems() ? i : -1;
    synchronizeTitleAndSelectedItem();
}

bool PopUpButton::selectItemWithTag(int64_t tag) {
    MenuItem* m = menu_->itemWithTag(tag);
    if (!m) return false;
    selectItem(m);
    return true;
}

void PopUpButton::selectItemWithTitle(const std::string& title) { selectItem(menu_->itemWithTitle(title)); }

std::string PopUpButton::titleOfSelectedItem() const {
    MenuItem* m = selectedItem();
    return m ? m->title() : std::string();
}

void PopUpButton::setEnabled(bool on) { Control::setEnabled(on); }

// ---- PopUpButtonCell

void PopUpButtonCell::drawWithFrameInView(DrawContext& ctx, const Rect& frame, Control& control) {
    auto& popup = static_cast<PopUpButton&>(control);
    drawBezelWithFrameInView(ctx, frame, popup);
    Image img = faceImageOf(popup);
    if (!img.isNull()) drawImageWithFrameInView(ctx, img, frame, popup);
    // A face picture of the owner's stands in for the title.
    if (popup.faceImage().isNull()) drawTitleWithFrameInView(ctx, popup.titleOfSelectedItem(), frame, popup);
}

void PopUpButtonCell::drawBezelWithFrameInView(DrawContext& ctx, const Rect& frame, PopUpButton& popup) {
    ctx.fillRect(frame, Color::rgb(236, 236, 236));
    ctx.strokeRect({frame.minX() + 0.5, frame.minY() + 0.5, frame.size.width - 1, frame.size.height - 1},
                   Color::rgb(160, 160, 160));
    // The arrow, pointing down, in the flipped control.
    double cx = frame.maxX() - kArrowWidth / 2, cy = frame.midY();
    ctx.fillPolygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3}}, titleColor(popup));
}

void PopUpButtonCell::drawImageWithFrameInView(DrawContext& ctx, const Image& image, const Rect& frame, PopUpButton&) {
    ctx.drawImage(image, imageRectForBounds(frame));
}

Rect PopUpButtonCell::drawTitleWithFrameInView(DrawContext& ctx, const std::string& title, const Rect& frame,
                                               PopUpButton& popup) {
    Rect r = titleRectForBounds(frame);
    ctx.drawText(title, r, fontSize(), titleColor(popup), false, alignment_);
    return r;
}

Rect PopUpButtonCell::imageRectForBounds(const Rect& b) const {
    double side = std::max(0.0, std::min(16.0, b.size.height - 4));
    return {b.minX() + 4, b.midY() - side / 2, side, side};
}

Rect PopUpButtonCell::titleRectForBounds(const Rect& b) const {
    return {b.minX() + 6, b.minY(), std::max(0.0, b.size.width - 6 - kArrowWidth), b.size.height};
}

Color PopUpButtonCell::titleColor(const PopUpButton& popup) const {
    return popup.isEnabled() ? controlTextColor() : disabledControlTextColor();
}

Image PopUpButtonCell::faceImageOf(const PopUpButton& popup) {
    if (!popup.faceImage().isNull()) return popup.faceImage();
    MenuItem* m = popup.selectedItem();
    return m ? m->image() : Image();
}

// ---- ProgressIndicator

void ProgressIndicator::setDoubleValue(double v) {
    value_ = v;
    setNeedsDisplay();
}
void ProgressIndicator::setMinValue(double v) {
    min_ = v;
    setNeedsDisplay();
}
void ProgressIndicator::setMaxValue(double v) {
    max_ = v;
    setNeedsDisplay();
}

void ProgressIndicator::drawRect(DrawContext& ctx, const Rect&) {
    Rect b = bounds();
    ctx.fillRect(b, Color::rgb(224, 224, 224));
    double range = max_ - min_;
    if (range <= 0) return;
    double f = std::clamp((value_ - min_) / range, 0.0, 1.0);
    ctx.fillRect({b.origin.x, b.origin.y, b.size.width * f, b.size.height}, Color::rgb(48, 120, 214));
}

Color controlTextColor() {
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}

Color disabledControlTextColor() {
    QColor c = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}

void PopUpButton::setFaceImage(Image image) {
    face_ = std::move(image);
    widget_->update();
}

bool PopUpButton::isMenuOpen() const { return menu_->isOpen(); }

}  // namespace kvui
