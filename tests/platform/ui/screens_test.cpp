// Three displays of the offscreen platform (screens.json): the main one, a lower one to its
// right and a high-density one above-left. Frames are y-up from the main screen's bottom.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <set>

#include "kvplatform/notify.h"
#include "kvui/menu.h"
#include "kvui/screen.h"
#include "kvui/view.h"
#include "kvui_test.h"

using kvui::Rect;
using kvui::Screen;

TEST(KitScreens, ThreeScreensMainFirstInYUpCoordinates) {
    auto all = Screen::screens();
    ASSERT_EQ(all.size(), 3u) << "run with the three-screen configuration";
    struct {
        const char* name;
        Rect frame;
        double scale;
    } want[] = {
        {"DP-1", Rect(0, 0, 1920, 1080), 1},
        {"DP-2", Rect(1920, 1080 - 1024, 1280, 1024), 1},  // tops aligned: its bottom is higher
        {"HDMI-1", Rect(-1440, 1080, 1440, 900), 2},        // above the main screen's top
    };
    std::set<uint32_t> numbers;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i].name(), want[i].name);
        EXPECT_EQ(all[i].frame(), want[i].frame) << want[i].name;
        EXPECT_EQ(all[i].visibleFrame(), want[i].frame) << "no panels here";
        EXPECT_EQ(all[i].backingScaleFactor(), want[i].scale);
        EXPECT_EQ(all[i].displayVendorNumber(), 0u) << "the platform names no maker";
        numbers.insert(all[i].screenNumber());
    }
    EXPECT_EQ(numbers.size(), 3u) << "every display has its own number";
    EXPECT_EQ(Screen::mainScreen().name(), "DP-1");
    EXPECT_EQ(Screen::screens()[2].screenNumber(), all[2].screenNumber()) << "stable";

    // The screen of a rectangle: the one holding most of it, the main one for none.
    struct {
        Rect r;
        const char* screen;
    } rects[] = {{Rect(100, 100, 400, 300), "DP-1"},     {Rect(1800, 500, 400, 300), "DP-2"},
                 {Rect(1700, 500, 400, 300), "DP-1"},    {Rect(-1000, 1500, 200, 200), "HDMI-1"},
                 {Rect(5000, 5000, 10, 10), "DP-1"},     {Rect(-100, 1000, 50, 200), "HDMI-1"}};
    for (const auto& c : rects) EXPECT_EQ(Screen::screenForRect(c.r).name(), c.screen) << c.r.origin.x;
    // Qt's y-down rectangles and ours.
    EXPECT_EQ(Screen::fromQt(-1440, -900, 1440, 900), want[2].frame);
    EXPECT_EQ(Screen::toQtTopLeft(want[1].frame), (kvui::Point{1920, 0}));
}

TEST(KitScreens, AWindowIsOnTheScreenOfItsFrame) {
    kvui::Window w(Rect(200, 200, 400, 300));
    w.orderFront();
    EXPECT_EQ(w.screen().name(), "DP-1");
    struct {
        Rect frame;
        const char* screen;
        double scale;
    } moves[] = {{Rect(2100, 300, 400, 300), "DP-2", 1}, {Rect(-1200, 1200, 400, 300), "HDMI-1", 2},
                 {Rect(200, 200, 400, 300), "DP-1", 1}};
    for (const auto& m : moves) {
        w.setFrameDisplay(m.frame, true);
        EXPECT_EQ(w.frame(), m.frame);
        EXPECT_EQ(w.screen().name(), m.screen);
        EXPECT_EQ(w.screen().backingScaleFactor(), m.scale);
        // Qt draws the window for that screen's density.
        EXPECT_TRUE(kvuitest::waitUntil([&] { return w.hostWidget()->screen()->name() == m.screen; })) << m.screen;
        EXPECT_EQ(w.hostWidget()->devicePixelRatioF(), m.scale);
    }
}

// A move or resize onto another screen tells the delegate and posts the window's notice once,
// hidden or shown; a move within the screen tells nothing.
TEST(KitScreens, AMoveOntoAnotherScreenPostsTheWindowsNotice) {
    struct Delegate : kvui::WindowDelegate {
        int told = 0;
        void windowDidChangeScreen(kvui::Window*) override { ++told; }
    } delegate;
    kvui::Window w(Rect(200, 200, 400, 300));
    w.setDelegate(&delegate);
    std::vector<double> scales;
    auto& nc = kvp::NotificationCenter::defaultCenter();
    auto token = nc.addObserver(kvui::Window::kWindowDidChangeScreenNotification, &w, nullptr,
                                [&](auto&) { scales.push_back(w.screen().backingScaleFactor()); });
    struct {
        const char* what;
        bool shown;
        Rect frame;
        std::vector<double> scales;
    } moves[] = {
        {"within the main screen, hidden", false, Rect(300, 250, 400, 300), {}},
        {"onto the high-density one, hidden", false, Rect(-1200, 1200, 400, 300), {2}},
        {"back, shown", true, Rect(200, 200, 400, 300), {1}},
        {"within, shown", true, Rect(260, 220, 400, 300), {}},
        {"grown onto the right-hand one", true, Rect(1900, 300, 900, 300), {1}},
        {"onto the high-density one, shown", true, Rect(-1200, 1200, 400, 300), {2}},
    };
    int want = 0;
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        if (m.shown) w.orderFront();
        scales.clear();
        w.setFrameDisplay(m.frame, true);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(scales, m.scales);
        want += int(m.scales.size());
        EXPECT_EQ(delegate.told, want);
    }
    nc.removeObserver(token);
    w.setDelegate(nullptr);
}

TEST(KitScreens, QtsScreenSignalsPostTheChangeNotice) {
    Screen::watchChanges();
    int notices = 0;
    auto& nc = kvp::NotificationCenter::defaultCenter();
    auto token = nc.addObserver(Screen::kScreenParametersDidChangeNotification, nullptr, nullptr, [&](auto&) { ++notices; });
    QScreen* hdmi = QGuiApplication::screens().at(2);
    emit hdmi->geometryChanged(hdmi->geometry());
    EXPECT_EQ(notices, 1);
    emit hdmi->availableGeometryChanged(hdmi->availableGeometry());
    EXPECT_EQ(notices, 2);
    emit qApp->primaryScreenChanged(QGuiApplication::primaryScreen());
    EXPECT_EQ(notices, 3);
    nc.removeObserver(token);
}

// Menu items and the tray draw their pictures anew for every screen's density: at the
// high-density screen's 2 the icon is the picture rendered at 2, not its 1x bitmap scaled.
TEST(KitScreens, MenuAndTrayPicturesAtEveryScreensPixelRatio) {
    kvui::Image picture = kvui::Image::imageNamed("StatusItem-Image");
    ASSERT_TRUE(picture.isVector()) << "the app tree's pictures";
    const QSize points(int(picture.size().width), int(picture.size().height));
    kvui::MenuItem item("Camera");
    item.setImage(picture);
    kvui::StatusItem* tray = kvui::StatusBar::systemStatusBar().statusItemWithLength(kvui::StatusItem::kVariableLength);
    picture.setTemplate(true);
    tray->setImage(picture);
    const kvui::Color ink = kvui::StatusItem::panelTextColor();
    for (double ratio : {1.0, 2.0}) {
        const QImage want = picture.representation(ratio, ratio).convertToFormat(QImage::Format_ARGB32);
        const QImage menu = item.qaction()->icon().pixmap(points, ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(menu.size(), points * ratio) << ratio;
        const QImage shown = tray->displayedIcon().pixmap(points, ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), points * ratio) << ratio;
        int differing = 0, inked = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                differing += menu.pixel(x, y) != want.pixel(x, y);
                // The tray's is the same shape in the panel's text colour.
                const QRgb t = shown.pixel(x, y);
                EXPECT_EQ(qAlpha(t), qAlpha(want.pixel(x, y)));
                if (qAlpha(t) == 255) {
                    ++inked;
                    EXPECT_EQ(QColor(t), QColor(ink.r, ink.g, ink.b));
                }
            }
        EXPECT_EQ(differing, 0) << "drawn at " << ratio;
        EXPECT_GT(inked, 20 * ratio * ratio);
    }
    kvui::StatusBar::systemStatusBar().removeStatusItem(tray);
}
