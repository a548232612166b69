// kvpanes-shot: pictures of the detail-settings list over the whole road to the simulated ZRM9A
// on loopback, with their pixel probes.
//   kvpanes-shot --out DIR      drawn headless into DIR/<scene>.png
//   kvpanes-shot --screen DIR   shown on the display and photographed with ImageMagick's import
//                               into DIR/<scene>-screen.png (for an X server such as Xvfb)
// Scenes: "rows" (the row kinds at a readable height: a separator, a closed and an open
// section, a pane), "closed" (the camera's sections, all shut), "open" (the navigator, the
// image quality and the shooting settings open), "nocamera" (the camera gone: three sections,
// the navigator and the histogram open), "panes" (the image information and the shooting
// settings open; the drive pop-up is off, as no model offers its list), "moviemode" (both panes
// off), "pending" (a copyright text set and its write still on its way), "written" (that write
// done, the camera's texts back), "timelapse" (the
// sequential shooting's time lapse in a pane of its own), the image quality scenes
// (image_quality_scenes.h), then the sequential shooting and focus setting panes'
// (series_focus_scenes.h), the set-up pane's (set_up_shots.h) and the live scenes of
// live_shots.h. The exit status is 1 when a probe fails.
// The session's settings and logs go to DIR/home.
#include <sys/stat.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assist_shots.h"
#include "set_up_shots.h"
#include "live_shots.h"
#include "camsim_session.h"
#include "kvcamera/KVValueNames.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvliveviewui/HistogramView.h"
#include "kvliveviewui/NavigatorViews.h"
#include "kvpanes/SettingListValueImageInfomation.h"
#include "kvpanes/SettingListValueSequentialShooting.h"
#include "kvpanes/SettingListViewFocusSetting.h"
#include "kvpanes/SettingListValueShootingSettings.h"
#include "kvpanes/SettingListValueTimeLapse.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "kvui/scroll.h"
#include "field_input.h"
#include "list_host.h"
#include "service_on_road.h"
#include "shot_probes.h"

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using Item = kvui::OutlineView::Item;
namespace sl = settinglist;

namespace {

using namespace std::chrono_literals;

constexpr const char* kAddress = "127.0.70.2";
constexpr int32_t kHistogram = 269, kNavigator = 257, kInfo = 271, kQuality = 272, kShooting = 274, kSequential = 276;
constexpr uint16_t kCopyright1 = 0xD215, kCopyright2 = 0xD216, kComment = 0xD100;
constexpr int kTriangleGrey = 0xc4;

// What one spot of a picture must show: a grey, the section triangle pointing right (shut) or
// down (open) in the box, or a label's text in a grey (its brightest pixel).
struct Probe {
    enum Kind { Grey, PointsRight, PointsDown, Text } kind;
    std::string what;
    Rect box;  // window coordinates, y up; a grey's spot is the box's centre
    int grey = 0;
};

struct Shot {
    std::string name;
    kvui::Window* window;
    std::vector<Probe> probes;
};

Rect inWindow(kvui::View* v, const Rect& r) { return v->convertRectToView(r, nullptr); }

// While a picture is only tried (taken again until its probes hold), its misses are not told.
bool g_quiet = false;
__attribute__((format(printf, 1, 2))) void report(const char* format, ...) {
    if (g_quiet) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// The triangle's light pixels inside the box: wider than high points down, higher than wide
// points right.
int probeTriangle(const QImage& img, const Probe& p, int dx, int dy, int h) {
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    const int x0 = int(p.box.minX()) + dx, x1 = int(p.box.maxX()) + dx;
    const int y0 = h - int(p.box.maxY()) + dy, y1 = h - int(p.box.minY()) + dy;
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - kTriangleGrey) > 12 || c.red() != c.green() || c.green() != c.blue()) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    if (maxX < 0) {
        report("%s: no triangle in (%d, %d)-(%d, %d)\n", p.what.c_str(), x0, y0, x1, y1);
        return 1;
    }
    const int w = maxX - minX + 1, hh = maxY - minY + 1;
    const bool right = hh > w, down = w > hh;
    if ((p.kind == Probe::PointsRight && right) || (p.kind == Probe::PointsDown && down)) return 0;
    report("%s: a triangle %d wide and %d high, want it pointing %s\n", p.what.c_str(), w, hh,
                 p.kind == Probe::PointsRight ? "right" : "down");
    return 1;
}

// The brightest grey pixel in the box: the text's own grey where its strokes are whole.
int probeText(const QImage& img, const Probe& p, int dx, int dy, int h) {
    int brightest = -1;
    const int x0 = int(p.box.minX()) + dx, x1 = int(p.box.maxX()) + dx;
    const int y0 = h - int(p.box.maxY()) + dy, y1 = h - int(p.box.minY()) + dy;
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - c.green()) > 2 || std::abs(c.green() - c.blue()) > 2) continue;
            brightest = std::max(brightest, c.red());
        }
    if (std::abs(brightest - p.grey) <= 6) return 0;
    report("%s: its text's brightest grey is %d in (%d, %d)-(%d, %d), want %d\n", p.what.c_str(), brightest,
                 x0, y0, x1, y1, p.grey);
    return 1;
}

// dx, dy: where the window's top-left corner is in the picture.
int probe(const QImage& img, const Shot& s, int dx, int dy) {
    int bad = 0;
    const int h = s.window->hostWidget()->height();
    for (const Probe& p : s.probes) {
        if (p.kind == Probe::Text) {
            bad += probeText(img, p, dx, dy, h);
            continue;
        }
        if (p.kind != Probe::Grey) {
            bad += probeTriangle(img, p, dx, dy, h);
            continue;
        }
        const int x = int(p.box.midX()) + dx, y = h - 1 - int(p.box.midY()) + dy;
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
            report("%s: %s: (%d, %d) is outside the picture\n", s.name.c_str(), p.what.c_str(), x, y);
            ++bad;
            continue;
        }
        const QColor c = img.pixelColor(x, y);
        if (std::abs(c.red() - p.grey) > 2 || std::abs(c.green() - p.grey) > 2 || std::abs(c.blue() - p.grey) > 2) {
            report("%s: %s at (%d, %d): %d,%d,%d, want grey %d\n", s.name.c_str(), p.what.c_str(), x, y,
                         c.red(), c.green(), c.blue(), p.grey);
            ++bad;
        }
    }
    if (!g_quiet) std::printf("%s: %zu probes, %d wrong\n", s.name.c_str(), s.probes.size(), bad);
    return bad;
}

// Probes of an outline's rows as they stand: the grey of each row's kind beside its cell's
// content, and the triangle of each section in its state.
void probeRows(kvui::OutlineView* outline, std::vector<Probe>& probes) {
    for (int r = 0; r < outline->numberOfRows(); ++r) {
        auto* rv = dynamic_cast<SettingListTableRowView*>(outline->rowViewAtRowMakeIfNecessary(r, false));
        if (!rv) continue;
        const Rect row = inWindow(rv, rv->bounds());
        const std::string what = "row " + std::to_string(r);
        // A tenth of a point high, or out of sight: nothing of it to probe.
        const Rect seen = inWindow(outline, outline->visibleRect());
        if (row.size.height < 1 || row.minY() + 2 < seen.minY() || row.minY() + 3 > seen.maxY()) continue;
        const int grey = rv->isSeparator() ? SettingListTableRowView::kSeparatorGrey
                         : rv->isHeader()  ? SettingListTableRowView::kHeaderGrey
                                           : SettingListTableRowView::kPaneGrey;
        probes.push_back({Probe::Grey, what + " at its right end", {row.maxX() - 8, row.minY() + 2, 1, 1}, grey});
        for (kvui::View* v : rv->subviews())
            if (v->identifier() == "disclosure") {
                const bool open = outline->isItemExpanded(outline->itemAtRow(r));
                probes.push_back({open ? Probe::PointsDown : Probe::PointsRight, what + "'s triangle",
                                  inWindow(v, v->bounds())});
            }
    }
}

// The row kinds, each 30 high: the list's cells and row view in an outline of their own.
class RowSheet : public kvui::OutlineViewDataSource, public kvui::OutlineViewDelegate {
public:
    static constexpr Item kShut = 1, kOpen = 2, kPane = 3, kSeparator = 4;
    RowSheet() {
        window = std::make_unique<kvui::Window>(Rect(0, 0, 340, 4 * 30), "rows");
        outline = new SettingListOutlineView(Rect(0, 0, 340, 4 * 30));
        outline->addTableColumn(new kvui::TableColumn("SettingColumn", 340));
        outline->setIndentationPerLevel(0);
        outline->setSelectionHighlightStyle(kvui::SelectionHighlightStyle::None);
        outline->setOutlineDataSource(this);
        outline->setOutlineDelegate(this);
        window->contentView()->addSubview(outline);
        outline->reloadData();
        outline->expandItem(kOpen);
    }
    ~RowSheet() override { window.reset(); }
    int outlineViewNumberOfChildrenOfItem(kvui::OutlineView*, Item item) override {
        return item == kvui::OutlineView::kRootItem ? 3 : item == kOpen ? 1 : 0;
    }
    Item outlineViewChildOfItem(kvui::OutlineView*, int index, Item item) override {
        if (item == kOpen) return kPane;
        const Item top[] = {kSeparator, kShut, kOpen};
        return top[index];
    }
    bool outlineViewIsItemExpandable(kvui::OutlineView*, Item item) override { return item == kShut || item == kOpen; }
    kvui::View* outlineViewViewForTableColumnItem(kvui::OutlineView*, kvui::TableColumn*, Item item) override {
        const Rect r(0, 0, 340, 30);
        if (item == kSeparator) return new SettingListSeparator(r);
        if (item == kPane) return new SettingListCell(r);
        auto* h = new SettingListHeader(r);
        h->setHeaderLblStr(kvp::localizedString(sl::sectionOf(item == kShut ? kHistogram : kNavigator)->headerKey));
        return h;
    }
    kvui::TableRowView* outlineViewRowViewForItem(kvui::OutlineView*, Item) override { return new SettingListTableRowView(); }
    double outlineViewHeightOfRowByItem(kvui::OutlineView*, Item) override { return 30; }

    std::unique_ptr<kvui::Window> window;
    SettingListOutlineView* outline;
};

// The list, the camera's road and the scenes over it.
class Road {
public:
    explicit Road(const std::string& home) : home_(home) {}
    ~Road() {
        timeLapse.reset();
        host.reset();
        if (cameraControls) cameraControls->Release();
        road.reset();
        PropertyRegister::SetFolderSource(nullptr);
        SetModulePath("");
    }
    std::string start() {
        if (std::string failed = sim.start(kAddress); !failed.empty()) return failed;
        // The camera's texts before it is found.
        if (!sim.dev.setPropertyText(kCopyright1, "Ann Author", false) ||
            !sim.dev.setPropertyText(kCopyright2, "Studio North", false) ||
            !sim.dev.setPropertyText(kComment, "Harbour, morning light", false))
            return "the simulator took no texts";
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        // A fresh list: no section saved open.
        settings_ = sim.scratch.file("settings");
        mkdir(settings_.c_str(), 0700);
        PropertyRegister::SetFolderSource([this](std::string& folder, std::string& older) {
            folder = settings_;
            older.clear();
            return true;
        });
        road = std::make_unique<ServiceOnRoad>();
        if (std::string failed = road->start(kAddress); !failed.empty()) return failed;
        if (!until([&] { return road->framesNamed("deviceAdded") > 0; })) return "the camera was not announced";
        // The camera operation half's controller: the copyright and comment are polled for it.
        cameraControls = KVTCtrlCamera::GetInstance();
        cameraControls->SetShowCtrl(true);
        host = std::make_unique<ListHost>(road->camera());
        host->otherHalf = cameraControls;
        host->build(800);
        host->relay();
        host->start();
        if (!until([&] { return host->reloadAsked() && sections() == 9; })) return "the camera's sections did not come";
        return {};
    }
    // The camera goes away for good: its server stops.
    std::string dropCamera() {
        sim.responder->stop();
        sim.server->stop();
        // Gone from the rows too, once the list reloaded.
        if (!until([&] { return sections() == 3 && outline()->rowForItem(sl::kHeader + Item(kShooting)) < 0; }))
            return "the camera's sections stayed";
        return {};
    }
    int sections() { return host->list->settingContainer()->GetVisibleControllerCount(); }
    SettingListOutlineView* outline() { return host->list->settingLisDetailtView(); }
    void open(int32_t id) {
        if (!outline()->isItemExpanded(sl::kHeader + Item(id))) host->list->expandCollapseItem(sl::kHeader + Item(id));
    }
    // The height that shows every row under the title.
    double rowsHeight() {
        SettingListOutlineView* o = outline();
        const int n = o->numberOfRows();
        return std::ceil(SettingListViewController::kTitleHeight + (n ? o->rectOfRow(n - 1).maxY() : 0));
    }
    // The window as high as the list's rows, or as given, and no higher than the screen (the
    // list then scrolls); its title's text come. The height it got.
    double fit(double height = 0) {
        double h = height > 0 ? height : rowsHeight();
        // At the screen's top-left corner.
        QScreen* screen = QGuiApplication::primaryScreen();
        const double top = screen ? screen->geometry().height() : h;
        h = std::min(h, top);
        host->window->setFrameDisplay(Rect(0, top - h, SettingListViewController::kWidth, h), true);
        host->list->view()->setFrame({0, 0, SettingListViewController::kWidth, h});
        until([] { return false; }, 300ms);
        host->window->displayIfNeeded();
        return h;
    }
    bool until(const std::function<bool()>& check, std::chrono::milliseconds bound = 60s) {
        return road->pumpUntil(check, bound);
    }
    // Exactly these of the sections open.
    void openOnly(const std::vector<int32_t>& ids) {
        for (int32_t id : {kNavigator, kHistogram, kInfo, kQuality, kShooting, kSequential, int32_t(273)}) {
            const bool want = std::find(ids.begin(), ids.end(), id) != ids.end();
            if (outline()->isItemExpanded(sl::kHeader + Item(id)) != want)
                host->list->expandCollapseItem(sl::kHeader + Item(id));
        }
    }
    // An open section's pane, once its row is made.
    template <class P>
    P* pane(int32_t id) {
        P* p = nullptr;
        until([&] {
            const int row = outline()->rowForItem(sl::kPane + Item(id));
            p = row < 0 ? nullptr : dynamic_cast<P*>(outline()->viewAtColumnRowMakeIfNecessary(0, row, true));
            return p != nullptr;
        });
        return p;
    }
    bool movieMode(bool on) {
        const std::string answer =
            sim.control->handle(std::string(R"({"op": "movieMode", "on": )") + (on ? "true" : "false") + "}");
        return answer.find("\"ok\":true") != std::string::npos &&
               until([&] { return road->camera()->IsMovieMode() == on; });
    }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    std::unique_ptr<ListHost> host;
    KVTCtrlCamera* cameraControls = nullptr;
    std::unique_ptr<kvui::Window> timeLapse;

private:
    std::string home_, settings_;
};

void settle(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

#include "series_focus_scenes.h"

int usage() {
    std::fprintf(stderr, "usage: kvpanes-shot --out DIR | --screen DIR\n");
    return 2;
}

}  // namespace

#include "image_quality_scenes.h"

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string mode = argv[1], dir = argv[2];
    if (mode != "--out" && mode != "--screen") return usage();
    if (mode == "--out" && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The app tree's strings and pictures, the built bundles, and a home of the run's own.
    setenv("KVP_MAIN_BUNDLE", KV_APP_DIR, 0);
    setenv("KV_BUILD_DIR", KV_BUILD_DIR_DEFAULT, 0);
    const std::string home = dir + "/home";
    mkdir(dir.c_str(), 0755);
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    kvui::installQtRunLoopHook();
    // The value names in the pop-ups in English, as the application shows them.
    SetValueNameLocalizer([](const char* key) { return kvp::localizedString(key); });

    int bad = 0;
    auto shoot = [&](const Shot& s) {
        s.window->displayIfNeeded();
        const bool screen = mode == "--screen";
        if (screen) {
            s.window->orderFront();
            settle(600);
        }
        const std::string path = dir + "/" + s.name + (screen ? "-screen" : "") + ".png";
        // Under load the window may not have been laid out and painted whole yet (on the
        // display, or offscreen right after a change): taken again until its probes hold, within
        // a bound.
        shotprobes::Picture pic;
        for (int attempt = 0;; ++attempt) {
            pic = shotprobes::photograph(s.window->hostWidget(), screen, path, "kvpanes-shot");
            if (pic.image.isNull()) return 1;
            g_quiet = true;
            const bool held = probe(pic.image, s, pic.origin.x(), pic.origin.y()) == 0;
            g_quiet = false;
            if (held || attempt == 10) break;
            settle(300);
        }
        const int r = probe(pic.image, s, pic.origin.x(), pic.origin.y());
        if (screen) {
            s.window->orderOut();
            settle(100);
        }
        return r;
    };

    {
        RowSheet sheet;
        sheet.window->displayIfNeeded();
        Shot s{"rows", sheet.window.get(), {}};
        probeRows(sheet.outline, s.probes);
        bad += shoot(s);
    }

    // The live-view controller before the list, as the application registers it.
    const std::unique_ptr<KVTLiveviewController, void (*)(KVTLiveviewController*)> liveview(liveViewFirst(), liveViewGone);
    Road road(home);
    if (std::string failed = road.start(); !failed.empty()) {
        std::fprintf(stderr, "kvpanes-shot: %s\n", failed.c_str());
        return 1;
    }
    // The list's probes: its rows, the title bar, the scroll bar only where the rows are higher
    // than the window.
    auto listShot = [&](const char* name, double height) {
        Shot s{name, road.host->window.get(), {}};
        probeRows(road.outline(), s.probes);
        s.probes.push_back({Probe::Grey, "the title bar", inWindow(road.host->title, {4, 4, 1, 1}), 21});
        auto* scroll = dynamic_cast<kvui::ScrollView*>(road.outline()->superview()->superview());
        if (scroll && height > 0) {
            kvui::Scroller* bar = scroll->verticalScroller();
            if (bar->isHidden()) {
                std::fprintf(stderr, "%s: no scroll bar\n", name);
                ++bad;
            } else {
                const Rect b = inWindow(bar, bar->bounds());
                s.probes.push_back({Probe::Grey, "the scroll bar's track", {b.midX(), b.minY() + 4, 1, 1}, 236});
            }
        } else if (scroll && !scroll->verticalScroller()->isHidden()) {
            std::fprintf(stderr, "%s: a scroll bar though every row shows\n", name);
            ++bad;
        }
        return s;
    };
    struct Scene {
        const char* name;
        std::function<std::string()> before;
        std::vector<int32_t> open;
        double height;  // 0: as high as the rows
    };
    auto run = [&](const Scene& sc) {
        if (std::string failed = sc.before(); !failed.empty()) {
            std::fprintf(stderr, "kvpanes-shot: %s: %s\n", sc.name, failed.c_str());
            return false;
        }
        for (int32_t id : sc.open) road.open(id);
        const double h = road.fit(sc.height);
        // On a screen lower than the rows the list scrolls, and its bar shows.
        bad += shoot(listShot(sc.name, sc.height > 0 || h < road.rowsHeight() ? h : 0));
        return true;
    };
    const Scene listScenes[] = {
        {"closed", [] { return std::string(); }, {}, 0},
        {"open", [] { return std::string(); }, {kNavigator, kQuality, kShooting}, 0},
        // Higher than the window: the bar shows.
        {"short", [] { return std::string(); }, {}, 560},
    };
    for (const Scene& sc : listScenes)
        if (!run(sc)) return 1;

    // The image information and shooting settings panes, each label greyed as its control is.
    road.openOnly({kInfo, kShooting});
    auto* info = road.pane<SettingListValueImageInfomation>(kInfo);
    auto* shooting = road.pane<SettingListValueShootingSettings>(kShooting);
    if (!info || !shooting) {
        std::fprintf(stderr, "kvpanes-shot: the panes were not made\n");
        return 1;
    }
    auto infoOn = [&] { return info->btnCopyright1()->isEnabled(); };
    auto shootingOn = [&] { return shooting->popBtnMeteringMode()->isEnabled(); };
    auto panesShot = [&](const char* name) {
        road.fit();
        Shot s = listShot(name, 0);
        auto label = [&](kvui::TextField* l, bool on, const std::string& what) {
            s.probes.push_back({Probe::Text, std::string(name) + ": " + what + (on ? " (on)" : " (off)"),
                                inWindow(l, l->bounds()),
                                on ? settingpane::kLabelText.r : settingpane::kDisabledText.r});
        };
        const bool infoIs = infoOn();
        label(info->lblCopyright1(), infoIs, "copyright 1");
        label(info->lblCopyright2(), infoIs, "copyright 2");
        label(info->lblCommemnt(), infoIs, "comment");
        const std::pair<kvui::PopUpButton*, kvui::TextField*> rows[] = {
            {shooting->popBtnDriveMode(), shooting->lblDriveMode()},
            {shooting->popBtnSportsFinder(), shooting->lblSportsFinder()},
            {shooting->popBtnMeteringMode(), shooting->lblMeteringMode()},
            {shooting->popBtnShutterType(), shooting->lblShutterType()},
            {shooting->popBtnIsMode(), shooting->lblIsMode()},
            {shooting->popBtnCropMode(), shooting->lblCropMode()},
        };
        for (const auto& [pop, l] : rows) label(l, pop->isEnabled(), l->stringValue());
        return s;
    };
    auto check = [&](const char* name, bool ok, const char* what) {
        if (ok) return true;
        std::fprintf(stderr, "%s: %s\n", name, what);
        ++bad;
        return false;
    };

    if (!road.until([&] { return infoOn() && shootingOn() && info->txtCopyright1()->stringValue() == "Ann Author"; })) {
        std::fprintf(stderr, "kvpanes-shot: panes: the camera's texts did not come\n");
        return 1;
    }
    // Over the road no model offers the drive modes: that pop-up and its label are off.
    check("panes", !shooting->popBtnDriveMode()->isEnabled(), "the drive pop-up is on");
    check("panes", !shooting->popBtnShutterType()->isEnabled(), "the shutter type pop-up is on");
    bad += shoot(panesShot("panes"));

    if (!road.movieMode(true) || !road.until([&] { return !infoOn() && !shootingOn(); })) {
        std::fprintf(stderr, "kvpanes-shot: moviemode: the panes stayed on\n");
        return 1;
    }
    bad += shoot(panesShot("moviemode"));

    // Copyright 1 set while the camera takes its time to answer: the typed text stays through a
    // refresh until the write ends.
    auto textsShown = [&](const std::string& first) {
        return infoOn() && shootingOn() && info->txtCopyright1()->stringValue() == first &&
               info->txtCopyright2()->stringValue() == "Studio North" &&
               info->txtComment()->stringValue() == "Harbour, morning light";
    };
    if (!road.movieMode(false) || !road.until([&] { return textsShown("Ann Author"); })) {
        std::fprintf(stderr, "kvpanes-shot: pending: the panes and their texts did not come back\n");
        return 1;
    }
    camsim::OpFault late;
    late.op = 0x1016;  // SetDevicePropValue
    late.kind = camsim::FaultKind::Late;
    late.param0 = kCopyright1;
    late.remaining = 1;
    late.delayMs = 3000;
    road.sim.dev.addFault(late);
    info->txtCopyright1()->setStringValue("Bea Brown");
    info->btnCopyright1()->performClick();
    road.until([] { return false; }, 300ms);
    info->updateCameraSettings();
    road.until([] { return false; }, 300ms);
    check("pending", info->pendingText(0) && info->txtCopyright1()->stringValue() == "Bea Brown",
          "the typed text was not shown as pending");
    bad += shoot(panesShot("pending"));
    check("pending", info->pendingText(0).has_value(), "the write ended before the picture");
    // The write done: the camera's texts back in every field after the next poll.
    if (!road.until([&] { return !info->pendingText(0) && textsShown("Bea Brown"); })) {
        std::fprintf(stderr, "kvpanes-shot: written: the camera's texts did not come back (%s, %s | %s | %s)\n",
                     info->pendingText(0) ? "pending" : infoOn() ? "on" : "off",
                     info->txtCopyright1()->stringValue().c_str(), info->txtCopyright2()->stringValue().c_str(),
                     info->txtComment()->stringValue().c_str());
        return 1;
    }
    bad += shoot(panesShot("written"));

    // The sequential shooting's time lapse in a window of its own at the panes' grey, 0:05:30
    // and 120 shots typed, the series switched on.
    {
        auto* seq = dynamic_cast<KVTCtrlSequentialShooting*>(road.host->list->settingContainer()->FindVisibleController(kSequential));
        if (!seq) {
            std::fprintf(stderr, "kvpanes-shot: timelapse: no sequential shooting\n");
            return 1;
        }
        auto* pane = new SettingListValueTimeLapse();
        // At the screen's top-left corner, as the list.
        QScreen* screen = QGuiApplication::primaryScreen();
        const kvui::Size size = pane->frame().size;
        const double top = screen ? screen->geometry().height() : size.height;
        road.timeLapse = std::make_unique<kvui::Window>(Rect({0, top - size.height}, size), "timelapse");
        road.timeLapse->contentView()->setLayerBackgroundColor(
            Color::rgb(SettingListTableRowView::kPaneGrey, SettingListTableRowView::kPaneGrey, SettingListTableRowView::kPaneGrey));
        road.timeLapse->contentView()->addSubview(pane);
        pane->initializeProperty(seq->GetTimelapse());
        fieldinput::replace(pane->txtMin(), "5");
        fieldinput::replace(pane->txtSec(), "30");
        fieldinput::replace(pane->txtCount(), "120");
        pane->btnTimeLapseEnable()->performClick();
        KVTCtrlTimelapse* lapse = seq->GetTimelapse();
        check("timelapse", lapse->GetMin() == 5 && lapse->GetSec() == 30 && lapse->GetCount() == 120 && lapse->IsTimeLapseEnable(),
              "the controller did not take the typed values");
        Shot s{"timelapse", road.timeLapse.get(), {}};
        s.probes.push_back({Probe::Grey, "the pane's ground", inWindow(pane, {pane->bounds().maxX() - 6, 4, 1, 1}),
                            SettingListTableRowView::kPaneGrey});
        s.probes.push_back({Probe::Text, "timelapse: the interval's label", inWindow(pane->lblInterval(), pane->lblInterval()->bounds()),
                            settingpane::kLabelText.r});
        bad += shoot(s);
        lapse->DisableTimeLapse();
        road.timeLapse.reset();
    }

    const int assist = assistShots(road.host->list->settingContainer()->FindVisibleController(513), [&](bool on) { return road.movieMode(on); },
                                   [&](int ms) { road.until([] { return false; }, std::chrono::milliseconds(ms)); }, mode == "--screen", dir);
    if (assist < 0) return 1;
    bad += assist;
    if (const int r = imageQualityScenes(road, listShot, shoot); r < 0) return 1; else bad += r;
    if (const int r = seriesFocusScenes(road, shoot, listShot); r < 0) return 1;
    else bad += r;

    const int setUp = setUpShots(road.host->list->settingContainer()->FindVisibleController(277), [&](bool on) { return road.movieMode(on); },
                                 [&](int ms) { road.until([] { return false; }, std::chrono::milliseconds(ms)); }, mode == "--screen", dir,
                                 [&] { auto p = road.sim.dev.property(0xD180); return p ? p->raw : std::vector<uint8_t>(); });
    if (setUp < 0) return 1;
    bad += setUp;
    const int live = liveShots({liveview.get(), &road.sim.dev, road.road->camera(), road.host->window.get(), [&] { road.openOnly({kNavigator, kHistogram}); road.fit(); },
                                [&] { return road.pane<SettingListValueLiveNav>(kNavigator); }, [&] { return road.pane<SettingListValueHistogram>(kHistogram); },
                                [&](const std::function<bool()>& c, int ms) { return road.until(c, std::chrono::milliseconds(ms)); },
                                [&](const std::function<void()>& w) { road.road->offMain(w); },
                                road.host->list->settingContainer()->FindVisibleController(513)},
                               mode == "--screen", dir);
    if (live < 0) return 1;
    bad += live;
    if (!run({"nocamera", [&] { return road.dropCamera(); }, {kHistogram, kNavigator}, 0})) return 1;
    return bad ? 1 : 0;
}
