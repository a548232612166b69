#include "set_up_shots.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstdio>
#include <memory>
#include <vector>

#include "kvpanes/SettingListCells.h"
#include "kvpanes/SettingListValueSetUp.h"
#include "kvpanes/SettingPaneLook.h"
#include "shot_probes.h"

namespace {

using kvui::Color;
using kvui::Rect;

constexpr int kGround = SettingListTableRowView::kPaneGrey;

// The brightest grey of a label's text within its box.
int brightestGrey(const QImage& img, const Rect& box, int windowHeight, QPoint origin) {
    int brightest = -1;
    for (int y = windowHeight - int(box.maxY()); y < windowHeight - int(box.minY()); ++y)
        for (int x = int(box.minX()); x < int(box.maxX()); ++x) {
            const int px = x + origin.x(), py = y + origin.y();
            if (px < 0 || py < 0 || px >= img.width() || py >= img.height()) continue;
            const QColor c = img.pixelColor(px, py);
            if (std::abs(c.red() - c.green()) > 2 || std::abs(c.green() - c.blue()) > 2) continue;
            brightest = std::max(brightest, c.red());
        }
    return brightest;
}

}  // namespace

int setUpShots(KVTBase* controller, const std::function<bool(bool)>& movieMode, const std::function<void(int)>& pump,
               bool screen, const std::string& dir) {
    if (!dynamic_cast<KVTCtrlSetUp*>(controller)) {
        std::fprintf(stderr, "kvpanes-shot: setup: no set-up controller\n");
        return -1;
    }
    auto* pane = new SettingListValueSetUp();
    QScreen* qs = QGuiApplication::primaryScreen();
    const kvui::Size size = pane->frame().size;
    const double top = qs ? qs->geometry().height() : size.height;
    auto window = std::make_unique<kvui::Window>(Rect({0, top - size.height}, size), "setup");
    window->contentView()->setLayerBackgroundColor(Color::rgb(kGround, kGround, kGround));
    window->contentView()->addSubview(pane);
    // Shown, as the list's expanded section is: its keys join the poll, and the refresh that
    // follows brings the camera's lists.
    controller->SetShowCtrl(true);
    pump(1500);
    controller->NotifyEvent(101, 0);
    pane->initializeProperty(controller);
    pump(600);
    const int h = window->hostWidget()->height();
    kvui::TextField* labels[] = {pane->lblFormat, pane->lblDateTimeDispFormat, pane->lblReset, pane->lblBackupSettings,
                                 pane->lblFrameGuideMode, pane->lblSelectMediaFolder, pane->lblsRGB};

    int bad = 0;
    auto shoot = [&](const char* name, bool on) {
        window->displayIfNeeded();
        window->hostWidget()->grab();
        pump(50);
        window->displayIfNeeded();
        if (screen) {
            window->orderFront();
            pump(600);
        }
        const std::string path = dir + "/" + name + (screen ? "-screen" : "") + ".png";
        const shotprobes::Picture pic = shotprobes::photograph(window->hostWidget(), screen, path, "kvpanes-shot");
        if (pic.image.isNull()) return ++bad, void();
        const int want = on ? settingpane::kLabelText.r : settingpane::kDisabledText.r;
        int wrong = 0;
        for (kvui::TextField* l : labels) {
            const int got = brightestGrey(pic.image, l->convertRectToView(l->bounds(), nullptr), h, pic.origin);
            if (std::abs(got - want) > 10) {
                std::fprintf(stderr, "%s: %s's label: brightest grey %d, want %d\n", name, l->stringValue().c_str(), got, want);
                ++wrong;
            }
        }
        std::printf("%s: %zu probes, %d wrong\n", name, std::size(labels), wrong);
        bad += wrong;
        if (screen) {
            window->orderOut();
            pump(100);
        }
    };

    pane->setControlEnable(true);
    shoot("setup", true);

    // The folder menu read from the simulator while it is open.
    pane->menuWillOpen(pane->popBtnFolderSelect->menu());
    for (int i = 0; i < 50 && !pane->isPolling(); ++i) pump(50);
    if (!pane->isPolling() || pane->popBtnFolderSelect->numberOfItems() == 0) {
        std::fprintf(stderr, "setupfolders: the folder menu was not read\n");
        ++bad;
    }
    if (auto* combo = qobject_cast<QComboBox*>(pane->popBtnFolderSelect->nativeWidget()); combo && screen) combo->showPopup();
    shoot("setupfolders", true);
    if (auto* combo = qobject_cast<QComboBox*>(pane->popBtnFolderSelect->nativeWidget())) combo->hidePopup();
    pane->menuDidClose(pane->popBtnFolderSelect->menu());
    for (int i = 0; i < 50 && pane->isPolling(); ++i) pump(50);

    // Movie mode: every row off, the labels greyed.
    if (!movieMode(true)) {
        std::fprintf(stderr, "setupmovie: the camera did not go to movie mode\n");
        return -1;
    }
    pane->setControlEnable(true);
    shoot("setupmovie", false);
    if (pane->btnDateTime->isEnabled() || pane->txtFolderName->isEnabled() || pane->txtsRGBFileName->isEnabled()) {
        std::fprintf(stderr, "setupmovie: controls stayed on\n");
        ++bad;
    }
    movieMode(false);
    window.reset();
    controller->SetShowCtrl(false);
    return bad;
}
