// Windows and their host widgets: painting with one flip of y, Qt input as kit events,
// tracking areas, cursor rectangles and the placement of native leaf widgets. This file: cursors,
// drawing, keys, the host widget and drags; the window is in viewhostwindow.cpp.
#include "viewhostparts.h"

namespace kvui {

using namespace viewhostparts;

// ---- Cursor

std::shared_ptr<Cursor> Cursor::arrowCursor() {
    // Made on the first call and shared by all later ones, as in the other ready-made cursors
    // below.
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
    // Without this, drawRect() would also fill the inside with the brush the painter holds. The
    // save and restore keep pen and brush from reaching the next drawing call.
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

// drawPolygon() joins the last point to the first, so the caller need not repeat it. Qt's default
// odd-even rule leaves areas that the outline covers twice unfilled.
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

void DrawContext::fillRoundedRect(const Rect& r, double xRadius, double yRadius, Color c) {
    // Must come before the clamps: std::clamp is undefined when its upper bound is below the
    // lower, as a negative size would make it.
    if (r.isEmpty()) return;
    // A corner can take at most half a side: 100 by 20 with both radii 30 keeps rx 30 but cuts ry
    // to 10.
    const double rx = std::clamp(xRadius, 0.0, r.size.width / 2), ry = std::clamp(yRadius, 0.0, r.size.height / 2);
    painter_.save();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(qt(c));
    painter_.drawRoundedRect(qt(r), rx, ry, Qt::AbsoluteSize);
    painter_.restore();
}

// The source rectangle from is in the image's own pixel units, and an empty one means the whole
// image.
void DrawContext::drawImage(const Image& image, const Rect& dest, double alpha, const Rect& from) {
    if (image.isNull() || dest.isEmpty()) return;
    QRectF src = from.isEmpty() ? QRectF(0, 0, image.pixelsWide(), image.pixelsHigh()) : qt(from);
    if (src.isEmpty()) return;
    // A vector picture is drawn anew for the device pixels it covers.
    double scale = (painter_.device() ? painter_.device()->devicePixelRatioF() : 1.0) *
                   std::sqrt(std::abs(painter_.worldTransform().determinant()));
    // The square root of the determinant is the painter's scale per axis: doubling both axes gives
    // 4, hence 2. With a device ratio of 2 and an unscaled painter, a source 50 wide drawn 50 wide
    // asks for 50 / 50 * 2 = 2.
    QImage pixels =
        image.representation(dest.size.width / src.width() * scale, dest.size.height / src.height() * scale);
    if (pixels.isNull()) return;
    // The picture returned may have more pixels than the image's nominal size, so the source
    // rectangle is scaled to match. If 100 nominal pixels come back as 200, kx is 2 and a source
    // from 10 to 60 becomes 20 to 120.
    double kx = double(pixels.width()) / image.pixelsWide();
    double ky = double(pixels.height()) / image.pixelsHigh();
    src = QRectF(src.x() * kx, src.y() * ky, src.width() * kx, src.height() * ky);
    painter_.save();
    // Multiplied, not set, because the painter already carries the alpha of the view and its
    // ancestors.
    painter_.setOpacity(painter_.opacity() * alpha);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    // On a y-up painter an image would come out upside down. The origin moves to the top edge and
    // y is mirrored again: for a destination from y 20 to 70, row 0 is drawn at 70 and the last
    // row ends at 20.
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
    // The size is set in pixels, so it is in the same units as the rectangles and does not depend
    // on the screen's dots per inch. Qt needs at least 1; 12.5 rounds to 13.
    f.setPixelSize(std::max(1, int(std::lround(pointSize))));
    f.setBold(bold);
    painter.setFont(f);
    painter.setPen(qt(c));
    QString s = QString::fromUtf8(text.data(), int(text.size()));
    // Text needs the same second mirroring as images, or the letters would stand on their heads.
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
    // 0 is left and 1 is right; other values are centred.
    return alignment == 0 ? Qt::AlignLeft : alignment == 1 ? Qt::AlignRight : Qt::AlignHCenter;
}

}  // namespace

void DrawContext::drawText(const std::string& text, const Rect& r, double pointSize, Color c, bool bold,
                           int alignment) {
    // Centred vertically and without word wrap, unlike drawWrappedText(), which starts at the top
    // edge.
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
    // Qt's Control is the kit's Command key and Qt's Meta is the kit's Control key.
    // qtModifiersOf() must keep the same pairs.
    if (m & Qt::ControlModifier) f |= CommandKeyMask;
    if (m & Qt::MetaModifier) f |= ControlKeyMask;
    if (m & Qt::AltModifier) f |= AlternateKeyMask;
    if (m & Qt::KeypadModifier) f |= NumericPadKeyMask;
    return f;
}

// Goes back from kit flags to Qt's, except for the keypad flag, which is not carried over.
Qt::KeyboardModifiers qtModifiersOf(uint64_t f) {
    Qt::KeyboardModifiers m;
    if (f & ShiftKeyMask) m |= Qt::ShiftModifier;
    if (f & CommandKeyMask) m |= Qt::ControlModifier;
    if (f & ControlKeyMask) m |= Qt::MetaModifier;
    if (f & AlternateKeyMask) m |= Qt::AltModifier;
    return m;
}

// The same Qt key can have two codes: Key_1 is 18 on the main keys but 83 with the keypad
// modifier. TextView tests for 51, which is Key_Backspace here.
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
        // A keypad key that is missing from this table falls through to the main one, so Key_Left
        // with the keypad modifier still gives 123.
        auto it = keypad.find(key);
        if (it != keypad.end()) return it->second;
    }
    auto it = main.find(key);
    // Unknown keys give 0xffff, since 0 is already the code of Key_A.
    return it == main.end() ? 0xffff : it->second;
}

// ---- ViewHost

ViewHost::ViewHost(Window& window) : window_(window) {
    // Without mouse tracking Qt sends moves only while a button is held, and MouseMoved events
    // would not come.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Qt sends touch events to a widget only when this attribute is set; event() turns them into
    // Gesture events.
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setAcceptDrops(true);
}

double ViewHost::contentTop() const { return menuBar_ ? menuBar_->height() : 0; }

// The host owns the menu bar: the old one is deleted here, and null just removes it.
void ViewHost::setMenuBar(QMenuBar* bar) {
    delete menuBar_;
    menuBar_ = bar;
    if (bar) {
        bar->setParent(this);
        // Keeps the bar inside this widget instead of handing it to the desktop's global menu, so
        // that contentTop() measures something visible.
        bar->setNativeMenuBar(false);
        bar->move(0, 0);
        bar->resize(width(), bar->sizeHint().height());
        // setParent() hides a widget, so it has to be shown again.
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
    if (window_.isOpaque()) {
        p.fillRect(rect(), palette().window());
    } else {
        // Clear, whatever the backing store held: only the views draw.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        // Blending must be back before the views draw, or a translucent fill would replace what
        // lies under it.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    paintTree(p);
}

namespace {

Event mouseEvent(ViewHost& host, EventType type, QPointF pos, Qt::KeyboardModifiers m, QPointF last, bool haveLast) {
    Event e;
    e.type = type;
    e.locationInWindow = host.toWindow(pos);
    e.modifierFlags = modifierFlagsOf(m);
    // The deltas stay in widget coordinates, so deltaY is positive for a move down although the
    // window's y counts up. Without a last position they are left as Event sets them.
    if (haveLast) {
        e.deltaX = pos.x() - last.x();
        e.deltaY = pos.y() - last.y();
    }
    e.window = &host.kitWindow();
    e.timestamp = nowSeconds();
    return e;
}

}  // namespace

// Turns Qt mouse and wheel input into kit events and answers whether the type was one it handles.
// The position comes from pos, in this widget's coordinates, not from the event itself.
bool ViewHost::handleInput(QEvent* ev, QPointF pos) {
    switch (ev->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(ev);
        bool right = me->button() == Qt::RightButton;
        Event e = mouseEvent(*this, right ? EventType::RightMouseDown : EventType::LeftMouseDown, pos, me->modifiers(),
                             lastMouse_, haveLast_);
        // Qt sends the second press of a double click as MouseButtonDblClick in place of a press,
        // so it becomes a mouse-down with a count of 2. Buttons other than the right one count as
        // the left.
        e.clickCount = ev->type() == QEvent::MouseButtonDblClick ? 2 : 1;
        // Stored before sending, so that input arriving while a handler still runs measures its
        // deltas from this position.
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
        // With both buttons held the left one wins; with only some other button held the move
        // counts as a plain one.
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
        // Touchpads and similar devices report pixels, which are used as they are. Otherwise the
        // wheel's angle counts: 240 gives 2 lines and 30 gives 0.25.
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

namespace {

// Shared by key presses, releases and the shortcut question in event(). The timestamp is left to
// the caller, and characters is empty for keys that produce no text.
Event keyEvent(Window& window, EventType type, const QKeyEvent& k) {
    Event e;
    e.type = type;
    e.modifierFlags = modifierFlagsOf(k.modifiers());
    e.keyCode = keyCodeOf(k.key(), k.modifiers());
    e.qtKey = k.key();
    e.characters = k.text().toStdString();
    e.window = &window;
    return e;
}

}  // namespace

void ViewHost::keyPressEvent(QKeyEvent* k) {
    Event e = keyEvent(window_, EventType::KeyDown, *k);
    e.timestamp = nowSeconds();
    window_.sendEvent(e);
}

void ViewHost::keyReleaseEvent(QKeyEvent* k) { window_.sendEvent(keyEvent(window_, EventType::KeyUp, *k)); }

bool ViewHost::focusNextPrevChild(bool next) {
    auto* text = dynamic_cast<TextView*>(window_.firstResponder());
    // Answering false makes Qt deliver Tab as an ordinary key press, so it reaches the text view
    // instead of moving the focus.
    if (text && text->takesTabKey()) return false;
    return QWidget::focusNextPrevChild(next);
}

void ViewHost::leaveEvent(QEvent*) {
    // Leaving the window: every area is left.
    Event e = mouseEvent(*this, EventType::MouseMoved, QPointF(-1e6, -1e6), Qt::NoModifier, lastMouse_, false);
    // Forgotten so that the first move after coming back does not report the whole jump as its
    // delta.
    haveLast_ = false;
    window_.sendEvent(e);
}

bool ViewHost::event(QEvent* ev) {
    if (ev->type() == QEvent::ShortcutOverride) {
        // Asked before a key press whether the keyboard's holder takes the key itself: a kit
        // editor as first responder does, so no menu's key equivalent runs instead.
        const View* r = window_.firstResponder();
        if (r && r->takesKeyBeforeKeyEquivalents(keyEvent(window_, EventType::KeyDown, *static_cast<QKeyEvent*>(ev)))) {
            // Accepting the override tells Qt not to run a shortcut; the key then comes again as a
            // normal press and goes through keyPressEvent().
            ev->accept();
            return true;
        }
        return QWidget::event(ev);
    }
    if (ev->type() == QEvent::TouchBegin || ev->type() == QEvent::TouchUpdate || ev->type() == QEvent::TouchEnd ||
        ev->type() == QEvent::TouchCancel) {
        auto* t = static_cast<QTouchEvent*>(ev);
        // The touches carry only normalized positions, so the event is placed at the last mouse
        // position, or far outside when the pointer has left.
        Event e = mouseEvent(*this, EventType::Gesture, haveLast_ ? lastMouse_ : QPointF(-1e6, -1e6), t->modifiers(),
                             lastMouse_, false);
        for (const QEventPoint& p : t->points()) {
            Touch k;
            k.identity = p.id();
            // Qt counts from the top and the kit from the bottom: 0.25 becomes 0.75.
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
        // Taking TouchBegin is what makes Qt send the updates and the end of the same touch.
        return true;
    }
    if (ev->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(ev);
        // Only the zoom gesture becomes a kit event; the others go on to QWidget.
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
    // The bar gets its new size before the window is told, so that contentTop() is already right
    // when the window lays out its content.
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

    // Only local files count, so a drag of web links has no file names and moveTo() finds no
    // destination for it.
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
        // hitTest() wants superview coordinates; the content view is the root, so window
        // coordinates fit.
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
            // The old destination hears of the exit before the new one hears of the entry.
            leave(info);
            target_ = t;
            if (t) {
                token_ = t->lifetimeToken();
                // The answer is kept on the view, because drop() reads it to tell whether the view
                // takes the drag.
                t->lastDragOperation_ = t->draggingEntered(info);
                return t->lastDragOperation_;
            }
            return DragOperationNone;
        }
        // Reached with no destination, or with one that was deleted since the last move.
        if (!alive()) return DragOperationNone;
        t->lastDragOperation_ = t->draggingUpdated(info);
        return t->lastDragOperation_;
    }

    void leave(const DraggingInfo& info) {
        View* t = target_;
        // Cleared before the hooks run, so a call coming back from them finds no current
        // destination. Each hook may delete the view, hence the second look at the token.
        target_ = nullptr;
        if (!t || token_.expired()) return;
        t->draggingExited(info);
        if (!token_.expired()) t->draggingEnded(info);
    }

    // The order is prepare, perform, conclude, ended. A refusal in prepare skips perform, and
    // conclude follows only a successful perform; ended is sent in either case while the view
    // still lives.
    bool drop(const DraggingInfo& info) {
        View* t = target_;
        target_ = nullptr;
        if (!t || token_.expired()) return false;
        // A copy, because a hook that leads to another moveTo() would replace token_.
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
        // Generic goes with copy and with move: a source that allows both gives copy, move and
        // generic, and one that only links gives link alone.
        if (a & Qt::CopyAction) ops |= DragOperationCopy | DragOperationGeneric;
        if (a & Qt::LinkAction) ops |= DragOperationLink;
        if (a & Qt::MoveAction) ops |= DragOperationMove | DragOperationGeneric;
        return ops;
    }
    Window& window_;
    View* target_ = nullptr;
    std::weak_ptr<void> token_;
};

// Stands below DragTracker because deleting it needs the complete class.
ViewHost::~ViewHost() { delete drag_; }

namespace {
// Picks the first of copy, move and link that the destination allows and the source can do;
// generic then settles for copy, or else move. Copy with generic against a source that only moves
// fails the first test and ends as a move.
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
        // Once the entry is ignored, Qt sends no moves for this drag until it enters again.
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
        // Refuses this position only; later moves still come, so the drag can go on to another
        // view.
        e->ignore();
        return;
    }
    e->setDropAction(actionOf(op, e->possibleActions()));
    e->accept();
}

void ViewHost::dragLeaveEvent(QDragLeaveEvent*) {
    if (!drag_) return;
    // Qt's leave event has neither data nor position, so the exit hooks get just the window.
    DraggingInfo none;
    none.destinationWindow = &window_;
    drag_->leave(none);
}

void ViewHost::dropEvent(QDropEvent* e) {
    if (!drag_) drag_ = new DragTracker(window_);
    DraggingInfo info = drag_->infoOf(e, e->position());
    // The drop point may differ from the last move, so destination and allowed operation are
    // brought up to date before drop() reads them.
    drag_->moveTo(info);
    if (drag_->drop(info)) {
        e->setDropAction(e->proposedAction());
        e->accept();
    } else {
        e->ignore();
    }
}


}  // namespace kvui
