// The title bar and the screen controls over the road, idle (camera priority, preview) and
// live (computer priority, live view running), each picture probed: the title bar's ground,
// the name's ground, the buffer fill's blue width; the switch group's ground. A third picture
// shows the title bar's priority buttons, which the simulated model itself hides.
#include "bars_scenes.h"

#include <QImage>
#include <QWidget>
#include <cmath>
#include <cstdio>

#include "korvlr/KorvLR_IF.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "shot_probes.h"
#include "title_host.h"

using kvui::Color;
using kvui::Rect;

namespace {

struct BarProbe {
    std::string what;
    kvui::Point at;  // window coordinates, y up
    Color want;
};

bool near(QColor a, Color b) {
    return std::abs(a.red() - b.r) <= 3 && std::abs(a.green() - b.g) <= 3 && std::abs(a.blue() - b.b) <= 3;
}

Rect inWindow(const kvui::View* v, const Rect& r) { return v->convertRectToView(r, nullptr); }

// The picture of one window, headless from its widget or photographed on the display.
QImage picture(kvui::Window& window, bool screen, const std::string& path, int* dx, int* dy) {
    const shotprobes::Picture pic = shotprobes::photograph(window.hostWidget(), screen, path, "kvpanels-shot");
    *dx = pic.origin.x();
    *dy = pic.origin.y();
    return pic.image;
}

int probe(const QImage& img, const std::vector<BarProbe>& probes, int windowHeight, int dx, int dy,
          const std::string& name) {
    if (img.isNull()) {
        std::fprintf(stderr, "%s: no picture\n", name.c_str());
        return 1;
    }
    int bad = 0;
    for (const BarProbe& p : probes) {
        const int x = int(std::floor(p.at.x)) + dx, y = windowHeight - 1 - int(std::floor(p.at.y)) + dy;
        const QColor got = x >= 0 && y >= 0 && x < img.width() && y < img.height() ? img.pixelColor(x, y) : QColor();
        if (!got.isValid() || !near(got, p.want)) {
            std::fprintf(stderr, "%s: %s at (%d, %d): %d,%d,%d, want %d,%d,%d\n", name.c_str(), p.what.c_str(), x, y,
                         got.red(), got.green(), got.blue(), p.want.r, p.want.g, p.want.b);
            ++bad;
        }
    }
    std::printf("%s: %zu probes, %d wrong\n", name.c_str(), probes.size(), bad);
    return bad;
}

// The title bar's greys and its buffer fill: blue up to the fill's width, the track after it.
std::vector<BarProbe> titleProbes(TitleControlsView& bar) {
    using tethrix::controls::CustomProgressIndicator;
    CustomProgressIndicator* b = bar.progressBufferStatus();
    const Rect fill = inWindow(b, b->fillRect()), track = inWindow(b, b->trackRect());
    const Rect name = inWindow(bar.productionNameLabelBaseView(), bar.productionNameLabelBaseView()->bounds());
    const Rect whole = inWindow(&bar, bar.bounds());
    std::vector<BarProbe> p = {
        {"title ground", {whole.minX() + 2, whole.minY() + 2}, Color::rgb(21, 21, 21)},
        {"name ground", {name.minX() + 1, name.midY()}, Color::rgb(154, 154, 154)},
        {"buffer ground", {track.minX() - 1, track.midY()}, Color::rgb(154, 154, 154)},
    };
    if (fill.size.width >= 6) {
        p.push_back({"buffer fill", {fill.minX() + fill.size.width / 2, fill.midY()}, CustomProgressIndicator::kFill});
        p.push_back({"buffer fill's end", {fill.maxX() - 2, fill.midY()}, CustomProgressIndicator::kFill});
        p.push_back({"buffer track after the fill", {fill.maxX() + 2, fill.midY()}, CustomProgressIndicator::kTrack});
    }
    return p;
}

std::vector<BarProbe> screenProbes(ScreenControlsView& s) {
    const Rect g = inWindow(s.btnSwitchLiveAndPreview(), s.btnSwitchLiveAndPreview()->bounds());
    return {{"switch group", {g.minX() + 2, g.minY() + 2}, Color::rgb(60, 60, 60)}};
}

// The session's buffer counts as the service stores them after a shot, then its notice.
void bufferCounts(CKVCamera* camera, long shot, long free) {
    void* out = nullptr;
    camera->CreateIF(KORVLR_IF_SESSION, &out);
    if (auto* session = static_cast<IKorvLR*>(out)) {
        session->SetBufferCapacity(shot, free);
        session->release();
    }
    camera->NotifyEvent(111);
}

}  // namespace

int shootBars(const BarsScene& scene) {
    CKVCamera* camera = scene.road->camera();
    // The title bar in a window of its own beside the half's, as the settings list holds it.
    const Rect main = scene.host->window().frame();
    TitleHost title(camera, Rect(main.maxX() + 10, main.maxY() - TitleControlsView::kHeight, TitleControlsView::kWidth,
                                 TitleControlsView::kHeight));
    TitleControlsView& bar = title.view();
    ScreenControlsView& controls = *scene.host->half().screenControlsView();
    if (scene.screen) title.window().orderFront();
    const bool named = scene.until([&] { return bar.productionNamelabel()->stringValue().find("ZRM9A") != std::string::npos; });
    if (!named || !scene.until([&] { return controls.btnChangeLiveview()->isEnabled(); })) {
        std::fprintf(stderr, "kvpanels-shot: the title bar never named the camera\n");
        return 1;
    }
    bufferCounts(camera, 6, 20);
    scene.until([&] { return bar.progressBufferStatus()->maxValue() == 20; });

    int bad = 0;
    auto shoot = [&](const std::string& state) {
        scene.pumpFor(std::chrono::milliseconds(400));
        const std::string suffix = scene.screen ? "-screen" : "";
        int dx, dy;
        title.window().displayIfNeeded();
        scene.host->window().displayIfNeeded();
        const std::string titleName = "title-" + state + suffix;
        const QImage t = picture(title.window(), scene.screen, scene.dir + "/" + titleName + ".png", &dx, &dy);
        bad += probe(t, titleProbes(bar), title.window().hostWidget()->height(), dx, dy, titleName);
        const std::string screenName = "screen-controls-" + state + suffix;
        const QImage s = picture(scene.host->window(), scene.screen, scene.dir + "/" + screenName + ".png", &dx, &dy);
        bad += probe(s, screenProbes(controls), scene.host->window().hostWidget()->height(), dx, dy, screenName);
    };
    shoot("idle");

    // Live: the press hands over to the title bar, which takes computer priority.
    CShortcutKeyManager::GetInstance().SetBusy(true);
    controls.shortcutFunction(29);
    if (!scene.until([&] { return controls.btnChangeLiveview()->state() == 1 && bar.btnPCPriority()->isEnabled(); })) {
        std::fprintf(stderr, "kvpanels-shot: live view did not start\n");
        return bad + 1;
    }
    bufferCounts(camera, 15, 20);
    scene.until([&] { return bar.progressBufferStatus()->doubleValue() == 15; });
    shoot("live");

    // The simulated model switches priority itself, so the title bar hides its priority
    // buttons; to see them, shown as a model that leaves priority to the computer would show
    // them, with computer priority selected (the title bar only, not probed for them).
    for (kvui::Button* b : bar.priorityButtonsList()) b->setHidden(false);
    bar.setPCModeOn();
    {
        scene.pumpFor(std::chrono::milliseconds(300));
        title.window().displayIfNeeded();
        int dx, dy;
        const std::string name = std::string("title-buttons") + (scene.screen ? "-screen" : "");
        const QImage t = picture(title.window(), scene.screen, scene.dir + "/" + name + ".png", &dx, &dy);
        bad += probe(t, titleProbes(bar), title.window().hostWidget()->height(), dx, dy, name);
    }
    for (kvui::Button* b : bar.priorityButtonsList()) b->setHidden(true);

    // Back to preview, and camera priority, before the road goes.
    CShortcutKeyManager::GetInstance().SetBusy(true);
    controls.shortcutFunction(29);
    scene.until([&] { return !CShortcutKeyManager::GetInstance().IsBusy(); });
    title.window().orderOut();
    return bad;
}
