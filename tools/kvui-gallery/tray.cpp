// --tray DIR: the status item in the display's tray. Run on an X display whose tray is trayer's
// (see gallery_probes.sh): the item's icon must show inside trayer's window, and a left click
// there (xdotool) must open the item's menu; the screen is photographed with the menu open.
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>
#include <chrono>
#include <cstdio>

#include "kvui/menu.h"
#include "scene.h"

namespace gallery {

namespace {

bool waitFor(const std::function<bool()>& cond, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000) || p.exitCode() != 0) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// trayer's window on the screen, from xdotool.
QRect trayerWindow() {
    QString ids = run("xdotool", {"search", "--onlyvisible", "--class", "trayer"});
    QRect best;
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        QString shell = run("xdotool", {"getwindowgeometry", "--shell", id});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : shell.split('\n')) {
            if (line.startsWith("X=")) x = line.mid(2).toInt();
            if (line.startsWith("Y=")) y = line.mid(2).toInt();
            if (line.startsWith("WIDTH=")) w = line.mid(6).toInt();
            if (line.startsWith("HEIGHT=")) h = line.mid(7).toInt();
        }
        if (w * h > best.width() * best.height()) best = QRect(x, y, w, h);
    }
    return best;
}

// A template picture: an outline of a camera body with a round lens, in the alpha only.
kvui::Image cameraTemplate() {
    kvui::Image img(22, 22, true);
    QImage& q = img.mutableQImage();
    q.fill(Qt::transparent);
    for (int y = 6; y < 18; ++y)
        for (int x = 2; x < 20; ++x) {
            double dx = x + 0.5 - 11, dy = y + 0.5 - 12;
            bool lens = dx * dx + dy * dy < 16;
            q.setPixelColor(x, y, lens ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 255));
        }
    for (int x = 7; x < 13; ++x)
        for (int y = 4; y < 6; ++y) q.setPixelColor(x, y, QColor(0, 0, 0, 255));
    img.setTemplate(true);
    return img;
}

}  // namespace

int trayRun(const std::string& dir) {
    // Made before the tray is there (gallery_probes.sh starts trayer after this program), as
    // on a desktop whose panel starts late: the item goes into the tray once it appears.
    kvui::StatusItem* item = kvui::StatusBar::systemStatusBar().statusItemWithLength(kvui::StatusItem::kVariableLength);
    item->setImage(cameraTemplate());
    item->setToolTip("Tethrix");
    auto* menu = new kvui::Menu;
    menu->addItemWithTitleActionKeyEquivalent("Open Tethrix", nullptr, "")->setTag(101);
    menu->addItemWithTitleActionKeyEquivalent("Settings…", nullptr, "")->setTag(102);
    struct Opened : kvui::MenuDelegate {
        int count = 0;
        void menuWillOpen(kvui::Menu*) override { ++count; }
    };
    static Opened opened;
    menu->setDelegate(&opened);
    item->setMenu(menu);

    // The icon is found when trayer has taken it in: its window grows around the icon.
    QRect tray;
    bool found = waitFor([&] {
        tray = trayerWindow();
        return item->isShownInTray() && tray.width() >= 16 && tray.height() >= 16;
    }, 20000);
    if (!found) {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) std::fprintf(stderr, "tray: no system tray on this display\n");
        std::fprintf(stderr, "tray: the icon is not in trayer's window (%d,%d %dx%d)\n", tray.x(), tray.y(), tray.width(), tray.height());
        return 1;
    }
    std::printf("tray: trayer's window at %d,%d %dx%d holds the icon\n", tray.x(), tray.y(), tray.width(), tray.height());
    // A left click at the icon, as the user's; once more should the first come before trayer
    // has mapped the icon.
    QPoint click = tray.center();
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        waitFor([] { return false; }, 300);
        run("xdotool", {"mousemove", "--sync", QString::number(click.x()), QString::number(click.y()), "click", "1"});
        open = waitFor([&] { return menu->isOpen(); }, 2000);
    }
    waitFor([] { return false; }, 300);
    std::string path = dir + "/tray-screen.png";
    int rc = QProcess::execute("import", {"-window", "root", QString::fromStdString(path)});
    int bad = 0;
    if (!open || opened.count != 1) {
        std::fprintf(stderr, "tray: the left click did not open the menu\n");
        ++bad;
    }
    QImage shot(QString::fromStdString(path));
    if (rc != 0 || shot.isNull()) {
        std::fprintf(stderr, "tray: import failed\n");
        return 1;
    }
    // The icon's body in the panel's text colour; the open menu's face below the pointer.
    kvui::Color text = kvui::StatusItem::panelTextColor();
    auto near = [](QColor a, kvui::Color b) {
        return std::abs(a.red() - b.r) <= 24 && std::abs(a.green() - b.g) <= 24 && std::abs(a.blue() - b.b) <= 24;
    };
    int inked = 0;
    for (int y = tray.top(); y <= tray.bottom(); ++y)
        for (int x = tray.left(); x <= tray.right(); ++x) inked += near(shot.pixelColor(x, y), text);
    std::printf("tray: %d pixels of the icon in the panel's text colour\n", inked);
    if (inked < 60) {
        std::fprintf(stderr, "tray: the template icon is not drawn in the text colour\n");
        ++bad;
    }
    if (open) {
        QRect m = menu->qmenu()->geometry();
        QColor face = shot.pixelColor(m.left() + 4, m.top() + m.height() / 2);
        QColor want = menu->qmenu()->palette().color(QPalette::Base);  // the menu's panel
        std::printf("tray: the menu open at %d,%d %dx%d\n", m.x(), m.y(), m.width(), m.height());
        if (std::abs(face.red() - want.red()) > 2 || std::abs(face.green() - want.green()) > 2) {
            std::fprintf(stderr, "tray: the menu's face at its left edge is %d,%d,%d\n", face.red(), face.green(), face.blue());
            ++bad;
        }
        menu->cancelTracking();
    }
    kvui::StatusBar::systemStatusBar().removeStatusItem(item);
    std::printf("tray: %d wrong\n", bad);
    return bad;
}

}  // namespace gallery
