// kvpanels-shot: the camera operation half of the main window over the whole road to a
// simulated camera (the real tether service owning the camera object, the session bundle, the
// dispatcher, the model bundle and the PTP/IP library on loopback), one picture per window
// width, each probed.
//   kvpanels-shot --out DIR [--fixtures]     renders headless into DIR/panels-<width>.png
//   kvpanels-shot --screen DIR [--fixtures]  shows the window on the display at the top-left
//                                            corner and photographs the screen with
//                                            ImageMagick's import into DIR/panels-<width>-screen.png
// Widths are the half's: 1100, 800, 600, 500 and 470 points. Then the floating camera-status
// window, connected with a shot's thumbnail and without a camera ("status-connected",
// "status-nocamera"): its rounded grey ground and clear corners. The probes: the live area's grey ground,
// the camera controls' base and sub-panel greys where the layout puts them; the window is dark,
// as the control panel's is, and a pop-up's list opened on it ("popup-dark") is dark too. With --fixtures the
// battery pictures are solid-colour fixtures and the camera reports its battery charging, so
// the battery picture is probed where its group stands too, and the camera controls'
// exposure-mode face ("controls-face", a red letter with a smaller blue mode picture at its
// bottom-left) where the pop-up draws it; "controls-aemenu" is that pop-up's open menu.
// The white-balance shift and colour and monochrome windows follow on their held pairs, each
// marker probed where its pair puts it (with --fixtures over one-colour map pictures, the shift
// map's axes through its clear cross), and the shift map's white ticks.
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QMenu>
#include <QStyle>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bars_scenes.h"
#include "camera_controls_scenes.h"
#include "camera_status_scenes.h"
#include "camsim_session.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/menu.h"
#include "panel_host.h"
#include "pick_windows_scenes.h"
#include "service_on_road.h"
#include "shot_probes.h"

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using kvui::Size;

namespace {

constexpr const char* kAddress = "127.0.66.20";
constexpr double kWidths[] = {1100, 800, 600, 500, 470};
constexpr double kHeight = 760;
// The battery states of the simulated camera: the body charging (13), both grips present.
constexpr int64_t kCharging = 0x0002030D;
const Color kChargingFixture = Color::rgb(255, 0, 255);

using shotprobes::Probe;

Point centre(const kvui::View* v) {
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.midX(), r.midY()};
}

Point inside(const kvui::View* v, double dx) {
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.minX() + dx, r.midY()};
}

Color grey(int level) { return Color::rgb(level, level, level); }

// What the layout puts where, for the half as it stands now.
std::vector<Probe> probesOf(CameraOperationController& half, bool fixtures) {
    CameraControlsView* cc = half.cameraControlsView();
    std::vector<Probe> p = {
        {"live area's ground", inside(half.liveView(), 4), grey(Liveview::kGreyNormal)},
        // Left of the first sub-panel: the base shows between its 2-point margins.
        {"camera controls' base", inside(cc->cameraControlBaseView(), 1), grey(CameraControlsView::kBaseGrey)},
        {"shutter-speed panel", inside(cc->shutterSpeedView(), 20), grey(CameraControlsView::kShutterSpeedGrey)},
        {"exposure group", inside(cc->exposureView(), 1), grey(CameraControlsView::kExposureGrey)},
        {"white-balance panel", centre(cc->whiteBalanceView()), grey(CameraControlsView::kWhiteBalanceGrey)},
        {"AF panel", centre(cc->buttonAFView()), grey(CameraControlsView::kButtonAFGrey)},
        {"lock-and-shoot panel", centre(cc->lockAndShootView()), grey(CameraControlsView::kLockAndShootGrey)},
    };
    // The exposure scale's picture (138 x 32: its numbers along the top, its marks below them,
    // the slider in its lowest 18 points): between two marks, where the slider's track ran
    // through the scale, the group's grey shows.
    {
        const kvui::ImageView* scale = cc->exposureSliderBackImg();
        const Rect r = scale->convertRectToView(scale->bounds(), nullptr);
        p.push_back({"the exposure scale, clear of the slider", {r.minX() + 63.5, r.maxY() - 10.5},
                     grey(CameraControlsView::kExposureGrey)});
        p.push_back({"the exposure scale's numbers, clear of the slider", {r.minX() + 63.5, r.maxY() - 4.5},
                     grey(CameraControlsView::kExposureGrey)});
    }
    // Above the live area, between the screen controls and the battery panel: the window's own
    // ground, never the live area's grey.
    {
        auto frameOf = [](const kvui::View* v) { return v->convertRectToView(v->bounds(), nullptr); };
        const Rect sc = frameOf(half.screenControlsView()), lv = frameOf(half.liveView()),
                   bat = frameOf(half.batteryStateDispView()), card = frameOf(half.mediaStateDispView());
        const double y = lv.maxY() + 6;
        for (double x : {sc.maxX() + 20, lv.minX() + 40, (sc.maxX() + bat.minX()) / 2}) {
            const Point at{x, y};
            if (sc.contains(at) || bat.contains(at) || card.contains(at)) continue;
            p.push_back({"above the live area, the window's ground", at, grey(44)});
            break;
        }
    }
    // The battery's value ends inside the half's right edge: the window's ground shows between.
    {
        const kvui::TextField* value = half.batteryStateDispView()->lblBattery();
        const Rect v = value->convertRectToView(value->bounds(), nullptr);
        const kvui::View* live = half.liveView();
        const Rect lv = live->convertRectToView(live->bounds(), nullptr);
        p.push_back({"between the battery's value and the half's edge, the window's ground", {lv.maxX() - 2, v.midY()}, grey(44)});
    }
    if (fixtures) p.push_back({"battery picture", centre(half.batteryStateDispView()->imgBattery()), kChargingFixture});
    return p;
}

int probe(const QImage& img, const std::vector<Probe>& probes, int windowHeight, int dx, int dy, const std::string& name) {
    return shotprobes::probe(img, probes, windowHeight, dx, dy, name, 2);
}

// Solid pictures for the battery levels, in a folder of their own for the run.
void writeFixtures(QTemporaryDir& dir) {
    const std::pair<const char*, Color> pictures[] = {{"BATT1.png", Color::rgb(255, 0, 0)},
                                                      {"BATT2.png", Color::rgb(0, 255, 0)},
                                                      {"BATT3.png", Color::rgb(0, 0, 255)},
                                                      {"BATT4.png", Color::rgb(255, 255, 0)},
                                                      {"BATT_CHG.png", kChargingFixture}};
    for (auto [name, c] : pictures) {
        QImage img(24, 12, QImage::Format_RGB32);
        img.fill(QColor(c.r, c.g, c.b));
        img.save(dir.filePath(QString::fromLatin1(name)), "PNG");
    }
    shots::writeReleaseFixtures(dir.path().toStdString());
    shots::writePickWindowFixtures(dir.path().toStdString());
    shots::writeExposureFixtures(dir.path().toStdString());
    kvui::Image::setPictureFolder(dir.path().toStdString());
}

int usage() {
    std::fprintf(stderr, "usage: kvpanels-shot --out DIR [--fixtures] | --screen DIR [--fixtures]\n");
    return 2;
}

class Shot {
public:
    // Empty when the half shows the camera's cards and batteries.
    std::string start(bool fixtures) {
        if (std::string failed = sim.start(kAddress); !failed.empty()) return failed;
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        if (fixtures) sim.dev.setPropertyInt(0xD36A, kCharging, false);
        // The program's live-view controller, made before the service and the window.
        liveview = new KVTLiveviewController();
        KVTLiveviewController::Register(liveview);
        road = std::make_unique<ServiceOnRoad>();
        if (std::string failed = road->start(kAddress); !failed.empty()) return failed;
        host = PanelHost::opened({kWidths[0] + PanelHost::kInset, kHeight}, road->camera());
        auto cardShown = [&] { return host->half().mediaStateDispView()->lblSD1()->stringValue() == "900"; };
        if (!until(cardShown)) return "the camera's cards never showed";
        BatteryStateDispView* battery = host->half().batteryStateDispView();
        if (!until([&] { return !battery->batteryView()->isHidden(); })) return "the camera's battery never showed";
        if (fixtures && !until([&] { return !battery->imgBattery()->isHidden(); })) return "no charging picture";
        return {};
    }
    ~Shot() {
        host.reset();
        road.reset();
        if (liveview) {
            KVTLiveviewController::Register(nullptr);
            liveview->Release();
        }
        SetModulePath("");
    }
    // The half at this width, its moves ended.
    void resize(double w) {
        host->resize({w + PanelHost::kInset, kHeight});
        pumpFor(std::chrono::milliseconds(500));
    }
    void pumpFor(std::chrono::milliseconds span) { road->pumpFor(span); }
    bool until(const std::function<bool()>& check) { return road->pumpUntil(check); }

    CamsimSession sim;
    KVTLiveviewController* liveview = nullptr;
    std::unique_ptr<ServiceOnRoad> road;
    std::unique_ptr<PanelHost> host;
};

// The white-balance pop-up's list, opened on the dark window as a click opens it: its ground is
// the window's dark ground, not the application's light one.
int shootDarkPopUp(Shot& shot, const std::string& dir) {
    kvui::PopUpButton* wb = shot.host->half().cameraControlsView()->popBtnWhitebalance();
    auto* combo = qobject_cast<QComboBox*>(wb->nativeWidget());
    if (!combo) {
        std::fprintf(stderr, "popup-dark: the pop-up has no list\n");
        return 1;
    }
    combo->showPopup();
    QMenu* list = wb->menu()->qmenu();
    shot.until([&] { return list->isVisible(); });
    shot.pumpFor(std::chrono::milliseconds(200));
    const QImage img = list->grab().toImage();
    list->hide();
    shot.pumpFor(std::chrono::milliseconds(100));
    const std::string path = dir + "/popup-dark.png";
    if (img.isNull() || !img.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "popup-dark: no picture of the list\n");
        return 1;
    }
    // Its ground at the right end of the first row and below the last, where no text is.
    const QColor ground = img.pixelColor(img.width() - 4, img.height() - 3);
    const QColor row = img.pixelColor(img.width() - 4, 8);
    int bad = 0;
    for (auto [what, c] : {std::pair<const char*, QColor>{"the list's ground", ground}, {"its first row", row}}) {
        if (c.lightness() > 90) {
            std::fprintf(stderr, "popup-dark: %s is light: %d,%d,%d\n", what, c.red(), c.green(), c.blue());
            ++bad;
        }
    }
    std::printf("popup-dark: 2 probes, %d wrong\n", bad);
    return bad;
}

// The camera gone (its server stopped): as the card and screen-control panels are asked to stand
// without one, the slots keep their titles with empty values, and of the screen controls only
// the live button is disabled; the picture is "panels-nocamera".
int shootNoCamera(Shot& shot, const std::string& dir, bool screen) {
    CameraOperationController& half = shot.host->half();
    MediaStateDispView* media = half.mediaStateDispView();
    ScreenControlsView* controls = half.screenControlsView();
    shot.sim.server->stop();
    // Settled once no shooting disable is left over either: its end comes with the next poll.
    if (!shot.until([&] {
            return media->lblSD1()->stringValue().empty() && !controls->btnChangeLiveview()->isEnabled() &&
                   !controls->switchController()->IsDisabled();
        })) {
        std::fprintf(stderr, "panels-nocamera: the panels never showed the camera gone\n");
        return 1;
    }
    shot.pumpFor(std::chrono::milliseconds(500));
    kvui::Window& window = shot.host->window();
    window.displayIfNeeded();
    const std::string name = std::string("panels-nocamera") + (screen ? "-screen" : "");
    const shotprobes::Picture pic = shotprobes::photograph(window.hostWidget(), screen, dir + "/" + name + ".png", "kvpanels-shot");
    if (pic.image.isNull()) return 1;
    int bad = 0;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), what), ++bad;
    };
    expect(media->lblSD2()->stringValue().empty(), "slot 2 shows a value");
    expect(!controls->btnChangeLiveview()->isEnabled(), "the live button is enabled");
    expect(controls->btnChangePreview()->isEnabled(), "the preview button is disabled");
    expect(controls->zoomSlider()->isEnabled(), "the zoom slider is disabled");
    std::printf("%s: 4 checks, %d wrong\n", name.c_str(), bad);
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1], dir = argv[2];
    const bool fixtures = argc > 3 && std::string(argv[3]) == "--fixtures";
    if (mode != "--out" && mode != "--screen") return usage();
    if (mode == "--out" && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The build tree it was built in, unless the caller names another: its bundles and the app
    // tree's strings and pictures.
    setenv("KVP_MAIN_BUNDLE", KV_APP_DIR, 0);
    setenv("KV_BUILD_DIR", KV_BUILD_DIR_DEFAULT, 0);
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    kvui::installQtRunLoopHook();
    QDir().mkpath(QString::fromStdString(dir));
    QTemporaryDir pictures;
    if (fixtures) writeFixtures(pictures);

    int bad = 0;
    {
        Shot shot;
        if (std::string failed = shot.start(fixtures); !failed.empty()) {
            std::fprintf(stderr, "kvpanels-shot: %s\n", failed.c_str());
            return 1;
        }
        const shots::ControlsRoad controls{*shot.host, shot.sim.dev, *shot.sim.control,
                                           [&](auto d) { shot.pumpFor(d); }, [&](const auto& c) { return shot.until(c); }};
        if (!shots::enableCameraControls(controls)) std::fprintf(stderr, "kvpanels-shot: the camera controls never enabled\n");
        kvui::Window& window = shot.host->window();
        // As the control panel's window: dark, and every control in it.
        window.setDarkAppearance(true);
        if (mode == "--screen") {
            window.orderFront();
            shot.pumpFor(std::chrono::milliseconds(500));
        }
        for (double w : kWidths) {
            shot.resize(w);
            window.displayIfNeeded();
            const std::string name = "panels-" + std::to_string(int(w)) + (mode == "--screen" ? "-screen" : "");
            const std::string path = dir + "/" + name + ".png";
            const std::vector<Probe> probes = probesOf(shot.host->half(), fixtures);
            const int windowHeight = window.hostWidget()->height();
            if (mode == "--screen") shot.pumpFor(std::chrono::milliseconds(300));
            const shotprobes::Picture pic = shotprobes::photograph(window.hostWidget(), mode == "--screen", path, "kvpanels-shot");
            if (pic.image.isNull()) return 1;
            bad += probe(pic.image, probes, windowHeight, pic.origin.x(), pic.origin.y(), name);
        }
        if (!fixtures)
            bad += shootBars({shot.road.get(), shot.host.get(), dir, mode == "--screen",
                              [&](const std::function<bool()>& c) { return shot.until(c); },
                              [&](std::chrono::milliseconds d) { shot.pumpFor(d); }});
        shot.resize(kWidths[0]);
        bad += shootDarkPopUp(shot, dir);
        bad += shots::cameraControlsScenes(controls, dir, mode == "--screen", fixtures);
        bad += shots::pickWindowScenes(controls, shot.road->camera(), dir, mode == "--screen", fixtures);
        const shots::StatusRoad status{shot.road->camera(), [&](auto d) { shot.pumpFor(d); },
                                       [&](const auto& c) { return shot.until(c); },
                                       [&] { return shot.sim.control->handle(R"({"op": "button"})").find("\"ok\":true") != std::string::npos; }};
        if (!fixtures) bad += shots::cameraStatusScene(status, dir, mode == "--screen", true);
        bad += shootNoCamera(shot, dir, mode == "--screen");
        if (!fixtures) bad += shots::cameraStatusScene(status, dir, mode == "--screen", false);
        window.orderOut();
    }
    return bad ? 1 : 0;
}
