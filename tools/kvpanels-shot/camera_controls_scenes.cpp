/*
 * Drives the camera controls panel through a run of states against the simulated camera,
 * photographs each one and compares chosen pixels with expected colours. Each scene changes the
 * camera or presses a control, waits until the view reports the new state, and only then takes its
 * picture, so a timeout is told apart from a wrong picture. The scenes share one panel and one
 * camera, so each hands back the state the next one starts from. Failures are added up rather than
 * stopping the run. The release button and face colours are probed only when the solid fixture
 * pictures are in use.
 */
#include "camera_controls_scenes.h"

#include <QColor>
#include <QComboBox>
#include <QMenu>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "camsim/control.h"
#include "camsim/device.h"
#include "kvpanels/CameraControlsView.h"
#include "kvpanels/ScreenControlsView.h"
#include "panel_host.h"
#include "shot_probes.h"

namespace shots {

namespace {

using Pictures = CameraControlsView::ReleasePictures;

// These serve both the fixture writer and the scenes' expected colours, so a change here moves
// both sides together.
const QColor kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kGrey{128, 128, 128};
// The simulator's shutter speed that means bulb.
constexpr uint16_t kShutterSpeed = 0x500D;
constexpr int64_t kBulb = 65520, kSixtieth = 15625;

// One expected pixel. The text only names it in messages. The point is turned into picture
// coordinates in probe(), so it can be built before the picture exists.
struct Probe {
    std::string what;
    kvui::Point at;  // window coordinates, y up
    QColor want;
    // A disabled button fades a picture that is not its own disabled one: the colour over the
    // panel's grey at some opacity.
    bool faded = false;
};

// Converting to a null view gives window coordinates, which is what a Probe holds.
kvui::Point centre(const kvui::View* v) {
    const kvui::Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.midX(), r.midY()};
}

// One point inside the view's lower-left corner, where the controls keep off.
kvui::Point corner(const kvui::View* v) {
    const kvui::Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.minX() + 1, r.minY() + 1};
}

QColor grey(int level) { return QColor(level, level, level); }

// got lies on the way from the ground to want, at least a third of it.
bool fadedFrom(QColor got, QColor want, int ground) {
    // Both colours are taken relative to the ground, so a blend at opacity a gives g = a * w in
    // each channel.
    const double w[3] = {double(want.red() - ground), double(want.green() - ground), double(want.blue() - ground)};
    const double g[3] = {double(got.red() - ground), double(got.green() - ground), double(got.blue() - ground)};
    double ww = 0, gw = 0;
    for (int i = 0; i < 3; ++i) {
        ww += w[i] * w[i];
        gw += g[i] * w[i];
    }
    // The opacity that fits best, by projecting g on w. With ground 60, want 128 and got 94 in
    // each channel, w is 68, g is 34 and a is 0.5. When want equals the ground there is no
    // direction to measure, a stays 0 and the probe fails.
    const double a = ww > 0 ? gw / ww : 0;
    // The lower bound refuses a pixel that is hardly more than bare ground; the upper one leaves a
    // little room for rounding above full opacity.
    if (a < 0.33 || a > 1.02) return false;
    // The opacity alone would accept a wrong hue, so each channel must also lie within 6 of the
    // blend. With ground 60 and want 128, a pixel of 94, 94, 110 gives a near 0.58 and a blue
    // channel about 11 off, and is refused.
    for (int i = 0; i < 3; ++i)
        if (std::abs(g[i] - a * w[i]) > 6) return false;
    return true;
}

bool near(QColor a, QColor b) {
    // Two levels per channel are allowed for rounding in drawing and capture.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The panel greys come from the view's own constants and are probed with or without fixtures. The
// button's enabled state is read at the call, so build the list when the panel is already in the
// state to be photographed.
std::vector<Probe> probesOf(CameraControlsView& cc, bool fixtures, QColor release) {
    std::vector<Probe> p = {
        {"base", corner(cc.cameraControlBaseView()), grey(CameraControlsView::kBaseGrey)},
        {"shutter-speed panel", corner(cc.shutterSpeedView()), grey(CameraControlsView::kShutterSpeedGrey)},
        {"exposure group", corner(cc.exposureView()), grey(CameraControlsView::kExposureGrey)},
        {"white-balance panel", corner(cc.whiteBalanceView()), grey(CameraControlsView::kWhiteBalanceGrey)},
        {"AF panel", corner(cc.buttonAFView()), grey(CameraControlsView::kButtonAFGrey)},
        {"lock-and-shoot panel", corner(cc.lockAndShootView()), grey(CameraControlsView::kLockAndShootGrey)},
    };
    // Without fixtures the button's colour is unknown, so it is left out. A disabled button is
    // judged by fadedFrom(), which also accepts the full colour, since an opacity of 1 is in its
    // range.
    if (fixtures) p.push_back({"release button", centre(cc.btnRelease()), release, !cc.btnRelease()->isEnabled()});
    return p;
}

int probe(const QImage& img, const std::vector<Probe>& probes, int windowHeight, QPoint at, const std::string& name) {
    int bad = 0;
    for (const Probe& p : probes) {
        // Probes count y upwards from the window's bottom and the image counts it downwards. In a
        // window 200 high, y 1 becomes row 198, then the window's offset within the picture is
        // added.
        const int x = int(p.at.x) + at.x(), y = windowHeight - 1 - int(p.at.y) + at.y();
        // A point off the picture is counted as wrong, and no pixel is read for it.
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
            std::fprintf(stderr, "%s: %s: (%d, %d) is outside the picture\n", name.c_str(), p.what.c_str(), x, y);
            ++bad;
            continue;
        }
        const QColor got = img.pixelColor(x, y);
        if (p.faded ? !fadedFrom(got, p.want, CameraControlsView::kLockAndShootGrey) : !near(got, p.want)) {
            std::fprintf(stderr, "%s: %s at (%d, %d): %d,%d,%d, want %d,%d,%d\n", name.c_str(), p.what.c_str(), x, y,
                         got.red(), got.green(), got.blue(), p.want.red(), p.want.green(), p.want.blue());
            ++bad;
        }
    }
    std::printf("%s: %zu probes, %d wrong\n", name.c_str(), probes.size(), bad);
    return bad;
}

// The state a picture must show. The name goes into the file name and the messages; the picture
// set and the enabled flag are compared with the view itself, the colour with the photograph.
struct Scene {
    const char* name;
    Pictures pictures;
    bool enabled;
    QColor release;  // the fixture colour of the slot it shows
};

// Takes the panel as it stands and does not wait, so the caller must have brought it to the state.
// The "starting" scene depends on this, since its state passes by itself.
int shoot(const ControlsRoad& road, const std::string& dir, bool screen, bool fixtures, const Scene& s) {
    CameraControlsView& cc = *road.host.half().cameraControlsView();
    int bad = 0;
    // A wrong state is counted but the picture is still taken, so that it can be looked at.
    if (cc.releasePictures() != s.pictures || cc.btnRelease()->isEnabled() != s.enabled) {
        std::fprintf(stderr, "controls-%s: the release button shows set %d, %s\n", s.name, int(cc.releasePictures()),
                     cc.btnRelease()->isEnabled() ? "enabled" : "disabled");
        ++bad;
    }
    kvui::Window& window = road.host.window();
    window.displayIfNeeded();
    const std::string name = std::string("controls-") + s.name + (screen ? "-screen" : "");
    const std::string path = dir + "/" + name + ".png";
    const int windowHeight = window.hostWidget()->height();
    const std::vector<Probe> probes = probesOf(cc, fixtures, s.release);
    const shotprobes::Picture pic = shotprobes::photograph(window.hostWidget(), screen, path, "kvpanels-shot");
    if (pic.image.isNull()) return bad + 1;
    return bad + probe(pic.image, probes, windowHeight, pic.origin, name);
}

// The simulator's still mode (the "Mode" values: 4 custom setting C3) and exposure program.
constexpr uint16_t kStillMode = 0xD206, kExposureProgram = 0x500E;
// The face's fixtures: a letter picture and a smaller mode picture of another colour.
const QColor kLetter{255, 0, 0}, kModeColour{0, 0, 255};
// The writer uses these sizes for the files and shootFace() uses them to find where each picture
// lands, so the two stay in step.
constexpr int kLetterW = 36, kLetterH = 22, kModeW = 20, kModeH = 14;

// C3 with S: the face, the small S with C3 over its bottom-left; with fixtures, probed for both
// colours where the pop-up draws them.
int shootFace(const ControlsRoad& road, const std::string& dir, bool screen, bool fixtures) {
    CameraControlsView& cc = *road.host.half().cameraControlsView();
    road.camera.setPropertyInt(kExposureProgram, 4, true);
    road.camera.setPropertyInt(kStillMode, 4, true);
    // This checks the view's fixed mapping from mode and program to picture names, not the panel.
    // It is tested before the wait below, so a wrong mapping fails at once.
    const auto faceIs = [&] { return CameraControlsView::aeModeFace(4, 4) == CameraControlsView::AEModeFace{"M_MODE_S3", "M_MODE_C3"}; };
    if (!faceIs() || !road.until([&] {
            const kvui::MenuItem* item = cc.popBtnAEMode()->selectedItem();
            // In a custom setting the item's tag carries 0 for the exposure program, although the
            // camera's program is 4. The standard mode further down is tagged with both values.
            return item && item->tag() == KVTCtrlCamera::PackModeAndAEMode(4, 0) && !cc.popBtnAEMode()->faceImage().isNull();
        })) {
        std::fprintf(stderr, "controls-face: the exposure-mode pop-up never showed C3\n");
        return 1;
    }
    road.pumpFor(std::chrono::milliseconds(screen ? 300 : 100));
    kvui::Window& window = road.host.window();
    window.displayIfNeeded();
    const std::string name = std::string("controls-face") + (screen ? "-screen" : "");
    // The release button is left out here, so the empty colour is never compared.
    std::vector<Probe> probes = probesOf(cc, false, {});
    const kvui::Rect f = cc.aeModeFaceRectInWindow();
    if (fixtures) {
        // The mode picture at the letter's bottom-left; the letter above it and to its right.
        const double k = f.size.width / kLetterW;
        // k is the scale from the letter's fixture to the drawn face. If the face is 18 wide, k is
        // 0.5 and the centre of the mode picture lies 5 right of and 3.5 above the face's
        // lower-left corner.
        probes.push_back({"the mode picture", {f.minX() + kModeW * k / 2, f.minY() + kModeH * k / 2}, kModeColour});
        // The mode picture covers 14 of the letter's 22 rows and 20 of its 36 columns, so points
        // near the top edge and near the right edge still show the letter.
        probes.push_back({"the letter above it", {f.minX() + 3, f.maxY() - 2}, kLetter});
        probes.push_back({"the letter right of it", {f.maxX() - 3, f.minY() + 3}, kLetter});
    }
    const shotprobes::Picture pic = shotprobes::photograph(window.hostWidget(), screen, dir + "/" + name + ".png", "kvpanels-shot");
    if (pic.image.isNull()) return 1;
    int bad = probe(pic.image, probes, window.hostWidget()->height(), pic.origin, name);
    // Without fixtures no probe touches the face, so an empty rectangle is caught here.
    if (f.size.width <= 0) {
        std::fprintf(stderr, "%s: no face picture\n", name.c_str());
        ++bad;
    }
    return bad;
}

// The exposure-mode menu open (its own window), in computer priority: every mode listed.
int shootModeMenu(const ControlsRoad& road, const std::string& dir) {
    CameraControlsView& cc = *road.host.half().cameraControlsView();
    CKVCamera* camera = cc.cameraController()->GetCamera();
    // The menu is photographed in mode 2; mode 1 is set again below, before the results are
    // judged, so a bad list does not leave the camera in computer priority.
    if (!camera || camera->SetAppCameraPriorityMode(2, 5000, 0) != 0) {
        std::fprintf(stderr, "controls-aemenu: no computer priority\n");
        return 1;
    }
    kvui::PopUpButton* p = cc.popBtnAEMode();
    auto* combo = qobject_cast<QComboBox*>(p->nativeWidget());
    if (!combo) return 1;
    combo->showPopup();
    QMenu* list = p->menu()->qmenu();
    // The result is kept and not acted on yet, because the menu must be hidden and the priority
    // put back first.
    const bool listed = road.until([&] { return list->isVisible() && p->numberOfItems() > 4; });
    road.pumpFor(std::chrono::milliseconds(200));
    // Grabbed while the list is still open; the item count is read at the same moment so that both
    // describe the same menu.
    const QImage img = list->grab().toImage();
    const int items = p->numberOfItems();
    list->hide();
    road.pumpFor(std::chrono::milliseconds(100));
    camera->SetAppCameraPriorityMode(1, 5000, 0);
    int bad = 0;
    if (!listed) std::fprintf(stderr, "controls-aemenu: %d items listed\n", items), ++bad;
    // At least 12 pixels are wanted for each item, so 10 items need a picture 120 high. A shorter
    // one means that the list was not drawn in full. A missing picture and a short one count as
    // one failure, not two.
    if (img.isNull() || !img.save(QString::fromStdString(dir + "/controls-aemenu.png"), "PNG"))
        std::fprintf(stderr, "controls-aemenu: no picture of the list\n"), ++bad;
    else if (img.height() < items * 12)
        std::fprintf(stderr, "controls-aemenu: %d items in %d pixels\n", items, img.height()), ++bad;
    std::printf("controls-aemenu: %d items, %d wrong\n", items, bad);
    return bad;
}

}  // namespace

void writeExposureFixtures(const std::string& folder) {
    QImage letter(kLetterW, kLetterH, QImage::Format_RGB32), mode(kModeW, kModeH, QImage::Format_RGB32);
    letter.fill(kLetter);
    mode.fill(kModeColour);
    letter.save(QString::fromStdString(folder + "/M_MODE_S3.png"), "PNG");
    mode.save(QString::fromStdString(folder + "/M_MODE_C3.png"), "PNG");
}

void writeReleaseFixtures(const std::string& folder) {
    // Each stem gets the same five colours, so a pixel tells the button's state but not its stem;
    // shoot() checks the stem through releasePictures(). H and SH are both green and cannot be
    // told apart either.
    const std::pair<const char*, QColor> states[] = {{"_N", kRed}, {"_H", kGreen}, {"_S", kBlue}, {"_D", kGrey},
                                                    {"_SH", kGreen}};
    for (const char* stem : {"M_RELEASE", "M_RELEASE_BULB", "M_RELEASE_BKT"}) {
        for (auto [state, c] : states) {
            QImage img(44, 44, QImage::Format_RGB32);
            img.fill(c);
            img.save(QString::fromStdString(folder + "/" + stem + state + ".png"), "PNG");
        }
    }
}

bool enableCameraControls(const ControlsRoad& road) {
    CameraControlsView& cc = *road.host.half().cameraControlsView();
    KVTCtrlCamera::EnableInstance();
    return road.until([&] { return !cc.cameraControlBaseView()->isHidden() && cc.btnRelease()->isEnabled(); });
}

int cameraControlsScenes(const ControlsRoad& road, const std::string& dir, bool screen, bool fixtures) {
    CameraControlsView& cc = *road.host.half().cameraControlsView();
    const std::chrono::milliseconds settle(screen ? 300 : 100);
    int bad = 0;
    // Counts and goes on, so one state that never comes does not hide the results of the later
    // scenes.
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "kvpanels-shot: %s\n", what);
        ++bad;
    };
    // Idle, the controls enabled.
    if (!road.until([&] { return !cc.cameraControlBaseView()->isHidden() && cc.btnRelease()->isEnabled(); }))
        fail("the camera controls never enabled");
    road.pumpFor(settle);
    bad += shoot(road, dir, screen, fixtures, {"idle", Pictures::Plain, true, kRed});

    // The exposure-mode face in C3 with S, and the menu open; back to the standard mode.
    bad += shootFace(road, dir, screen, fixtures);
    // Run headless only. It changes the priority and restores it itself.
    if (!screen) bad += shootModeMenu(road, dir);
    // Undoes what shootFace() set on the camera. The release scenes below expect the plain picture
    // set.
    road.camera.setPropertyInt(kStillMode, 1, true);
    road.camera.setPropertyInt(kExposureProgram, 1, true);
    if (!road.until([&] { return cc.popBtnAEMode()->selectedItem() &&
                                 cc.popBtnAEMode()->selectedItem()->tag() == KVTCtrlCamera::PackModeAndAEMode(1, 1); }))
        fail("the standard mode never came back");

    // A press: the starting pictures at once, the button off until the release settles.
    cc.onShoot(cc.btnRelease());
    // No events are pumped between the press and this picture, because the release could settle
    // meanwhile and the starting pictures would be gone.
    bad += shoot(road, dir, screen, fixtures, {"starting", Pictures::PlainStarting, false, kBlue});
    // Both conditions are needed before bulb is set, otherwise the next scene could begin inside
    // this release.
    if (!road.until([&] { return cc.btnRelease()->isEnabled() && cc.releasePictures() == Pictures::Plain; })) {
        std::fprintf(stderr, "kvpanels-shot: the release button shows set %d, %s, base %s\n", int(cc.releasePictures()),
                     cc.btnRelease()->isEnabled() ? "enabled" : "disabled",
                     cc.cameraControlBaseView()->isHidden() ? "hidden" : "shown");
        fail("the release never settled");
    }

    // Bulb, set on the camera.
    road.camera.setPropertyInt(kShutterSpeed, kBulb, true);
    if (!road.until([&] { return cc.releasePictures() == Pictures::Bulb && cc.btnRelease()->isEnabled(); }))
        fail("the bulb pictures never showed");
    road.pumpFor(settle);
    bad += shoot(road, dir, screen, fixtures, {"bulb", Pictures::Bulb, true, kRed});
    // Bulb must end here, since the movie scene expects the plain set.
    road.camera.setPropertyInt(kShutterSpeed, kSixtieth, true);
    if (!road.until([&] { return cc.releasePictures() == Pictures::Plain; })) fail("bulb never ended");

    // Movie mode: every control off.
    road.control.handle(R"({"op": "movieMode", "on": true})");
    // The shutter-speed pop-up is waited for as well, because the release button alone would not
    // show that the other controls went off.
    if (!road.until([&] { return !cc.btnRelease()->isEnabled() && !cc.popBtnShutterSpeed()->isEnabled(); }))
        fail("movie mode never disabled the controls");
    road.pumpFor(settle);
    bad += shoot(road, dir, screen, fixtures, {"movie", Pictures::Plain, false, kGrey});
    road.control.handle(R"({"op": "movieMode", "on": false})");
    // Back in still mode only once the next poll sees it: the scenes after this one start there.
    ScreenControlsView& screenControls = *road.host.half().screenControlsView();
    if (!road.until([&] { return cc.btnRelease()->isEnabled() && !screenControls.switchController()->IsDisabled(); }))
        fail("movie mode never ended");
    return bad;
}

}  // namespace shots
