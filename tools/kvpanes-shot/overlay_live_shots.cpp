/*
 * Checks with two photographs of the live-view panel that a picture given to the assist tool pane
 * is drawn over the live image. The pane is first cleared and the panel photographed; then the
 * picture, opacity and scale are set through the pane, and the panel is photographed again. The
 * first photograph supplies the colours from which the expected ones are mixed, so it has to be
 * taken with the overlay off, and the live image has to stay the same between the two. Points are
 * in window coordinates with y counted upwards, and are turned over only when a pixel is read.
 */
#include "overlay_live_shots.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvliveview/OverlayFile.h"
#include "kvliveviewui/Liveview.h"
#include "kvliveviewui/LiveviewOverlays.h"
#include "kvpanes/SettingListValueAssistTool.h"
#include "shot_probes.h"

namespace {

using kvui::Color;
using kvui::Point;
using kvui::Rect;

// Both are slider values in percent. The opacity is divided by 100 wherever it meets an alpha,
// while the scale is compared as it stands.
constexpr int kOpacity = 30, kScale = 50;
const Color kLeftHalf = Color::rgb(230, 30, 220), kRightHalf = Color::rgb(20, 210, 230);

// A colour laid at the opacity over what was there.
Color over(Color top, QColor under) {
    const double a = kOpacity / 100.0;
    // The two weights add up to 1, so the result stays within 0 to 255 and the cast cannot wrap.
    // For example, red 230 over 100 gives 0.3 * 230 + 0.7 * 100 = 139.
    auto mix = [a](int t, int u) { return uint8_t(std::lround(a * t + (1 - a) * u)); };
    return {mix(top.r, under.red()), mix(top.g, under.green()), mix(top.b, under.blue()), 255};
}

// Where an image view shows a picture of this size: fitted into its bounds, centred, in window
// coordinates.
Rect fittedInWindow(const kvui::View* v, kvui::Size picture) {
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    // The smaller ratio keeps the whole picture inside. A 64 x 48 picture in a 400 x 240 view has
    // ratios 6.25 and 5, so it becomes 320 x 240 with 40 free on either side.
    const double s = std::min(r.size.width / picture.width, r.size.height / picture.height);
    const double w = picture.width * s, h = picture.height * s;
    return {r.minX() + (r.size.width - w) / 2, r.minY() + (r.size.height - h) / 2, w, h};
}

QColor at(const shotprobes::Picture& pic, int windowHeight, Point p) {
    // Image rows run downwards, so y is turned over: in a window 600 high, y 0 is row 599. The
    // origin then shifts the point to where the window lies in the photograph.
    const int x = int(p.x) + pic.origin.x(), y = windowHeight - 1 - int(p.y) + pic.origin.y();
    // An invalid colour marks a point outside the photograph; the caller tests for it with
    // isValid().
    if (x < 0 || y < 0 || x >= pic.image.width() || y >= pic.image.height()) return QColor();
    return pic.image.pixelColor(x, y);
}

}  // namespace

int overlayLiveShots(KVTBase* assistContainer, Liveview* panel, kvui::Window* liveWindow,
                     const std::function<bool(const std::function<bool()>&, int ms)>& until, bool screen,
                     const std::string& dir) {
    // The cast of a null pointer is null too, so this also catches a missing container.
    if (!dynamic_cast<KVTContainerAssistTool*>(assistContainer) || !panel || !liveWindow) {
        std::fprintf(stderr, "kvpanes-shot: liveoverlay: no assist-tool container or live-view panel\n");
        return -1;
    }
    // The condition never holds, so only the time limit can end the wait.
    auto pump = [&](int ms) { until([] { return false; }, ms); };
    // The pane in a window of its own, as the list binds it.
    auto* pane = new SettingListValueAssistTool();
    QScreen* qs = QGuiApplication::primaryScreen();
    const kvui::Size size = pane->frame().size;
    const double top = qs ? qs->geometry().height() : size.height;
    // With y upwards, this puts the window's top edge at the top of the screen: a pane 300 high on
    // a screen of 1080 starts at 780.
    auto window = std::make_unique<kvui::Window>(Rect({1050, top - size.height}, size), "assist over live");
    window->contentView()->addSubview(pane);
    pane->initializeProperty(assistContainer);
    pane->didPushClearOverlayImgBtn();
    // A click toggles the box, so it is made only when the box is on.
    if (pane->chkOverlayState()->state() == 1) pane->chkOverlayState()->performClick();
    pump(300);

    const int h = liveWindow->hostWidget()->height();
    auto photograph = [&](const char* name) {
        liveWindow->displayIfNeeded();
        if (screen) {
            liveWindow->orderFront();
            pump(600);
        }
        return shotprobes::photograph(liveWindow->hostWidget(), screen, dir + "/" + name + (screen ? "-screen" : "") + ".png",
                                      "kvpanes-shot");
    };
    const shotprobes::Picture before = photograph("liveoverlay-before");
    // Without this photograph there is nothing to mix the expected colours from, so the scene ends
    // here.
    if (before.image.isNull()) return -1;

    // The picture: its left half one colour, its right half another, so its place and its
    // orientation both show.
    const std::string file = dir + "/home/live overlay.png";
    const kvui::Size pictureSize{64, 48};
    {
        QImage q(int(pictureSize.width), int(pictureSize.height), QImage::Format_RGB32);
        for (int y = 0; y < q.height(); ++y)
            for (int x = 0; x < q.width(); ++x) {
                // Columns 0 to 31 take the left colour, 32 to 63 the right.
                const Color c = x < q.width() / 2 ? kLeftHalf : kRightHalf;
                q.setPixelColor(x, y, QColor(c.r, c.g, c.b));
            }
        // QImage::save makes no folders, so "home" must already exist under dir.
        if (!q.save(QString::fromStdString(file), "PNG")) return std::fprintf(stderr, "liveoverlay: no picture\n"), -1;
    }
    // As a drop on the thumbnail hands it over, then the overlay on, opacity and scale by the
    // sliders.
    if (!pane->selectedOverlayImage(overlayfile::fileURL(file))) {
        std::fprintf(stderr, "liveoverlay: the pane did not take the picture\n");
        return -1;
    }
    if (pane->chkOverlayState()->state() == 0) pane->chkOverlayState()->performClick();
    // Index 0 is the opacity, 1 the scale; each new value is followed by didChangeValue with the
    // same index.
    pane->slider(0)->setDoubleValue(kOpacity);
    pane->didChangeValue(0);
    pane->slider(1)->setDoubleValue(kScale);
    pane->didChangeValue(1);
    OverlayImageView* overlay = panel->overlayImageView();
    // Waits up to ten seconds for all the conditions together. Running out of time counts as one
    // wrong result and the probes are still made.
    const bool shown = until([&] {
        return !overlay->isHidden() && !overlay->image().isNull() && std::abs(overlay->alphaValue() - kOpacity / 100.0) < 0.01 &&
               overlay->scaleValue() == kScale;
    }, 10000);
    pump(300);
    // The place comes from the overlay view's bounds alone; kScale does not enter, so this must
    // follow the wait above.
    const Rect placed = fittedInWindow(overlay, pictureSize);
    const Rect live = panel->liveImageView()->convertRectToView(panel->liveImageView()->bounds(), nullptr);
    std::printf("liveoverlay: the picture %s at (%.1f, %.1f) %.1f x %.1f, opacity %.2f, over the live image (%.1f, %.1f) "
                "%.1f x %.1f\n",
                shown ? "shown" : "not all set", placed.minX(), placed.minY(), placed.size.width, placed.size.height,
                overlay->alphaValue(), live.minX(), live.minY(), live.size.width, live.size.height);
    int bad = shown ? 0 : 1;
    if (!shown) std::fprintf(stderr, "liveoverlay: the overlay picture view did not show the picture at opacity 30 and scale 50\n");

    const shotprobes::Picture after = photograph("liveoverlay");
    if (after.image.isNull()) return bad + 1;
    // Inside: each half its colour at 30 % over what the panel showed there; around it, the
    // live image as before.
    struct Spot {
        const char* what;
        Point p;
        // Null where no overlay is expected and the colour from before should remain.
        const Color* top;
    };
    // Away from the simulator's quarter seams, which run through the picture's middle.
    auto inPicture = [&](double u, double v) { return Point{placed.minX() + placed.size.width * u, placed.minY() + placed.size.height * v}; };
    const double gap = 12;
    const Spot spots[] = {
        {"the picture's left half, high", inPicture(0.25, 0.75), &kLeftHalf},
        {"the picture's right half, high", inPicture(0.75, 0.75), &kRightHalf},
        {"the picture's left half, low", inPicture(0.2, 0.2), &kLeftHalf},
        {"the picture's right half, low", inPicture(0.8, 0.2), &kRightHalf},
        {"the live image left of the picture", {placed.minX() - gap, inPicture(0, 0.75).y}, nullptr},
        {"the live image right of the picture", {placed.maxX() + gap, inPicture(0, 0.25).y}, nullptr},
        {"the live image above the picture", {inPicture(0.2, 0).x, placed.maxY() + gap}, nullptr},
        {"the live image below the picture", {inPicture(0.8, 0).x, placed.minY() - gap}, nullptr},
    };
    std::vector<shotprobes::Probe> probes;
    for (const Spot& s : spots) {
        const QColor under = at(before, h, s.p);
        // Such a spot has no usable expected colour, so it counts as wrong and gets no probe. An
        // overlay that nearly fills the live image fails here, as the spots around it fall
        // outside.
        if (!under.isValid() || !live.contains(s.p)) {
            std::fprintf(stderr, "liveoverlay: %s lies outside the live image\n", s.what);
            ++bad;
            continue;
        }
        const Color want = s.top ? over(*s.top, under) : Color::rgb(under.red(), under.green(), under.blue());
        // Read only for the printed line; the verdict comes from the probe call after the loop.
        const QColor got = at(after, h, s.p);
        std::printf("liveoverlay: %s: before %d,%d,%d, now %d,%d,%d, want %d,%d,%d\n", s.what, under.red(), under.green(),
                    under.blue(), got.red(), got.green(), got.blue(), want.r, want.g, want.b);
        probes.push_back({s.what, s.p, want});
    }
    bad += shotprobes::probe(after.image, probes, h, after.origin.x(), after.origin.y(), "liveoverlay", 10);

    // Left as found: no picture, the overlay off, opacity and scale as they were.
    pane->slider(1)->setDoubleValue(100);
    pane->didChangeValue(1);
    pane->slider(0)->setDoubleValue(50);
    pane->didChangeValue(0);
    pane->didPushClearOverlayImgBtn();
    if (pane->chkOverlayState()->state() == 1) pane->chkOverlayState()->performClick();
    pump(300);
    window.reset();
    return bad;
}
