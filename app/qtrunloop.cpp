// The main run loop's slice as a Qt event loop: one QEventLoop per slice, ended by a single
// shot timer at the slice's end. Our own work comes in through the run loop's wake-up
// descriptor (posts, new timers, ready sources) and a timer for the next due run-loop timer;
// both call processReady().
#include "qtrunloop.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "kvplatform/runloop.h"

namespace tethrix {

namespace {

// The wake-up notifier of the slice now running. A nested slice (a wait on the main thread
// inside a Qt callback) disables the outer one, so that only one notifier watches the
// descriptor at a time.
QSocketNotifier* gActiveNotifier = nullptr;

void runQtSlice(kvp::RunLoop& loop, kvp::Millis slice) {
    QEventLoop events;
    QTimer sliceEnd;
    sliceEnd.setSingleShot(true);
    QObject::connect(&sliceEnd, &QTimer::timeout, &events, &QEventLoop::quit);

    QTimer nextTimer;
    nextTimer.setSingleShot(true);
    QSocketNotifier wake(loop.wakeFd(), QSocketNotifier::Read);

    auto serve = [&] {
        const kvp::Millis next = loop.processReady();
        if (loop.stopRequested()) {
            events.quit();
            return;
        }
        if (next.count() >= 0)
            nextTimer.start(next);
        else
            nextTimer.stop();
    };
    QObject::connect(&wake, &QSocketNotifier::activated, &events, serve);
    QObject::connect(&nextTimer, &QTimer::timeout, &events, serve);

    QSocketNotifier* outer = gActiveNotifier;
    if (outer) outer->setEnabled(false);
    gActiveNotifier = &wake;

    sliceEnd.start(std::max(slice, kvp::Millis(0)));
    serve();
    // A stop before the first pass ends the slice at once; otherwise run until its end.
    if (!loop.stopRequested()) events.exec();

    gActiveNotifier = outer;
    if (outer) outer->setEnabled(true);
}

}  // namespace

void installQtRunLoopHook() { kvp::RunLoop::setMainSliceHook(runQtSlice); }

}  // namespace tethrix
