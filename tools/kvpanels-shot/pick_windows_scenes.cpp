/*
 * Sets a known pair on the simulated camera, opens the pick window that shows it, photographs the
 * window and counts the probes, labels and clicks that came out wrong. Each scene sends its pair
 * through the control channel and pumps until a controller reads it back; the window is made after
 * that, so its first marker already has a place to be probed. Probe points are worked out in the
 * map view's coordinates and turned into window coordinates by at(). On the display a real click
 * then picks another cell, and the camera's properties and the labels must both follow.
 */
#include "pick_windows_scenes.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "camsim/control.h"
#include "camsim/device.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvpanels/CameraControlsView.h"
#include "kvpanels/ColorMonochromeWindowController.h"
#include "kvpanels/WhiteBalanceShiftWindowController.h"
#include "panel_host.h"
#include "shot_probes.h"

using kvui::Color;
using kvui::Point;
using shotprobes::Probe;

namespace shots {

namespace {

// The same constants paint the map pictures and serve as the expected colours of the probes, so
// the two cannot drift apart.
const Color kShiftFixture = Color::rgb(0, 160, 255), kColourFixture = Color::rgb(255, 128, 0);
const Color kWhite = Color::rgb(255, 255, 255);
// The axes' grey (66 at 0.8) over the windows' ground (40).
const Color kAxisOverGround = Color::rgb(61, 61, 61);

// Stands in as the delegate of both windows. The close calls do nothing, because each scene owns
// its window controller as a local and takes the window down itself with orderOut.
struct Opener : WBShiftWindowDelegate, ColorMonochromeWindowDelegate {
    void closeWBShiftWindow() override {}
    void closeColorMonochromeWindow() override {}
};

// Sends one property to the simulator as a JSON request, the code as four hex digits and the value
// in signed decimal, and answers whether the reply reports ok. True means the simulator took the
// value; the program's controllers learn of it later, so callers still pump until they read it.
bool set(const ControlsRoad& road, uint16_t code, long value) {
    char request[96];
    std::snprintf(request, sizeof request, R"({"op": "set", "code": "0x%04X", "value": %ld})", code, value);
    return road.control.handle(request).find("\"ok\":true") != std::string::npos;
}

// Runs the work on a thread of its own while the main thread pumps, as a view's block does.
void offMain(const ControlsRoad& road, const std::function<void()>& work) {
    // The thread holds this flag and the work by reference, so the join below must come before the
    // function returns. Pumping until the flag is set, instead of joining at once, keeps the main
    // thread's events running while the work goes on.
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    road.until([&] { return done.load(); });
    t.join();
}

// From the map view's own coordinates to the window's (a null target view), which is what the
// probes and the click expect.
Point at(const kvui::View* map, Point p) { return map->convertPointToView(p, nullptr); }

// Answers the number of wrong probes, or 1 when there is no picture to probe. The window stays
// open, so the caller can still read its labels or click in it.
int photographAndProbe(const ControlsRoad& road, kvui::Window& w, const std::string& dir, const std::string& scene,
                       bool screen, const std::vector<Probe>& probes) {
    w.setFrameOrigin({260, 180});
    w.orderFront();
    road.pumpFor(std::chrono::milliseconds(screen ? 600 : 200));
    w.displayIfNeeded();
    const std::string name = scene + (screen ? "-screen" : "");
    const shotprobes::Picture pic = shotprobes::photograph(w.hostWidget(), screen, dir + "/" + name + ".png", "kvpanels-shot");
    if (pic.image.isNull()) return 1;
    return shotprobes::probe(pic.image, probes, w.hostWidget()->height(), pic.origin.x(), pic.origin.y(), name, 2);
}

// A real click of the left button at a point of the window (y up), by xdotool on the display.
bool clickOnScreen(kvui::Window& w, Point p) {
    QWidget* host = w.hostWidget();
    // Window points count y upwards and widget pixels count it downwards, hence the flip: in a
    // window 300 high, y 81 becomes pixel row 300 - 1 - 81 = 218.
    const QPoint g = host->mapToGlobal(QPoint(int(p.x), host->height() - 1 - int(p.y)));
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                          QString::number(g.x()), QString::number(g.y()),
                                                          QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// On the display: a real click on another cell moves the pair on the camera, the labels and the
// marker; the window is photographed again as <scene>-clicked-screen.png and probed.
int clickedScene(const ControlsRoad& road, kvui::Window& w, const std::string& dir, const std::string& scene, Point cell,
                 const std::function<bool()>& arrived, const std::vector<Probe>& probes) {
    if (!clickOnScreen(w, cell)) {
        std::fprintf(stderr, "%s-clicked: xdotool failed\n", scene.c_str());
        return 1;
    }
    // The picture waits for the camera and the labels to hold the new pair; taken right after the
    // click it could still show the old marker.
    if (!road.until(arrived)) {
        std::fprintf(stderr, "%s-clicked: the click's pair never reached the camera and the window\n", scene.c_str());
        return 1;
    }
    return photographAndProbe(road, w, dir, scene + "-clicked", true, probes);
}

int shiftScene(const ControlsRoad& road, const std::string& dir, bool screen, bool fixtures) {
    KVTCtrlCamera* shift = road.host.half().cameraControlsView()->cameraController();
    // The probes below count on exactly this pair, so a pair that is never read back ends the
    // scene before a window is made.
    if (!set(road, 0xD00B, 3) || !set(road, 0xD00C, -2) ||
        !road.until([&] { return shift->GetWBTuneString() == "R:3 B:-2"; })) {
        std::fprintf(stderr, "wbshift: the camera's shift never read (3, -2): %s\n", shift->GetWBTuneString().c_str());
        return 1;
    }
    Opener opener;
    WhiteBalanceShiftWindowController wc;
    wc.setDelegate(&opener);
    wc.setKvtController(shift);
    kvui::Window& w = *wc.window();
    w.setLevel(kvui::StatusWindowLevel);
    const kvui::View* map = wc.viewWBShiftView();
    const double mid = 101;  // the pixel under the middle of the 2-point lines at 101.5
    // Cells are 10 points wide, starting 6.5 points into the map, and the pair (0, 0) is column 9,
    // row 9. So 3 gives column 12, whose middle is 12 * 10 + 5 = 125, and -2 gives row 7, with its
    // middle at 75.
    std::vector<Probe> probes = {
        {"the marker on (3, -2): column 12, row 7", at(map, {6.5 + 125, 6.5 + 75}), kWhite},
        {"the bottom tick", at(map, {mid, 3}), kWhite},
        {"the top tick", at(map, {mid, 199}), kWhite},
        {"the left tick", at(map, {3, mid}), kWhite},
        {"the right tick", at(map, {199, mid}), kWhite},
        {"the ground beside a tick", at(map, {mid - 8, 3}), Color::rgb(40, 40, 40)},
    };
    // These depend on the fixture picture: its colour is known, and its cross is clear where the
    // axes run. The last point lies 1 point inside the marked cell's corner, 4 from its middle on
    // both axes, where the oval leaves the map uncovered.
    if (fixtures) {
        probes.push_back({"the vertical axis through the map's clear cross", at(map, {mid, 50}), kAxisOverGround});
        probes.push_back({"the horizontal axis", at(map, {150, mid}), kAxisOverGround});
        probes.push_back({"an unmarked cell, the map picture", at(map, {6.5 + 35, 6.5 + 155}), kShiftFixture});
        probes.push_back({"beside the marker's oval, the map picture", at(map, {6.5 + 121, 6.5 + 71}), kShiftFixture});
    }
    int bad = photographAndProbe(road, w, dir, "wbshift", screen, probes);
    if (wc.lblShiftRValue()->stringValue() != "3" || wc.lblShiftBValue()->stringValue() != "-2") {
        std::fprintf(stderr, "wbshift: the labels show %s and %s\n", wc.lblShiftRValue()->stringValue().c_str(),
                     wc.lblShiftBValue()->stringValue().c_str());
        ++bad;
    }
    if (screen) {
        // Column 4, row 15: (-5, 6).
        const Point cell = at(map, {6.5 + 45, 6.5 + 155});
        std::vector<Probe> clicked = {{"the marker on (-5, 6): column 4, row 15", cell, kWhite}};
        if (fixtures) clicked.push_back({"the cell marked before, now unmarked", at(map, {6.5 + 125, 6.5 + 75}), kShiftFixture});
        // The wait covers both ends of the click: the pair held by the simulated camera and the
        // two labels in the window.
        bad += clickedScene(road, w, dir, "wbshift", cell, [&] {
            auto r = road.camera.property(0xD00B), b = road.camera.property(0xD00C);
            return r && b && r->curInt == -5 && b->curInt == 6 && wc.lblShiftRValue()->stringValue() == "-5" &&
                   wc.lblShiftBValue()->stringValue() == "6";
        }, clicked);
    }
    w.orderOut();
    return bad;
}

int colourScene(const ControlsRoad& road, CKVCamera* camera, const std::string& dir, bool screen, bool fixtures) {
    // Held by this scene and released at its end, after the window that uses it has gone out of
    // scope.
    KVTCtrlImageQualitySettings* iq = new KVTCtrlImageQualitySettings();
    DeviceKeyMap keys;
    road.host.half().GetReferenceCameraPropKeys(keys);
    // The half's own keys stay in the list and the monochrome pair joins them, so the half's
    // panels keep being served while this scene runs.
    keys.AddKeys({"ColorMonochrome"}, false);
    camera->SetDeviceKeyMap(keys);
    // The zeros are what the failure message prints if setting a property fails before the first
    // read.
    long wc = 0, rg = 0;
    // Every round has the settings object take the event on another thread, then reads the pair
    // again; a result of 0 with both values matching ends the wait.
    const bool read = set(road, 0xD104, 90) && set(road, 0xD031, -30) && road.until([&] {
        offMain(road, [&] { iq->NotifyEvent(101, 0); });
        return iq->GetColorMonochrome(&wc, &rg) == 0 && wc == 90 && rg == -30;
    });
    int bad = 0;
    if (!read) {
        std::fprintf(stderr, "colormonochrome: the camera's pair never read (90, -30): %ld, %ld\n", wc, rg);
        bad = 1;
    } else {
        Opener opener;
        ColorMonochromeWindowController window;
        window.setDelegate(&opener);
        window.setKvtController(iq);
        kvui::Window& w = *window.window();
        w.setLevel(kvui::StatusWindowLevel);
        const kvui::View* map = window.viewColorMonochrome();
        // Cells are 6 points wide after a margin of 20. The column follows RG and the row follows
        // WC, each as 18 plus a tenth of the value: RG -30 gives column 15 (15 * 6 = 90) and WC 90
        // gives row 27 (27 * 6 = 162). The added 3 reaches the cell's middle.
        std::vector<Probe> probes = {
            {"the marker on WC 90, RG -30: column 15, row 27", at(map, {20 + 90 + 3, 20 + 162 + 3}), kWhite},
            {"the ground left of the grid", at(map, {4, 100}), Color::rgb(40, 40, 40)},
        };
        if (fixtures) {
            probes.push_back({"an unmarked cell, the map picture", at(map, {20 + 180 + 3, 20 + 30 + 3}), kColourFixture});
            probes.push_back({"the cell left of the marker, unmarked", at(map, {20 + 84 + 3, 20 + 162 + 3}), kColourFixture});
        }
        bad += photographAndProbe(road, w, dir, "colormonochrome", screen, probes);
        // The labels show a tenth of the camera's values: 90 reads as 9 and -30 as -3.
        if (window.lblWCValue()->stringValue() != "9" || window.lblRGValue()->stringValue() != "-3") {
            std::fprintf(stderr, "colormonochrome: the labels show %s and %s\n", window.lblWCValue()->stringValue().c_str(),
                         window.lblRGValue()->stringValue().c_str());
            ++bad;
        }
        if (screen) {
            // Column 33, row 4: WC -140, RG 150.
            const Point cell = at(map, {20 + 198 + 3, 20 + 24 + 3});
            std::vector<Probe> clicked = {{"the marker on WC -140, RG 150: column 33, row 4", cell, kWhite}};
            if (fixtures)
                clicked.push_back({"the cell marked before, now unmarked", at(map, {20 + 90 + 3, 20 + 162 + 3}), kColourFixture});
            bad += clickedScene(road, w, dir, "colormonochrome", cell, [&] {
                auto wcp = road.camera.property(0xD104), mg = road.camera.property(0xD031);
                // The cast to 16 bits brings back the sign if the value is held unsigned: 65396
                // counts as -140.
                return wcp && mg && int16_t(wcp->curInt) == -140 && int16_t(mg->curInt) == 150 &&
                       window.lblWCValue()->stringValue() == "-14" && window.lblRGValue()->stringValue() == "15";
            }, clicked);
        }
        w.orderOut();
    }
    // The half's own poll list again.
    DeviceKeyMap own;
    // Reached on the failure path too, so the added key does not outlast the scene.
    road.host.half().GetReferenceCameraPropKeys(own);
    camera->SetDeviceKeyMap(own);
    iq->Release();
    return bad;
}

}  // namespace

// Sizes and margins here must agree with the cell arithmetic of the scenes' probes, and the file
// names are the ones the picture folder is searched for.
void writePickWindowFixtures(const std::string& folder) {
    QImage shift(203, 203, QImage::Format_ARGB32);
    shift.fill(Qt::transparent);
    // Paints pixels 7 to 195 on both axes, except the band from 98 to 104 around the middle, which
    // stays transparent.
    for (int y = 7; y < 196; ++y)
        for (int x = 7; x < 196; ++x)
            if (std::abs(x - 101) > 3 && std::abs(y - 101) > 3)
                shift.setPixelColor(x, y, QColor(kShiftFixture.r, kShiftFixture.g, kShiftFixture.b));
    shift.save(QString::fromStdString(folder + "/WBmap.png"), "PNG");
    // 262 is 37 cells of 6 pixels, 222 in all, with a margin of 20 on either side.
    QImage colour(262, 262, QImage::Format_ARGB32);
    colour.fill(Qt::transparent);
    for (int y = 20; y < 242; ++y)
        for (int x = 20; x < 242; ++x) colour.setPixelColor(x, y, QColor(kColourFixture.r, kColourFixture.g, kColourFixture.b));
    colour.save(QString::fromStdString(folder + "/PIXMAP_MONOCOLOR.png"), "PNG");
}

// A scene that fails does not stop the other; their counts are added.
int pickWindowScenes(const ControlsRoad& road, CKVCamera* camera, const std::string& dir, bool screen, bool fixtures) {
    return shiftScene(road, dir, screen, fixtures) + colourScene(road, camera, dir, screen, fixtures);
}

}  // namespace shots
