// kvliveview-shot --out DIR     the camera operation half's live view over the whole road to
//                               the simulator, offscreen, one probed PNG per scene
// kvliveview-shot --screen DIR  the same on a display (under xvfb-run), photographed with
//                               ImageMagick's import into DIR/liveview-<scene>-screen.png
// The simulator's frames go through the tether service and the camera object, the window's
// relay and live-view queue, and the live-view controller into the panel. Scenes: live view at
// fit (the scene's quadrants upright between the belts), turned a quarter by the rotation,
// zoomed to 160 (cropped by the panel) and to 250 (the camera's magnified frame), and the
// exposure warning on (white patch red, black patch blue, belts black), a move-focus click on
// the bottom-left cell (photographed within its green frame's second), zoom-in clicks there to
// 250 (the camera's magnified bottom-left), a three-step hand drag at 250 held and let go, and
// with live view off, a shot's image and the hand tool panning it zoomed, held and let go; then
// live view again with the overlays (focus-area grid, click and wheel, guide lines drawn and
// dragged, the overlay picture, the mask in both grounds); then the side scenes and the area
// scenes (custom white-balance measurements, the zone hover).
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveview/OverlayFile.h"
#include "kvui/application.h"
#include "kvui/scroll.h"
#include "liveview_on_road.h"
#include "area_scenes.h"
#include "side_scenes.h"
#include "shot_probes.h"

namespace {

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using kvui::Size;

// A loopback address of this run's own (runs side by side would meet on one fixed address).
std::string ownAddress() { return "127.0.67." + std::to_string(20 + int(getpid() % 200)); }
constexpr double kWidth = 1100, kHeight = 760;
// The frame's picture between its belts (1024 x 768 holds 1024 x 680).
constexpr double kBeltFraction = 44.0 / 768;

const Color kRed = Color::rgb(200, 40, 40), kGreen = Color::rgb(40, 200, 40), kBlue = Color::rgb(40, 40, 200),
            kYellow = Color::rgb(200, 200, 40), kWhite = Color::rgb(255, 255, 255), kBlack = Color::rgb(0, 0, 0);

using shotprobes::Probe;

int probe(const QImage& img, const std::vector<Probe>& probes, int windowHeight, int dx, int dy, const std::string& name,
          bool quiet = false) {
    return shotprobes::probe(img, probes, windowHeight, dx, dy, name, 24, quiet);
}

// The shown picture's rectangle in window coordinates.
Rect pictureRect(Liveview* panel) {
    LiveviewImageView* v = panel->liveImageView();
    return v->convertRectToView(v->imageRectInImageView(), nullptr);
}

// A point of the frame (u across, w down, both 0..1 of the whole frame, belts included).
Point at(const Rect& r, double u, double w) { return {r.minX() + u * r.size.width, r.maxY() - w * r.size.height}; }
// A point of the picture between the belts.
Point inPicture(const Rect& r, double u, double v) { return at(r, u, kBeltFraction + v * (1 - 2 * kBeltFraction)); }

// Input as Qt delivers it to the window's host widget, at a point in window coordinates.
void qtMouse(kvui::Window& w, QEvent::Type type, Point p, Qt::MouseButtons buttons) {
    QWidget* host = w.hostWidget();
    const QPointF q(p.x, host->height() - p.y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, q, host->mapToGlobal(q), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(host, &e);
}
Point inWindow(kvui::View* v, Point p) { return v->convertPointToView(p, nullptr); }

// The navigator linked with its live flag set while live view shows, as the list and the
// screen controls do; let go before live view stops.
KVTCtrlLiveviewNav* g_nav = nullptr;
void linkNavigator(LiveviewOnRoad& s, bool on) {
    if (on && !g_nav) {
        g_nav = new KVTCtrlLiveviewNav();
        g_nav->SetLiveMode(true);
        s.liveview->SetLiveviewNavController(g_nav);
    } else if (!on && g_nav) {
        s.liveview->SetLiveviewNavController(nullptr);
        g_nav->Release();
        g_nav = nullptr;
    }
}

using Shot = LiveviewOnRoad;

// The hand-tool view's picture before the preview drag, and the position its release gives.
Point g_previewOrigin;
int32_t g_previewMoved = 0;
std::vector<Probe> g_dragged;

struct Scene {
    std::string name;
    std::function<void(Shot&)> set;
    std::function<std::vector<Probe>(const Rect&)> probes;
    // What else must hold, as a text of what failed (empty: nothing).
    std::function<std::string(Shot&)> check = {};
    // Probes placed from the scene's state, in window coordinates.
    std::function<std::vector<Probe>(Shot&)> more = {};
    // Shown for a moment only: photographed as soon as set, without waiting for frames.
    bool quick = false;
};

std::vector<Probe> quadrants(const Rect& r, Color tl, Color tr, Color bl, Color br) {
    return {{"top-left quadrant", inPicture(r, 0.1, 0.4), tl},
            {"top-right quadrant", inPicture(r, 0.9, 0.4), tr},
            {"bottom-left quadrant", inPicture(r, 0.1, 0.9), bl},
            {"bottom-right quadrant", inPicture(r, 0.9, 0.9), br}};
}

std::vector<Scene> scenes() {
    return {
        {"live", [](Shot&) {},
         [](const Rect& r) {
             std::vector<Probe> p = quadrants(r, kRed, kGreen, kBlue, kYellow);
             p.push_back({"top belt", at(r, 0.5, kBeltFraction / 2), kBlack});
             p.push_back({"bottom belt", at(r, 0.5, 1 - kBeltFraction / 2), kBlack});
             p.push_back({"white patch", inPicture(r, 0.22, 0.22), kWhite});
             p.push_back({"black patch", inPicture(r, 0.78, 0.22), kBlack});
             p.push_back({"upright mark", inPicture(r, 0.5, 0.3), kWhite});
             return p;
         }},
        {"rotated",
         [](Shot& s) { s.offMain([&] { s.liveview->Rotate(true); }); },
         // A quarter turn clockwise: the picture's top-left corner is at the top right.
         [](const Rect& r) {
             return std::vector<Probe>{{"red at the top right", {r.maxX() - 0.3 * r.size.width, r.maxY() - 0.1 * r.size.height}, kRed},
                                       {"blue at the top left", {r.minX() + 0.3 * r.size.width, r.maxY() - 0.1 * r.size.height}, kBlue},
                                       {"yellow at the bottom left", {r.minX() + 0.3 * r.size.width, r.minY() + 0.1 * r.size.height}, kYellow},
                                       {"green at the bottom right", {r.maxX() - 0.3 * r.size.width, r.minY() + 0.1 * r.size.height}, kGreen}};
         }},
        {"zoom-160",
         [](Shot& s) {
             // Upright again, and laid out so, before the zoom: the zoom's layout takes the
             // rotation of its moment.
             s.offMain([&] {
                 for (int i = 0; i < 3; ++i) s.liveview->Rotate(true);
             });
             s.frameShown();
             s.pumpFor(std::chrono::milliseconds(400));
             s.offMain([&] { s.liveview->SetZoom(160, true, true, true); });
         },
         // Cropped here about the hand position (the centre) to 640 x 480 of the 1024 x 768
         // frame: the belts leave, the patches grow into the top corners.
         [](const Rect& r) {
             std::vector<Probe> p = quadrants(r, kRed, kGreen, kBlue, kYellow);
             p.push_back({"the mark, magnified", at(r, 0.5, 0.3), kWhite});
             p.push_back({"the white patch at the top left", at(r, 0.08, 0.1), kWhite});
             p.push_back({"the black patch at the top right", at(r, 0.92, 0.1), kBlack});
             return p;
         }},
        // The camera's own magnified frame (through zoom 2, its step's 2.5 times), its belts
        // kept: the mark's bar (1/50 of the picture) is 1/20 wide, the patches have left.
        {"zoom-250", [](Shot& s) { s.offMain([&] { s.liveview->SetZoom(250, true, true, true); }); },
         [](const Rect& r) {
             std::vector<Probe> p = quadrants(r, kRed, kGreen, kBlue, kYellow);
             p.push_back({"the mark's bar, 2.5 times as wide", {r.midX() - 0.02 * r.size.width, r.midY() + 0.2 * r.size.height},
                          kWhite});
             p.push_back({"beside the bar, red", {r.midX() - 0.035 * r.size.width, r.midY() + 0.2 * r.size.height}, kRed});
             p.push_back({"top belt", at(r, 0.5, kBeltFraction / 2), kBlack});
             return p;
         }},
        {"warning",
         [](Shot& s) {
             s.offMain([&] { s.liveview->SetZoom(100, true, true, true); });
             s.warning->m_isWhiteBlackWarn = true;
         },
         [](const Rect& r) {
             std::vector<Probe> p = {{"white patch red", inPicture(r, 0.22, 0.22), Color::rgb(255, 0, 0)},
                                     {"black patch blue", inPicture(r, 0.78, 0.22), Color::rgb(0, 0, 255)},
                                     {"top belt black", at(r, 0.5, kBeltFraction / 2), kBlack},
                                     {"bottom belt black", at(r, 0.5, 1 - kBeltFraction / 2), kBlack}};
             return p;
         }},
        // A move-focus click on the bottom-left cell: the green frame around it for a second.
        {"click-frame",
         [](Shot& s) {
             s.warning->m_isWhiteBlackWarn = false;
             linkNavigator(s, true);
             s.frameShown();
             LiveviewImageView* v = s.panel()->liveImageView();
             const Rect valid = v->getValidateAFRect();
             int32_t c = 13, r = 9;
             s.liveview->GetAFAreaDivision(&c, &r);
             const Point cell = inWindow(v, {valid.minX() + valid.size.width / c / 2, valid.minY() + valid.size.height / r / 2});
             kvui::Window& w = s.host->window();
             qtMouse(w, QEvent::MouseButtonPress, cell, Qt::LeftButton);
             qtMouse(w, QEvent::MouseButtonRelease, cell, Qt::NoButton);
             s.until([&] { return v->isDrawingAFRect() && s.panel()->mouseEventEnabled(); });
         },
         // The quadrants, the bottom-left one beside the frame.
         [](const Rect& r) {
             std::vector<Probe> p = quadrants(r, kRed, kGreen, kBlue, kYellow);
             p[2] = {"bottom-left quadrant", inPicture(r, 0.3, 0.7), kBlue};
             return p;
         },
         [](Shot& s) -> std::string {
             LiveviewImageView* v = s.panel()->liveImageView();
             if (!v->isDrawingAFRect()) return "no AF frame after the click";
             const KVTViewRect f = s.liveview->GetAFFrameRect();
             std::printf("click-frame: AF frame at %.0f,%.0f %.0f x %.0f in the image view\n", f.x, f.y, f.width, f.height);
             return {};
         },
         // The picture itself shows the frame on the clicked cell: taken within its second.
         [](Shot& s) {
             const KVTViewRect f = s.liveview->GetAFFrameRect();
             LiveviewImageView* v = s.panel()->liveImageView();
             return std::vector<Probe>{{"the green frame's left edge", inWindow(v, {f.x, f.y + f.height / 2}),
                                        Color::rgb(0, 255, 0)}};
         },
         true},
        // Zoom-in clicks on the bottom-left of the picture: 160 cropped here about the point,
        // then 250 on the camera about it, the scene's bottom-left (blue) quadrant magnified.
        {"zoom-click-250",
         [](Shot& s) {
             s.offMain([&] { s.liveview->StartZoomInTool(); });
             s.pumpFor(std::chrono::milliseconds(300));
             kvui::Window& w = s.host->window();
             const Point point = inPicture(pictureRect(s.panel()), 0.2, 0.8);
             qtMouse(w, QEvent::MouseButtonPress, point, Qt::LeftButton);
             qtMouse(w, QEvent::MouseButtonRelease, point, Qt::NoButton);
             s.until([&] { return s.liveview->m_nZoom.load() == 160; });
             s.frameShown();
             s.pumpFor(std::chrono::milliseconds(300));
             const Rect r = pictureRect(s.panel());
             const Point middle{r.midX(), r.midY()};
             qtMouse(w, QEvent::MouseButtonPress, middle, Qt::LeftButton);
             qtMouse(w, QEvent::MouseButtonRelease, middle, Qt::NoButton);
             s.until([&] {
                 auto z = s.sim.dev.property(0xD01B);
                 return s.liveview->m_nZoom.load() == 250 && z && z->curInt == 2;
             });
             s.offMain([&] { s.liveview->EndZoomInTool(); });
         },
         [](const Rect& r) {
             return std::vector<Probe>{{"blue at the middle", inPicture(r, 0.5, 0.5), kBlue},
                                       {"blue at the top left", inPicture(r, 0.15, 0.15), kBlue},
                                       {"blue at the bottom right", inPicture(r, 0.85, 0.85), kBlue},
                                       // With the navigator's live flag the mask covers the belts
                                       // in the panel's ground.
                                       {"top belt", at(r, 0.5, kBeltFraction / 2),
                                        Color::rgb(Liveview::kGreyNormal, Liveview::kGreyNormal, Liveview::kGreyNormal)}};
         },
         [](Shot& s) -> std::string {
             auto area = s.sim.dev.property(0xD395);
             int x = 0, y = 0;
             if (!area || std::sscanf(area->curText.c_str(), "%d,%d", &x, &y) != 2) return "no area on the camera";
             std::printf("zoom-click-250: zoom %d, hand %d,%d, the camera's area %s\n", s.liveview->m_nZoom.load(),
                         s.liveview->m_nZoomPosX.load(), s.liveview->m_nZoomPosY.load(), area ? area->curText.c_str() : "?");
             if (s.liveview->m_nZoom.load() != 250) return "not at 250";
             if (!(x < 0 && y < 0)) return "the camera's area is not left of and below the centre";
             return {};
         }},
        // At 250 on the camera, the hand tool three steps to the left, held: the half-transparent
        // snapshot has moved with the pointer.
        {"hand-drag",
         [](Shot& s) {
             s.warning->m_isWhiteBlackWarn = false;
             s.offMain([&] {
                 s.liveview->SetZoom(250, true, true, true);
                 s.liveview->StartHandTool();
             });
             s.frameShown();
             s.pumpFor(std::chrono::milliseconds(300));
             kvui::View* base = s.panel()->liveBaseView();
             Point p{base->bounds().midX(), base->bounds().midY()};
             kvui::Window& w = s.host->window();
             qtMouse(w, QEvent::MouseButtonPress, inWindow(base, p), Qt::LeftButton);
             for (int i = 0; i < 3; ++i) {
                 p.x -= 1.5 * s.panel()->offsetX();
                 qtMouse(w, QEvent::MouseMove, inWindow(base, p), Qt::LeftButton);
             }
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             if (!s.panel()->draggingImage()) return "no snapshot mid-drag";
             if (s.panel()->handToolImageView()->alphaValue() != 0.5) return "the snapshot is not half-transparent";
             std::printf("hand-drag: snapshot at x %.0f after %.0f steps\n", s.panel()->handToolImageView()->frame().origin.x,
                         s.panel()->dragStart().x);
             return {};
         }},
        // The drag let go: the camera's magnified part three steps to the right.
        {"hand-commit",
         [](Shot& s) {
             const int32_t before = s.liveview->m_nZoomPosX.load();
             kvui::View* base = s.panel()->liveBaseView();
             Point p{base->bounds().midX() - 4.5 * s.panel()->offsetX(), base->bounds().midY()};
             qtMouse(s.host->window(), QEvent::MouseButtonRelease, inWindow(base, p), Qt::NoButton);
             s.until([&] { return s.liveview->m_nZoomPosX.load() == before + 3 && !s.panel()->handtoolProcessing(); });
             s.until([&] {
                 auto p = s.sim.dev.property(0xD395);
                 return p && p->curText.rfind(std::to_string(before + 3) + ",", 0) == 0;
             });
             s.offMain([&] { s.liveview->EndHandTool(); });
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             if (s.panel()->draggingImage()) return "the snapshot stayed";
             std::printf("hand-commit: hand position %d, camera area %s\n", s.liveview->m_nZoomPosX.load(),
                         s.sim.dev.property(0xD395) ? s.sim.dev.property(0xD395)->curText.c_str() : "?");
             return {};
         }},
        // Live view off, a shot by the camera's own button: the panel shows the shot's image.
        {"preview",
         [](Shot& s) {
             s.warning->m_isWhiteBlackWarn = false;
             s.offMain([&] { s.liveview->SetZoom(100, true, true, true); });
             linkNavigator(s, false);
             s.offMain([&] { s.liveview->StopLiveView(true, false, true, 0); });
             const size_t added = s.road->framesNamed("objectWasAdded");
             s.sim.control->handle(R"({"op": "button"})");
             s.until([&] { return s.road->framesNamed("objectWasAdded") > added; });
             // Decoded and shown off the main thread.
             s.until([&] {
                 const kvui::Image shown = s.panel()->liveImageView()->image();
                 return !s.panel()->targetImage().isNull() && !shown.isNull() && shown.pixelsWide() != 1024;
             });
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             const kvui::Image shown = s.panel()->liveImageView()->image();
             const kvui::Image kept = s.panel()->targetImage();
             if (shown.isNull() || kept.isNull()) return "no captured image shown";
             if (shown.pixelsWide() == 1024 && shown.pixelsHigh() == 768) return "the live frame still shows";
             if (shown.size() == kvui::Image::imageNamed("InitliveViewImage").size()) return "the initial picture shows";
             std::printf("preview: the shot's image, %d x %d\n", shown.pixelsWide(), shown.pixelsHigh());
             return {};
         }},
        // The shot's image at 250 with the hand tool, dragged 40 points to the left and held: the
        // hand-tool view's picture has moved with the pointer.
        {"preview-hand",
         [](Shot& s) {
             s.offMain([&] { s.liveview->SetZoom(250, true, true, true); });
             PreviewHandToolView* hv = s.panel()->previewHandToolView();
             s.until([&] { return s.liveview->m_nZoom.load() == 250 && !hv->imageView()->image().isNull(); });
             s.pumpFor(std::chrono::milliseconds(300));
             s.offMain([&] { s.liveview->StartHandTool(); });
             s.pumpFor(std::chrono::milliseconds(100));
             kvui::View* base = s.panel()->liveBaseView();
             Point p{base->bounds().midX(), base->bounds().midY()};
             kvui::Window& w = s.host->window();
             qtMouse(w, QEvent::MouseButtonPress, inWindow(base, p), Qt::LeftButton);
             s.pumpFor(std::chrono::milliseconds(50));
             g_previewOrigin = hv->imageView()->frame().origin;
             p.x -= 40;
             qtMouse(w, QEvent::MouseMove, inWindow(base, p), Qt::LeftButton);
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             PreviewHandToolView* hv = s.panel()->previewHandToolView();
             if (!s.panel()->previewHandtoolDragging()) return "no hand-tool drag over the shot's image";
             if (hv->isHidden()) return "the hand-tool view is hidden";
             const Point o = hv->imageView()->frame().origin;
             std::printf("preview-hand: the picture at x %.0f, from %.0f\n", o.x, g_previewOrigin.x);
             if (o.x != g_previewOrigin.x - 40) return "the picture did not follow the pointer";
             const Rect shown = hv->convertRectToView(hv->bounds(), nullptr);
             const Rect base = s.panel()->liveBaseView()->convertRectToView(s.panel()->liveBaseView()->bounds(), nullptr);
             if (std::fabs(shown.midX() - base.midX()) > 1 || std::fabs(shown.midY() - base.midY()) > 1)
                 return "the hand-tool view is not centred on the picture";
             // What the drag shows, for the commit's picture to match.
             QWidget* host = s.host->window().hostWidget();
             const QImage now = host->grab().toImage();
             g_dragged.clear();
             for (double u : {0.3, 0.5, 0.7}) {
                 const Point p{shown.minX() + u * shown.size.width, shown.midY()};
                 const QColor c = now.pixelColor(int(p.x), int(host->height() - p.y));
                 g_dragged.push_back({"as the drag showed it", p, Color::rgb(c.red(), c.green(), c.blue())});
             }
             return {};
         }},
        // Let go: the hand position moves by the steps dragged, the display built again there.
        {"preview-hand-commit",
         [](Shot& s) {
             const int32_t before = s.liveview->m_nZoomPosX.load();
             kvui::View* base = s.panel()->liveBaseView();
             const Point p{base->bounds().midX() - 40, base->bounds().midY()};
             qtMouse(s.host->window(), QEvent::MouseButtonRelease, inWindow(base, p), Qt::NoButton);
             g_previewMoved = before + int32_t(40 / s.panel()->offsetX());
             s.until([&] { return s.liveview->m_nZoomPosX.load() == g_previewMoved; });
             s.pumpFor(std::chrono::milliseconds(300));
             s.offMain([&] { s.liveview->EndHandTool(); });
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             std::printf("preview-hand-commit: hand position %d\n", s.liveview->m_nZoomPosX.load());
             if (s.panel()->previewHandtoolDragging()) return "still dragging";
             if (s.liveview->m_nZoomPosX.load() != g_previewMoved) return "the hand position did not follow";
             // The picture built again at the new position shows what the drag showed, to the
             // crop's rounding (a pixel of the decoded shot is several points wide at 250).
             QWidget* host = s.host->window().hostWidget();
             const QImage now = host->grab().toImage();
             for (const Probe& d : g_dragged) {
                 bool seen = false;
                 for (int dx = -8; dx <= 8 && !seen; ++dx)
                     seen = shotprobes::near(now.pixelColor(int(d.at.x) + dx, int(host->height() - d.at.y)), d.want, 24);
                 if (!seen) return "the committed picture is not where the drag showed it";
             }
             return {};
         }},
    };
}

// ---- The overlays over the road: the focus-area grid and frame, its click and wheel, the
// guide lines drawn and dragged, the overlay picture, the mask in the panel's ground.

// Whether the colour lies within a few pixels of the window point (thin strokes are smoothed).
bool colourNear(Shot& s, Point inWindowPoint, Color want, int radius = 2, int tolerance = 40) {
    return shotprobes::anyPixelNear(s.host->window().hostWidget(), inWindowPoint, radius,
                                    [&](QColor c) { return shotprobes::near(c, want, tolerance); });
}

// Whether the guide view, drawn by itself, crosses the row at the height (a fraction of the
// view) with a yellow stroke: the default lines lie on the scene's own quadrant edges, where
// the window's pixels blend them into the picture.
bool yellowAcross(Shot& s, GuidelineView* g, double heightFraction) {
    kvui::Image bitmap = g->bitmapImageRepForCachingDisplayInRect(g->bounds());
    g->cacheDisplayInRectToBitmapImageRep(g->bounds(), bitmap);
    if (bitmap.isNull() || !bitmap.bitmapData()) return false;
    const int row = int((1 - heightFraction) * bitmap.pixelsHigh());
    const uint8_t* line = bitmap.bitmapData() + size_t(row) * size_t(bitmap.bytesPerRow());
    const bool bgr = bitmap.bitmapFormat() != 0;
    for (int x = 0; x < bitmap.pixelsWide(); ++x) {
        const uint8_t* p = line + size_t(x) * 4;
        const int r = bgr ? p[2] : p[0], gr = p[1], b = bgr ? p[0] : p[2];
        if (r > 150 && gr > 150 && b < 80) return true;
    }
    return false;
}

// The green AF frame's left edge, in the window.
std::string greenFrameShows(Shot& s, const char* what) {
    AFArea* a = s.panel()->afArea();
    const AFAreaFrame* f = KVTCtrlAFArea::GetInstance()->GetAFFrame();
    if (!f) return std::string(what) + ": no AF frame record";
    const Point edge = inWindow(a, {f->x, f->y + f->h / 2});
    std::printf("%s: AF frame %lld,%lld size %lld at %.0f,%.0f %.0f x %.0f\n", what, (long long)f->column,
                (long long)f->row, (long long)f->size, f->x, f->y, f->w, f->h);
    if (!colourNear(s, edge, Color::rgb(0, 255, 0))) return std::string(what) + ": no green frame";
    return {};
}

std::string simFocusArea(Shot& s) {
    auto p = s.sim.dev.property(0xD395);
    return p ? p->curText : std::string("?");
}

KVTCtrlGuideline* g_guide = nullptr;
KVTCtrlOverlaySetting* g_overlay = nullptr;
// The focus-setting controller the panes link (the wheel asks it for the next focus size).
KVTCtrlFocusSetting* g_focus = nullptr;
std::string g_overlayPicture;

// The settings record's live-view ground written as the preferences do (event 103 follows).
void groundSetting(Shot& s, int32_t dark) {
    s.offMain([&] {
        CKVCamera* cam = CKVCamera::GetInstance();
        void* p = nullptr;
        if (!cam || cam->CreateIF(1, &p) != 0 || !p) return;
        auto* property = static_cast<IKorvLR_Property*>(p);
        _KORVLR_PROPERTY record{};
        if (property->ReadProperty(&record) == 0) {
            record.lvImageAreaBackColor = dark;
            property->WriteProperty(&record);
        }
        property->release();
    });
    const int want = dark ? Liveview::kGreyDark : Liveview::kGreyNormal;
    s.until([&] { return s.panel()->backgroundColor().r == want; });
    s.pumpFor(std::chrono::milliseconds(300));
}

std::vector<Scene> overlayScenes(const std::string& dir) {
    g_overlayPicture = dir + "/overlay-fixture.png";
    return {
        // Live view again at fit, the focus-area setting on: the grid and the green frame.
        {"focus-area",
         [](Shot& s) {
             s.offMain([&] {
                 s.liveview->SetZoom(100, true, true, true);
                 if (!s.liveview->IsLiveViewActive()) s.liveview->StartLiveView(0);
             });
             linkNavigator(s, true);
             if (!g_focus) {
                 g_focus = new KVTCtrlFocusSetting();
                 s.liveview->SetFocusSettingController(g_focus);
                 s.offMain([&] { g_focus->NotifyEvent(101, 0); });
             }
             s.frameShown();
             s.offMain([&] { KVTCtrlAFArea::GetInstance()->StartFocusAreaSetting(); });
             s.until([&] { return s.panel()->afArea()->isShowAFArea() && KVTCtrlAFArea::GetInstance()->GetAFFrame(); });
             s.pumpFor(std::chrono::milliseconds(300));
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             if (s.panel()->afArea()->isHidden()) return "the focus-area view is hidden";
             std::printf("focus-area: %d cells, simulator area %s\n", KVTCtrlAFArea::GetInstance()->GetCellCount(),
                         simFocusArea(s).c_str());
             return greenFrameShows(s, "focus-area");
         }},
        // A click on the cell two right of and one above the centre: written, the frame there.
        {"focus-click",
         [](Shot& s) {
             KVTCtrlAFArea* af = KVTCtrlAFArea::GetInstance();
             const AFPointCell* c = af->GetCell(af->GetAFPointCellIndex(2, 1));
             if (!c) return;
             const Point p = inWindow(s.panel()->afArea(), {c->cx, c->cy});
             kvui::Window& w = s.host->window();
             qtMouse(w, QEvent::MouseMove, p, Qt::NoButton);
             qtMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
             qtMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
             s.until([&] { return simFocusArea(s).rfind("2,1,", 0) == 0 && !s.panel()->afArea()->isUpdating(); });
             s.until([&] { return af->GetAFFrame() && af->GetAFFrame()->column == 2; });
             s.pumpFor(std::chrono::milliseconds(300));
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             std::printf("focus-click: simulator area %s\n", simFocusArea(s).c_str());
             if (simFocusArea(s).rfind("2,1,", 0) != 0) return "the click's cell was not written";
             return greenFrameShows(s, "focus-click");
         }},
        // A wheel notch up over the area: the next focus size written, the frame grown.
        {"focus-wheel",
         [](Shot& s) {
             const std::string before = simFocusArea(s);
             KVTCtrlAFArea* af = KVTCtrlAFArea::GetInstance();
             const AFPointCell* c = af->GetCell(af->GetAFPointCellIndex(0, 0));
             if (!c) return;
             QWidget* host = s.host->window().hostWidget();
             const Point p = inWindow(s.panel()->afArea(), {c->cx, c->cy});
             const QPointF q(p.x, host->height() - p.y);
             QWheelEvent e(q, host->mapToGlobal(q), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
             QApplication::sendEvent(host, &e);
             s.until([&] { return simFocusArea(s) != before && !s.panel()->afArea()->isUpdating(); });
             s.pumpFor(std::chrono::milliseconds(300));
             std::printf("focus-wheel: simulator area %s -> %s\n", before.c_str(), simFocusArea(s).c_str());
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             const std::string now = simFocusArea(s);
             if (now.rfind("2,1,", 0) != 0 || now == "2,1,1") return "the wheel wrote no larger size: " + now;
             return greenFrameShows(s, "focus-wheel");
         }},
        // The guide lines on: the thirds in black, the two lines in yellow through the middle.
        {"guides",
         [](Shot& s) {
             s.offMain([&] { KVTCtrlAFArea::GetInstance()->EndFocusAreaSetting(); });
             s.until([&] { return s.panel()->afArea()->isHidden(); });
             if (!g_guide) {
                 g_guide = new KVTCtrlGuideline();
                 s.liveview->SetGuidelineController(g_guide);
             }
             s.offMain([&] { g_guide->ShowGuideline(); });
             s.until([&] { return !s.panel()->guidelineView()->isHidden(); });
             s.pumpFor(std::chrono::milliseconds(300));
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             GuidelineView* g = s.panel()->guidelineView();
             const auto r = g->controller()->GetGuidelineRect();
             const double x = r.x + g->controller()->GetVerticalGuidelinePos();
             std::printf("guides: rectangle %.0f,%.0f %.0f x %.0f, vertical line at %.1f\n", r.x, r.y, r.w, r.h, x);
             // Under load the window may not have been painted since the lines showed: looked
             // at again, within a bound.
             if (!s.until([&] { return yellowAcross(s, g, 0.7); })) return "no yellow vertical line";
             if (!s.until([&] {
                     const auto now = g->controller()->GetGuidelineRect();
                     return colourNear(s, inWindow(g, {now.x + now.w / 3, now.y + 0.9 * now.h}), Color::rgb(0, 0, 0), 4, 30);
                 }))
                 return "no black third line";
             return {};
         }},
        // The vertical line dragged 60 points right; its ratio saved with the window comes back.
        {"guides-dragged",
         [](Shot& s) {
             GuidelineView* g = s.panel()->guidelineView();
             const auto r = g->controller()->GetGuidelineRect();
             const double x = r.x + g->controller()->GetVerticalGuidelinePos();
             kvui::Window& w = s.host->window();
             Point p = inWindow(g, {x, r.y + 0.8 * r.h});
             qtMouse(w, QEvent::MouseMove, {p.x + 1, p.y}, Qt::NoButton);
             qtMouse(w, QEvent::MouseMove, p, Qt::NoButton);
             qtMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
             for (int i = 0; i < 3; ++i) {
                 p.x += 20;
                 qtMouse(w, QEvent::MouseMove, p, Qt::LeftButton);
             }
             qtMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
             s.pumpFor(std::chrono::milliseconds(200));
             s.panel()->propertyRegisterSave();
             g->setDefaultMoveGuideline();
             s.panel()->propertyRegisterRestore();
             g->setNeedsDisplay();
             s.pumpFor(std::chrono::milliseconds(200));
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             GuidelineView* g = s.panel()->guidelineView();
             const auto r = g->controller()->GetGuidelineRect();
             const double x = g->controller()->GetVerticalGuidelinePos();
             std::printf("guides-dragged: vertical line at %.1f of %.1f after the drag and the restore\n", x, r.w);
             if (!(x > r.w / 2 + 30)) return "the line did not move, or its ratio was not restored";
             if (!yellowAcross(s, g, 0.7)) return "no yellow line after the drag";
             return {};
         }},
        // The overlay picture (a magenta disc on a cyan square) at half opacity, turned 30
        // degrees, over the live frame.
        {"overlay",
         [](Shot& s) {
             s.offMain([&] { g_guide->HideGuideline(); });
             QImage q(400, 300, QImage::Format_RGB32);
             q.fill(QColor(0, 255, 255));
             for (int y = 0; y < 300; ++y)
                 for (int x = 0; x < 400; ++x)
                     if ((x - 200) * (x - 200) + (y - 150) * (y - 150) < 100 * 100) q.setPixelColor(x, y, QColor(255, 0, 255));
             q.save(QString::fromStdString(g_overlayPicture), "PNG");
             if (!g_overlay) {
                 g_overlay = new KVTCtrlOverlaySetting();
                 s.liveview->SetOverlaySettingController(g_overlay);
             }
             // As the pane stores it: a file URL.
             std::snprintf(g_overlay->m_OverlayImagePath, sizeof g_overlay->m_OverlayImagePath, "%s",
                           overlayfile::fileURL(g_overlayPicture).c_str());
             g_overlay->m_OverlayAlphaVal = 50;
             g_overlay->m_OverlayRotateVal = 30;
             g_overlay->m_OverlayImageOn = true;
             s.offMain([&] {
                 s.liveview->NotifyOverlayImageChanged();
                 s.liveview->NotifyOverlayOn();
                 s.liveview->NotifyOverlayRotateChanged();
             });
             s.until([&] { return !s.panel()->overlayImageView()->isHidden() && !s.panel()->overlayImageView()->image().isNull(); });
             s.pumpFor(std::chrono::milliseconds(300));
         },
         [](const Rect&) { return std::vector<Probe>{}; },
         [](Shot& s) -> std::string {
             OverlayImageView* o = s.panel()->overlayImageView();
             std::printf("overlay: alpha %.2f, turned %.0f, frame %.0f x %.0f\n", o->alphaValue(), o->frameCenterRotation(),
                         o->frame().size.width, o->frame().size.height);
             if (o->alphaValue() != 0.5f && std::abs(o->alphaValue() - 0.5) > 1e-6) return "not at half opacity";
             if (o->frameCenterRotation() != -30) return "not turned 30 degrees clockwise";
             // The disc's middle over the picture: magenta halved over the frame under it.
             const Rect b = o->bounds();
             const Point mid = inWindow(o, {b.midX(), b.midY()});
             QWidget* host = s.host->window().hostWidget();
             const QColor c = host->grab().toImage().pixelColor(int(mid.x), int(host->height() - mid.y));
             std::printf("overlay: at its middle %d,%d,%d\n", c.red(), c.green(), c.blue());
             if (c.red() < 120 || c.blue() < 110 || c.green() > 150) return "the disc does not show half over the frame";
             return {};
         }},
        // The mask: the frame's black belts covered in the panel's ground.
        {"mask",
         [](Shot& s) {
             g_overlay->m_OverlayImageOn = false;
             s.offMain([&] { s.liveview->NotifyOverlayOff(); });
             s.until([&] { return s.panel()->overlayImageView()->isHidden(); });
             s.pumpFor(std::chrono::milliseconds(300));
         },
         [](const Rect& r) {
             const int g = Liveview::kGreyNormal;
             return std::vector<Probe>{{"top belt in the ground", at(r, 0.5, kBeltFraction / 3), Color::rgb(g, g, g)},
                                       {"bottom belt in the ground", at(r, 0.5, 1 - kBeltFraction / 3), Color::rgb(g, g, g)},
                                       {"the picture clear", inPicture(r, 0.1, 0.4), kRed}};
         },
         [](Shot& s) -> std::string {
             if (s.panel()->liveMaskView()->isHidden()) return "the mask is hidden";
             return {};
         }},
        // The settings' dark ground: the panel's ground and the mask over the belts follow it.
        {"mask-dark",
         [](Shot& s) { groundSetting(s, 1); },
         [](const Rect& r) {
             const int g = Liveview::kGreyDark;
             return std::vector<Probe>{{"top belt in the dark ground", at(r, 0.5, kBeltFraction / 3), Color::rgb(g, g, g)},
                                       {"bottom belt in the dark ground", at(r, 0.5, 1 - kBeltFraction / 3), Color::rgb(g, g, g)},
                                       {"the picture clear", inPicture(r, 0.1, 0.4), kRed}};
         },
         [](Shot& s) -> std::string {
             if (s.panel()->backgroundColor().r != Liveview::kGreyDark) return "the ground did not turn dark";
             return {};
         }},
    };
}

int usage() {
    std::fprintf(stderr, "usage: kvliveview-shot --out DIR | --screen DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1], dir = argv[2];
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

    int bad = 0;
    {
        Shot shot;
        const std::string address = ownAddress();
        if (std::string failed = shot.start(address.c_str(), {kWidth, kHeight}); !failed.empty()) {
            std::fprintf(stderr, "kvliveview-shot: %s\n", failed.c_str());
            return 1;
        }
        kvui::Window& window = shot.host->window();
        // As the control panel's window: dark, and every control in it.
        window.setDarkAppearance(true);
        if (mode == "--screen") {
            window.orderFront();
            shot.pumpFor(std::chrono::milliseconds(500));
        }
        std::vector<Scene> all = scenes();
        for (Scene& s : overlayScenes(dir)) all.push_back(std::move(s));
        for (const Scene& s : all) {
            s.set(shot);
            // With live view off no frames come.
            if (!s.quick && shot.sim.dev.liveView()) {
                shot.frameShown();
                shot.pumpFor(std::chrono::milliseconds(400));
            }
            window.displayIfNeeded();
            const std::string name = "liveview-" + s.name + (mode == "--screen" ? "-screen" : "");
            const std::string path = dir + "/" + name + ".png";
            std::vector<Probe> probes = s.probes(pictureRect(shot.panel()));
            // Zoomed, the scroll bars show; on the dark window they are dark too (the track at
            // the top end, above the knob).
            if (s.name == "zoom-160") {
                kvui::Scroller* v = shot.panel()->liveScrollView()->verticalScroller();
                const Rect vr = v->convertRectToView(v->bounds(), nullptr);
                const int t = kvui::Scroller::kDarkTrack;
                probes.push_back({"the vertical scroller's track", {vr.midX(), vr.maxY() - 0.05 * vr.size.height},
                                  Color::rgb(t, t, t)});
            }
            if (s.more) {
                const std::vector<Probe> m = s.more(shot);
                probes.insert(probes.end(), m.begin(), m.end());
            }
            if (s.check) {
                if (std::string failed = s.check(shot); !failed.empty()) {
                    std::fprintf(stderr, "liveview-%s: %s\n", s.name.c_str(), failed.c_str());
                    ++bad;
                }
            }
            const int windowHeight = window.hostWidget()->height();
            if (mode == "--screen") shot.pumpFor(std::chrono::milliseconds(s.quick ? 50 : 300));
            // Under load frames made before the scene's change can still be on their way to the
            // panel: the picture is taken again until its probes hold, within a bound.
            shotprobes::Picture pic;
            for (int attempt = 0;; ++attempt) {
                pic = shotprobes::photograph(window.hostWidget(), mode == "--screen", path, "kvliveview-shot");
                if (pic.image.isNull()) return 1;
                if (attempt == 20 || probe(pic.image, probes, windowHeight, pic.origin.x(), pic.origin.y(), name, true) == 0)
                    break;
                shot.pumpFor(std::chrono::milliseconds(300));
                window.displayIfNeeded();
            }
            bad += probe(pic.image, probes, windowHeight, pic.origin.x(), pic.origin.y(), name);
        }
        groundSetting(shot, 0);  // the normal ground again in the run's settings
        // Live view again for the side scenes: the limiter strip and the grid window.
        shot.offMain([&] { shot.liveview->StartLiveView(0); });
        shot.frameShown();
        bad += runSideScenes(shot, mode == "--screen", dir);
        bad += runAreaScenes(shot, mode == "--screen", dir);
        window.orderOut();
        if (g_guide) {
            shot.liveview->SetGuidelineController(nullptr);
            g_guide->Release();
            g_guide = nullptr;
        }
        if (g_focus) {
            shot.liveview->SetFocusSettingController(nullptr);
            g_focus->Release();
            g_focus = nullptr;
        }
        if (g_overlay) {
            shot.liveview->SetOverlaySettingController(nullptr);
            g_overlay->Release();
            g_overlay = nullptr;
        }
    }
    return bad ? 1 : 0;
}
