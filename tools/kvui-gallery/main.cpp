// kvui-gallery: draws the kit's test scenes and checks their pixels.
//   kvui-gallery --out DIR          renders every scene headless into DIR/<scene>.png
//   kvui-gallery --screen DIR       shows every scene on the display at the top-left corner and
//                                   photographs the screen with ImageMagick's import into
//                                   DIR/<scene>-screen.png (for an X server such as Xvfb)
//   kvui-gallery --probe FILE SCENE checks the pixels of a picture of the scene
//   kvui-gallery --tray DIR         puts a status item into the display's tray (trayer), finds
//                                   it there, left-clicks it with xdotool and photographs its
//                                   open menu into DIR/tray-screen.png
//   kvui-gallery --pictures DIR     writes contact sheets of the application's pictures into DIR
// Scenes: "rotation" (one 120 x 80 view at 0, -90, -180 and -270 degrees about its centre, 30
// about its origin, and flipped), "scroll" (a document three clips wide at value 0.5),
// "controls" (the application's custom controls in their states, on fixture pictures), and the
// kit's views and windows of kit_scenes.cpp, and "overlaid" (a picture of two) of overlay_scene.cpp.
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvui/application.h"
#include "kvui/scroll.h"
#include "kvui/view.h"
#include "scene.h"

using kvui::Color;
using kvui::Point;
using kvui::Rect;

namespace {

const Color kRed = Color::rgb(255, 0, 0), kGreen = Color::rgb(0, 160, 0), kBlue = Color::rgb(0, 0, 255),
            kWhite = Color::rgb(255, 255, 255), kBlack = Color::rgb(0, 0, 0);
using gallery::kBack;
using gallery::Probe;
using gallery::Scene;
using gallery::windowOf;

// Quadrants red, green, blue, white clockwise from the bottom-left, an "F" and an arrow to the
// top, all in the view's own coordinates: a flipped view shows the quadrants and the arrow
// upside down, while the "F" stays upright.
class Quadrants : public kvui::View {
public:
    Quadrants(const Rect& r, bool flipped) : View(r), flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        double w = bounds().size.width / 2, h = bounds().size.height / 2;
        ctx.fillRect(Rect(0, 0, w, h), kRed);
        ctx.fillRect(Rect(0, h, w, h), kGreen);
        ctx.fillRect(Rect(w, h, w, h), kBlue);
        ctx.fillRect(Rect(w, 0, w, h), kWhite);
        ctx.drawText("F", Rect(10, 15, 40, 50), 40, kBlack, true);
        ctx.fillRect(Rect(85, 15, 10, 30), kBlack);
        ctx.fillPolygon({{75, 45}, {105, 45}, {90, 68}}, kBlack);
    }

private:
    bool flipped_;
};

class Bands : public kvui::View {
public:
    using View::View;
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        double third = bounds().size.width / 3;
        Color c[3] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) ctx.fillRect(Rect(i * third, 0, third, bounds().size.height), c[i]);
    }
};

Scene rotationScene() {
    Scene s{"rotation", windowOf(1080, 200, "rotation"), {}};
    struct Turn {
        const char* label;
        double angle;
        bool aboutCentre, flipped;
    } turns[] = {{"0", 0, true, false},       {"-90", -90, true, false}, {"-180", -180, true, false},
                 {"-270", -270, true, false}, {"30 about the origin", 30, false, false}, {"flipped", 0, true, true}};
    for (int i = 0; i < 6; ++i) {
        const Turn& t = turns[i];
        double cx = 90 + 180 * i, cy = 90;
        auto* v = new Quadrants(Rect(cx - 60, cy - 40, 120, 80), t.flipped);
        s.window->contentView()->addSubview(v);
        if (t.aboutCentre)
            v->setFrameCenterRotation(t.angle);
        else
            v->setFrameRotation(t.angle);
        // Corners of the quadrants in the view's coordinates, converted as the view does.
        auto local = [](double x, double y) { return Point{x, y}; };
        struct {
            const char* name;
            Point p;
            Color c;
        } marks[] = {{"red corner", local(8, 8), kRed},     {"green corner", local(8, 72), kGreen},
                     {"blue corner", local(112, 72), kBlue}, {"white corner", local(112, 8), kWhite},
                     {"arrow shaft", local(90, 30), kBlack},  {"beside the arrow", local(70, 30), kWhite}};
        for (auto& m : marks)
            s.probes.push_back({std::string(t.label) + ": " + m.name, v->convertPointToView(m.p, nullptr), m.c});
    }
    // Independent of the kit's conversions: at -90 the red corner is at the view's top-left.
    s.probes.push_back({"-90: red at the top-left by hand", {180 + 90 - 40 + 8, 90 + 60 - 8}, kRed});
    s.probes.push_back({"flipped: red at the top-left by hand", {900 + 30 + 8, 90 + 40 - 8}, kRed});
    s.probes.push_back({"background", {5, 5}, kBack});
    return s;
}

Scene scrollScene() {
    Scene s{"scroll", windowOf(400, 200, "scroll"), {}};
    auto* sv = new kvui::ScrollView(Rect(20, 20, 360, 160));
    sv->setHasHorizontalScroller(true);
    s.window->contentView()->addSubview(sv);
    kvui::ClipView* clip = sv->contentView();
    double cw = clip->bounds().size.width, ch = clip->bounds().size.height;
    sv->setDocumentView(new Bands(Rect(0, 0, 3 * cw, ch)));
    clip->scrollToPoint({(3 * cw - cw) * 0.5, 0});
    sv->reflectScrolledClipView(clip);
    kvui::Scroller* h = sv->horizontalScroller();
    if (h->floatValue() != 0.5) std::fprintf(stderr, "kvui-gallery: scroll value %g, not 0.5\n", h->floatValue());
    Rect c = clip->convertRectToView(clip->bounds(), nullptr);
    Rect knob = h->convertRectToView(h->knobRect(), nullptr);
    Rect bar = h->convertRectToView(h->bounds(), nullptr);
    s.probes = {
        {"clip's left edge shows the middle band", {c.minX() + 3, c.midY()}, kGreen},
        {"clip's right edge shows the middle band", {c.maxX() - 3, c.midY()}, kGreen},
        {"knob in the middle", {knob.midX(), knob.midY()}, Color::rgb(140, 140, 140)},
        {"knob centred on the bar", {bar.midX(), bar.midY()}, Color::rgb(140, 140, 140)},
        {"track left of the knob", {bar.minX() + 5, bar.midY()}, Color::rgb(236, 236, 236)},
        {"track right of the knob", {bar.maxX() - 5, bar.midY()}, Color::rgb(236, 236, 236)},
        {"outside the scroll view", {10, 10}, kBack},
    };
    return s;
}

std::vector<Scene> scenes() {
    std::vector<Scene> all;
    all.push_back(rotationScene());
    all.push_back(scrollScene());
    all.push_back(gallery::controlsScene());
    all.push_back(gallery::shortcutsScene());
    all.push_back(gallery::outlineScene());
    all.push_back(gallery::tabsScene());
    all.push_back(gallery::sliderScene());
    all.push_back(gallery::animationScene());
    all.push_back(gallery::dropScene());
    all.push_back(gallery::menuBarScene());
    all.push_back(gallery::screensScene());
    all.push_back(gallery::modalScene());
    all.push_back(gallery::clearScene());
    all.push_back(gallery::overlaidScene());
    all.push_back(gallery::colorsScene());
    all.push_back(gallery::fixedPitchScene());
    return all;
}

bool close(QColor a, Color b) {
    return std::abs(a.red() - b.r) <= 2 && std::abs(a.green() - b.g) <= 2 && std::abs(a.blue() - b.b) <= 2;
}

int probe(const QImage& img, const Scene& s, int dx, int dy) {
    int bad = 0;
    int h = s.window->hostWidget()->height();  // a menu bar may sit above the content
    for (const Probe& p : s.probes) {
        int x = int(p.at.x) + dx, y = h - 1 - int(p.at.y) + dy;
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
            std::fprintf(stderr, "%s: %s: (%d, %d) is outside the picture\n", s.name.c_str(), p.what.c_str(), x, y);
            ++bad;
            continue;
        }
        QColor got = img.pixelColor(x, y);
        if (!close(got, p.want)) {
            std::fprintf(stderr, "%s: %s at (%d, %d): %d,%d,%d, want %d,%d,%d\n", s.name.c_str(), p.what.c_str(), x, y,
                         got.red(), got.green(), got.blue(), p.want.r, p.want.g, p.want.b);
            ++bad;
        }
    }
    std::printf("%s: %zu probes, %d wrong\n", s.name.c_str(), s.probes.size(), bad);
    return bad;
}

void settle(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: kvui-gallery --out DIR | --screen DIR | --probe FILE SCENE | --pictures DIR | --tray DIR\n");
    return 2;
}

// Headless: the scene's window with every other window shown over it, at their places.
QImage composed(const Scene& s) {
    QWidget* host = s.window->hostWidget();
    QImage img = host->grab().toImage();
    QPainter p(&img);
    const QPoint origin = host->mapToGlobal(QPoint(0, 0));
    // Stay-on-top windows last; otherwise in the order Qt lists them.
    std::vector<QWidget*> over;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != host && w->isVisible() && !w->inherits("QMenu")) over.push_back(w);
    std::stable_sort(over.begin(), over.end(), [](QWidget* a, QWidget* b) {
        auto rank = [](QWidget* w) { return (w->windowFlags() & Qt::WindowStaysOnTopHint) ? (w->inherits("QDialog") ? 2 : 1) : 0; };
        return rank(a) < rank(b);
    });
    for (QWidget* w : over) p.drawPixmap(w->geometry().topLeft() - origin, w->grab());
    return img;
}

}  // namespace

namespace gallery {

const Color kBack = Color::rgb(60, 60, 60);

std::unique_ptr<kvui::Window> windowOf(double w, double h, const char* title) {
    QScreen* s = QGuiApplication::primaryScreen();
    double top = s ? s->geometry().height() : 0;
    auto win = std::make_unique<kvui::Window>(Rect(0, top - h, w, h), title);
    win->contentView()->setLayerBackgroundColor(kBack);
    return win;
}

}  // namespace gallery
// Opens the menu under the window's top-left corner and saves what it shows.
bool saveMenu(kvui::Window& w, kvui::Menu& menu, const std::string& path) {
    QPoint at = w.hostWidget()->mapToGlobal(QPoint(10, 10));
    if (!menu.popup(at.x(), at.y())) return false;
    QImage img = menu.qmenu()->grab().toImage();
    menu.cancelTracking();
    if (img.isNull() || !img.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "kvui-gallery: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string mode = argv[1];
    if (mode != "--screen" && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    kvui::installQtRunLoopHook();
    if (mode == "--tray") return gallery::trayRun(argv[2]);
    // Before the scenes, which point the picture folder at their fixtures.
    if (mode == "--pictures") return gallery::writePictureSheets(argv[2]);
    std::vector<Scene> all = scenes();

    if (mode == "--probe") {
        if (argc < 4) return usage();
        QImage img(QString::fromLocal8Bit(argv[2]));
        if (img.isNull()) {
            std::fprintf(stderr, "kvui-gallery: cannot read %s\n", argv[2]);
            return 1;
        }
        for (auto& s : all)
            if (s.name == argv[3]) return probe(img, s, 0, 0) ? 1 : 0;
        std::fprintf(stderr, "kvui-gallery: no scene %s\n", argv[3]);
        return 2;
    }

    std::string dir = argv[2];
    int bad = 0;
    for (auto& s : all) {
        if (mode == "--out") {
            s.window->displayIfNeeded();
            std::string path = dir + "/" + s.name + ".png";
            auto shoot = [&]() {
                QImage img = composed(s);
                if (!img.save(QString::fromStdString(path), "PNG")) {
                    std::fprintf(stderr, "kvui-gallery: cannot write %s\n", path.c_str());
                    return 1;
                }
                return probe(img, s, 0, 0);
            };
            if (s.live) {
                s.window->orderFront();
                bad += s.live(s, shoot);
                s.window->orderOut();
            } else {
                bad += shoot();
            }
            if (s.menu && !saveMenu(*s.window, *s.menu, dir + "/" + s.name + "-menu.png")) return 1;
        } else if (mode == "--screen") {
            s.window->orderFront();
            s.window->displayIfNeeded();
            settle(500);
            std::string path = dir + "/" + s.name + "-screen.png";
            auto shoot = [&]() {
                settle(300);
                int rc = QProcess::execute(QStringLiteral("import"),
                                           {QStringLiteral("-window"), QStringLiteral("root"), QString::fromStdString(path)});
                if (rc != 0) {
                    std::fprintf(stderr, "kvui-gallery: import failed (%d)\n", rc);
                    return 1;
                }
                QImage img(QString::fromStdString(path));
                QPoint at = s.window->hostWidget()->mapToGlobal(QPoint(0, 0));
                return probe(img, s, at.x(), at.y());
            };
            bad += s.live ? s.live(s, shoot) : shoot();
            s.window->orderOut();
            settle(100);
        } else {
            return usage();
        }
    }
    return bad ? 1 : 0;
}
