// Windows and their host widgets: painting with one flip of y, Qt input as kit events,
// tracking areas, cursor rectangles and the placement of native leaf widgets.
#include "viewhost.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPalette>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "kvui/animation.h"
#include "kvui/application.h"
#include "kvui/menu.h"
#include "kvui/screen.h"

namespace kvui {

namespace {

std::vector<Window*>& allWindows() {
    static std::vector<Window*> w;
    return w;
}

// Windows live on the main thread only; a task queued for one checks it still exists.
bool windowAlive(const std::weak_ptr<int>& life) { return !life.expired(); }

QRectF qt(const Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
QColor qt(Color c) { return QColor(c.r, c.g, c.b, c.a); }

QCursor qtCursor(const Cursor* c) {
    if (!c) return Qt::ArrowCursor;
    switch (c->kind()) {
    case Cursor::Kind::OpenHand: return Qt::OpenHandCursor;
    case Cursor::Kind::ClosedHand: return Qt::ClosedHandCursor;
    case Cursor::Kind::ResizeLeftRight: return Qt::SizeHorCursor;
    case Cursor::Kind::ResizeUpDown: return Qt::SizeVerCursor;
    case Cursor::Kind::Crosshair: return Qt::CrossCursor;
    case Cursor::Kind::Custom:
        if (!c->image().isNull()) {
            double dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
            return QCursor(QPixmap::fromImage(c->image().representation(dpr, dpr)), int(c->hotSpot().x),
                           int(c->hotSpot().y));
        }
        return Qt::ArrowCursor;
    case Cursor::Kind::Arrow: break;
    }
    return Qt::ArrowCursor;
}

void collectVisible(View* v, const std::function<void(View*)>& f) {
    if (!v || v->isHidden()) return;
    f(v);
    for (View* s : v->subviews()) collectVisible(s, f);
}

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace

// ---- Cursor

std::shared_ptr<Cursor> Cursor::arrowCursor() {
    static auto c = std::make_shared<Cursor>(Kind::Arrow);
    return c;
}
std::shared_ptr<Cursor> Cursor::openHandCursor() {
    static auto c = std::make_shared<Cursor>(Kind::OpenHand);
    return c;
}
std::shared_ptr<Cursor> Cursor::closedHandCursor() {
    static auto c = std::make_shared<Cursor>(Kind::ClosedHand);
    return c;
}
std::shared_ptr<Cursor> Cursor::resizeLeftRightCursor() {
    static auto c = std::make_shared<Cursor>(Kind::ResizeLeftRight);
    return c;
}
std::shared_ptr<Cursor> Cursor::resizeUpDownCursor() {
    static auto c = std::make_shared<Cursor>(Kind::ResizeUpDown);
    return c;
}
std::shared_ptr<Cursor> Cursor::crosshairCursor() {
    static auto c = std::make_shared<Cursor>(Kind::Crosshair);
    return c;
}
Cursor::Cursor(Image image, Point hotSpot) : kind_(Kind::Custom), image_(std::move(image)), hotSpot_(hotSpot) {}

void Cursor::set() {
    assertMainThread("Cursor::set");
    // Shared ownership is not needed for the short while until the next update; copy.
    auto self = std::make_shared<Cursor>(*this);
    for (Window* w : allWindows()) w->applyCursor(self);
}

// ---- Drawing

bool DrawContext::yUpOnScreen() const { return painter_.worldTransform().determinant() < 0; }

void DrawContext::fillRect(const Rect& r, Color c) { painter_.fillRect(qt(r), qt(c)); }

void DrawContext::strokeRect(const Rect& r, Color c, double width) {
    painter_.save();
    painter_.setPen(QPen(qt(c), width));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(qt(r));
    painter_.restore();
}

void DrawContext::strokeLine(Point a, Point b, Color c, double width) {
    painter_.save();
    painter_.setPen(QPen(qt(c), width));
    painter_.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
    painter_.restore();
}

void DrawContext::fillPolygon(const std::vector<Point>& points, Color c) {
    QPolygonF poly;
    for (auto& p : points) poly << QPointF(p.x, p.y);
    painter_.save();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(qt(c));
    painter_.drawPolygon(poly);
    painter_.restore();
}

void DrawContext::fillEllipse(const Rect& r, Color c) {
    painter_.save();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(qt(c));
    painter_.drawEllipse(qt(r));
    painter_.restore();
}

void DrawContext::drawImage(const Image& image, const Rect& dest, double alpha, const Rect& from) {
    if (image.isNull() || dest.isEmpty()) return;
    QRectF src = from.isEmpty() ? QRectF(0, 0, image.pixelsWide(), image.pixelsHigh()) : qt(from);
    if (src.isEmpty()) return;
    // A vector picture is drawn anew for the device pixels it covers.
    double scale = (painter_.device() ? painter_.device()->devicePixelRatioF() : 1.0) *
                   std::sqrt(std::abs(painter_.worldTransform().determinant()));
    QImage pixels =
        image.representation(dest.size.width / src.width() * scale, dest.size.height / src.height() * scale);
    if (pixels.isNull()) return;
    double kx = double(pixels.width()) / image.pixelsWide();
    double ky = double(pixels.height()) / image.pixelsHigh();
    src = QRectF(src.x() * kx, src.y() * ky, src.width() * kx, src.height() * ky);
    painter_.save();
    painter_.setOpacity(painter_.opacity() * alpha);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    if (yUpOnScreen()) {
        painter_.translate(dest.origin.x, dest.maxY());
        painter_.scale(1, -1);
        painter_.drawImage(QRectF(0, 0, dest.size.width, dest.size.height), pixels, src);
    } else {
        painter_.drawImage(qt(dest), pixels, src);
    }
    painter_.restore();
}

namespace {

void drawTextWithFlags(QPainter& painter, bool yUp, const std::string& text, const Rect& r, double pointSize, Color c,
                       bool bold, int flags) {
    painter.save();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, int(std::lround(pointSize))));
    f.setBold(bold);
    painter.setFont(f);
    painter.setPen(qt(c));
    QString s = QString::fromUtf8(text.data(), int(text.size()));
    if (yUp) {
        painter.translate(r.origin.x, r.maxY());
        painter.scale(1, -1);
        painter.drawText(QRectF(0, 0, r.size.width, r.size.height), flags, s);
    } else {
        painter.drawText(qt(r), flags, s);
    }
    painter.restore();
}

int horizontalFlags(int alignment) {
    return alignment == 0 ? Qt::AlignLeft : alignment == 1 ? Qt::AlignRight : Qt::AlignHCenter;
}

}  // namespace

void DrawContext::drawText(const std::string& text, const Rect& r, double pointSize, Color c, bool bold,
                           int alignment) {
    drawTextWithFlags(painter_, yUpOnScreen(), text, r, pointSize, c, bold, Qt::AlignVCenter | horizontalFlags(alignment));
}

void DrawContext::drawWrappedText(const std::string& text, const Rect& r, double pointSize, Color c, bool bold,
                                  int alignment) {
    drawTextWithFlags(painter_, yUpOnScreen(), text, r, pointSize, c, bold,
                      Qt::AlignTop | Qt::TextWordWrap | horizontalFlags(alignment));
}

// ---- Key and modifier mapping

uint64_t modifierFlagsOf(Qt::KeyboardModifiers m) {
    uint64_t f = 0;
    if (m & Qt::ShiftModifier) f |= ShiftKeyMask;
    if (m & Qt::ControlModifier) f |= CommandKeyMask;
    if (m & Qt::MetaModifier) f |= ControlKeyMask;
    if (m & Qt::AltModifier) f |= AlternateKeyMask;
    if (m & Qt::KeypadModifier) f |= NumericPadKeyMask;
    return f;
}

Qt::KeyboardModifiers qtModifiersOf(uint64_t f) {
    Qt::KeyboardModifiers m;
    if (f & ShiftKeyMask) m |= Qt::ShiftModifier;
    if (f & CommandKeyMask) m |= Qt::ControlModifier;
    if (f & ControlKeyMask) m |= Qt::MetaModifier;
    if (f & AlternateKeyMask) m |= Qt::AltModifier;
    return m;
}

uint16_t keyCodeOf(int key, Qt::KeyboardModifiers m) {
    static const std::map<int, uint16_t> keypad = {
        {Qt::Key_0, 82}, {Qt::Key_1, 83}, {Qt::Key_2, 84}, {Qt::Key_3, 85}, {Qt::Key_4, 86},
        {Qt::Key_5, 87}, {Qt::Key_6, 88}, {Qt::Key_7, 89}, {Qt::Key_8, 91}, {Qt::Key_9, 92},
        {Qt::Key_Period, 65}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Clear, 71},
        {Qt::Key_Slash, 75}, {Qt::Key_Enter, 76}, {Qt::Key_Minus, 78}, {Qt::Key_Equal, 81}};
    static const std::map<int, uint16_t> main = {
        {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
        {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
        {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17},
        {Qt::Key_1, 18}, {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_6, 22},
        {Qt::Key_5, 23}, {Qt::Key_Equal, 24}, {Qt::Key_Plus, 24}, {Qt::Key_9, 25}, {Qt::Key_7, 26},
        {Qt::Key_Minus, 27}, {Qt::Key_8, 28}, {Qt::Key_0, 29}, {Qt::Key_BracketRight, 30},
        {Qt::Key_O, 31}, {Qt::Key_U, 32}, {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34}, {Qt::Key_P, 35},
        {Qt::Key_Return, 36}, {Qt::Key_L, 37}, {Qt::Key_J, 38}, {Qt::Key_Apostrophe, 39},
        {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43},
        {Qt::Key_Slash, 44}, {Qt::Key_N, 45}, {Qt::Key_M, 46}, {Qt::Key_Period, 47}, {Qt::Key_Tab, 48},
        {Qt::Key_Space, 49}, {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53},
        {Qt::Key_Control, 55}, {Qt::Key_Shift, 56}, {Qt::Key_CapsLock, 57}, {Qt::Key_Alt, 58},
        {Qt::Key_Meta, 59}, {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
        {Qt::Key_F5, 96}, {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F3, 99}, {Qt::Key_F8, 100},
        {Qt::Key_F9, 101}, {Qt::Key_F11, 103}, {Qt::Key_F13, 105}, {Qt::Key_F16, 106},
        {Qt::Key_F14, 107}, {Qt::Key_F10, 109}, {Qt::Key_F12, 111}, {Qt::Key_F15, 113},
        {Qt::Key_Help, 114}, {Qt::Key_Home, 115}, {Qt::Key_PageUp, 116}, {Qt::Key_Delete, 117},
        {Qt::Key_F4, 118}, {Qt::Key_End, 119}, {Qt::Key_F2, 120}, {Qt::Key_PageDown, 121},
        {Qt::Key_F1, 122}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125},
        {Qt::Key_Up, 126}, {Qt::Key_Enter, 76}};
    if (m & Qt::KeypadModifier) {
        auto it = keypad.find(key);
        if (it != keypad.end()) return it->second;
    }
    auto it = main.find(key);
    return it == main.end() ? 0xffff : it->second;
}

// ---- ViewHost

ViewHost::ViewHost(Window& window) : window_(window) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setAcceptDrops(true);
}

double ViewHost::contentTop() const { return menuBar_ ? menuBar_->height() : 0; }

void ViewHost::setMenuBar(QMenuBar* bar) {
    delete menuBar_;
    menuBar_ = bar;
    if (bar) {
        bar->setParent(this);
        bar->setNativeMenuBar(false);
        bar->move(0, 0);
        bar->resize(width(), bar->sizeHint().height());
        bar->show();
    }
}

void ViewHost::paintTree(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    // The one flip: window coordinates are y-up.
    p.setTransform(QTransform(1, 0, 0, -1, 0, height()));
    if (View* v = window_.contentView()) v->paintTree(p, 1.0);
}

void ViewHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    paintTree(p);
}

namespace {

Event mouseEvent(ViewHost& host, EventType type, QPointF pos, Qt::KeyboardModifiers m, QPointF last, bool haveLast) {
    Event e;
    e.type = type;
    e.locationInWindow = host.toWindow(pos);
    e.modifierFlags = modifierFlagsOf(m);
    if (haveLast) {
        e.deltaX = pos.x() - last.x();
        e.deltaY = pos.y() - last.y();
    }
    e.window = &host.kitWindow();
    e.timestamp = nowSeconds();
    return e;
}

}  // namespace

bool ViewHost::handleInput(QEvent* ev, QPointF pos) {
    switch (ev->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(ev);
        bool right = me->button() == Qt::RightButton;
        Event e = mouseEvent(*this, right ? EventType::RightMouseDown : EventType::LeftMouseDown, pos, me->modifiers(),
                             lastMouse_, haveLast_);
        e.clickCount = ev->type() == QEvent::MouseButtonDblClick ? 2 : 1;
        lastMouse_ = pos, haveLast_ = true;
        window_.sendEvent(e);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(ev);
        bool right = me->button() == Qt::RightButton;
        Event e = mouseEvent(*this, right ? EventType::RightMouseUp : EventType::LeftMouseUp, pos, me->modifiers(),
                             lastMouse_, haveLast_);
        e.clickCount = 1;
        lastMouse_ = pos, haveLast_ = true;
        window_.sendEvent(e);
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(ev);
        EventType t = (me->buttons() & Qt::LeftButton)    ? EventType::LeftMouseDragged
                      : (me->buttons() & Qt::RightButton) ? EventType::RightMouseDragged
                                                          : EventType::MouseMoved;
        Event e = mouseEvent(*this, t, pos, me->modifiers(), lastMouse_, haveLast_);
        lastMouse_ = pos, haveLast_ = true;
        window_.sendEvent(e);
        return true;
    }
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(ev);
        Event e = mouseEvent(*this, EventType::ScrollWheel, pos, we->modifiers(), lastMouse_, false);
        if (!we->pixelDelta().isNull()) {
            e.scrollingDeltaX = we->pixelDelta().x();
            e.scrollingDeltaY = we->pixelDelta().y();
            e.hasPreciseScrollingDeltas = true;
        } else {
            // One notch (120 eighths of a degree) is one line.
            e.scrollingDeltaX = we->angleDelta().x() / 120.0;
            e.scrollingDeltaY = we->angleDelta().y() / 120.0;
        }
        window_.sendEvent(e);
        return true;
    }
    default:
        return false;
    }
}

void ViewHost::mousePressEvent(QMouseEvent* e) { handleInput(e, e->position()); }
void ViewHost::mouseReleaseEvent(QMouseEvent* e) { handleInput(e, e->position()); }
void ViewHost::mouseMoveEvent(QMouseEvent* e) { handleInput(e, e->position()); }
void ViewHost::wheelEvent(QWheelEvent* e) { handleInput(e, e->position()); }

void ViewHost::keyPressEvent(QKeyEvent* k) {
    Event e;
    e.type = EventType::KeyDown;
    e.modifierFlags = modifierFlagsOf(k->modifiers());
    e.keyCode = keyCodeOf(k->key(), k->modifiers());
    e.qtKey = k->key();
    e.characters = k->text().toStdString();
    e.window = &window_;
    e.timestamp = nowSeconds();
    window_.sendEvent(e);
}

void ViewHost::keyReleaseEvent(QKeyEvent* k) {
    Event e;
    e.type = EventType::KeyUp;
    e.modifierFlags = modifierFlagsOf(k->modifiers());
    e.keyCode = keyCodeOf(k->key(), k->modifiers());
    e.qtKey = k->key();
    e.characters = k->text().toStdString();
    e.window = &window_;
    window_.sendEvent(e);
}

bool ViewHost::focusNextPrevChild(bool next) {
    auto* text = dynamic_cast<TextView*>(window_.firstResponder());
    if (text && text->takesTabKey()) return false;
    return QWidget::focusNextPrevChild(next);
}

void ViewHost::leaveEvent(QEvent*) {
    // Leaving the window: every area is left.
    Event e = mouseEvent(*this, EventType::MouseMoved, QPointF(-1e6, -1e6), Qt::NoModifier, lastMouse_, false);
    haveLast_ = false;
    window_.sendEvent(e);
}

bool ViewHost::event(QEvent* ev) {
    if (ev->type() == QEvent::TouchBegin || ev->type() == QEvent::TouchUpdate || ev->type() == QEvent::TouchEnd ||
        ev->type() == QEvent::TouchCancel) {
        auto* t = static_cast<QTouchEvent*>(ev);
        Event e = mouseEvent(*this, EventType::Gesture, haveLast_ ? lastMouse_ : QPointF(-1e6, -1e6), t->modifiers(),
                             lastMouse_, false);
        for (const QEventPoint& p : t->points()) {
            Touch k;
            k.identity = p.id();
            k.normalizedPosition = {p.normalizedPosition().x(), 1 - p.normalizedPosition().y()};
            switch (p.state()) {
            case QEventPoint::Pressed: k.phase = TouchPhaseBegan; break;
            case QEventPoint::Updated: k.phase = TouchPhaseMoved; break;
            case QEventPoint::Stationary: k.phase = TouchPhaseStationary; break;
            default: k.phase = ev->type() == QEvent::TouchCancel ? TouchPhaseCancelled : TouchPhaseEnded; break;
            }
            e.touches.push_back(k);
        }
        window_.sendEvent(e);
        return true;
    }
    if (ev->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(ev);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            Event e = mouseEvent(*this, EventType::Magnify, g->position(), g->modifiers(), lastMouse_, false);
            e.magnification = g->value();
            window_.sendEvent(e);
            return true;
        }
    }
    return QWidget::event(ev);
}

void ViewHost::closeEvent(QCloseEvent* e) {
    // The window system's close box; a close of the kit's own is let through as it is.
    if (window_.hostCloseRequested())
        e->accept();
    else
        e->ignore();
}

void ViewHost::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (menuBar_) menuBar_->resize(width(), menuBar_->sizeHint().height());
    window_.hostResized();
}

void ViewHost::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    window_.hostMoved();
}

// ---- Drags of files over a window: the deepest view under the pointer that registered for
// file names is the destination; it is told as the pointer enters, moves over and leaves it.

class DragTracker {
public:
    explicit DragTracker(Window& w) : window_(w) {}

    DraggingInfo infoOf(const QDropEvent* e, QPointF pos) {
        DraggingInfo i;
        if (const QMimeData* m = e->mimeData())
            for (const QUrl& u : m->urls())
                if (u.isLocalFile()) i.fileNames.push_back(u.toLocalFile().toStdString());
        i.draggingLocation = static_cast<ViewHost*>(window_.hostWidget())->toWindow(pos);
        i.sourceOperationMask = operationsOf(e->possibleActions());
        i.destinationWindow = &window_;
        return i;
    }

    // The destination under the point, or null.
    View* targetAt(Point p) {
        View* content = window_.contentView();
        View* v = content ? content->hitTest(p) : nullptr;
        for (; v; v = v->superview()) {
            const auto& types = v->registeredDraggedTypes();
            if (std::find(types.begin(), types.end(), kFileNamesDragType) != types.end()) return v;
        }
        return nullptr;
    }

    // Moves the drag to the point: exit the old destination, enter the new one. Answers the
    // operation the destination allows.
    uint64_t moveTo(const DraggingInfo& info) {
        View* t = info.fileNames.empty() ? nullptr : targetAt(info.draggingLocation);
        if (t != target_) {
            leave(info);
            target_ = t;
            if (t) {
                token_ = t->lifetimeToken();
                t->lastDragOperation_ = t->draggingEntered(info);
                return t->lastDragOperation_;
            }
            return DragOperationNone;
        }
        if (!alive()) return DragOperationNone;
        t->lastDragOperation_ = t->draggingUpdated(info);
        return t->lastDragOperation_;
    }

    void leave(const DraggingInfo& info) {
        View* t = target_;
        target_ = nullptr;
        if (!t || token_.expired()) return;
        t->draggingExited(info);
        if (!token_.expired()) t->draggingEnded(info);
    }

    bool drop(const DraggingInfo& info) {
        View* t = target_;
        target_ = nullptr;
        if (!t || token_.expired()) return false;
        std::weak_ptr<void> token = token_;
        if (t->lastDragOperation_ == DragOperationNone) {
            // Let go over a view that takes none: the drag just leaves it.
            t->draggingExited(info);
            if (!token.expired()) t->draggingEnded(info);
            return false;
        }
        bool done = t->prepareForDragOperation(info) && !token.expired() && t->performDragOperation(info);
        if (done && !token.expired()) t->concludeDragOperation(info);
        if (!token.expired()) t->draggingEnded(info);
        return done;
    }

private:
    bool alive() const { return target_ && !token_.expired(); }
    static uint64_t operationsOf(Qt::DropActions a) {
        uint64_t ops = 0;
        if (a & Qt::CopyAction) ops |= DragOperationCopy | DragOperationGeneric;
        if (a & Qt::LinkAction) ops |= DragOperationLink;
        if (a & Qt::MoveAction) ops |= DragOperationMove | DragOperationGeneric;
        return ops;
    }
    Window& window_;
    View* target_ = nullptr;
    std::weak_ptr<void> token_;
};

ViewHost::~ViewHost() { delete drag_; }

namespace {
Qt::DropAction actionOf(uint64_t op, Qt::DropActions possible) {
    if ((op & DragOperationCopy) && (possible & Qt::CopyAction)) return Qt::CopyAction;
    if ((op & DragOperationMove) && (possible & Qt::MoveAction)) return Qt::MoveAction;
    if ((op & DragOperationLink) && (possible & Qt::LinkAction)) return Qt::LinkAction;
    if (op & DragOperationGeneric) return (possible & Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction;
    return Qt::IgnoreAction;
}
}  // namespace

void ViewHost::dragEnterEvent(QDragEnterEvent* e) {
    if (!drag_) drag_ = new DragTracker(window_);
    DraggingInfo info = drag_->infoOf(e, e->position());
    if (info.fileNames.empty()) {
        e->ignore();
        return;
    }
    // Taken, so that the moves come: whether a view takes the drop is the moves' answer.
    e->accept();
    uint64_t op = drag_->moveTo(info);
    if (op != DragOperationNone) e->setDropAction(actionOf(op, e->possibleActions()));
}

void ViewHost::dragMoveEvent(QDragMoveEvent* e) {
    if (!drag_) drag_ = new DragTracker(window_);
    uint64_t op = drag_->moveTo(drag_->infoOf(e, e->position()));
    if (op == DragOperationNone) {
        e->ignore();
        return;
    }
    e->setDropAction(actionOf(op, e->possibleActions()));
    e->accept();
}

void ViewHost::dragLeaveEvent(QDragLeaveEvent*) {
    if (!drag_) return;
    DraggingInfo none;
    none.destinationWindow = &window_;
    drag_->leave(none);
}

void ViewHost::dropEvent(QDropEvent* e) {
    if (!drag_) drag_ = new DragTracker(window_);
    DraggingInfo info = drag_->infoOf(e, e->position());
    drag_->moveTo(info);
    if (drag_->drop(info)) {
        e->setDropAction(e->proposedAction());
        e->accept();
    } else {
        e->ignore();
    }
}

// ---- Window

namespace {

// Stands for a clip view among the Qt widgets, so that leaf widgets inside a scrolled document
// are cut at the clip's edges; input on its empty parts goes on to the host.
class ClipWidget : public QWidget {
public:
    ClipWidget(ViewHost* host) : QWidget(host), host_(host) { setMouseTracking(true); }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return host_->handleInput(e, mapTo(host_, static_cast<QMouseEvent*>(e)->position().toPoint()));
        case QEvent::Wheel:
            return host_->handleInput(e, mapTo(host_, static_cast<QWheelEvent*>(e)->position().toPoint()));
        default:
            return QWidget::event(e);
        }
    }

private:
    ViewHost* host_;
};

std::map<const Window*, std::map<const View*, QWidget*>>& clipWidgets() {
    static std::map<const Window*, std::map<const View*, QWidget*>> m;
    return m;
}

}  // namespace

Window::Window(const Rect& contentRect, std::string title) : title_(std::move(title)) {
    assertMainThread("Window");
    Screen::watchChanges();
    host_ = new ViewHost(*this);
    host_->setWindowTitle(QString::fromStdString(title_));
    setHostGeometry(contentRect);
    content_ = new View(Rect(0, 0, contentRect.size.width, contentRect.size.height));
    content_->rootWindow_ = this;
    cursor_ = Cursor::arrowCursor();
    allWindows().push_back(this);
}

Window::~Window() {
    auto& all = allWindows();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    windowClosedForModal(this);
    View* c = content_;
    content_ = nullptr;
    mouseTarget_ = firstResponder_ = nullptr;
    if (c) {
        c->rootWindow_ = nullptr;
        delete c;
    }
    clipWidgets().erase(this);
    delete host_;
    host_ = nullptr;
}

const std::vector<Window*>& Window::all() { return allWindows(); }

QWidget* Window::hostWidget() const { return host_; }

void Window::setContentView(View* view) {
    assertMainThread("setContentView");
    if (view == content_ || !view) return;
    View* old = content_;
    if (view->superview()) view->detachFromSuperview();
    content_ = view;
    view->rootWindow_ = this;
    if (old) {
        viewWillBeRemoved(old);
        old->rootWindow_ = nullptr;
        delete old;
    }
    view->setFrame(Rect(0, 0, host_->width(), host_->contentHeight()));
    view->attachWindow(this);
    viewGeometryChanged();
}

Rect Window::frame() const {
    QRect g = host_->geometry();
    return Screen::fromQt(g.x(), g.y(), g.width(), g.height());
}

// The host takes the frame; the kit remembers the size so that it can tell its own resizes
// from the user's.
void Window::setHostGeometry(const Rect& f) {
    Point tl = Screen::toQtTopLeft(f);
    expectedWidth_ = int(f.size.width);
    expectedHeight_ = int(f.size.height);
    host_->setGeometry(int(tl.x), int(tl.y), expectedWidth_, expectedHeight_);
}

void Window::setFrameDisplay(const Rect& f, bool display) {
    assertMainThread("setFrameDisplay");
    bool resized = int(f.size.width) != host_->width() || int(f.size.height) != host_->height();
    setHostGeometry(f);
    if (content_) content_->setFrameSize({double(host_->width()), host_->contentHeight()});
    // A hidden widget hears of its new geometry only when shown: tell the delegate now.
    if (resized && !host_->isVisible() && delegate_) delegate_->windowDidResize(this);
    if (display) displayIfNeeded();
}

void Window::setFrameOrigin(Point origin) {
    Rect f = frame();
    setFrameDisplay({origin, f.size}, false);
}

void Window::setTitle(std::string title) {
    title_ = std::move(title);
    host_->setWindowTitle(QString::fromStdString(title_));
}

void Window::setLevel(int level) {
    if (level == level_) return;
    bool onTop = level > 0, wasOnTop = level_ > 0;
    level_ = level;
    if (onTop == wasOnTop) return;
    bool shown = host_->isVisible();
    host_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown) host_->show();
}

void Window::makeKeyAndOrderFront() {
    assertMainThread("makeKeyAndOrderFront");
    orderFront();
    host_->activateWindow();
}

void Window::orderFront() {
    closing_ = false;
    host_->show();
    host_->raise();
    layoutWidgets();
    updateCursor();
}

void Window::orderOut() { host_->hide(); }

void Window::close() {
    assertMainThread("Window::close");
    if (closing_) return;
    closing_ = true;
    std::weak_ptr<int> life = life_;
    if (delegate_) delegate_->windowWillClose(this);
    if (!windowAlive(life)) return;
    windowClosedForModal(this);
    if (!windowAlive(life)) return;
    host_->hide();
}

void Window::performClose() {
    assertMainThread("performClose");
    if (delegate_ && !delegate_->windowShouldClose(this)) return;
    close();
}

bool Window::hostCloseRequested() {
    // Qt's close box: the delegate decides, and a close the kit lets happen hides the widget
    // itself, so Qt's own close is always refused.
    performClose();
    return false;
}

bool Window::isVisible() const { return host_->isVisible(); }

void Window::miniaturize() {
    assertMainThread("miniaturize");
    if (host_->isVisible() && !isMiniaturized()) host_->setWindowState(host_->windowState() | Qt::WindowMinimized);
}

void Window::deminiaturize() {
    assertMainThread("deminiaturize");
    if (!isMiniaturized()) return;
    host_->setWindowState(host_->windowState() & ~Qt::WindowMinimized);
    orderFront();
}

bool Window::isMiniaturized() const { return host_->windowState() & Qt::WindowMinimized; }

void Window::setMinSize(Size size) {
    minSize_ = size;
    host_->setMinimumSize(int(std::ceil(size.width)), int(std::ceil(size.height)));
}

Screen Window::screen() const { return Screen::screenForRect(frame()); }

bool Window::isFullScreen() const { return host_->windowState() & Qt::WindowFullScreen; }

void Window::toggleFullScreen() {
    assertMainThread("toggleFullScreen");
    if (isFullScreen())
        host_->showNormal();
    else
        host_->showFullScreen();
    expectedWidth_ = host_->width();
    expectedHeight_ = host_->height();
}

uint64_t Window::styleMask() const {
    uint64_t m = borderless_ ? 0
                             : WindowStyleMaskTitled | WindowStyleMaskClosable | WindowStyleMaskMiniaturizable |
                                   WindowStyleMaskResizable;
    if (isFullScreen()) m |= WindowStyleMaskFullScreen;
    return m;
}

void Window::setStyleMask(uint64_t mask) {
    assertMainThread("setStyleMask");
    const bool borderless = !(mask & WindowStyleMaskTitled);
    if (borderless == borderless_) return;
    borderless_ = borderless;
    const bool shown = host_->isVisible();
    host_->setWindowFlag(Qt::FramelessWindowHint, borderless);
    if (shown) host_->show();
}

void Window::setDarkAppearance(bool on) {
    assertMainThread("setDarkAppearance");
    dark_ = on;
    if (!on) {
        host_->setPalette(QPalette());
        return;
    }
    QPalette p;
    const QColor ground(45, 45, 45), field(30, 30, 30), text(230, 230, 230), faint(128, 128, 128);
    p.setColor(QPalette::Window, ground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, ground);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, ground);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, field);
    p.setColor(QPalette::ToolTipText, text);
    // Edges and grooves keep their contrast on the dark ground.
    p.setColor(QPalette::Light, QColor(150, 150, 150));
    p.setColor(QPalette::Midlight, QColor(110, 110, 110));
    p.setColor(QPalette::Mid, QColor(90, 90, 90));
    p.setColor(QPalette::Dark, QColor(160, 160, 160));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::Highlight, QColor(42, 110, 200));
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, faint);
    host_->setPalette(p);
}

void Window::setShowsMenuBar(bool on) {
    assertMainThread("setShowsMenuBar");
    if (on == showsMenuBar()) return;
    Rect f = frame();
    double contentH = host_->contentHeight();
    if (on) {
        host_->setMenuBar(new QMenuBar);
        menuBarChanged();
    } else {
        host_->setMenuBar(nullptr);
    }
    // The content keeps its size; the window grows or shrinks at its top.
    double h = contentH + host_->contentTop();
    setFrameDisplay({f.origin.x, f.origin.y, f.size.width, h}, false);
}

bool Window::showsMenuBar() const { return host_->menuBar() != nullptr; }
double Window::menuBarHeight() const { return host_->contentTop(); }

void Window::menuBarChanged() {
    QMenuBar* bar = host_->menuBar();
    if (!bar) return;
    bar->clear();
    if (Menu* main = Application::shared().mainMenu())
        for (MenuItem* item : main->itemArray())
            if (item->submenu() && !item->isSeparatorItem()) bar->addAction(item->qaction());
    bar->resize(host_->width(), bar->sizeHint().height());
}

void Window::hostResized() {
    if (!content_ || !host_) return;
    bool byUser = host_->width() != expectedWidth_ || host_->height() != expectedHeight_;
    std::weak_ptr<int> life = life_;
    if (byUser) {
        if (!liveResize_) {
            liveResize_ = true;
            if (delegate_) delegate_->windowWillStartLiveResize(this);
            if (!windowAlive(life)) return;
        }
        Size proposed{double(host_->width()), double(host_->height())};
        proposed.width = std::max(proposed.width, minSize_.width);
        proposed.height = std::max(proposed.height, minSize_.height);
        Size answer = delegate_ ? delegate_->windowWillResizeToSize(this, proposed) : proposed;
        if (!windowAlive(life)) return;
        expectedWidth_ = int(answer.width);
        expectedHeight_ = int(answer.height);
        if (expectedWidth_ != host_->width() || expectedHeight_ != host_->height())
            host_->resize(expectedWidth_, expectedHeight_);  // comes back here as the kit's own
        endLiveResizeLater();
    }
    content_->setFrameSize({double(host_->width()), host_->contentHeight()});
    if (delegate_) delegate_->windowDidResize(this);
}

void Window::endLiveResizeLater() {
    uint64_t serial = ++liveResizeSerial_;
    std::weak_ptr<int> life = life_;
    Clock::main().schedule(kLiveResizeQuiet, [this, life, serial] {
        if (!windowAlive(life) || serial != liveResizeSerial_ || !liveResize_) return;
        liveResize_ = false;
        if (delegate_) delegate_->windowDidEndLiveResize(this);
    });
}

void Window::hostMoved() {
    if (delegate_) delegate_->windowDidMove(this);
}

bool Window::makeFirstResponder(View* view) {
    if (firstResponder_ == view) return true;
    if (firstResponder_ && !firstResponder_->resignFirstResponder()) return false;
    firstResponder_ = nullptr;
    if (view && (!view->acceptsFirstResponder() || !view->becomeFirstResponder())) return false;
    firstResponder_ = view;
    return true;
}

void Window::invalidateCursorRectsForView(View* view) {
    assertMainThread("invalidateCursorRectsForView");
    if (!view) return;
    view->discardCursorRects();
    view->resetCursorRects();
    updateCursor();
}

void Window::sendEvent(const Event& in) {
    assertMainThread("sendEvent");
    if (!content_) return;
    Event e = in;
    e.window = this;
    switch (e.type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown: {
        View* hit = content_->hitTest(e.locationInWindow);
        mouseTarget_ = hit;
        lastPointer_ = e.locationInWindow;
        if (!hit) return;
        if (hit->acceptsFirstResponder()) makeFirstResponder(hit);
        if (e.type == EventType::LeftMouseDown)
            hit->mouseDown(e);
        else
            hit->rightMouseDown(e);
        return;
    }
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
        updateTracking(e, false);
        if (mouseTarget_ && e.type == EventType::LeftMouseDragged) mouseTarget_->mouseDragged(e);
        return;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp: {
        View* t = mouseTarget_;
        mouseTarget_ = nullptr;
        if (t && e.type == EventType::LeftMouseUp) t->mouseUp(e);
        updateTracking(e, false);
        updateCursor();
        return;
    }
    case EventType::MouseMoved:
        updateTracking(e, true);
        updateCursor();
        return;
    case EventType::ScrollWheel:
    case EventType::Magnify:
        if (View* hit = content_->hitTest(e.locationInWindow)) {
            if (e.type == EventType::ScrollWheel)
                hit->scrollWheel(e);
            else
                hit->magnifyWithEvent(e);
        }
        return;
    case EventType::Gesture: {
        // Trackpad touches belong to the view under the pointer that accepts them.
        View* hit = content_->hitTest(e.locationInWindow);
        while (hit && !hit->acceptsTouchEvents()) hit = hit->superview();
        if (!hit) return;
        bool began = false, ended = false, moved = false, cancelled = false;
        for (const Touch& t : e.touches) {
            began |= t.phase == TouchPhaseBegan;
            ended |= t.phase == TouchPhaseEnded;
            moved |= t.phase == TouchPhaseMoved;
            cancelled |= t.phase == TouchPhaseCancelled;
        }
        if (began) hit->touchesBeganWithEvent(e);
        if (moved) hit->touchesMovedWithEvent(e);
        if (ended) hit->touchesEndedWithEvent(e);
        if (cancelled) hit->touchesCancelledWithEvent(e);
        return;
    }
    case EventType::KeyDown:
        (firstResponder_ ? firstResponder_ : content_)->keyDown(e);
        return;
    case EventType::KeyUp:
        (firstResponder_ ? firstResponder_ : content_)->keyUp(e);
        return;
    case EventType::MouseEntered:
    case EventType::MouseExited:
        if (e.trackingArea && e.trackingArea->owner) {
            if (e.type == EventType::MouseEntered)
                e.trackingArea->owner->mouseEntered(e);
            else
                e.trackingArea->owner->mouseExited(e);
        }
        return;
    }
}

void Window::updateTracking(const Event& e, bool deliverMoved) {
    lastPointer_ = e.locationInWindow;
    std::vector<std::shared_ptr<TrackingArea>> areas;
    collectVisible(content_, [&](View* v) {
        for (auto& a : v->trackingAreas()) areas.push_back(a);
    });
    std::sort(areas.begin(), areas.end(), [](auto& a, auto& b) { return a->order < b->order; });

    std::set<const TrackingArea*> was;
    for (auto& w : inside_)
        if (auto a = w.lock()) was.insert(a.get());
    std::vector<std::shared_ptr<TrackingArea>> exits, enters, moves;
    std::vector<std::weak_ptr<TrackingArea>> now;
    for (auto& a : areas) {
        View* v = a->view;
        Point p = v->convertPointFromView(e.locationInWindow, nullptr);
        Rect r = (a->options & TrackingInVisibleRect) ? v->visibleRect() : a->rect;
        bool in = r.contains(p);
        bool before = was.count(a.get()) || (!seen_.count(a->order) && (a->options & TrackingAssumeInside));
        seen_.insert(a->order);
        if (in) now.push_back(a);
        if (before && !in) exits.push_back(a);
        if (!before && in) enters.push_back(a);
        if (in && deliverMoved && (a->options & TrackingMouseMoved)) moves.push_back(a);
    }
    inside_ = std::move(now);

    auto deliver = [&](const std::shared_ptr<TrackingArea>& a, EventType t) {
        if (!a->owner) return;
        Event x = e;
        x.type = t;
        x.trackingArea = a;
        if (t == EventType::MouseEntered) a->owner->mouseEntered(x);
        if (t == EventType::MouseExited) a->owner->mouseExited(x);
        if (t == EventType::MouseMoved) a->owner->mouseMoved(x);
    };
    for (auto& a : exits)
        if (a->options & TrackingMouseEnteredAndExited) deliver(a, EventType::MouseExited);
    for (auto& a : enters)
        if (a->options & TrackingMouseEnteredAndExited) deliver(a, EventType::MouseEntered);
    for (auto& a : moves) deliver(a, EventType::MouseMoved);
}

void Window::updateCursor() {
    const View::CursorRect* best = nullptr;
    collectVisible(content_, [&](View* v) {
        if (v->cursorRects().empty()) return;
        Point p = v->convertPointFromView(lastPointer_, nullptr);
        Rect visible = v->visibleRect();
        for (auto& c : v->cursorRects()) {
            Rect r = c.rect.intersection(visible);
            if (r.contains(p) && (!best || c.order > best->order)) best = &c;
        }
    });
    applyCursor(best && best->cursor ? best->cursor : Cursor::arrowCursor());
}

void Window::applyCursor(std::shared_ptr<Cursor> cursor) {
    cursor_ = std::move(cursor);
    host_->setCursor(qtCursor(cursor_.get()));
}

void Window::viewGeometryChanged() {
    if (!host_) return;
    host_->update();
    if (layoutPending_) return;
    layoutPending_ = true;
    QTimer::singleShot(0, host_, [this] { layoutWidgets(); });
}

void Window::viewWillBeRemoved(View* view) {
    if (mouseTarget_ && mouseTarget_->isDescendantOf(view)) mouseTarget_ = nullptr;
    if (firstResponder_ && firstResponder_->isDescendantOf(view)) firstResponder_ = nullptr;
    // A detached control keeps its widget: take it out of this window's widgets (hidden) before
    // the clip widgets that may hold it go.
    std::function<void(View*)> detach = [&](View* v) {
        if (QWidget* w = v->nativeWidget()) {
            w->hide();
            w->setParent(nullptr);
        }
        for (View* s : v->subviews()) detach(s);
    };
    detach(view);
    auto& clips = clipWidgets()[this];
    for (auto it = clips.begin(); it != clips.end();) {
        if (it->first->isDescendantOf(view)) {
            delete it->second;
            it = clips.erase(it);
        } else {
            ++it;
        }
    }
    viewGeometryChanged();
}

void Window::displayIfNeeded() {
    layoutWidgets();
    host_->repaint();
}

void Window::layoutWidgets() {
    layoutPending_ = false;
    if (!content_) return;
    auto& clips = clipWidgets()[this];
    double H = host_->height();
    auto qtRect = [&](const Rect& w) { return QRect(int(std::lround(w.origin.x)), int(std::lround(H - w.maxY())),
                                                    int(std::lround(w.size.width)), int(std::lround(w.size.height))); };
    std::function<void(View*, QWidget*, bool)> walk = [&](View* v, QWidget* parent, bool hidden) {
        hidden = hidden || v->isHidden();
        if (QWidget* w = v->nativeWidget()) {
            if (w->parentWidget() != parent) w->setParent(parent);
            QRect r = qtRect(v->presentationTransformToWindow().apply(v->bounds()));
            if (parent != host_) r.translate(-parent->mapTo(host_, QPoint(0, 0)));
            w->setGeometry(r);
            w->setVisible(!hidden);
        }
        QWidget* inner = parent;
        if (v->clipsSubviews()) {
            bool needed = false;
            std::function<void(View*)> look = [&](View* s) {
                for (View* c : s->subviews()) {
                    if (c->nativeWidget()) needed = true;
                    look(c);
                }
            };
            look(v);
            if (needed) {
                QWidget*& cw = clips[v];
                if (!cw) cw = new ClipWidget(host_);
                if (cw->parentWidget() != parent) cw->setParent(parent);
                QRect r = qtRect(v->presentationTransformToWindow().apply(v->visibleRect()));
                if (parent != host_) r.translate(-parent->mapTo(host_, QPoint(0, 0)));
                cw->setGeometry(r);
                cw->setVisible(!hidden);
                cw->lower();
                inner = cw;
            }
        }
        for (View* s : v->subviews()) walk(s, inner, hidden);
    };
    walk(content_, host_, false);
}

}  // namespace kvui
