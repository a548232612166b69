// Windows: frame, order, style, menu bar, events, tracking, cursors and the native leaf widgets.
#include "viewhostparts.h"

#include <cmath>

#include "kvplatform/notify.h"

namespace kvui {

using namespace viewhostparts;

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
            // The event's position is relative to this widget, while the host works in its own
            // coordinates, so the point is mapped before it is passed on. The host's answer
            // becomes the result, which tells Qt whether the event was used.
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
    // Runs before content_ exists: hostResized returns early without content, and noteScreen
    // records the starting screen without telling anyone.
    setHostGeometry(contentRect);
    content_ = new View(Rect(0, 0, contentRect.size.width, contentRect.size.height));
    content_->rootWindow_ = this;
    cursor_ = Cursor::arrowCursor();
    allWindows().push_back(this);
}

Window::~Window() {
    // The window leaves the list first, so nothing that runs during the teardown can find it
    // through all().
    auto& all = allWindows();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    windowClosedForModal(this);
    View* c = content_;
    // Cleared before the tree is deleted, so that a call coming back from a dying view finds no
    // content: sendEvent and layoutWidgets return at once, and no event can reach a deleted target
    // or responder.
    content_ = nullptr;
    mouseTarget_ = firstResponder_ = nullptr;
    if (c) {
        c->rootWindow_ = nullptr;
        delete c;
    }
    // Only the entries go here; the clip widgets themselves are children of the host and are
    // deleted with it.
    clipWidgets().erase(this);
    delete host_;
    host_ = nullptr;
}

const std::vector<Window*>& Window::all() { return allWindows(); }

QWidget* Window::hostWidget() const { return host_; }

// The window owns its content view: the old one is deleted here, so callers must not keep pointers
// to it. A null view or the present one changes nothing.
void Window::setContentView(View* view) {
    assertMainThread("setContentView");
    if (view == content_ || !view) return;
    View* old = content_;
    // A content view is the root of its tree, so one taken from another parent has to leave it
    // first.
    if (view->superview()) view->detachFromSuperview();
    content_ = view;
    view->rootWindow_ = this;
    if (old) {
        // Must come before the delete, while the old tree is whole: it drops the mouse target and
        // first responder found in it and saves the native widgets of its controls.
        viewWillBeRemoved(old);
        old->rootWindow_ = nullptr;
        delete old;
    }
    view->setFrame(Rect(0, 0, host_->width(), host_->contentHeight()));
    view->attachWindow(this);
    viewGeometryChanged();
}

Rect Window::frame() const {
    // The frame is read from the widget each time, not kept twice. Qt's geometry() leaves out the
    // title bar and borders drawn by the window system, but the kit's menu bar is inside it.
    QRect g = host_->geometry();
    return Screen::fromQt(g.x(), g.y(), g.width(), g.height());
}

// The host takes the frame; the kit remembers the size so that it can tell its own resizes
// from the user's.
void Window::setHostGeometry(const Rect& f) {
    Point tl = Screen::toQtTopLeft(f);
    // Set before setGeometry, because Qt can deliver the resize event from inside that call and
    // hostResized compares against these. Fractions are cut off: a width of 800.7 gives 800 in
    // both places, so the two agree.
    expectedWidth_ = int(f.size.width);
    expectedHeight_ = int(f.size.height);
    host_->setGeometry(int(tl.x), int(tl.y), expectedWidth_, expectedHeight_);
    // A hidden window hears of no move: the kit's own moves look themselves.
    noteScreen();
}

const char* const Window::kWindowDidChangeScreenNotification = "WindowDidChangeScreen";

void Window::noteScreen() {
    if (!host_) return;
    Screen now = screen();
    // The first call has nothing to compare with, so it only records the screen.
    if (!screen_) {
        screen_ = std::make_unique<Screen>(now);
        return;
    }
    // The scale is compared as well as the screen, since a screen can stay the same while its
    // scale factor changes, and that is reported too.
    if (*screen_ == now && screen_->backingScaleFactor() == now.backingScaleFactor()) return;
    *screen_ = now;
    // The delegate may delete the window. The weak pointer lives on the stack, so it can still be
    // asked afterwards, when no member may be touched.
    std::weak_ptr<int> life = life_;
    if (delegate_) delegate_->windowDidChangeScreen(this);
    if (!windowAlive(life)) return;
    kvp::NotificationCenter::defaultCenter().post(kWindowDidChangeScreenNotification, this);
}

void Window::setFrameDisplay(const Rect& f, bool display) {
    assertMainThread("setFrameDisplay");
    // Compared before the geometry changes, with the same cut to whole numbers that
    // setHostGeometry makes; afterwards the sizes would always look equal.
    bool resized = int(f.size.width) != host_->width() || int(f.size.height) != host_->height();
    setHostGeometry(f);
    // The content is given the height below the menu bar: a host 622 high with a bar of 22 leaves
    // 600.
    if (content_) content_->setFrameSize({double(host_->width()), host_->contentHeight()});
    // A hidden widget hears of its new geometry only when shown: tell the delegate now.
    if (resized && !host_->isVisible() && delegate_) delegate_->windowDidResize(this);
    if (display) displayIfNeeded();
}

void Window::setFrameOrigin(Point origin) {
    Rect f = frame();
    setFrameDisplay({origin, f.size}, false);
}

void Window::center() {
    const Rect f = frame(), v = screen().visibleFrame();
    // Rounded here because setHostGeometry cuts to whole numbers. A frame 800 wide on a visible
    // width of 1441 starting at 0 gives 320.5, so x is 321. A frame larger than the screen gets a
    // negative offset and overhangs evenly.
    setFrameOrigin({std::round(v.origin.x + (v.size.width - f.size.width) / 2),
                    std::round(v.origin.y + (v.size.height - f.size.height) / 2)});
}

void Window::setTitle(std::string title) {
    title_ = std::move(title);
    host_->setWindowTitle(QString::fromStdString(title_));
}

void Window::setLevel(int level) {
    if (level == level_) return;
    // Qt is given just two layers, normal and on top, so a change from level 3 to 5 is remembered
    // but leaves the widget alone.
    bool onTop = level > 0, wasOnTop = level_ > 0;
    level_ = level;
    if (onTop == wasOnTop) return;
    // Changing a window flag hides the widget in Qt, so its visibility is noted first and restored
    // after.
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
    // Lets a window that was closed and is shown again be closed once more; close() does nothing
    // while this is set.
    closing_ = false;
    // A minimised window brought to the front is shown, not left an icon (unmapped where no
    // window manager keeps icons).
    if (isMiniaturized()) host_->setWindowState(host_->windowState() & ~Qt::WindowMinimized);
    host_->show();
    host_->raise();
    // Done at once, not left to the queued layout, so that the native controls are in place as the
    // window appears.
    layoutWidgets();
    updateCursor();
}

void Window::orderOut() { host_->hide(); }

void Window::close() {
    assertMainThread("Window::close");
    if (closing_) return;
    // Set before the delegate is told, so a delegate that calls close() from windowWillClose does
    // not start a second round.
    closing_ = true;
    std::weak_ptr<int> life = life_;
    if (delegate_) delegate_->windowWillClose(this);
    if (!windowAlive(life)) return;
    windowClosedForModal(this);
    // Ending the modal run may also lead to the window's deletion, so its life is checked again
    // before the host is touched.
    if (!windowAlive(life)) return;
    host_->hide();
}

void Window::performClose() {
    assertMainThread("performClose");
    // Only this path asks the delegate for leave; close() called directly cannot be refused.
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
    // A hidden window is left alone. The minimised bit is added to the present state, so a
    // full-screen or maximised state is kept for the way back.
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
    // Rounded up so that the widget is not allowed below the asked size: 300.2 becomes 301.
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
    // The size the widget has now counts as the kit's own, so a resize event that reports it is
    // not taken for the user's drag.
    expectedWidth_ = host_->width();
    expectedHeight_ = host_->height();
}

uint64_t Window::styleMask() const {
    // The four bits come as one group from a single flag: a window has them all or is borderless.
    uint64_t m = borderless_ ? 0
                             : WindowStyleMaskTitled | WindowStyleMaskClosable | WindowStyleMaskMiniaturizable |
                                   WindowStyleMaskResizable;
    if (isFullScreen()) m |= WindowStyleMaskFullScreen;
    return m;
}

void Window::setStyleMask(uint64_t mask) {
    assertMainThread("setStyleMask");
    // Only the titled bit is read. A mask that differs in other bits alone changes nothing, and
    // styleMask() will not report those bits back.
    const bool borderless = !(mask & WindowStyleMaskTitled);
    if (borderless == borderless_) return;
    borderless_ = borderless;
    const bool shown = host_->isVisible();
    host_->setWindowFlag(Qt::FramelessWindowHint, borderless);
    if (shown) host_->show();
}

void Window::setOpaque(bool opaque) {
    assertMainThread("setOpaque");
    if (opaque == opaque_) return;
    opaque_ = opaque;
    // The window system gives a window an alpha channel only when it is made; one shown
    // already is made again.
    const bool shown = host_->isVisible();
    if (shown) host_->hide();
    host_->setAttribute(Qt::WA_TranslucentBackground, !opaque);
    host_->setAttribute(Qt::WA_NoSystemBackground, !opaque);
    if (shown) host_->show();
    host_->update();
}

void Window::setDarkAppearance(bool on) {
    assertMainThread("setDarkAppearance");
    dark_ = on;
    if (!on) {
        // An empty palette sets no colours of its own, so the widget goes back to the ones it
        // inherits.
        host_->setPalette(QPalette());
        // The menus take their look from dark_ when the bar is filled, so the bar is rebuilt after
        // each change.
        menuBarChanged();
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
    // Must follow the calls above: setColor without a group writes all groups, the disabled one
    // included, and would overwrite the faint text.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, faint);
    host_->setPalette(p);
    menuBarChanged();
}

void Window::setShowsMenuBar(bool on) {
    assertMainThread("setShowsMenuBar");
    if (on == showsMenuBar()) return;
    Rect f = frame();
    // Measured before the bar comes or goes, as contentHeight() depends on it.
    double contentH = host_->contentHeight();
    if (on) {
        host_->setMenuBar(new QMenuBar);
        // Filled before the height is worked out below, because the bar's height comes from its
        // size hint once it has items.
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
    // The bar is rebuilt from the application's main menu; with no main menu it stays empty, and
    // top-level items without a submenu are left out.
    bar->clear();
    if (Menu* main = Application::shared().mainMenu())
        for (MenuItem* item : main->itemArray())
            if (item->submenu() && !item->isSeparatorItem()) {
                // The menus open from this window and look like it.
                item->submenu()->takeLookOf(dark_ ? host_ : nullptr);
                bar->addAction(item->qaction());
            }
    bar->resize(host_->width(), bar->sizeHint().height());
}

void Window::hostResized() {
    if (!content_ || !host_) return;
    // A size that differs from the one the kit last set must come from outside, that is from the
    // user or the window system.
    bool byUser = host_->width() != expectedWidth_ || host_->height() != expectedHeight_;
    std::weak_ptr<int> life = life_;
    if (byUser) {
        // The start is told once per drag; the flag stays up until endLiveResizeLater finds the
        // resizing quiet.
        if (!liveResize_) {
            liveResize_ = true;
            if (delegate_) delegate_->windowWillStartLiveResize(this);
            if (!windowAlive(life)) return;
        }
        Size proposed{double(host_->width()), double(host_->height())};
        // The minimum is applied before the delegate is asked, but its answer is taken as it is
        // and may be smaller.
        proposed.width = std::max(proposed.width, minSize_.width);
        proposed.height = std::max(proposed.height, minSize_.height);
        Size answer = delegate_ ? delegate_->windowWillResizeToSize(this, proposed) : proposed;
        if (!windowAlive(life)) return;
        // Stored before the resize below, which can re-enter this method. If the user drags to 500
        // and the delegate answers 480, the inner call finds 480 on both sides and does not ask
        // again.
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
    // Each resize takes a new number, which makes the tasks queued earlier void. After three quick
    // resizes the tasks hold 1, 2 and 3, and only the third matches, so the end is told once, a
    // quiet interval after the last.
    uint64_t serial = ++liveResizeSerial_;
    std::weak_ptr<int> life = life_;
    Clock::main().schedule(kLiveResizeQuiet, [this, life, serial] {
        // The life check has to stand first: the other tests read members of a window that may be
        // gone.
        if (!windowAlive(life) || serial != liveResizeSerial_ || !liveResize_) return;
        liveResize_ = false;
        if (delegate_) delegate_->windowDidEndLiveResize(this);
    });
}

void Window::hostMoved() {
    std::weak_ptr<int> life = life_;
    if (delegate_) delegate_->windowDidMove(this);
    if (windowAlive(life)) noteScreen();
}

// The present responder can refuse to go, and then nothing changes. If the new view refuses after
// that, the window is left with no first responder and keys go to the content view. A null view
// just clears the responder.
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
    // The old rectangles go first, as resetCursorRects would otherwise add to them.
    view->discardCursorRects();
    view->resetCursorRects();
    updateCursor();
}

// Routes one event by its type: presses, scrolls and touches by hit test, drags and releases to
// the view that took the press, keys to the first responder. It works on a copy because the window
// field is filled in here.
void Window::sendEvent(const Event& in) {
    assertMainThread("sendEvent");
    if (!content_) return;
    Event e = in;
    e.window = this;
    switch (e.type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown: {
        View* hit = content_->hitTest(e.locationInWindow);
        // Remembered so that the drag and release reach this view even when the pointer has left
        // it. A press on nothing clears the target.
        mouseTarget_ = hit;
        lastPointer_ = e.locationInWindow;
        if (!hit) return;
        // The outcome is not looked at: the view gets its press even if the old responder refuses
        // to resign.
        if (hit->acceptsFirstResponder()) makeFirstResponder(hit);
        if (e.type == EventType::LeftMouseDown)
            hit->mouseDown(e);
        else
            hit->rightMouseDown(e);
        return;
    }
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
        // Areas get enter and exit during a drag but no moves, and the cursor is left as it is
        // until the release.
        updateTracking(e, false);
        if (mouseTarget_ && e.type == EventType::LeftMouseDragged) mouseTarget_->mouseDragged(e);
        return;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp: {
        View* t = mouseTarget_;
        // Cleared before the handler runs, so that a new press sent from inside mouseUp keeps its
        // target.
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
            // One event can carry touches in several phases. A finger landing while another moves
            // calls began and then moved, each once and each with the whole event.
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

// Works out which tracking areas the pointer entered, left or moved in, by comparing the areas
// under it now with those in inside_. Everything is decided first and delivered last, so handlers
// may change the views or their areas meanwhile; the shared pointers keep the areas alive.
void Window::updateTracking(const Event& e, bool deliverMoved) {
    // Where the pointer stood while the areas added since the last event came.
    const Point previous = lastPointer_;
    lastPointer_ = e.locationInWindow;
    std::vector<std::shared_ptr<TrackingArea>> areas;
    collectVisible(content_, [&](View* v) {
        for (auto& a : v->trackingAreas()) areas.push_back(a);
    });
    // Delivery follows the areas' order numbers, not their place in the view tree.
    std::sort(areas.begin(), areas.end(), [](auto& a, auto& b) { return a->order < b->order; });

    std::set<const TrackingArea*> was;
    for (auto& w : inside_)
        if (auto a = w.lock()) was.insert(a.get());
    std::vector<std::shared_ptr<TrackingArea>> exits, enters, moves;
    std::vector<std::weak_ptr<TrackingArea>> now;
    for (auto& a : areas) {
        View* v = a->view;
        Point p = v->convertPointFromView(e.locationInWindow, nullptr);
        // With this option the area's own rectangle is ignored and the part of the view now
        // showing is used.
        Rect r = (a->options & TrackingInVisibleRect) ? v->visibleRect() : a->rect;
        bool in = r.contains(p);
        bool before = was.count(a.get()) != 0;
        // A new area starts inside when it came under the pointer (or is assumed inside): the
        // pointer leaving it is an exit even when no event came between (a view that rebuilds
        // its areas under a hovering pointer).
        if (!seen_.count(a->order))
            before = (a->options & TrackingAssumeInside) || r.contains(v->convertPointFromView(previous, nullptr));
        seen_.insert(a->order);
        if (in) now.push_back(a);
        if (before && !in) exits.push_back(a);
        if (!before && in) enters.push_back(a);
        if (in && deliverMoved && (a->options & TrackingMouseMoved)) moves.push_back(a);
    }
    // Stored before any handler is called, so an event sent from inside one compares with the new
    // state and does not repeat these enters and exits.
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
    // Exits go out before enters, so a handler shared by two neighbouring areas ends on the one
    // entered.
    for (auto& a : exits)
        if (a->options & TrackingMouseEnteredAndExited) deliver(a, EventType::MouseExited);
    for (auto& a : enters)
        if (a->options & TrackingMouseEnteredAndExited) deliver(a, EventType::MouseEntered);
    for (auto& a : moves) deliver(a, EventType::MouseMoved);
}

// Picks the cursor rectangle under the last known pointer position. Where several overlap the
// highest order number wins, wherever its view is in the tree; with none, or one without a cursor,
// the arrow is shown.
void Window::updateCursor() {
    const View::CursorRect* best = nullptr;
    collectVisible(content_, [&](View* v) {
        if (v->cursorRects().empty()) return;
        Point p = v->convertPointFromView(lastPointer_, nullptr);
        Rect visible = v->visibleRect();
        for (auto& c : v->cursorRects()) {
            // Cut to the visible part, so a rectangle scrolled out of its clip has no effect: one
            // spanning 0 to 200 with only 0 to 100 showing does not count at 150.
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
    // Many changes in one turn of the event loop share one queued layout. layoutWidgets lowers the
    // flag itself, so a direct call lets the next change queue again. The host is the timer's
    // context, so the call is dropped if the host is deleted first.
    if (layoutPending_) return;
    layoutPending_ = true;
    QTimer::singleShot(0, host_, [this] { layoutWidgets(); });
}

// Has to run while the view is still joined to its subtree, since descent is what decides which
// pointers to drop. The first responder is dropped without being asked to resign.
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
    // The native widgets are placed first; repaint() then paints at once, where update() would
    // only queue it.
    layoutWidgets();
    host_->repaint();
}

// Gives each control's Qt widget the parent, place and visibility that its view has in the tree.
// Safe to repeat: it sets everything from the views' present state.
void Window::layoutWidgets() {
    layoutPending_ = false;
    if (!content_) return;
    auto& clips = clipWidgets()[this];
    double H = host_->height();
    // Turns a y-up window rectangle into y-down host pixels by measuring from the top edge. In a
    // host 622 high, a rectangle at y 100 with height 50 has its maxY at 150, so its Qt top is
    // 472.
    auto qtRect = [&](const Rect& w) { return QRect(int(std::lround(w.origin.x)), int(std::lround(H - w.maxY())),
                                                    int(std::lround(w.size.width)), int(std::lround(w.size.height))); };
    std::function<void(View*, QWidget*, bool)> walk = [&](View* v, QWidget* parent, bool hidden) {
        // Passed down by value, so a hidden view hides the native widgets of all its descendants
        // without affecting its siblings.
        hidden = hidden || v->isHidden();
        if (QWidget* w = v->nativeWidget()) {
            // Qt hides a widget when its parent is set, so this is done only on a change and must
            // come before setVisible below.
            if (w->parentWidget() != parent) w->setParent(parent);
            QRect r = qtRect(v->presentationTransformToWindow().apply(v->bounds()));
            // Qt places a child relative to its parent. Inside a clip widget at (20, 100) of the
            // host, a control at (30, 130) is set at (10, 30).
            if (parent != host_) r.translate(-parent->mapTo(host_, QPoint(0, 0)));
            w->setGeometry(r);
            w->setVisible(!hidden);
        }
        QWidget* inner = parent;
        if (v->clipsSubviews()) {
            // A clip widget is made only when some view below has a native widget; what the host
            // paints itself needs none.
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
                // The visible rectangle, not the bounds, so that the cuts made by outer clips
                // count as well.
                QRect r = qtRect(v->presentationTransformToWindow().apply(v->visibleRect()));
                if (parent != host_) r.translate(-parent->mapTo(host_, QPoint(0, 0)));
                cw->setGeometry(r);
                cw->setVisible(!hidden);
                // Put beneath its sibling widgets, so its empty parts do not cover a control that
                // lies beside it in the same parent.
                cw->lower();
                inner = cw;
            }
        }
        for (View* s : v->subviews()) walk(s, inner, hidden);
    };
    walk(content_, host_, false);
}


}  // namespace kvui
