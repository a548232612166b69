#pragma once
// The one Qt widget of a window: paints the view tree (flipping y once) and turns Qt's input
// into kit events.
#include <QWidget>

#include "kvui/view.h"

namespace kvui {

class ViewHost : public QWidget {
public:
    explicit ViewHost(Window& window);
    Window& kitWindow() { return window_; }
    // Qt widget coordinates <-> window coordinates (y-up).
    Point toWindow(QPointF p) const { return {p.x(), height() - p.y()}; }
    QPointF toQt(Point p) const { return {p.x, height() - p.y}; }
    // Paints the tree into the painter as the widget shows it.
    void paintTree(QPainter& p);
    // Input arriving at a child widget that stands for a clip view, in host coordinates.
    bool handleInput(QEvent* e, QPointF hostPos);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void leaveEvent(QEvent*) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    Window& window_;
    QPointF lastMouse_;
    bool haveLast_ = false;
};

// Kit modifier bits of Qt's: Ctrl is Command, Meta is Control, Alt is Option.
uint64_t modifierFlagsOf(Qt::KeyboardModifiers m);
// Qt's modifiers of the kit bits (the inverse, for menus' key equivalents).
Qt::KeyboardModifiers qtModifiersOf(uint64_t flags);
// The US keyboard's key number of a Qt key (0xffff when it has none).
uint16_t keyCodeOf(int qtKey, Qt::KeyboardModifiers m);

}  // namespace kvui
