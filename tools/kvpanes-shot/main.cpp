// kvpanes-shot: pictures of the detail-settings list over the whole road to the simulated ZRM9A
// on loopback, with their pixel probes.
//   kvpanes-shot --out DIR      drawn headless into DIR/<scene>.png
//   kvpanes-shot --screen DIR   shown on the display and photographed with ImageMagick's import
//                               into DIR/<scene>-screen.png (for an X server such as Xvfb)
// Scenes: "rows" (the row kinds at a readable height: a separator, a closed and an open
// section, a pane), "closed" (the camera's sections, all shut), "open" (the navigator, the
// image quality and the shooting settings open), "nocamera" (the camera gone: three sections,
// the navigator and the histogram open). The exit status is 1 when a probe fails.
// The session's settings and logs go to DIR/home.
#include <sys/stat.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camsim_session.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "kvui/scroll.h"
#include "list_host.h"
#include "service_on_road.h"

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using Item = kvui::OutlineView::Item;
namespace sl = settinglist;

namespace {

using namespace std::chrono_literals;

constexpr const char* kAddress = "127.0.70.2";
constexpr int32_t kHistogram = 269, kNavigator = 257, kQuality = 272, kShooting = 274;
constexpr int kTriangleGrey = 0xc4;

// What one spot of a picture must show: a grey, or the section triangle pointing right (shut)
// or down (open) in the box.
struct Probe {
    enum Kind { Grey, PointsRight, PointsDown } kind;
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
        std::fprintf(stderr, "%s: no triangle in (%d, %d)-(%d, %d)\n", p.what.c_str(), x0, y0, x1, y1);
        return 1;
    }
    const int w = maxX - minX + 1, hh = maxY - minY + 1;
    const bool right = hh > w, down = w > hh;
    if ((p.kind == Probe::PointsRight && right) || (p.kind == Probe::PointsDown && down)) return 0;
    std::fprintf(stderr, "%s: a triangle %d wide and %d high, want it pointing %s\n", p.what.c_str(), w, hh,
                 p.kind == Probe::PointsRight ? "right" : "down");
    return 1;
}

// dx, dy: where the window's top-left corner is in the picture.
int probe(const QImage& img, const Shot& s, int dx, int dy) {
    int bad = 0;
    const int h = s.window->hostWidget()->height();
    for (const Probe& p : s.probes) {
        if (p.kind != Probe::Grey) {
            bad += probeTriangle(img, p, dx, dy, h);
            continue;
        }
        const int x = int(p.box.midX()) + dx, y = h - 1 - int(p.box.midY()) + dy;
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
            std::fprintf(stderr, "%s: %s: (%d, %d) is outside the picture\n", s.name.c_str(), p.what.c_str(), x, y);
            ++bad;
            continue;
        }
        const QColor c = img.pixelColor(x, y);
        if (std::abs(c.red() - p.grey) > 2 || std::abs(c.green() - p.grey) > 2 || std::abs(c.blue() - p.grey) > 2) {
            std::fprintf(stderr, "%s: %s at (%d, %d): %d,%d,%d, want grey %d\n", s.name.c_str(), p.what.c_str(), x, y,
                         c.red(), c.green(), c.blue(), p.grey);
            ++bad;
        }
    }
    std::printf("%s: %zu probes, %d wrong\n", s.name.c_str(), s.probes.size(), bad);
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
        host.reset();
        road.reset();
        PropertyRegister::SetFolderSource(nullptr);
        SetModulePath("");
    }
    std::string start() {
        if (std::string failed = sim.start(kAddress); !failed.empty()) return failed;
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
        host = std::make_unique<ListHost>(road->camera());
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
    // The window as high as the list's rows, or as given; its title's text come.
    void fit(double height = 0) {
        SettingListOutlineView* o = outline();
        const int n = o->numberOfRows();
        const double rows = n ? o->rectOfRow(n - 1).maxY() : 0;
        const double h = height > 0 ? height : std::ceil(SettingListViewController::kTitleHeight + rows);
        // At the screen's top-left corner.
        QScreen* screen = QGuiApplication::primaryScreen();
        const double top = screen ? screen->geometry().height() : h;
        host->window->setFrameDisplay(Rect(0, top - h, SettingListViewController::kWidth, h), true);
        host->list->view()->setFrame({0, 0, SettingListViewController::kWidth, h});
        until([] { return false; }, 300ms);
        host->window->displayIfNeeded();
    }
    bool until(const std::function<bool()>& check, std::chrono::milliseconds bound = 60s) {
        return road->pumpUntil(check, bound);
    }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    std::unique_ptr<ListHost> host;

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

int usage() {
    std::fprintf(stderr, "usage: kvpanes-shot --out DIR | --screen DIR\n");
    return 2;
}

}  // namespace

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

    int bad = 0;
    auto shoot = [&](const Shot& s) {
        s.window->displayIfNeeded();
        if (mode == "--out") {
            const std::string path = dir + "/" + s.name + ".png";
            const QImage img = s.window->hostWidget()->grab().toImage();
            if (!img.save(QString::fromStdString(path), "PNG")) {
                std::fprintf(stderr, "kvpanes-shot: cannot write %s\n", path.c_str());
                return 1;
            }
            return probe(img, s, 0, 0);
        }
        s.window->orderFront();
        settle(600);
        const std::string path = dir + "/" + s.name + "-screen.png";
        const int rc = QProcess::execute(QStringLiteral("import"),
                                         {QStringLiteral("-window"), QStringLiteral("root"), QString::fromStdString(path)});
        if (rc != 0) {
            std::fprintf(stderr, "kvpanes-shot: import failed (%d)\n", rc);
            return 1;
        }
        const QImage img(QString::fromStdString(path));
        const QPoint at = s.window->hostWidget()->mapToGlobal(QPoint(0, 0));
        const int r = probe(img, s, at.x(), at.y());
        s.window->orderOut();
        settle(100);
        return r;
    };

    {
        RowSheet sheet;
        sheet.window->displayIfNeeded();
        Shot s{"rows", sheet.window.get(), {}};
        probeRows(sheet.outline, s.probes);
        bad += shoot(s);
    }

    Road road(home);
    if (std::string failed = road.start(); !failed.empty()) {
        std::fprintf(stderr, "kvpanes-shot: %s\n", failed.c_str());
        return 1;
    }
    struct Scene {
        const char* name;
        std::function<std::string()> before;
        std::vector<int32_t> open;
        double height;  // 0: as high as the rows
    } scenes[] = {
        {"closed", [] { return std::string(); }, {}, 0},
        {"open", [] { return std::string(); }, {kNavigator, kQuality, kShooting}, 0},
        // Higher than the window: the bar shows.
        {"short", [] { return std::string(); }, {}, 560},
        {"nocamera", [&] { return road.dropCamera(); }, {kHistogram, kNavigator}, 0},
    };
    for (const Scene& sc : scenes) {
        if (std::string failed = sc.before(); !failed.empty()) {
            std::fprintf(stderr, "kvpanes-shot: %s: %s\n", sc.name, failed.c_str());
            return 1;
        }
        for (int32_t id : sc.open) road.open(id);
        road.fit(sc.height);
        Shot s{sc.name, road.host->window.get(), {}};
        probeRows(road.outline(), s.probes);
        // The list's ground and the title bar's.
        s.probes.push_back({Probe::Grey, "the title bar", inWindow(road.host->title, {4, 4, 1, 1}), 21});
        // The scroll bar only in the window lower than the rows: its track at the bottom.
        auto* scroll = dynamic_cast<kvui::ScrollView*>(road.outline()->superview()->superview());
        if (scroll && sc.height > 0) {
            kvui::Scroller* bar = scroll->verticalScroller();
            if (bar->isHidden()) {
                std::fprintf(stderr, "%s: no scroll bar\n", sc.name);
                ++bad;
            } else {
                const Rect b = inWindow(bar, bar->bounds());
                s.probes.push_back({Probe::Grey, "the scroll bar's track", {b.midX(), b.minY() + 4, 1, 1}, 236});
            }
        } else if (scroll && !scroll->verticalScroller()->isHidden()) {
            std::fprintf(stderr, "%s: a scroll bar though every row shows\n", sc.name);
            ++bad;
        }
        bad += shoot(s);
    }
    return bad ? 1 : 0;
}
