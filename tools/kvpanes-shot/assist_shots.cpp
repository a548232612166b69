#include "assist_shots.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "kvpanes/SettingListCells.h"
#include "kvpanes/SettingListValueAssistTool.h"
#include "kvpanes/SettingPaneLook.h"
#include "shot_probes.h"

namespace {

using kvui::Color;
using kvui::Rect;

constexpr int kGround = SettingListTableRowView::kPaneGrey;

// A colour as the pane draws it: at its alpha over the panes' grey.
Color overGround(Color c) {
    const double a = NSTableBaseCellView::kAlpha;
    auto mix = [a](int v) { return uint8_t(std::lround(a * v + (1 - a) * kGround)); };
    return {mix(c.r), mix(c.g), mix(c.b), 255};
}

// The brightest grey of a label's text within its box.
int brightestGrey(const QImage& img, const Rect& box, int windowHeight, QPoint origin) {
    int brightest = -1;
    for (int y = windowHeight - int(box.maxY()); y < windowHeight - int(box.minY()); ++y)
        for (int x = int(box.minX()); x < int(box.maxX()); ++x) {
            const int px = x + origin.x(), py = y + origin.y();
            if (px < 0 || py < 0 || px >= img.width() || py >= img.height()) continue;
            const QColor c = img.pixelColor(px, py);
            if (std::abs(c.red() - c.green()) > 2 || std::abs(c.green() - c.blue()) > 2) continue;
            brightest = std::max(brightest, c.red());
        }
    return brightest;
}

struct Drag {
    QMimeData mime;
    QPointF at;
    QWidget* host;
};

}  // namespace

int assistShots(KVTBase* container, const std::function<bool(bool)>& movieMode, const std::function<void(int)>& pump,
                bool screen, const std::string& dir) {
    if (!dynamic_cast<KVTContainerAssistTool*>(container)) {
        std::fprintf(stderr, "kvpanes-shot: assist: no assist-tool container\n");
        return -1;
    }
    auto* pane = new SettingListValueAssistTool();
    QScreen* qs = QGuiApplication::primaryScreen();
    const kvui::Size size = pane->frame().size;
    const double top = qs ? qs->geometry().height() : size.height;
    auto window = std::make_unique<kvui::Window>(Rect({0, top - size.height}, size), "assist");
    window->contentView()->setLayerBackgroundColor(Color::rgb(kGround, kGround, kGround));
    window->contentView()->addSubview(pane);
    pane->initializeProperty(container);
    pane->didPushClearOverlayImgBtn();
    pump(200);
    ThumbnailOverlayView* thumb = pane->thumbOverlay();
    const Rect t = thumb->convertRectToView(thumb->bounds(), nullptr);
    const int h = window->hostWidget()->height();

    int bad = 0;
    // want: the labels' grey, the frame's colour at the thumbnail's left edge, and what the
    // thumbnail shows at its centre (none: not probed).
    auto shoot = [&](const char* name, bool on, Color frame, const Color* inside) {
        // The pane takes its alpha at its first drawing and is drawn again with it.
        window->displayIfNeeded();
        window->hostWidget()->grab();
        pump(50);
        window->displayIfNeeded();
        if (screen) {
            window->orderFront();
            pump(600);
        }
        const std::string path = dir + "/" + name + (screen ? "-screen" : "") + ".png";
        const shotprobes::Picture pic = shotprobes::photograph(window->hostWidget(), screen, path, "kvpanes-shot");
        if (pic.image.isNull()) return ++bad, void();
        int wrong = 0;
        const int want = on ? settingpane::kLabelText.r : settingpane::kDisabledText.r;
        for (int i = 0; i < 5; ++i) {
            kvui::TextField* l = pane->titleLabel(i);
            const int got = brightestGrey(pic.image, l->convertRectToView(l->bounds(), nullptr), h, pic.origin);
            // Native labels, at full strength; a short word's thin strokes stay a little darker.
            if (std::abs(got - want) > 10) {
                std::fprintf(stderr, "%s: %s's label: brightest grey %d, want %d\n", name, l->stringValue().c_str(), got, want);
                ++wrong;
            }
        }
        std::vector<shotprobes::Probe> probes = {{"the thumbnail's frame", {t.minX() + 0.5, t.midY()}, overGround(frame)}};
        if (inside) probes.push_back({"the thumbnail's picture", {t.midX(), t.midY()}, overGround(*inside)});
        wrong += shotprobes::probe(pic.image, probes, h, pic.origin.x(), pic.origin.y(), name, 3);
        bad += wrong;
        if (screen) {
            window->orderOut();
            pump(100);
        }
    };

    // No picture: the hand tool off, every value at hand.
    shoot("assist", true, ThumbnailOverlayView::kIdleFrame, nullptr);

    // A picture dropped on the thumbnail, the overlay on.
    const std::string file = dir + "/home/overlay frame.png";
    {
        // Smaller than the thumbnail: the frame's probe lies over the pane's ground.
        QImage q(64, 48, QImage::Format_RGB32);
        q.fill(QColor(30, 170, 60));
        if (!q.save(QString::fromStdString(file), "PNG")) return std::fprintf(stderr, "assist: no picture\n"), -1;
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QWidget* host = window->hostWidget();
    const QPointF at(t.midX(), h - t.midY());
    {
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &drop);
    }
    if (pane->chkOverlayState()->state() == 0) pane->chkOverlayState()->performClick();
    pump(200);
    const Color green = Color::rgb(30, 170, 60);
    if (pane->lblSelectedPath()->stringValue() != file || !pane->btnHandTool()->isEnabled()) {
        std::fprintf(stderr, "assistpicture: the dropped picture was not taken\n");
        ++bad;
    }
    shoot("assistpicture", true, ThumbnailOverlayView::kIdleFrame, &green);

    // A picture dragged over the thumbnail: framed in the selected-control colour.
    {
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &move);
        shoot("assistdrag", true, kvui::selectedControlColor(), &green);
        QDragLeaveEvent leave;
        QApplication::sendEvent(host, &leave);
    }

    // Movie mode: every control off, the labels greyed.
    if (!movieMode(true)) {
        std::fprintf(stderr, "assistmovie: the camera did not go to movie mode\n");
        return -1;
    }
    pane->setControlEnable(true);
    shoot("assistmovie", false, ThumbnailOverlayView::kIdleFrame, &green);
    if (pane->chkOverlayState()->isEnabled() || pane->ratioField(0)->isEnabled() || pane->popBtnGuideLineColor()->isEnabled()) {
        std::fprintf(stderr, "assistmovie: controls stayed on\n");
        ++bad;
    }
    movieMode(false);
    // Left as it was found: no picture, the overlay off.
    pane->didPushClearOverlayImgBtn();
    if (pane->chkOverlayState()->state() == 1) pane->chkOverlayState()->performClick();
    window.reset();
    return bad;
}
