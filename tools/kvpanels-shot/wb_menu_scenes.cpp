/*
 * Checks that the colour-temperature list in the white-balance menu keeps the camera's current
 * value apart from the row being selected. It brings the camera to 5500 K, opens the menu by
 * calling the view's menu callbacks directly, selects a different row and grabs the list's window
 * as a picture. The check mark must stay on the 5500 row while the highlight sits on the selected
 * one. Row positions come from the table view in window coordinates and are turned into picture
 * rows before pixels are read.
 */
#include "wb_menu_scenes.h"

#include <QImage>
#include <QWidget>
#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "camsim/control.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvpanels/CameraControlsView.h"
#include "panel_host.h"

namespace shots {

namespace {

constexpr long kColorTemp = 0x8007;

bool set(const ControlsRoad& road, uint16_t code, long value) {
    char request[96];
    std::snprintf(request, sizeof request, R"({"op": "set", "code": "0x%04X", "value": %ld})", code, value);
    return road.control.handle(request).find("\"ok\":true") != std::string::npos;
}

// The first row whose entry has this value, or -1 when there is none; callers use it both to test
// for a row and to find it.
int rowOf(const WBColorTempListView& list, long value) {
    const auto& e = list.entries();
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i]->value() == value) return int(i);
    return -1;
}

// Each channel is compared by itself and the tolerance is inclusive: with 60 around 255, a channel
// passes from 195 up.
bool near(QColor c, int r, int g, int b, int tol = 12) {
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol && std::abs(c.blue() - b) <= tol;
}

// Rows of the picture (y down) a table row spans, from the list's window coordinates.
struct Span {
    // Both ends belong to the span.
    int top = 0, bottom = 0;
};
Span spanOf(const WBColorTempListView& list, int row, int height) {
    const kvui::Rect r = list.tableView()->convertRectToView(list.tableView()->rectOfRow(row), nullptr);
    // Flips y and leaves out one pixel at each edge, so a neighbouring row's colour is not read.
    // In a picture 300 high, a row from y 100 to 120 gives 181 to 198.
    return {height - int(r.maxY()) + 1, height - int(r.minY()) - 2};
}

// Whether a near-white pixel lies in the check-mark column of the row.
bool checked(const QImage& img, Span s) {
    // One bright pixel is enough. The highlight's blue cannot pass for a mark, since its red of 52
    // is far below 195.
    for (int y = s.top; y <= s.bottom; ++y)
        for (int x = 1; x < int(WBColorTempListView::kCheckWidth) - 1; ++x)
            if (near(img.pixelColor(x, y), 255, 255, 255, 60)) return true;
    return false;
}

}  // namespace

// Answers 1 when the scene cannot be set up, otherwise the number of wrong probes, or 1 for a
// missing picture.
int whiteBalanceMenuScenes(const ControlsRoad& road, const std::string& dir, bool screen) {
    CameraControlsView& cc = *road.host.half().cameraControlsView();
    KVTCtrlCamera* c = cc.cameraController();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    int bad = 0;
    const char* scene = screen ? "controls-wblist-screen" : "controls-wblist";
    if (!camera || camera->SetAppCameraPriorityMode(2, 5000, 0) != 0) {
        std::fprintf(stderr, "%s: no computer priority\n", scene);
        return 1;
    }
    set(road, 0x5005, kColorTemp);
    set(road, 0xD017, 5500);
    // The pop-up shows it first: the opening builds the menu from what the pop-up shows.
    if (!road.until([&] {
            return c->GetWBMode() == kColorTemp && c->GetWBColorTemp() == 5500 &&
                   CameraControlsView::faceTitle(cc.popBtnWhitebalance()) == c->GetWBColorTempString();
        })) {
        std::fprintf(stderr, "%s: the camera never stood at 5500 K\n", scene);
        return 1;
    }
    kvui::PopUpButton* p = cc.popBtnWhitebalance();
    const bool listed = road.until([&] {
        // Each round opens the menu anew, waits for the view's work and pumps before looking, and
        // takes the list pointer afresh. Requiring both 5500 and 6000 ensures that the two row
        // lookups after the loop have an answer.
        cc.menuWillOpen(p->menu());
        cc.waitForWork();
        road.pumpFor(std::chrono::milliseconds(100));
        WBColorTempListView* l = cc.wbColorTempListView();
        return l && rowOf(*l, 5500) >= 0 && rowOf(*l, 6000) >= 0;
    });
    WBColorTempListView* list = cc.wbColorTempListView();
    if (!listed || !list) {
        std::fprintf(stderr, "%s: no list in the menu\n", scene);
        return 1;
    }
    // Camera priority for the picture: the selection alone, no preview reaches the camera.
    camera->SetAppCameraPriorityMode(1, 5000, 0);
    // 5600 is preferred; 6000 is the fallback the loop above has made sure of.
    const int current = rowOf(*list, 5500), selected = rowOf(*list, 5600) >= 0 ? rowOf(*list, 5600) : rowOf(*list, 6000);
    // The current row well inside the list, with rows on both sides of it.
    const int count = int(list->entries().size());
    // Scrolls down first and then up, each time clamped to the table: with 20 rows and the current
    // one at 18, it asks for row 19 and then row 15.
    list->tableView()->scrollRowToVisible(std::min(count - 1, current + 3));
    list->tableView()->scrollRowToVisible(std::max(0, current - 3));
    list->tableView()->selectRowIndexesByExtendingSelection({selected}, false);
    road.pumpFor(std::chrono::milliseconds(screen ? 300 : 100));
    // A list without a window gives a null image, which is counted as a failure below instead of
    // returning, so the menus are still closed.
    QWidget* host = list->window() ? list->window()->hostWidget() : nullptr;
    const QImage img = host ? host->grab().toImage() : QImage();
    if (img.isNull() || !img.save(QString::fromStdString(dir + "/" + scene + ".png"), "PNG")) {
        std::fprintf(stderr, "%s: no picture of the list\n", scene);
        ++bad;
    } else {
        const int h = img.height();
        // Taken after the scrolling, because a row's place in the window moves with it.
        const Span cur = spanOf(*list, current, h), sel = spanOf(*list, selected, h);
        // The row below the current one, or two above it at the end of the list: row 7 of 10 gives
        // 8, row 9 gives 7.
        const int other = current + 1 < count ? current + 1 : current - 2;
        const Span plain = spanOf(*list, other, h);
        // Right of the texts, left of the scroller.
        const int x = int(WBColorTempListView::kCheckWidth) + 56;
        struct {
            const char* what;
            bool ok;
        } probes[] = {
            {"the check mark on the current row", checked(img, cur)},
            {"no check mark on the selected row", !checked(img, sel)},
            {"no check mark on another row", !checked(img, plain)},
            {"the selected row's highlight", near(img.pixelColor(x, (sel.top + sel.bottom) / 2), 52, 104, 190)},
            {"the dark ground beside another row", near(img.pixelColor(x, (plain.top + plain.bottom) / 2), 38, 38, 38)},
        };
        int wrong = 0;
        for (const auto& pr : probes)
            if (!pr.ok) std::fprintf(stderr, "%s: %s is wrong\n", scene, pr.what), ++wrong;
        std::printf("%s: %zu probes, %d wrong\n", scene, std::size(probes), wrong);
        bad += wrong;
    }
    // The submenu is closed before the menu that holds it, and the work this starts is waited for,
    // so that it does not run on into the next scene.
    if (kvui::Menu* sub = cc.wbColorTempMenu()) cc.menuDidClose(sub);
    cc.menuDidClose(p->menu());
    cc.waitForWork();
    road.pumpFor(std::chrono::milliseconds(100));
    return bad;
}

}  // namespace shots
