// The live view's side scenes over the road: the focus-limiter strip following the simulator's
// indicator and button A writing the limit; the frame-guide grid window over the simulator's
// frames with its preview lines, saved (both halves, the camera's words 4 and 9 kept),
// reopened, reset; then live view and priority as before.
#include "side_scenes.h"

#include <QApplication>
#include <QMouseEvent>
#include <cstdio>

#include "camsim/codec.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlSetUp.h"
#include "kvliveviewui/FinderGrid.h"
#include "kvliveviewui/FocusLimiterView.h"
#include "kvpanels/CameraOperationController.h"
#include "shot_probes.h"

namespace {

using kvui::Point;
using kvui::Rect;

// Sends a move, a press and a release to the centre of the view. sendEvent delivers at once, so
// the view's handlers have run when this returns; what they set going in the simulator is for the
// caller to wait for.
void click(kvui::Window& w, kvui::View* v) {
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    QWidget* host = w.hostWidget();
    // kvui counts y up from the bottom of the window and Qt down from the top: in a host 600 high,
    // a midY of 150 becomes Qt row 450.
    const QPoint q(int(r.midX()), int(host->height() - r.midY()));
    // A control is a Qt widget of its own: the press and release go to the one under the point.
    QWidget* target = host->childAt(q);
    if (!target) target = host;
    const QPointF local = target->mapFrom(host, q);
    for (QEvent::Type t : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt's convention: a move names no button, a press names the left one and reports it held,
        // and a release names it but reports nothing held.
        QMouseEvent e(t, local, target->mapToGlobal(local), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
}

// A property the simulator does not have gives an empty string, so the comparisons in the scenes
// fail instead of dereferencing nothing.
std::string simText(LiveviewOnRoad& s, uint16_t code) {
    auto p = s.sim.dev.property(code);
    return p ? p->curText : std::string();
}

// The grid properties the computer wrote, in order.
std::vector<uint16_t> gridWrites(LiveviewOnRoad& s) {
    // Order and repeats are kept: the grid scene compares the whole list, so a swapped or doubled
    // write fails it.
    std::vector<uint16_t> written;
    for (const camsim::RecordEntry& e : s.sim.dev.recording()) {
        if (!e.fromComputer || e.channel != "ptpip") continue;
        camsim::Container c;
        if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
        // 0x1016 is PTP's SetDevicePropValue, whose first parameter is the property code. The
        // empty test has to come before params[0] is read.
        if (c.type == camsim::kCommand && c.code == 0x1016 && !c.params.empty() && (c.params[0] == 0xD375 || c.params[0] == 0xD376))
            written.push_back(uint16_t(c.params[0]));
    }
    return written;
}

// Stands in for the window's owner: it closes the window when asked and keeps a flag that the grid
// scene polls. The window pointer is borrowed, and a null one only skips the closing.
struct Closer : FinderGridWindowDelegate {
    kvui::Window* window = nullptr;
    bool closed = false;
    void closeFinderGridWindow() override {
        closed = true;
        if (window) window->close();
    }
};

// Returns a failure count that the scenes add to their own: 1 if no picture could be taken,
// otherwise what the probes report. The "-screen" ending keeps the pictures of the two modes from
// overwriting each other.
int shoot(kvui::Window& w, bool screen, const std::string& dir, const std::string& name,
          const std::vector<shotprobes::Probe>& probes, LiveviewOnRoad& s) {
    const std::string full = "liveview-" + name + (screen ? "-screen" : "");
    w.displayIfNeeded();
    if (screen) s.pumpFor(std::chrono::milliseconds(300));
    shotprobes::Picture pic = shotprobes::photograph(w.hostWidget(), screen, dir + "/" + full + ".png", "kvliveview-shot");
    if (pic.image.isNull()) return 1;
    return shotprobes::probe(pic.image, probes, w.hostWidget()->height(), pic.origin.x(), pic.origin.y(), full, 24);
}

// Returns the number of failed checks. Without a strip, or if it never shows, it gives up at once
// with 1, since every later step needs it; other failures are counted and the scene goes on.
int limiterScene(LiveviewOnRoad& s, bool screen, const std::string& dir) {
    FocusLimiterView* f = s.host->half().focusLimiterView();
    if (!f) return std::fprintf(stderr, "limiter: no strip\n"), 1;
    // The custom mode keeps the strip and its buttons shown; the indicator of the simulator.
    if (!s.until([&] { return !f->isHidden() && f->focusPointView()->isDrawing() && !f->btnFocusLimiterA()->isHidden(); }))
        return std::fprintf(stderr, "limiter: the strip never showed\n"), 1;
    kvui::Window& w = s.host->window();
    // A point at the fraction u of the view's width, at mid height, in window coordinates. The
    // callers divide by 1024, so 470 in a strip 512 wide lies 235 from its left edge.
    auto inWindow = [&](kvui::View* v, double u) {
        const Rect r = v->convertRectToView(v->bounds(), nullptr);
        return Point{r.minX() + u * r.size.width, r.midY()};
    };
    int bad = shoot(w, screen, dir, "limiter",
                    {{"the depth of field in blue", inWindow(f->focusPointView(), 470.0 / 1024), kvui::Color::rgb(0, 0, 255)},
                     {"the limited range in yellow", inWindow(f->focusRangeView(), 300.0 / 1024), kvui::Color::rgb(255, 255, 0)},
                     {"outside the range clear (the grey line's ground)", inWindow(f->focusRangeView(), 100.0 / 1024),
                      kvui::Color::rgb(50, 50, 50)}},
                    s);
    std::printf("limiter: labels A \"%s\", B \"%s\"\n", f->lblFocusLimiterA()->stringValue().c_str(),
                f->lblFocusLimiterB()->stringValue().c_str());
    // The custom range of the simulator (2500 and infinity): the list read with its room.
    if (f->lblFocusLimiterA()->stringValue() != "2.5m" || f->lblFocusLimiterB()->stringValue() != "\u221E m")
        ++bad, std::fprintf(stderr, "limiter: the labels do not give the camera's range\n");
    // The simulator's focus moves: the bar follows.
    s.sim.dev.setPropertyText(0xD226, "700,650,750,256,768,1,", true);
    // 700 is the first number of the text just set, so the wait ends once that text has reached
    // the view.
    if (!s.until([&] { return f->focusPointView()->current() == 700; }))
        ++bad, std::fprintf(stderr, "limiter: the bar did not follow the indicator\n");
    // Button A: the limit written, A at the focus position.
    const Rect a = f->btnFocusLimiterA()->convertRectToView(f->btnFocusLimiterA()->bounds(), nullptr);
    // Printed as a help when the click below has no effect; the hit test does not count as a
    // failure.
    std::printf("limiter: button A %s at %.0f,%.0f %.0f x %.0f, hit %s\n", f->btnFocusLimiterA()->isEnabled() ? "enabled" : "disabled",
                a.origin.x, a.origin.y, a.size.width, a.size.height,
                w.contentView()->hitTest({a.midX(), a.midY()}) == f->btnFocusLimiterA() ? "itself" : "another view");
    click(w, f->btnFocusLimiterA());
    // rfind with start position 0 can match only at the very beginning, so this tests that the
    // text starts with "1,".
    if (!s.until([&] { return simText(s, 0xD225).rfind("1,", 0) == 0; }))
        ++bad, std::fprintf(stderr, "limiter: button A wrote no limit (%s)\n", simText(s, 0xD225).c_str());
    // Only the near end moves, to the focus position 700; the far end stays at 768. The probe at
    // 730 below lies between the two and must be yellow.
    if (!s.until([&] { return f->focusRangeView()->farPos() == 768 && f->focusRangeView()->nearPos() == 700; }))
        ++bad, std::fprintf(stderr, "limiter: the range did not take A at 700\n");
    std::printf("limiter: 0xD225 \"%s\", 0xD226 \"%s\", flag A at x %.1f\n", simText(s, 0xD225).c_str(),
                simText(s, 0xD226).c_str(), f->markerAView()->frame().origin.x);
    bad += shoot(w, screen, dir, "limiter-a", {{"the range from A", inWindow(f->focusRangeView(), 730.0 / 1024), kvui::Color::rgb(255, 255, 0)}}, s);
    return bad;
}

int gridScene(LiveviewOnRoad& s, bool screen, const std::string& dir) {
    int bad = 0;
    auto* setUp = new KVTCtrlSetUp();
    CKVCamera* camera = CKVCamera::GetInstance();
    // Both values are taken before the first window opens and compared after the last one has
    // closed.
    const bool liveBefore = s.liveview->IsLiveViewActive();
    const int64_t priorityBefore = camera->GetAppCameraPriorityMode(0);
    // The navigator's live flag, as the list's navigator sets it while live view shows.
    auto* nav = new KVTCtrlLiveviewNav();
    nav->SetLiveMode(true);
    s.liveview->SetLiveviewNavController(nav);
    // Runs one whole life of the grid window around the body and returns the body's failures plus
    // its own. The body has to set off the closing itself, because the wait after it ends well
    // only when the delegate has been called.
    auto open = [&](const std::function<int(FinderGridWindowController&)>& body) {
        long started = -1;
        // started begins at -1, so a start that never stored a result counts as failed.
        s.offMain([&] { started = setUp->StartFinderGrid(); });
        if (started != 0) return std::fprintf(stderr, "grid: the start failed\n"), 1;
        camera->m_bFrameGuideGridWindow = true;
        int r;
        {
            // The inner scope destroys the controller before EndFinderGrid runs and the window
            // flag is cleared.
            FinderGridWindowController c;
            Closer closer;
            closer.window = c.window();
            c.setDelegate(&closer);
            c.windowDidLoad();
            c.window()->setLevel(kvui::StatusWindowLevel);
            c.window()->orderFront();
            if (!c.recordRead()) std::fprintf(stderr, "grid: the camera's record was not read\n");
            r = body(c);
            if (!s.until([&] { return closer.closed; })) ++r, std::fprintf(stderr, "grid: the window did not close\n");
        }
        s.offMain([&] { setUp->EndFinderGrid(); });
        camera->m_bFrameGuideGridWindow = false;
        return r;
    };
    bad += open([&](FinderGridWindowController& c) {
        FinderGridLiveview* live = c.liveview();
        if (!s.until([&] { return live->liveImageView()->image().pixelsWide() == 1024; }))
            return std::fprintf(stderr, "grid: no simulator frame in the window\n"), 1;
        s.pumpFor(std::chrono::milliseconds(300));
        const Rect g = live->GetFrameGuideGridRect();
        const Rect inWin = live->convertRectToView(g, nullptr);
        std::printf("grid: image rectangle %.0f,%.0f %.0f x %.0f; sliders %d and %d; labels \"%s\", \"%s\"\n", g.origin.x,
                    g.origin.y, g.size.width, g.size.height, c.horizonSlider()->intValue(), c.verticalSlider()->intValue(),
                    c.lblHorizonPercent()->stringValue().c_str(), c.lblVerticalPercent()->stringValue().c_str());
        const Rect lv = live->convertRectToView(live->bounds(), nullptr);
        int r = shoot(*c.window(), screen, dir, "grid",
                      {{"the grey band left of the image", {lv.minX() + 4, lv.midY()}, kvui::Color::rgb(31, 31, 31)},
                       {"the picture's blue quadrant", {inWin.minX() + 0.25 * inWin.size.width, inWin.minY() + 0.2 * inWin.size.height},
                        kvui::Color::rgb(40, 40, 200)}},
                      s);
        // The left vertical line at 100/1024 of the width, red at 25 % transparency, over blue.
        const QImage shot = c.window()->hostWidget()->grab().toImage();
        // The column is 100/1024 across the image: a picture 1024 wide starting at 20 gives 120.
        // The row is flipped for Qt and lies in the blue quadrant probed above.
        const int x = int(inWin.minX() + inWin.size.width * 100 / 1024), y = int(shot.height() - (inWin.minY() + 0.2 * inWin.size.height));
        bool line = false;
        // Two columns either side allow for rounding of the line's position.
        for (int dx = -2; dx <= 2 && !line; ++dx) {
            const QColor q = shot.pixelColor(x + dx, y);
            // Pure red at three quarters over 40,40,200 gives about red 201 and blue 50, which
            // passes; the bare blue ground fails both tests.
            line = q.red() > 120 && q.blue() < 150;
        }
        if (!line) ++r, std::fprintf(stderr, "grid: no red preview line at x %d\n", x);
        // Emptied just before the save, so that gridWrites sees nothing from the opening of the
        // window.
        s.sim.dev.clearRecording();
        c.btnSetting()->performClick();
        return r;
    });
    const std::vector<uint16_t> w = gridWrites(s);
    std::printf("grid: saved %zu halves, 0xD375 \"%s\", 0xD376 \"%s\"\n", w.size(), simText(s, 0xD375).c_str(),
                simText(s, 0xD376).c_str());
    // Each pair of lines mirrors about the middle of 1024: 79 + 945 and 100 + 924. The 17 and 23
    // are words 4 and 9, counted from zero.
    const std::string want = "79,945,0,0,17,100,924,0,0,23,3,2,4,2,";
    if (w != std::vector<uint16_t>{0xD375, 0xD376} || simText(s, 0xD375) != want || simText(s, 0xD376) != want)
        ++bad, std::fprintf(stderr, "grid: the save did not write both halves as shown\n");
    // Reopened on what was saved; Reset writes zeros.
    bad += open([&](FinderGridWindowController& c) {
        int r = 0;
        // The 100 is word 5 of the saved text, the left vertical line.
        if (c.horizonSlider()->intValue() != 432 || c.verticalSlider()->intValue() != 100 || c.chkVertical()->state() != 1)
            ++r, std::fprintf(stderr, "grid: reopened without the saved lines\n");
        c.onReset();
        return r;
    });
    // Fourteen words like the saved text, but here words 4 and 9 become zero too.
    const std::string zero = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,";
    std::printf("grid: reset 0xD375 \"%s\"\n", simText(s, 0xD375).c_str());
    if (!s.until([&] { return simText(s, 0xD375) == zero && simText(s, 0xD376) == zero; }))
        ++bad, std::fprintf(stderr, "grid: the reset did not write zeros\n");
    if (s.liveview->IsLiveViewActive() != liveBefore || camera->GetAppCameraPriorityMode(0) != priorityBefore)
        ++bad, std::fprintf(stderr, "grid: live view or priority not as before\n");
    // The navigator is detached before its release, so that live view is not left holding a
    // pointer to it.
    s.liveview->SetLiveviewNavController(nullptr);
    nav->Release();
    setUp->Release();
    return bad;
}

}  // namespace

// The grid scene runs even if the limiter scene failed; 0 means that every counted check held.
int runSideScenes(LiveviewOnRoad& shot, bool screen, const std::string& dir) {
    int bad = limiterScene(shot, screen, dir);
    bad += gridScene(shot, screen, dir);
    return bad;
}
