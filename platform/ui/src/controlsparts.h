#pragma once
// What the standard controls' files share: the includes, the kit event of a Qt input, the leaf
// widget base and the title text.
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

namespace controlsparts {

inline Event kitEvent(Control* owner, QWidget* w, EventType type, QPointF pos, Qt::KeyboardModifiers m) {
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

inline QString plain(const std::string& s) { return QString::fromStdString(s).replace("&", "&&"); }

}  // namespace controlsparts

}  // namespace kvui
