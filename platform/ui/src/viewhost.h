#pragma once
// The one Qt widget of a window: paints the view tree (flipping y once), turns Qt's input,
// drags and window-system changes into kit events, and holds the window's menu bar.
#include <QWidget>

#include "kvui/view.h"

class QMenuBar;

namespace kvui {

class ViewHost : public QWidget {
public:
    explicit ViewHost(Window& window);
    ~ViewHost() override;
    Window& kitWindow() { return window_; }
    // The content area: the widget less the menu bar at its top.
    double contentTop() const;
    double contentHeight() const { return height() - contentTop(); }
    // Qt widget coordinates <-> window coordinates (y-up from the content area's bottom).
    Point toWindow(QPointF p) const { return {p.x(), height() - p.y()}; }
    QPointF toQt(Point p) const { return {p.x, height() - p.y}; }
    // Paints the tree into the painter as the widget shows it.
    void paintTree(QPainter& p);
    // Input arriving at a child widget that stands for a clip view, in host coordinates.
    bool handleInput(QEvent* e, QPointF hostPos);
    QMenuBar* menuBar() const { return menuBar_; }
    void setMenuBar(QMenuBar* bar);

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
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    Window& window_;
    QPointF lastMouse_;
    bool haveLast_ = false;
    QMenuBar* menuBar_ = nullptr;
    class DragTracker* drag_ = nullptr;
};

// Kit modifier bits of Qt's: Ctrl is Command, Meta is Control, Alt is Option.
uint64_t modifierFlagsOf(Qt::KeyboardModifiers m);
// Qt's modifiers of the kit bits (the inverse, for menus' key equivalents).
Qt::KeyboardModifiers qtModifiersOf(uint64_t flags);
// The US keyboard's key number of a Qt key (0xffff when it has none).
uint16_t keyCodeOf(int qtKey, Qt::KeyboardModifiers m);

// The modal run a window's close ends (application.cpp).
void windowClosedForModal(Window* window);

}  // namespace kvui
