// Standard controls: the text field and the combo box.
#include "controlsparts.h"

namespace kvui {

using namespace controlsparts;

// ---- TextField

// A line edit that tells its field when an editing session starts and ends.
class TextFieldWidget : public Leaf<QLineEdit> {
public:
    // textEdited comes only from the user's edits, so setStringValue reaches no delegate. Return
    // ends the session although the focus stays; the next keystroke opens a new one through
    // edited().
    explicit TextFieldWidget(TextField* f) : Leaf<QLineEdit>(f), field_(f) {
        QObject::connect(this, &QLineEdit::textEdited, [this] { field_->edited(); });
        QObject::connect(this, &QLineEdit::returnPressed, [this] { field_->editingEnded(); });
    }

protected:
    // The delegate sees a command before the line edit does. If it returns true the key stops
    // here: no returnPressed follows, so the session goes on and no action is sent. Other keys,
    // and commands it declines, are handled by the line edit as usual.
    void keyPressEvent(QKeyEvent* e) override {
        if (const char* command = commandOf(*e))
            if (TextFieldDelegate* d = field_->delegate(); d && d->controlTextViewDoCommandBySelector(field_, command)) {
                // An accepted event is not passed on to the parent widgets.
                e->accept();
                return;
            }
        Leaf<QLineEdit>::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        // The base call makes the field first responder, which can run code that deletes this
        // widget; field_ may be used only if it survived.
        QPointer<QWidget> alive(this);
        Leaf<QLineEdit>::focusInEvent(e);
        if (alive) field_->editingStarted();
    }
    void focusOutEvent(QFocusEvent* e) override {
        // The line edit can emit editingFinished inside the base call, and the action sent from
        // there may delete the field.
        QPointer<QWidget> alive(this);
        Leaf<QLineEdit>::focusOutEvent(e);
        // A menu opening over the field or another window coming to the front keeps the session.
        if (!alive || e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
        field_->editingEnded();
    }

private:
    // The command a key stands for, or null.
    static const char* commandOf(const QKeyEvent& e) {
        // Alt turns Return or Enter into the newline that ignores the field editor; Escape
        // cancels. Null means the delegate isn't asked.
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
    // Fires on Return and when the focus is lost, so either can send the action.
    QObject::connect(w, &QLineEdit::editingFinished, [this] { sendAction(); });
    setWidget(w);
}

// In an editable field the mouse belongs to the line edit; only a label hands its events on to
// View. The same holds for the drag and the release below.
void TextField::mouseDown(const Event& e) {
    if (!editable_) View::mouseDown(e);
}
void TextField::mouseDragged(const Event& e) {
    if (!editable_) View::mouseDragged(e);
}
void TextField::mouseUp(const Event& e) {
    if (!editable_) View::mouseUp(e);
}

// Opens a session without telling the delegate: changed_ stays false until the first edit, and
// that edit sends controlTextDidBeginEditing.
void TextField::editingStarted() {
    editing_ = true;
    changed_ = false;
}

// Typing "ab", Return, then "c" gives begin, change, change, end, begin, change. The last begin
// needs the check below, because no new focus event follows Return.
void TextField::edited() {
    if (!editing_) editingStarted();
    // The delegate may delete the field while it is told of the beginning; the token shows that
    // without touching a member.
    std::weak_ptr<void> life = lifetimeToken();
    if (!changed_) {
        changed_ = true;
        if (delegate_) delegate_->controlTextDidBeginEditing(this);
        if (life.expired()) return;
    }
    if (delegate_) delegate_->controlTextDidChange(this);
}

// A second call finds no session and does nothing, so Return followed by a loss of focus reports
// one end. The flags are cleared before the delegate runs, so a nested call stops as well. An end
// is reported even if nothing was typed.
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
    // Neither Tab nor a click gives the focus to a label, so they start no editing session there.
    w->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    // A label lets clicks through to the views below it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

void TextField::setBordered(bool on) { static_cast<QLineEdit*>(widget_)->setFrame(on); }

void TextField::setDrawsBackground(bool on) {
    // An empty style sheet returns the line edit to the style's own background.
    widget_->setStyleSheet(on ? QString() : QStringLiteral("QLineEdit { background: transparent; }"));
}

void TextField::setTextColor(Color c) {
    QPalette p = widget_->palette();
    // Without a group named, the colour applies to all of them, so a disabled field shows it too.
    p.setColor(QPalette::Text, QColor(c.r, c.g, c.b, c.a));
    widget_->setPalette(p);
}

void TextField::setFontSize(double points) {
    QFont f = widget_->font();
    // The size is used as pixels, rounded to a whole number and at least 1, because Qt refuses a
    // pixel size of zero or less: 12.5 becomes 13 and 0.3 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(points))));
    widget_->setFont(f);
}

void TextField::setAlignment(int a) {
    // 1 is right and 2 is centre; other values mean left.
    static_cast<QLineEdit*>(widget_)->setAlignment(a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
}

void TextField::setEnabled(bool on) { Control::setEnabled(on); }

// ---- ComboBox

namespace {
// Unchecked: it holds because the constructor below installs a QComboBox as the widget.
QComboBox* comboOf(QWidget* w) { return static_cast<QComboBox*>(w); }
}  // namespace

ComboBox::ComboBox(const Rect& frame) : Control(frame) {
    auto* w = new Leaf<QComboBox>(this);
    w->setEditable(true);
    // Return on typed text leaves the list as it is; rows come only from the insert methods.
    w->setInsertPolicy(QComboBox::NoInsert);
    // activated reports the user's choices; syncing_ also keeps the action back while a method
    // here is changing the box.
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
    // Qt selects the first row put into an empty box and overwrites the typed text, so the text
    // and the index are noted before the insertion and put back after it.
    QString text = comboOf(widget_)->currentText();
    int selected = comboOf(widget_)->currentIndex();
    // An index out of range is moved to the nearest end: 9 in a list of three appends at 3, and -2
    // inserts at 0.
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
    // clear() empties the edit field along with the list, so the text is saved and written back.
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

// Gives the first of several equal values, or -1 when there is none.
int ComboBox::indexOfItemWithObjectValue(const std::string& value) const {
    return comboOf(widget_)->findText(QString::fromStdString(value), Qt::MatchExactly);
}

void ComboBox::selectItemAtIndex(int index) {
    syncing_ = true;
    QString text = comboOf(widget_)->currentText();
    if (index >= 0 && index < numberOfItems()) {
        comboOf(widget_)->setCurrentIndex(index);
    } else {
        // An index out of range selects nothing. Setting -1 also blanks the edit field, hence the
        // text is restored.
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
    // Changes the text alone, not the current index, and takes effect only while the box is
    // editable. indexOfSelectedItem notices the difference by comparing texts.
    comboOf(widget_)->setEditText(QString::fromStdString(s));
    syncing_ = false;
}

void ComboBox::setEditable(bool on) { comboOf(widget_)->setEditable(on); }
bool ComboBox::isEditable() const { return comboOf(widget_)->isEditable(); }
void ComboBox::setEnabled(bool on) { Control::setEnabled(on); }


}  // namespace kvui
