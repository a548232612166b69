/*
 * Opens the camera status window with or without a connected camera, waits until its texts have
 * arrived, photographs it and probes its ground, buffer bar and rounded corners. With a camera it
 * first makes a release, so that the thumbnail is there to check. On a real display the connected
 * window is then dragged with the system pointer, to see that it stops at the top of the visible
 * area. The window lives only for one scene, and the count of wrong checks is returned.
 */
#include "camera_status_scenes.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "kvpanels/CameraStatus.h"
#include "kvui/screen.h"
#include "shot_probes.h"

namespace shots {

namespace {

using kvui::Color;
using kvui::Point;

// A corner pixel is clear: nothing drawn there (headless its alpha is 0; on the display it
// shows what lies behind, never the ground).
int clearCorners(const QImage& img, int windowHeight, int dx, int dy, bool screen, const std::string& name) {
    const double w = Zelvio_CameraStatus::kWidth, h = Zelvio_CameraStatus::kHeight;
    // The outermost pixels, so the last column is w - 1 and the last row h - 1. The probes a few
    // pixels further in expect the ground, and together they hold the rounding between the two.
    const Point corners[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    const Color ground = Color::rgb(Zelvio_CustomView::kGroundGrey, Zelvio_CustomView::kGroundGrey, Zelvio_CustomView::kGroundGrey);
    int bad = 0;
    for (const Point& p : corners) {
        const int x = int(p.x) + dx, y = windowHeight - 1 - int(p.y) + dy;
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
            std::fprintf(stderr, "%s: the corner (%d, %d) is outside the picture\n", name.c_str(), x, y);
            ++bad;
            continue;
        }
        const QColor got = img.pixelColor(x, y);
        // On the display there is no alpha to read, so the corner only has to differ from the
        // ground by more than the tolerance of 12. Something of nearly the same grey behind the
        // window would therefore count as not clear.
        const bool clear = screen ? !shotprobes::near(got, ground, 12) : got.alpha() == 0;
        if (!clear) {
            std::fprintf(stderr, "%s: the corner at (%d, %d) is not clear: %d,%d,%d alpha %d\n", name.c_str(), x, y, got.red(),
                         got.green(), got.blue(), got.alpha());
            ++bad;
        }
    }
    std::printf("%s: 4 corners, %d not clear\n", name.c_str(), bad);
    return bad;
}

// xdotool with these arguments; false when it is missing or fails.
bool xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

// The window dragged by its ground with the display's own pointer: far upwards it stops with
// its top edge at the top of the main screen's visible area; then sideways it follows.
int dragByThePointer(const StatusRoad& road, kvui::Window& w, const std::string& name) {
    // A display without the tool is no failure of the window, so the drag is skipped and adds
    // nothing to the count.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::printf("%s: no xdotool, the drag is not tried\n", name.c_str());
        return 0;
    }
    QWidget* host = w.hostWidget();
    // A point of the ground right of the thumbnail, in the display's pixels.
    QPoint at = host->mapToGlobal(QPoint(int(Zelvio_CameraStatus::kWidth) - 20, host->height() - 1 - 30));
    // Events are pumped after each move, so the window can follow one step before the next
    // arrives.
    auto move = [&](QPoint p) {
        const bool ok = xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        road.pumpFor(std::chrono::milliseconds(60));
        return ok;
    };
    // Both are read before the button goes down, as the checks below measure the drag against
    // them.
    const double top = kvui::Screen::mainScreen().visibleFrame().maxY();
    const double startX = w.frame().origin.x;
    bool ok = move(at) && xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    road.pumpFor(std::chrono::milliseconds(60));
    // Upwards in steps, past the display's top.
    for (int i = 0; ok && i < 16; ++i) {
        // Sixteen steps of 120 make 1920 pixels. The point itself may go above the display, while
        // the pointer is held at row 0.
        at.ry() -= 120;
        ok = move(QPoint(at.x(), std::max(0, at.y())));
    }
    // The result is not used: if the window never gets there, the exact comparison below reports
    // it. The half pixel only decides when to stop waiting.
    road.until([&] { return w.frame().maxY() >= top - 0.5; });
    const double afterUp = w.frame().maxY();
    // The row is set back to 0, since the steps above may have left it negative. Only x changes
    // from here, so the top edge must stay where it is.
    at = QPoint(at.x() - 40, 0);
    ok = ok && move(at);
    road.until([&] { return w.frame().origin.x <= startX - 39.5; });
    // The release stands first in the condition so that it runs even after an earlier failure. The
    // other way round, a failed move would leave the button pressed on the display.
    ok = xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) && ok;
    road.pumpFor(std::chrono::milliseconds(100));
    int bad = 0;
    if (!ok) std::fprintf(stderr, "%s: xdotool failed\n", name.c_str()), ++bad;
    // Compared exactly: an edge that stops half a pixel off is wrong.
    if (afterUp != top) std::fprintf(stderr, "%s: dragged up, the top edge is at %.1f, want %.1f\n", name.c_str(), afterUp, top), ++bad;
    if (w.frame().maxY() != top) std::fprintf(stderr, "%s: dragged sideways, the top edge moved to %.1f\n", name.c_str(), w.frame().maxY()), ++bad;
    if (w.frame().origin.x != startX - 40)
        std::fprintf(stderr, "%s: dragged 40 left, the window is at x %.1f, want %.1f\n", name.c_str(), w.frame().origin.x, startX - 40), ++bad;
    std::printf("%s: dragged by the pointer, 3 checks, %d wrong\n", name.c_str(), bad);
    return bad;
}

}  // namespace

int cameraStatusScene(const StatusRoad& road, const std::string& dir, bool screen, bool connected) {
    const std::string name = std::string(connected ? "status-connected" : "status-nocamera") + (screen ? "-screen" : "");
    auto window = std::make_unique<Zelvio_CameraStatus>(road.camera, nullptr);
    // A reference into the window object, valid only until the reset at the end.
    kvui::Window& w = *window->window();
    w.setLevel(kvui::ModalPanelWindowLevel);
    window->windowDidLoad();
    // Below the half's window, where nothing else is on the display.
    const kvui::Rect visible = kvui::Screen::mainScreen().visibleFrame();
    w.setFrameOrigin({visible.minX() + 40, visible.minY() + 160});
    const std::string want = connected ? "KORVALUX ZRM9A" : Zelvio_CameraStatus::kNoCamera;
    // With a camera the name alone is not enough. The txtF text must have been filled too, or the
    // picture could show a half-filled window.
    if (!road.until([&] { return window->txtModelName()->stringValue() == want && (!connected || !window->txtF()->stringValue().empty()); })) {
        std::fprintf(stderr, "%s: the window never showed %s\n", name.c_str(), want.c_str());
        return 1;
    }
    bool thumbnail = false;
    if (connected) {
        // The thumbnail comes from a shot, so one is released and the image waited for. Either
        // failing ends the scene without a picture.
        if (!road.release() || !road.until([&] { return !window->imgCaptured()->image().isNull(); })) {
            std::fprintf(stderr, "%s: no thumbnail of a shot\n", name.c_str());
            return 1;
        }
        thumbnail = true;
    }
    road.pumpFor(std::chrono::milliseconds(screen ? 300 : 50));
    w.displayIfNeeded();
    const shotprobes::Picture pic = shotprobes::photograph(w.hostWidget(), screen, dir + "/" + name + ".png", "kvpanels-shot");
    if (pic.image.isNull()) return 1;
    const int height = w.hostWidget()->height();
    const Color ground = Color::rgb(Zelvio_CustomView::kGroundGrey, Zelvio_CustomView::kGroundGrey, Zelvio_CustomView::kGroundGrey);
    // Points count from the window's lower-left corner, y upwards. Those on the right and at the
    // top are derived from the window's size, so they move along when it changes.
    std::vector<shotprobes::Probe> probes = {
        {"the ground right of the thumbnail", {90, 4}, ground},
        {"the ground inside the bottom-left rounding", {6, 6}, ground},
        {"the ground inside the top-right rounding", {Zelvio_CameraStatus::kWidth - 7, Zelvio_CameraStatus::kHeight - 7}, ground},
        {"the ground between the bar and the name", {Zelvio_CameraStatus::kWidth - 60, 66}, ground},
        {"the buffer bar's track at its right end", {Zelvio_CameraStatus::kWidth - 16, 61}, Color::rgb(48, 48, 48)},
    };
    int bad = shotprobes::probe(pic.image, probes, height, pic.origin.x(), pic.origin.y(), name, 2);
    bad += clearCorners(pic.image, height, pic.origin.x(), pic.origin.y(), screen, name);
    // The shot's picture where the thumbnail stands, while it still stands (the display's
    // photograph may come after its time).
    if (thumbnail && !screen) {
        // The centre of the drawn image, not of its view, since the image may fill only part of
        // it. Being more than 6 away from the ground is enough; what the picture shows is not
        // compared.
        const kvui::Rect r = window->imgCaptured()->imageRect();
        const kvui::Rect inWindow = window->imgCaptured()->convertRectToView(r, nullptr);
        const QColor c = pic.image.pixelColor(int(inWindow.midX()), height - 1 - int(inWindow.midY()));
        if (shotprobes::near(c, ground, 6)) {
            std::fprintf(stderr, "%s: the thumbnail shows the ground\n", name.c_str());
            ++bad;
        }
    }
    // Done after the photograph, because it moves the window.
    if (screen && connected) bad += dragByThePointer(road, w, name);
    w.orderOut();
    window.reset();
    // Lets events left over from the closed window run before the next scene starts.
    road.pumpFor(std::chrono::milliseconds(50));
    return bad;
}

}  // namespace shots
