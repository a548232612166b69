// The live view's area scenes over the road.
// Custom white balance: the white balance set to Custom 1 through the camera-controls
// controller, the area mode started as the pane's button does; the grid of crosses and the
// white measuring frame on the simulator's area; then three clicks on cells, each measuring
// through the simulator with its result at 1, 2 and 3: the area written, the frame on the
// clicked cell, the label's Good, Over and Under texts. Zone hover: the AF mode set to zone
// through the focus-setting controller, the focus-area setting on, the pointer moved onto a
// cell (on a display by xdotool, the real pointer; headless by Qt's events) and off again: the
// white zone frame about the cell, then gone.
#include "area_scenes.h"

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <cstdio>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvliveviewui/LiveviewOverlays.h"
#include "shot_probes.h"

namespace {

using kvui::Color;
using kvui::Point;
using kvui::Rect;

constexpr int64_t kCustom1 = 0x8008, kDaylight = 2;
constexpr int64_t kAFSingle = 0x8001, kAFZone = 0x8002, kZone5x5 = 19;
const Color kWhite = Color::rgb(255, 255, 255);

std::string simText(LiveviewOnRoad& s, uint16_t code) {
    auto p = s.sim.dev.property(code);
    return p ? p->curText : std::string();
}
int64_t simInt(LiveviewOnRoad& s, uint16_t code) {
    auto p = s.sim.dev.property(code);
    return p ? p->curInt : -1;
}

Point inWindow(kvui::View* v, Point p) { return v->convertPointToView(p, nullptr); }

// Input as Qt delivers it to the window's host widget, at a point in window coordinates.
void qtMouse(kvui::Window& w, QEvent::Type type, Point p, Qt::MouseButtons buttons) {
    QWidget* host = w.hostWidget();
    const QPointF q(p.x, host->height() - p.y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, q, host->mapToGlobal(q), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(host, &e);
}
void qtClick(kvui::Window& w, Point p) {
    qtMouse(w, QEvent::MouseMove, p, Qt::NoButton);
    qtMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
    qtMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
}

// Whether a pixel near the point (window coordinates) has the colour.
bool colourNear(LiveviewOnRoad& s, Point at, Color want, int radius = 2, int tolerance = 40) {
    return shotprobes::anyPixelNear(s.host->window().hostWidget(), at, radius,
                                    [&](QColor c) { return shotprobes::near(c, want, tolerance); });
}

// Whether a pixel near the point is light in every channel, as a white stroke is even where
// it falls between pixels and blends with the quadrant under it (each quadrant has a channel at 40).
bool lightNear(LiveviewOnRoad& s, Point at, int radius = 2) {
    return shotprobes::anyPixelNear(s.host->window().hostWidget(), at, radius,
                                    [](QColor c) { return std::min({c.red(), c.green(), c.blue()}) >= 120; });
}

int shoot(LiveviewOnRoad& s, bool screen, const std::string& dir, const std::string& name,
          const std::vector<shotprobes::Probe>& probes) {
    kvui::Window& w = s.host->window();
    const std::string full = "liveview-" + name + (screen ? "-screen" : "");
    w.displayIfNeeded();
    if (screen) s.pumpFor(std::chrono::milliseconds(300));
    // Frames made before the scene's change may still be on their way: taken again until the
    // probes hold, within a bound.
    shotprobes::Picture pic;
    for (int attempt = 0;; ++attempt) {
        pic = shotprobes::photograph(w.hostWidget(), screen, dir + "/" + full + ".png", "kvliveview-shot");
        if (pic.image.isNull()) return 1;
        if (attempt == 10 || shotprobes::probe(pic.image, probes, w.hostWidget()->height(), pic.origin.x(),
                                               pic.origin.y(), full, 24, true) == 0)
            break;
        s.pumpFor(std::chrono::milliseconds(300));
        w.displayIfNeeded();
    }
    return shotprobes::probe(pic.image, probes, w.hostWidget()->height(), pic.origin.x(), pic.origin.y(), full, 24);
}

// The measuring frame's left and right edges at mid height drawn in white, looked for within
// two pixels (the stroke falls between pixels); the number wrong.
int measuringFrame(LiveviewOnRoad& s, const char* what) {
    AFArea* a = s.panel()->afArea();
    const AFAreaFrame* f = KVTCtrlAFArea::GetInstance()->GetCustomWBFrame();
    std::printf("%s: measuring frame at %.1f,%.1f %.1f x %.1f (area %lld,%lld size %lld)\n", what, f->x, f->y, f->w, f->h,
                (long long)f->posX, (long long)f->posY, (long long)f->size);
    int bad = 0;
    if (!(f->w > 4)) return std::fprintf(stderr, "%s: no measuring frame\n", what), 1;
    for (double x : {double(f->x), double(f->x + f->w)})
        if (!colourNear(s, inWindow(a, {x, f->y + f->h / 2}), kWhite))
            ++bad, std::fprintf(stderr, "%s: no white frame edge at x %.1f\n", what, x);
    // Inside the frame the picture shows, not a filled square.
    if (colourNear(s, inWindow(a, {f->x + f->w / 2 + f->w / 4, f->y + f->h / 2}), kWhite, 0, 30))
        ++bad, std::fprintf(stderr, "%s: white inside the frame\n", what);
    return bad;
}

// The cell whose white-balance point the simulator's area text names, or -1.
int32_t cellOfArea(LiveviewOnRoad& s) {
    long x = 0, y = 0;
    if (std::sscanf(simText(s, 0xD18B).c_str(), "%ld,%ld,", &x, &y) != 2) return -1;
    KVTCtrlAFArea* af = KVTCtrlAFArea::GetInstance();
    for (int32_t i = 0; i < af->GetCellCount(); ++i)
        if (af->GetCell(i)->centreX == x && af->GetCell(i)->centreY == y) return i;
    return -1;
}

int customWBScenes(LiveviewOnRoad& s, bool screen, const std::string& dir) {
    int bad = 0;
    KVTCtrlCamera* cc = KVTCtrlCamera::GetInstance();
    AFArea* a = s.panel()->afArea();
    // Custom 1 chosen as the pane's pop-up does.
    s.offMain([&] { cc->SetWBMode(kCustom1); });
    // The pane offers the area mode once its own value reads Custom 1.
    if (!s.until([&] {
            long mode = 0;
            s.offMain([&] { mode = cc->GetWBMode(); });
            return simInt(s, 0x5005) == kCustom1 && mode == kCustom1;
        }))
        return std::fprintf(stderr, "cwb: the white balance did not turn to Custom 1\n"), 1;
    // From live view off, as the pane's button is mostly pressed: the mode starts live view itself.
    s.offMain([&] { s.liveview->StopLiveView(true, false, true, 0); });
    s.until([&] { return !s.sim.dev.liveView(); });
    s.offMain([&] { cc->SetCustomWBAreaSetting(true); });
    if (!s.until([&] {
            const AFAreaFrame* f = KVTCtrlAFArea::GetInstance()->GetCustomWBFrame();
            return a->isCWB() && a->isShowAFArea() && f->w > 0 && !s.panel()->lblResult()->isHidden();
        }))
        return std::fprintf(stderr, "cwb: the area mode did not show its frame (mode %d, shown %d, frame width %.1f, label %s)\n",
                            int(a->isCWB()), int(a->isShowAFArea()), KVTCtrlAFArea::GetInstance()->GetCustomWBFrame()->w,
                            s.panel()->lblResult()->isHidden() ? "hidden" : "shown"),
               s.offMain([&] { cc->SetCustomWBAreaSetting(false); }), 1;
    s.frameShown();
    s.pumpFor(std::chrono::milliseconds(300));
    KVTCtrlAFArea* af = KVTCtrlAFArea::GetInstance();
    std::printf("cwb-area: %d cells, simulator area \"%s\", label \"%s\"\n", af->GetCellCount(), simText(s, 0xD18B).c_str(),
                s.panel()->lblResult()->stringValue().c_str());
    const int32_t home = cellOfArea(s);
    if (home < 0) ++bad, std::fprintf(stderr, "cwb-area: the simulator's area names no cell\n");
    bad += shoot(s, screen, dir, "cwb-area", {});
    bad += measuringFrame(s, "cwb-area");
    // A cross far from the frame: the grid's grey cross (the model has no phase area) over the
    // blue quadrant.
    if (const AFPointCell* corner = af->GetCell(af->GetAFPointCellIndex(-5, -3))) {
        if (!colourNear(s, inWindow(a, {corner->cx, corner->cy}), Color::rgb(65, 65, 65), 1, 30))
            ++bad, std::fprintf(stderr, "cwb-area: no grey cross on cell -5,-3\n");
    } else {
        ++bad, std::fprintf(stderr, "cwb-area: no cell -5,-3\n");
    }

    struct Measure {
        const char* name;
        uint16_t result;
        int64_t column, row;
        const char* text;
    } measures[] = {
        // Cells over the blue, yellow and green quadrants, clear of the white patch and mark.
        {"cwb-good", 1, -4, -2, "White balance measured: Good"},
        {"cwb-over", 2, 3, -3, "White balance measurement: Over (too bright)"},
        {"cwb-under", 3, 2, 3, "White balance measurement: Under (too dark)"},
    };
    for (const Measure& m : measures) {
        camsim::Behaviour b = s.sim.dev.behaviour();
        b.wbResult = m.result;
        s.sim.dev.setBehaviour(b);
        const int32_t index = af->GetAFPointCellIndex(int32_t(m.column), int32_t(m.row));
        const AFPointCell* c = af->GetCell(index);
        if (!c) {
            ++bad, std::fprintf(stderr, "%s: no cell %lld,%lld\n", m.name, (long long)m.column, (long long)m.row);
            continue;
        }
        const std::string written = std::to_string(c->centreX) + "," + std::to_string(c->centreY) + ",";
        const uint64_t shotsBefore = s.sim.dev.objects().size();
        qtClick(s.host->window(), inWindow(a, {c->cx, c->cy}));
        const bool answered = s.until([&] { return s.panel()->lblResult()->stringValue() == m.text && !a->isUpdating(); });
        // The measurement stopped live view and started it again: a new frame, the frame redrawn.
        s.until([&] { return s.sim.dev.liveView(); });
        s.frameShown();
        s.until([&] { return af->GetCustomWBFrame()->posX == c->centreX && af->GetCustomWBFrame()->posY == c->centreY; });
        s.pumpFor(std::chrono::milliseconds(300));
        std::printf("%s: clicked cell %lld,%lld; simulator area \"%s\", white balance 0x%llx, label \"%s\", %zu objects "
                    "(%llu before)\n",
                    m.name, (long long)m.column, (long long)m.row, simText(s, 0xD18B).c_str(),
                    (unsigned long long)simInt(s, 0x5005), s.panel()->lblResult()->stringValue().c_str(),
                    s.sim.dev.objects().size(), (unsigned long long)shotsBefore);
        if (!answered) ++bad, std::fprintf(stderr, "%s: the label did not show \"%s\"\n", m.name, m.text);
        if (simText(s, 0xD18B).rfind(written, 0) != 0)
            ++bad, std::fprintf(stderr, "%s: the cell's point %s was not written\n", m.name, written.c_str());
        if (cellOfArea(s) != index) ++bad, std::fprintf(stderr, "%s: the simulator's area is not the clicked cell\n", m.name);
        if (!s.sim.dev.liveView()) ++bad, std::fprintf(stderr, "%s: live view did not come back\n", m.name);
        bad += shoot(s, screen, dir, m.name, {});
        bad += measuringFrame(s, m.name);
    }
    s.offMain([&] { cc->SetCustomWBAreaSetting(false); });
    if (!s.until([&] { return !a->isCWB() && !a->isShowAFArea() && s.panel()->lblResult()->isHidden(); }))
        ++bad, std::fprintf(stderr, "cwb: the area mode did not end\n");
    s.offMain([&] { cc->SetWBMode(kDaylight); });
    s.until([&] { return simInt(s, 0x5005) == kDaylight; });
    return bad;
}

// The pointer at a point of the window: the real pointer on a display (xdotool), Qt's move
// event headless.
bool pointerTo(LiveviewOnRoad& s, bool screen, Point p) {
    kvui::Window& w = s.host->window();
    QWidget* host = w.hostWidget();
    if (screen && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const QPoint g = host->mapToGlobal(QPoint(int(p.x), int(host->height() - p.y)));
        const int rc = QProcess::execute(QStringLiteral("xdotool"),
                                         {QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y())});
        s.pumpFor(std::chrono::milliseconds(100));
        return rc == 0;
    }
    qtMouse(w, QEvent::MouseMove, p, Qt::NoButton);
    s.pumpFor(std::chrono::milliseconds(50));
    return true;
}

int zoneHoverScenes(LiveviewOnRoad& s, bool screen, const std::string& dir) {
    int bad = 0;
    KVTCtrlLiveview::Ref link = s.liveview->GetLink(KVTCtrlLiveview::kFocusSetting);
    auto* fs = s.liveview->Linked<KVTCtrlFocusSetting>(link);
    if (!fs) return std::fprintf(stderr, "zone: no focus-setting controller linked\n"), 1;
    CKVCamera* cam = CKVCamera::GetInstance();
    AFArea* a = s.panel()->afArea();
    KVTCtrlAFArea* af = KVTCtrlAFArea::GetInstance();
    // Zone AF chosen as the focus pane's pop-up does.
    s.offMain([&] { fs->SetAFMode(kAFZone); });
    if (!s.until([&] { return simInt(s, 0x501C) == kAFZone; }))
        return std::fprintf(stderr, "zone: the AF mode did not turn to zone (0x501C %lld)\n", (long long)simInt(s, 0x501C)), 1;
    // And the middle zone size, 5 x 5 cells, as the pane's size pop-up offers the model's zones.
    s.offMain([&] { fs->SetFocusArea(kZone5x5); });
    if (!s.until([&] {
            const std::string t = simText(s, 0xD395);
            return t.size() > 3 && t.compare(t.size() - 3, 3, ",19") == 0;
        }))
        return std::fprintf(stderr, "zone: the zone size was not written (0xD395 %s)\n", simText(s, 0xD395).c_str()), 1;
    s.offMain([&] { af->StartFocusAreaSetting(); });
    if (!s.until([&] {
            const AFAreaFrame* f = af->GetAFFrame();
            return a->isShowAFArea() && f && f->w > 0 && cam->GetSavedFocusSetting().afMode == kAFZone &&
                   cam->GetSavedFocusSetting().focusArea.lSize == kZone5x5;
        }))
        return std::fprintf(stderr, "zone: the focus-area setting did not show in zone AF (saved mode 0x%llx)\n",
                            (unsigned long long)cam->GetSavedFocusSetting().afMode),
               1;
    s.frameShown();
    s.pumpFor(std::chrono::milliseconds(300));
    // A cell over the blue quadrant, its zone clear of the white patch and mark.
    const int32_t index = af->GetAFPointCellIndex(-2, -2);
    const AFPointCell* c = af->GetCell(index);
    if (!c) return std::fprintf(stderr, "zone: no cell -2,-2\n"), 1;
    const bool realPointer = screen && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    std::printf("zone: the pointer moved %s\n", realPointer ? "by xdotool, the display's own" : "by Qt's move events");
    // Onto the cell from outside the picture, as a hand moves it.
    const Rect view = a->convertRectToView(a->bounds(), nullptr);
    pointerTo(s, screen, {view.minX() - 20, view.maxY() + 10});
    const Point on = inWindow(a, {c->cx, c->cy});
    for (int i = 1; i <= 4; ++i)
        pointerTo(s, screen, {view.minX() - 20 + (on.x - view.minX() + 20) * i / 4, view.maxY() + 10 + (on.y - view.maxY() - 10) * i / 4});
    if (!s.until([&] { return a->hoverIndex() == index; }))
        ++bad, std::fprintf(stderr, "zone: the hover did not reach the cell (%d, want %d)\n", a->hoverIndex(), index);
    s.pumpFor(std::chrono::milliseconds(300));
    const int64_t size = cam->GetSavedFocusSetting().focusArea.lSize;
    const auto [fw, fh] = AFArea::zoneHoverFactors(size);
    const AFPointCell* centre = af->GetCell(af->FindAFPointCell(c->column, c->row));
    const double w = af->GetViewWidth() * fw, h = af->GetViewWidth() * fh;
    std::printf("zone-hover: AF mode 0x%llx, size %lld, hover cell %d (%lld,%lld), frame %.1f x %.1f about %.1f,%.1f\n",
                (unsigned long long)cam->GetSavedFocusSetting().afMode, (long long)size, a->hoverIndex(),
                (long long)c->column, (long long)c->row, w, h, centre ? centre->cx : -1.0f, centre ? centre->cy : -1.0f);
    bad += shoot(s, screen, dir, "zone-hover", {});
    // The zone in use, in green, about its cell.
    if (const AFAreaFrame* f = af->GetAFFrame()) {
        std::printf("zone-hover: the zone in use at %lld,%lld, %.1f x %.1f\n", (long long)f->column, (long long)f->row, f->w, f->h);
        if (!colourNear(s, inWindow(a, {f->x, f->y + f->h / 2}), Color::rgb(0, 255, 0), 2, 60))
            ++bad, std::fprintf(stderr, "zone-hover: no green zone frame\n");
    }
    if (!centre) {
        ++bad, std::fprintf(stderr, "zone: no zone centre cell\n");
    } else {
        const struct {
            const char* edge;
            Point at;
        } edges[] = {{"left", {centre->cx - w / 2, centre->cy}},
                     {"right", {centre->cx + w / 2, centre->cy}},
                     {"top", {centre->cx, centre->cy + h / 2}},
                     {"bottom", {centre->cx, centre->cy - h / 2}}};
        for (const auto& e : edges)
            if (!lightNear(s, inWindow(a, e.at)))
                ++bad, std::fprintf(stderr, "zone-hover: no white %s edge at %.1f,%.1f\n", e.edge, e.at.x, e.at.y);
    }
    // Off the area: no zone frame.
    pointerTo(s, screen, {view.minX() - 20, view.maxY() + 10});
    if (!s.until([&] { return a->hoverIndex() == -1; })) ++bad, std::fprintf(stderr, "zone: the hover stayed after leaving\n");
    s.pumpFor(std::chrono::milliseconds(200));
    bad += shoot(s, screen, dir, "zone-left", {});
    if (centre && lightNear(s, inWindow(a, {centre->cx - w / 2, centre->cy}), 1))
        ++bad, std::fprintf(stderr, "zone-left: the frame's edge still white after leaving\n");
    s.offMain([&] { af->EndFocusAreaSetting(); });
    s.until([&] { return !a->isShowAFArea(); });
    s.offMain([&] { fs->SetAFMode(kAFSingle); });
    s.until([&] { return simInt(s, 0x501C) == kAFSingle; });
    return bad;
}

}  // namespace

int runAreaScenes(LiveviewOnRoad& shot, bool screen, const std::string& dir) {
    int bad = customWBScenes(shot, screen, dir);
    bad += zoneHoverScenes(shot, screen, dir);
    return bad;
}
