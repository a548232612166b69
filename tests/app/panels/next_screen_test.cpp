// The title bar's move of the main window to the next screen: the rectangle it computes, and
// on the offscreen platform with three screens (the second too small for the window's minimum
// size) the moves the button makes.
#include <gtest/gtest.h>

#include <QApplication>

#include "kvpanels/TitleControlsView.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/screen.h"
#include "panels_fixture.h"

using kvui::Rect;
using kvui::Size;

// The window keeps its place and size relative to the screen, stays inside the target, and
// keeps at least its minimum size (pushed left and down by what it gained).
TEST(NextScreen, WindowRectOnTheTarget) {
    struct Row {
        const char* name;
        Rect window;
        Size min;
        Rect target, current, expected;
    } rows[] = {
        {"same size", {100, 100, 800, 600}, {}, {1920, 0, 1920, 1080}, {0, 0, 1920, 1080}, {2020, 100, 800, 600}},
        {"larger", {100, 200, 500, 400}, {}, {1000, 0, 2000, 2000}, {0, 0, 1000, 1000}, {1200, 400, 1000, 800}},
        {"smaller, the minimum above the scaled size", {1000, 500, 1000, 500}, {800, 400}, {2000, 0, 1000, 500},
         {0, 0, 2000, 1000}, {2200, 100, 800, 400}},
        {"smaller, the minimum below", {1000, 500, 1000, 500}, {300, 200}, {2000, 0, 1000, 500}, {0, 0, 2000, 1000},
         {2500, 250, 500, 250}},
        {"out to the left", {-100, 0, 400, 400}, {}, {1000, 0, 1000, 1000}, {0, 0, 1000, 1000}, {1000, 0, 400, 400}},
        {"out to the right", {800, 0, 400, 400}, {}, {1000, 0, 1000, 1000}, {0, 0, 1000, 1000}, {1600, 0, 400, 400}},
        {"below and left of the origin", {0, 0, 600, 400}, {}, {-1440, -900, 1440, 900}, {0, 0, 1920, 1080},
         {-1440, -900, 450, 333.33333333333331}},
        {"a current screen without size", {10, 10, 300, 200}, {}, {0, 0, 100, 100}, {0, 0, 0, 0}, {10, 10, 300, 200}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Rect got = TitleControlsView::moveWindowRect(r.window, r.min, r.target, r.current);
        EXPECT_DOUBLE_EQ(got.origin.x, r.expected.origin.x);
        EXPECT_DOUBLE_EQ(got.origin.y, r.expected.origin.y);
        EXPECT_DOUBLE_EQ(got.size.width, r.expected.size.width);
        EXPECT_DOUBLE_EQ(got.size.height, r.expected.size.height);
    }
}

// With the window on the last screen the button moves it to the first; on the first, the
// next screen is too small, so it is placed on the first again. The busy flag ends clear.
TEST(NextScreen, ThreeScreensOffscreen) {
    const std::vector<kvui::Screen> screens = kvui::Screen::screens();
    ASSERT_EQ(screens.size(), 3u);
    // The main screen first, then the others as Qt lists them (by name).
    ASSERT_EQ(screens[0].name(), "A-FIRST");
    ASSERT_EQ(screens[1].name(), "B-SMALL");
    ASSERT_EQ(screens[2].name(), "C-LAST");
    ASSERT_EQ(screens[0].frame(), Rect(0, 0, 1600, 1000));
    const Rect last = screens[2].frame();
    ASSERT_EQ(last, Rect(2400, 100, 1440, 900));

    kvui::Window window(Rect(last.origin.x + 144, last.origin.y + 90, 1008, 720), "main");
    window.setMinSize({900, 650});
    auto* bar = new TitleControlsView();
    window.contentView()->addSubview(bar);
    bar->initializeProperty();
    window.orderFront();
    panelstest::turn();
    ASSERT_EQ(window.screen(), screens[2]);
    EXPECT_TRUE(bar->btnChangeDisplay()->isEnabled());

    // Its place on the last screen carried to the first: 10 % in, 70 % by 80 % of it.
    const Rect expected(160, 100, 1120, 800);
    EXPECT_EQ(TitleControlsView::moveWindowRect(window.frame(), window.minSize(), screens[0].frame(), last), expected);
    for (const char* step : {"the last to the first", "the small second skipped"}) {
        SCOPED_TRACE(step);
        CShortcutKeyManager::GetInstance().SetBusy(true);
        ASSERT_TRUE(bar->shortcutFunction(30));
        panelstest::turn();
        EXPECT_FALSE(CShortcutKeyManager::GetInstance().IsBusy());
        const Rect got = window.frame();
        EXPECT_EQ(got, expected) << got.origin.x << "," << got.origin.y << " " << got.size.width << "x" << got.size.height;
        EXPECT_EQ(window.screen(), screens[0]);
    }
}
