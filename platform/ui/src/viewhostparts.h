/*
 * Carries kit values over to Qt and walks the view tree for the window code. Rectangles are copied
 * field by field with no flip of y, so a caller must have turned them to Qt's y-down sense already
 * where that matters. A missing cursor becomes the arrow, and the walk calls back for a view
 * before its subviews.
 */
#pragma once
// What the window host's files share: the includes, the window list, conversions to Qt and the
// visible-view walk.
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

namespace viewhostparts {

// The static inside an inline function is one list for the whole program, whichever source file
// asks for it.
inline std::vector<Window*>& allWindows() {
    static std::vector<Window*> w;
    return w;
}

// Windows live on the main thread only; a task queued for one checks it still exists.
inline bool windowAlive(const std::weak_ptr<int>& life) { return !life.expired(); }

inline QRectF qt(const Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
inline QColor qt(Color c) { return QColor(c.r, c.g, c.b, c.a); }

inline QCursor qtCursor(const Cursor* c) {
    if (!c) return Qt::ArrowCursor;
    switch (c->kind()) {
    case Cursor::Kind::OpenHand: return Qt::OpenHandCursor;
    case Cursor::Kind::ClosedHand: return Qt::ClosedHandCursor;
    case Cursor::Kind::ResizeLeftRight: return Qt::SizeHorCursor;
    case Cursor::Kind::ResizeUpDown: return Qt::SizeVerCursor;
    case Cursor::Kind::Crosshair: return Qt::CrossCursor;
    case Cursor::Kind::Custom:
        // An image-less custom cursor falls back to the arrow; without an application object the
        // scale is taken as 1.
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

// A hidden view ends the walk for its whole subtree, so visible children of a hidden parent are
// not reported.
inline void collectVisible(View* v, const std::function<void(View*)>& f) {
    if (!v || v->isHidden()) return;
    f(v);
    for (View* s : v->subviews()) collectVisible(s, f);
}

inline double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace viewhostparts

}  // namespace kvui
