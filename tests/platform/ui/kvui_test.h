#pragma once
// Helpers of the kit's tests: the scripted responder of the test main, waiting with the main
// run loop turning, and Qt input sent to a window's host widget.
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>

#include "kvui/application.h"
#include "kvui/view.h"

namespace kvuitest {

kvui::ScriptedResponder& scripted();
// Makes the test main's scripted responder the one in use again.
void useTestResponder();

// Runs the main run loop in short slices until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 5000);

// Qt input at a point in the host widget's coordinates (y down).
void sendMouse(kvui::Window& w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
               Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier);
void sendWheel(kvui::Window& w, QPointF pos, QPoint angleDelta, QPoint pixelDelta = {},
               Qt::KeyboardModifiers mods = Qt::NoModifier);
// The same at a point in window coordinates (y up).
QPointF qtPoint(kvui::Window& w, kvui::Point windowPoint);

}  // namespace kvuitest
