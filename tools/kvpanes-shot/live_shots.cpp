#include "live_shots.h"
#include "overlay_live_shots.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "camsim/device.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvliveview/KVTCtrlHistogram.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/HistogramView.h"
#include "kvliveviewui/Liveview.h"
#include "kvliveviewui/NavigatorViews.h"
#include "shot_probes.h"
#include "sim_traffic.h"

namespace {

using kvui::Color;
using kvui::Point;
using kvui::Rect;

// The simulator's live-view zoom and focus-area properties.
constexpr uint16_t kZoomCode = 0xD01B, kFocusAreaCode = 0xD395;
// The simulator's scene: its four quarters and the white square in the top-left one, as
// fractions of the frame (belts included) where each is sure to be seen.
struct Spot {
    const char* what;
    double u, v;
    Color want;
};
const Spot kQuarters[] = {
    {"the top-left quarter", 0.08, 0.35, Color::rgb(200, 40, 40)},
    {"the top-right quarter", 0.92, 0.35, Color::rgb(40, 200, 40)},
    {"the bottom-left quarter", 0.08, 0.70, Color::rgb(40, 40, 200)},
    {"the bottom-right quarter", 0.92, 0.70, Color::rgb(200, 200, 40)},
    {"the belt", 0.5, 0.015, Color::rgb(0, 0, 0)},
};
// The white square of the whole frame; a magnified frame shows the top-left quarter there.
const Spot kWhiteSquare = {"the white square of the whole frame", 0.23, 0.26, Color::rgb(255, 255, 255)};

// The magnification a live frame names in its comment ("camsim magnified 2.50"), empty when it
// names none.
std::string magnificationOf(const std::vector<uint8_t>& frame) {
    static const std::string kMark = "camsim magnified ";
    const std::string bytes(frame.begin(), frame.end());
    const size_t at = bytes.find(kMark);
    if (at == std::string::npos) return {};
    const size_t from = at + kMark.size();
    size_t to = from;
    while (to < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[to])) || bytes[to] == '.')) ++to;
    return bytes.substr(from, to - from);
}

// A point of a view's picture given as fractions from its top-left, in window coordinates.
Point at(const kvui::View* v, double u, double t) {
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.minX() + u * r.size.width, r.maxY() - t * r.size.height};
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The picture as an 8-bit binary PPM.
bool dumpPpm(const QImage& image, const std::string& path) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << rgb.width() << " " << rgb.height() << "\n255\n";
    for (int y = 0; y < rgb.height(); ++y) f.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bool(f);
}

// The check script's five channels for a region of the dumped frame.
bool scriptCount(const std::string& ppm, float x, float y, float w, float h, KVTCtrlHistogram::Bins& bins) {
    char region[128];
    std::snprintf(region, sizeof region, " %.6f %.6f %.6f %.6f", x, y, w, h);
    std::istringstream lines(run("python3 '" KV_SOURCE_DIR "/tests/app/liveview/histogram_check.py' '" + ppm + "'" + region));
    for (auto& channel : bins)
        for (auto& n : channel)
            if (!(lines >> n)) return false;
    return true;
}

void mouse(QWidget* host, QEvent::Type type, Point inWindow, Qt::MouseButtons buttons) {
    const QPointF p(inWindow.x, host->height() - inWindow.y);
    QMouseEvent e(type, p, host->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(host, &e);
}

}  // namespace

KVTLiveviewController* liveViewFirst() {
    auto* liveview = new KVTLiveviewController();
    KVTLiveviewController::Register(liveview);
    return liveview;
}

void liveViewGone(KVTLiveviewController* liveview) {
    KVTLiveviewController::Register(nullptr);
    if (liveview) liveview->Release();
}

int liveShots(const LiveRoad& road, bool screen, const std::string& dir) {
    KVTLiveviewController* lv = road.liveview;
    road.openPanes();
    SettingListValueLiveNav* nav = road.navigator();
    SettingListValueHistogram* hist = road.histogram();
    if (!lv || !nav || !hist || !nav->navController() || !hist->histogramController()) {
        std::fprintf(stderr, "kvpanes-shot: live: the navigator or the histogram pane was not made\n");
        return -1;
    }
    // The live-view panel in a window of its own beside the list: it decodes the frames and
    // counts the histogram.
    QScreen* qs = QGuiApplication::primaryScreen();
    const double top = qs ? qs->geometry().height() : 580;
    auto liveWindow = std::make_unique<kvui::Window>(Rect(360, top - 580, 680, 580), "live view");
    auto* panel = new Liveview(Rect(0, 0, 680, 580));
    liveWindow->contentView()->addSubview(panel);
    panel->initializeProperty();
    // The camera's frames and refreshes reach the live-view controller as the camera operation
    // window hands them on (a refresh rebuilds its zoom steps, which follow crop mode).
    struct Relay {
        CKVCamera* camera;
        KVTLiveviewController* liveview;
        static int64_t onEvent(uint64_t, int64_t event, void* context) {
            auto* r = static_cast<Relay*>(context);
            if (event == KVT_EVENTTYPE_LIVEVIEW_IMAGE || event == KVT_EVENTTYPE_UPDATE) r->liveview->NotifyEvent(uint64_t(event), 0);
            return 0;
        }
        ~Relay() { camera->RemoveEventCallback(reinterpret_cast<uintptr_t>(this)); }
    };
    Relay relay{road.cameraObject, lv};
    road.cameraObject->AddEventCallback(reinterpret_cast<uintptr_t>(&relay), &Relay::onEvent, &relay);
    // Crop mode off (the simulator starts with it on), whatever the scenes before left: zoom
    // 250 is then a step of the camera's.
    constexpr uint16_t kCropModeCode = 0xD16F;
    if (!road.camera->setPropertyInt(kCropModeCode, 0) ||
        !road.until([&] { return !road.cameraObject->IsCropModeOn() && lv->GetZoomValue(3) == 250; }, 10000)) {
        std::fprintf(stderr, "kvpanes-shot: live: crop mode did not go off (zoom step 3 is %d)\n", lv->GetZoomValue(3));
        return -1;
    }
    int64_t status = -1;
    road.offMain([&] { status = lv->StartLiveView(0); });
    if (status != 0) {
        std::fprintf(stderr, "kvpanes-shot: live: live view did not start (%lld)\n", static_cast<long long>(status));
        return -1;
    }
    nav->navController()->SetLiveMode(true);
    int w = 0, h = 0;
    if (!road.until([&] {
            return !nav->liveImageSubView()->image().isNull() && hist->bitmapShown(&w, &h) &&
                   !panel->liveImageView()->image().isNull();
        }, 20000)) {
        std::fprintf(stderr, "kvpanes-shot: live: no frame reached the panes (navigator %s, histogram %s, panel %s)\n",
                     nav->liveImageSubView()->image().isNull() ? "none" : "shown", hist->bitmapShown() ? "shown" : "none",
                     panel->liveImageView()->image().isNull() ? "none" : "shown");
        return -1;
    }
    road.until([] { return false; }, 500);

    int bad = 0;
    kvui::Window* list = road.listWindow;
    auto shoot = [&](const char* name, std::vector<shotprobes::Probe> probes) {
        list->displayIfNeeded();
        if (screen) {
            list->orderFront();
            road.until([] { return false; }, 600);
        }
        const std::string path = dir + "/" + name + (screen ? "-screen" : "") + ".png";
        const shotprobes::Picture pic = shotprobes::photograph(list->hostWidget(), screen, path, "kvpanes-shot");
        if (pic.image.isNull()) return ++bad, void();
        bad += shotprobes::probe(pic.image, probes, list->hostWidget()->height(), pic.origin.x(), pic.origin.y(), name, 28);
    };
    auto check = [&](const char* scene, bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "%s: %s\n", scene, what.c_str());
        ++bad;
    };

    // ---- livepanes: the frame in the navigator, the curves as the script counts them.
    std::vector<shotprobes::Probe> probes;
    for (const Spot& s : kQuarters) probes.push_back({std::string("the navigator: ") + s.what, at(nav->liveImageSubView(), s.u, s.v), s.want});
    probes.push_back({std::string("the navigator: ") + kWhiteSquare.what, at(nav->liveImageSubView(), kWhiteSquare.u, kWhiteSquare.v),
                      kWhiteSquare.want});

    // The panel's decoded frame, counted by the script over the picture between the belts as
    // the live histogram counts it.
    const QImage decoded = panel->liveImageView()->image().qimage();
    const std::string ppm = dir + "/home/livepanel.ppm";
    KVTCtrlHistogram::Bins want{};
    float rx = 0, ry = 0, rw = 0, rh = 0;
    // The area the histogram counts, as it found it: the camera's image size read now may
    // be missing for a moment (seen once in a CI run: the whole frame counted, belts and all).
    bool rect = false;
    road.until([&] {
        return rect = lv->GetValidImageRect(float(decoded.width()), float(decoded.height()), &rx, &ry, &rw, &rh);
    }, 3000);
    if (!rect) std::printf("livepanes: no valid image area (the camera's image size unread)\n");
    if (!rect) rx = ry = 0, rw = float(decoded.width()), rh = float(decoded.height());
    if (decoded.isNull() || !dumpPpm(decoded, ppm) || !scriptCount(ppm, rx, ry, rw, rh, want)) {
        std::fprintf(stderr, "livepanes: the panel's frame was not counted by the script\n");
        return -1;
    }
    HistogramView* graph = hist->histogramView();
    const KVTCtrlHistogram::Bins shown = graph->histogram();
    const int32_t mode = graph->histogramDispMode();
    const double n = HistogramView::normalizer(graph->imageSize(), mode), gh = graph->bounds().size.height,
                 mw = graph->memoryWidth();
    int far = 0;
    double worst = 0;
    const int channels[] = {mode == 1 ? KVTCtrlHistogram::kSum : KVTCtrlHistogram::kY, KVTCtrlHistogram::kRed,
                            KVTCtrlHistogram::kGreen, KVTCtrlHistogram::kBlue};
    for (int ch : channels) {
        const auto got = HistogramView::curvePoints(shown[size_t(ch)], n, gh, mw);
        const auto expect = HistogramView::curvePoints(want[size_t(ch)], n, gh, mw);
        for (size_t i = 0; i < got.size() && i < expect.size(); ++i) {
            const double d = std::max(std::abs(got[i].x - expect[i].x), std::abs(got[i].y - expect[i].y));
            worst = std::max(worst, d);
            if (d > 1.0) ++far;
        }
    }
    std::printf("livepanes: frame %dx%d counted over (%.0f, %.0f, %.0f, %.0f); curve points more than a pixel off: %d "
                "(largest %.2f)\n",
                decoded.width(), decoded.height(), rx, ry, rw, rh, far, worst);
    check("livepanes", far == 0, "curve points lie off the script's");
    // Above every curve, at the graph's top-left, the graph's own ground.
    probes.push_back({"the histogram's ground above the curves", graph->convertPointToView({2, gh - 3}, nullptr), HistogramView::kBackground});

    // The pointer over the panel's picture: the labels give the values there.
    {
        kvui::View* image = panel->liveImageView();
        const Point p = at(image, kQuarters[1].u, kQuarters[1].v);
        mouse(liveWindow->hostWidget(), QEvent::MouseMove, p, Qt::NoButton);
        // The values come with the next frames' counting.
        const bool labels = road.until([&] {
            return !hist->lblRed()->isHidden() && hist->histogramController()->GetPositionValues()[1] != 0 &&
                   hist->lblRed()->stringValue() == std::to_string(hist->histogramController()->GetPositionValues()[1]);
        }, 8000);
        const KVTCtrlHistogram::Values v = hist->histogramController()->GetPositionValues();
        std::printf("livepanes: pointer labels L %s R %s G %s B %s (values %llu %llu %llu %llu)\n",
                    hist->lblLumiance()->stringValue().c_str(), hist->lblRed()->stringValue().c_str(),
                    hist->lblGreen()->stringValue().c_str(), hist->lblBlue()->stringValue().c_str(),
                    (unsigned long long)v[0], (unsigned long long)v[1], (unsigned long long)v[2], (unsigned long long)v[3]);
        check("livepanes", labels, "the pointer's labels did not show");
        if (labels) {
            // The top-right quarter's green within the frame's compression.
            const long red = std::atol(hist->lblRed()->stringValue().c_str()),
                       green = std::atol(hist->lblGreen()->stringValue().c_str());
            check("livepanes", std::abs(red - 40) <= 12 && std::abs(green - 200) <= 12, "the labels do not give the pointer's colour");
            check("livepanes", std::to_string(v[1]) == hist->lblRed()->stringValue(), "the red label is not the value there");
        }
    }
    shoot("livepanes", probes);

    // ---- livezoom: slider step 3, the zoom written through the camera's zoom 2.
    road.camera->clearRecording();
    kvui::Slider* slider = nav->zoomSliderNav();
    const bool sliderOn = road.until([&] { return slider->isEnabled() && slider->maxValue() >= 3; }, 5000);
    check("livezoom", sliderOn, "the navigator's slider is off or has fewer than three steps");
    slider->setDoubleValue(3);
    nav->didChangeZoom();
    const bool zoomed = road.until([&] { return lv->m_nZoom.load() > 100 && !nav->isDragging(); }, 20000);
    int64_t through = -1;
    road.offMain([&] { road.cameraObject->GetThroughImageZoom(&through); });
    const std::vector<int64_t> zooms = simtraffic::writesOf(*road.camera, kZoomCode);
    std::string written;
    for (int64_t z : zooms) written += (written.empty() ? "" : ",") + std::to_string(z);
    const auto sim = road.camera->property(kZoomCode);
    std::printf("livezoom: zoom %lld; the camera's through zoom %lld (remembered %lld), its property 0x%04X %lld, written: %s\n",
                static_cast<long long>(lv->m_nZoom.load()), static_cast<long long>(through),
                static_cast<long long>(road.cameraObject->GetLiveViewZoom()), kZoomCode,
                static_cast<long long>(sim ? sim->curInt : -1), written.c_str());
    check("livezoom", zoomed, "the zoom did not change");
    // Zoom 250 is the camera's through zoom 2, which the simulator shows 2.5 times magnified.
    check("livezoom", through == 2 && !zooms.empty() && zooms.back() == 2, "the camera's through zoom is not 2");
    {
        // What the simulator's frames show from now on.
        auto made = std::make_shared<std::pair<std::mutex, std::string>>();
        road.camera->setLiveFrameObserver([made](uint32_t, const std::vector<uint8_t>& frame) {
            const std::string m = magnificationOf(frame);
            std::lock_guard<std::mutex> g(made->first);
            made->second = m;
        });
        std::string shownZoom;
        const bool magnified = road.until([&] {
            std::lock_guard<std::mutex> g(made->first);
            shownZoom = made->second;
            return shownZoom == "2.50";
        }, 10000);
        road.camera->setLiveFrameObserver(nullptr);
        std::printf("livezoom: the live frame is magnified %s\n", shownZoom.empty() ? "(unnamed)" : shownZoom.c_str());
        check("livezoom", magnified, "no live frame magnified 2.5 times came");
        // The middle of the picture: the red quarter where the whole frame has its white square.
        const bool red = road.until([&] {
            const QImage now = panel->liveImageView()->image().qimage();
            if (now.isNull()) return false;
            const QColor c = now.pixelColor(int(kWhiteSquare.u * now.width()), int(kWhiteSquare.v * now.height()));
            return std::abs(c.red() - 200) <= 28 && std::abs(c.green() - 40) <= 28 && std::abs(c.blue() - 40) <= 28;
        }, 10000);
        check("livezoom", red, "the panel's picture is not the magnified middle (no red quarter where the white square was)");
        // The live-view panel itself, for the eye.
        liveWindow->displayIfNeeded();
        if (screen) {
            liveWindow->orderFront();
            road.until([] { return false; }, 600);
        }
        const std::string path = dir + "/livezoom-panel" + (screen ? "-screen" : "") + ".png";
        if (shotprobes::photograph(liveWindow->hostWidget(), screen, path, "kvpanes-shot").image.isNull()) ++bad;
    }
    NavigationFrameView* frame = nav->liveNavFrameView();
    // The frame takes its zoomed size with the next navigator move.
    auto shrunk = [&] { return frame->frame().size.width < nav->liveImageSubView()->frame().size.width - 10; };
    check("livezoom", road.until(shrunk, 5000), "the navigator's frame did not take its zoomed size");
    const Rect fr = frame->convertRectToView(frame->bounds(), nullptr);
    const Rect ir = nav->liveImageSubView()->convertRectToView(nav->liveImageSubView()->bounds(), nullptr);
    std::printf("livezoom: the orange frame at (%.1f, %.1f) %.1f x %.1f in a thumbnail (%.1f, %.1f) %.1f x %.1f\n",
                fr.minX(), fr.minY(), fr.size.width, fr.size.height, ir.minX(), ir.minY(), ir.size.width, ir.size.height);
    // The hand position: a fresh zoom shows the middle of the picture.
    check("livezoom", std::abs(fr.midX() - ir.midX()) <= 2 && std::abs(fr.midY() - ir.midY()) <= 2 && fr.size.width < ir.size.width - 10,
          "the orange frame is not at the middle of the thumbnail");
    std::vector<shotprobes::Probe> zoomProbes;
    // The last 100 % frame stays: the whole frame's white square, not a magnified picture.
    zoomProbes.push_back({std::string("the thumbnail: ") + kWhiteSquare.what, at(nav->liveImageSubView(), kWhiteSquare.u, kWhiteSquare.v),
                          kWhiteSquare.want});
    zoomProbes.push_back({"the orange frame's left edge", {fr.minX() + 1.5, fr.midY()}, NavigationFrameView::kOrange});
    zoomProbes.push_back({"the orange frame's top edge", {fr.midX(), fr.maxY() - 1.5}, NavigationFrameView::kOrange});
    shoot("livezoom", zoomProbes);

    // A frame drag: the camera's focus area moves the same way.
    {
        const std::string before = road.camera->property(kFocusAreaCode) ? road.camera->property(kFocusAreaCode)->curText : "";
        QWidget* host = list->hostWidget();
        std::string after;
        auto drag = [&] {
            const Rect now = frame->convertRectToView(frame->bounds(), nullptr);
            const Point from{now.midX(), now.midY()};
            mouse(host, QEvent::MouseButtonPress, from, Qt::LeftButton);
            for (int i = 1; i <= 6; ++i) {
                mouse(host, QEvent::MouseMove, {from.x + 5.0 * i, from.y}, Qt::LeftButton);
                road.until([] { return false; }, 20);
            }
            mouse(host, QEvent::MouseButtonRelease, {from.x + 30, from.y}, Qt::NoButton);
            const bool took = road.until([&] {
                auto p = road.camera->property(kFocusAreaCode);
                after = p ? p->curText : "";
                return after != before && !after.empty();
            }, 10000);
            return took;
        };
        const bool moved = drag();
        std::printf("livedrag: the camera's focus area %s -> %s\n", before.c_str(), after.c_str());
        check("livedrag", moved, "the frame drag did not move the camera's focus area");
        if (moved) {
            auto x = [](const std::string& t) { return std::atoi(t.c_str()); };
            check("livedrag", x(after) > x(before), "the focus area did not move to the right");
        }
        road.until([] { return false; }, 500);
        const Rect moved2 = frame->convertRectToView(frame->bounds(), nullptr);
        shoot("livedrag", {{"the moved frame's left edge", {moved2.minX() + 1.5, moved2.midY()}, NavigationFrameView::kOrange}});
    }

    // Left as found: zoom 100, live view off.
    slider->setDoubleValue(1);
    nav->didChangeZoom();
    road.until([&] { return lv->m_nZoom.load() == 100 && !nav->isDragging(); }, 10000);

    // ---- liveoverlay: the assist tool pane's picture over the whole frame again.
    const bool whole = road.until([&] {
        const QImage now = panel->liveImageView()->image().qimage();
        if (now.isNull()) return false;
        const QColor c = now.pixelColor(int(kWhiteSquare.u * now.width()), int(kWhiteSquare.v * now.height()));
        return c.red() > 230 && c.green() > 230 && c.blue() > 230;
    }, 10000);
    check("liveoverlay", whole, "the panel did not show the whole frame again at zoom 100");
    const int overlaid = overlayLiveShots(road.assistTool, panel, liveWindow.get(), road.until, screen, dir);
    if (overlaid < 0) return -1;
    bad += overlaid;
    nav->navController()->SetLiveMode(false);
    road.offMain([&] { lv->StopLiveView(true, true, true, 0); });
    road.until([] { return false; }, 300);
    liveWindow.reset();
    return bad;
}
