// The main of the kit's test binaries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QThreadPool>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "kvplatform/runloop.h"
#include "kvui_test.h"

namespace kvuitest {

namespace {
std::shared_ptr<kvui::ScriptedResponder> gScripted;
}

kvui::ScriptedResponder& scripted() { return *gScripted; }
void useTestResponder() { kvui::setResponder(gScripted); }

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        kvp::RunLoop::main().runFor(kvp::Millis(5));
    }
    return true;
}

QPointF qtPoint(kvui::Window& w, kvui::Point p) { return QPointF(p.x, w.hostWidget()->height() - p.y); }

void sendMouse(kvui::Window& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods) {
    QWidget* host = w.hostWidget();
    QMouseEvent e(type, pos, host->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(host, &e);
}

void sendWheel(kvui::Window& w, QPointF pos, QPoint angleDelta, QPoint pixelDelta, Qt::KeyboardModifiers mods) {
    QWidget* host = w.hostWidget();
    QWheelEvent e(pos, host->mapToGlobal(pos), pixelDelta, angleDelta, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(host, &e);
}

}  // namespace kvuitest

int main(int argc, char** argv) {
    // Headless and the same everywhere: the offscreen platform (with its options, such as a
    // screens file, when the test names them) and DejaVu fonts.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strncmp(platform, "offscreen", 9) != 0) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    kvui::installQtRunLoopHook();
    kvuitest::gScripted = std::make_shared<kvui::ScriptedResponder>();
    kvuitest::gScripted->setUnscriptedHandler([](const kvui::ScriptedResponder::Record& r) {
        ADD_FAILURE() << "the test did not script this " << r.kind << " request: \"" << r.title << "\"";
    });
    kvui::setResponder(kvuitest::gScripted);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // Qt converts and draws large pictures on its pooled threads; let them end their work while
    // the application still stands, so nothing they hold is left at exit.
    QThreadPool::globalInstance()->waitForDone();
    kvui::setResponder(nullptr);
    kvuitest::gScripted.reset();
    return rc;
}
