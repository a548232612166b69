// Standard controls: the pop-up button, its cell and the progress indicator.
#include "controlsparts.h"
#include <QFont>

namespace kvui {

using namespace controlsparts;

// ---- PopUpButton

class PopUpWidget : public Leaf<QComboBox> {
public:
    // Qt sends activated only for a choice the user makes, so the setCurrentIndex in
    // synchronizeTitleAndSelectedItem causes no action. As showPopup opens the kit's menu instead
    // of Qt's list, choices that arrive here come from keys or the wheel. The index is stored
    // before the action goes out, so its receiver reads the new selection.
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
        // Its list looks like the window it opens from.
        popup_->menu_->takeLookOf(this);
        // The callback asks for the selected item when it is called; no item is fixed here.
        popup_->menu_->popup(at.x(), at.y(), [p = popup_] { return p->selectedItem(); });
    }
    // The combo box's own list was never shown, so closing means hiding the kit menu.
    void hidePopup() override { popup_->menu_->qmenu()->hide(); }
    // Set while synchronizeTitleAndSelectedItem rewrites the rows; a nested call returns at once
    // instead of starting over on half-filled rows.
    bool syncing_ = false;

protected:
    // Without a face picture, or with a cell to do the drawing, the leaf's painting is used.
    // Otherwise the style draws an empty combo box and the face picture goes where the title would
    // be.
    void paintEvent(QPaintEvent* e) override {
        if (popup_->face_.isNull() || popup_->cell()) {
            Leaf<QComboBox>::paintEvent(e);
            return;
        }
        paintLayerBackground();
        {
            // This painter has to end with the block, because paintLayerBorder opens its own on
            // the same widget and Qt allows one at a time.
            QStylePainter p(this);
            QStyleOptionComboBox opt;
            initStyleOption(&opt);
            opt.currentText.clear();
            opt.currentIcon = QIcon();
            p.drawComplexControl(QStyle::CC_ComboBox, opt);
            QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
            DrawContext ctx(p);
            Size s = popup_->face_.size();
            // Shrinks to fit but never enlarges: a 32 x 32 picture in a 60 x 16 field gets k =
            // min(1, 1.875, 0.5) = 0.5 and is drawn 16 x 16, centred.
            double k = std::min({1.0, field.width() / s.width, field.height() / s.height});
            Rect r{field.center().x() - s.width * k / 2, field.center().y() - s.height * k / 2, s.width * k, s.height * k};
            ctx.drawImage(popup_->face_, r);
        }
        paintLayerBorder();
    }

private:
    PopUpButton* popup_;
};

// The widget must be in place before setMenu, which uses it as the context of its connection and
// fills its rows. Passing the menu already held skips the replacement branch and only wires it up.
PopUpButton::PopUpButton(const Rect& frame, bool pullsDown) : Control(frame), menu_(new Menu), pullsDown_(pullsDown) {
    setWidget(new PopUpWidget(this));
    setMenu(menu_);
}

// The widget goes first: that cuts the menu's triggered connection, and the null pointer makes
// synchronizeTitleAndSelectedItem return early if a hook still fires while the menu is deleted.
PopUpButton::~PopUpButton() {
    delete widget_;
    widget_ = nullptr;
    delete menu_;
}

// Takes ownership of the menu and deletes the one it replaces; null is ignored. The selection
// starts again at the first item, or at -1 for an empty menu.
void PopUpButton::setMenu(Menu* menu) {
    if (!menu) return;
    if (menu != menu_) {
        Menu* old = menu_;
        menu_ = menu;
        // The old menu may live on until the main queue runs, so the hooks and the connection that
        // captured this button are cut before anything else.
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
    // With the widget as context, the connection ends when the widget does, and the disconnect
    // above can find it. The lambda searches the menu it was made for, not whatever menu_ holds
    // later.
    QObject::connect(m->qmenu(), &QMenu::triggered, widget_, [this, m](QAction* a) {
        // QMenu also reports actions chosen in submenus; those match no item here and change
        // nothing.
        for (int i = 0; i < m->numberOfItems(); ++i)
            if (m->itemAtIndex(i)->qaction() == a) {
                selected_ = i;
                synchronizeTitleAndSelectedItem();
                sendAction();
                // Leaves the loop at once, since the action may have put another menu in place of
                // the one being searched.
                return;
            }
    });
    selected_ = menu_->numberOfItems() ? 0 : -1;
    synchronizeTitleAndSelectedItem();
}

// Copies the menu into the combo box, never the other way. Methods that change the items or
// selected_ end here, so that the closed button shows the right title.
void PopUpButton::synchronizeTitleAndSelectedItem() {
    auto* w = static_cast<PopUpWidget*>(widget_);
    if (!w || w->syncing_) return;
    w->syncing_ = true;
    int n = menu_->numberOfItems();
    // An index past the end falls back to the last item: 4 with three items left becomes 2, and
    // with none left -1.
    if (selected_ >= n) selected_ = n ? n - 1 : -1;
    // Rows are rebuilt only when their number or a title differs; enabled state and font are
    // refreshed below either way.
    bool same = w->count() == n;
    for (int i = 0; same && i < n; ++i)
        same = w->itemText(i) == QString::fromStdString(menu_->itemAtIndex(i)->title());
    if (!same) {
        w->clear();
        for (int i = 0; i < n; ++i) w->addItem(QString::fromStdString(menu_->itemAtIndex(i)->title()));
    }
    if (auto* model = qobject_cast<QStandardItemModel*>(w->model()))
        for (int i = 0; i < n; ++i)
            if (auto* item = model->item(i)) {
                MenuItem* mi = menu_->itemAtIndex(i);
                item->setEnabled(mi->isEnabled());
                // A kept row may still carry a font from an earlier pass, so the role is cleared
                // when the item no longer asks for fixed pitch.
                if (mi->fixedPitchFontSize() > 0)
                    item->setFont(mi->titleFont());
                else
                    item->setData(QVariant(), Qt::FontRole);
            }
    w->setCurrentIndex(selected_);
    w->syncing_ = false;
}

void PopUpButton::addItemWithTitle(const std::string& title) {
    // An existing item of that title goes; the new one comes last.
    if (MenuItem* old = menu_->itemWithTitle(title)) menu_->removeItem(old);
    menu_->addItem(new MenuItem(title));
    // With nothing selected, the first row becomes the selection, as when the first item enters an
    // empty pop-up.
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

// An index out of range clears the selection; it does not keep the old one.
void PopUpButton::selectItemAtIndex(int i) {
    selected_ = i >= 0 && i < numberOfItems() ? i : -1;
    synchronizeTitleAndSelectedItem();
}

// An unknown tag leaves the selection alone and returns false, whereas selectItemWithTitle passes
// a failed lookup on as null and so clears it.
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
    // The cast is unchecked, so this cell belongs only on a PopUpButton. The bezel comes first
    // because it fills the whole frame and would cover the picture and the title.
    auto& popup = static_cast<PopUpButton&>(control);
    drawBezelWithFrameInView(ctx, frame, popup);
    Image img = faceImageOf(popup);
    if (!img.isNull()) drawImageWithFrameInView(ctx, img, frame, popup);
    // A face picture of the owner's stands in for the title.
    if (popup.faceImage().isNull()) drawTitleWithFrameInView(ctx, popup.titleOfSelectedItem(), frame, popup);
}

void PopUpButtonCell::drawBezelWithFrameInView(DrawContext& ctx, const Rect& frame, PopUpButton& popup) {
    ctx.fillRect(frame, Color::rgb(236, 236, 236));
    // The inset of a half on each side keeps the line inside the frame: for a width of 100 it runs
    // from 0.5 to 99.5.
    ctx.strokeRect({frame.minX() + 0.5, frame.minY() + 0.5, frame.size.width - 1, frame.size.height - 1},
                   Color::rgb(160, 160, 160));
    // The arrow, pointing down, in the flipped control.
    double cx = frame.maxX() - kArrowWidth / 2, cy = frame.midY();
    // The triangle is 8 wide and 5 high, in the middle of the strip of kArrowWidth that
    // titleRectForBounds leaves free.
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
    // At most 16, with 2 left above and below: a height of 30 gives 16, 12 gives 8, and 4 or less
    // gives an empty square.
    double side = std::max(0.0, std::min(16.0, b.size.height - 4));
    return {b.minX() + 4, b.midY() - side / 2, side, side};
}

Rect PopUpButtonCell::titleRectForBounds(const Rect& b) const {
    // The width stops at zero when the frame is narrower than the left margin and the arrow
    // together.
    return {b.minX() + 6, b.minY(), std::max(0.0, b.size.width - 6 - kArrowWidth), b.size.height};
}

Color PopUpButtonCell::titleColor(const PopUpButton& popup) const {
    return popup.isEnabled() ? controlTextColor() : disabledControlTextColor();
}

// The button's own face picture wins over the selected item's; with neither the result is null,
// which drawWithFrameInView skips.
Image PopUpButtonCell::faceImageOf(const PopUpButton& popup) {
    if (!popup.faceImage().isNull()) return popup.faceImage();
    MenuItem* m = popup.selectedItem();
    return m ? m->image() : Image();
}

// ---- ProgressIndicator

void ProgressIndicator::setDoubleValue(double v) {
    // Kept as given and clamped only in drawRect, so value, minimum and maximum may be set in any
    // order.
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
    // An empty or reversed range shows the bare track and avoids a division by zero.
    if (range <= 0) return;
    // With a range of 0 to 50, a value of 20 gives 0.4, or 80 of a 200 wide bar; values outside
    // the range stop at its ends.
    double f = std::clamp((value_ - min_) / range, 0.0, 1.0);
    ctx.fillRect({b.origin.x, b.origin.y, b.size.width * f, b.size.height}, Color::rgb(48, 120, 214));
}

Color controlTextColor() {
    // Names the Active group, so the colour doesn't change when the window loses the front. The
    // palette is read on each call, so a changed one takes effect at the next drawing.
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}

Color disabledControlTextColor() {
    QColor c = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}

Color selectedControlColor() {
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}

// A null image brings the title back, as both paintEvent and the cell test for it. The repaint has
// to be asked for, since no combo box property changes.
void PopUpButton::setFaceImage(Image image) {
    face_ = std::move(image);
    widget_->update();
}

bool PopUpButton::isMenuOpen() const { return menu_->isOpen(); }


}  // namespace kvui
