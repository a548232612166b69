// The navigator: the frame's drag maths over the four turns with the edge steps, the square
// rule and the clamps; and the pane over the fake session bundle with the live-view and
// navigator controllers: the row's heights and the thumbnail's turn, the grid window's flag,
// the slider's zoom (a refused one takes step 1), the thumbnail at zoom 160, a captured image
// while live, the list's scroll redrawing it, and the pane going while its slider task runs
// (THREAD); an enable or disable of the pane's controls that runs while an earlier one's camera
// read waits stands.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "kvcamera/KVCameraLock.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvliveviewui/NavigatorViews.h"
#include "kvplatform/runloop.h"
#include "kvui/application.h"
#include "kvui/scroll.h"
#include "kvui_test.h"
#include "liveview_fixture.h"

namespace {

using kvui::Point;
using kvui::Rect;
using kvui::Size;

void turn(int ms = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) kvp::RunLoop::main().runFor(kvp::Millis(2));
}

// ---- The drag maths

TEST(NavigatorDrag, MathsOverTheTurnsTheEdgesTheSquareRuleAndTheClamps) {
    // A 296 x 222 navigator, its image area 296 x 198 (belts above and below), a 148 x 99 frame
    // in the middle, 10 points a step.
    NavDragInput base;
    base.lastFrame = {74, 61.5, 148, 99};
    base.superSize = {296, 222};
    base.parentFrame = {296, 198};
    base.offsetX = base.offsetY = 10;
    base.rangeX = base.rangeY = 0;
    struct Case {
        const char* what;
        Point delta;
        int32_t rotate;
        std::function<void(NavDragInput&)> tweak;
        Point origin;
        int32_t px, py;
    } cases[] = {
        {"unturned: the frame follows the pointer", {-20, -10}, 0, nullptr, {94, 71.5}, 2, 1},
        {"a quarter turn", {-20, -10}, 1, nullptr, {64, 81.5}, -1, 2},
        {"half a turn", {-20, -10}, 2, nullptr, {54, 51.5}, -2, -1},
        {"three quarters", {-20, -10}, 3, nullptr, {84, 41.5}, 1, -2},
        {"pushed to the left edge: one step further left", {200, 0}, 0, nullptr, {0, 61.5}, -7 - 1, 0},
        {"pushed to the right edge: one further right", {-200, 0}, 0, nullptr, {148, 61.5}, 7 + 1, 0},
        {"pushed down: the bottom edge and one step lower", {0, 200}, 0, nullptr, {74, 12}, 0, -5 - 1},
        {"pushed up: the top edge and one step higher", {0, -200}, 0, nullptr, {74, 111}, 0, 5 + 1},
        {"live, crop on above 130: no edge step", {200, 0}, 0,
         [](NavDragInput& i) { i.live = true, i.cropOn = true, i.zoom = 250; }, {0, 61.5}, -7, 0},
        {"live: the point clamped into the movable range", {200, 0}, 0,
         [](NavDragInput& i) { i.live = true, i.rangeX = 6, i.rangeY = 4; }, {0, 61.5}, -3, 0},
        {"live on Pell-1: no range clamp", {200, 0}, 0,
         [](NavDragInput& i) { i.live = true, i.pell1 = true, i.rangeX = 6; }, {0, 61.5}, -8, 0},
        {"live square at 161: x within the range about the middle, no point clamp", {200, 0}, 0,
         [](NavDragInput& i) { i.live = true, i.square = true, i.zoom = 161, i.rangeX = 6; }, {44, 61.5}, -3, 0},
        {"live square at 160: the image area's clamp", {200, 0}, 0,
         [](NavDragInput& i) { i.live = true, i.square = true, i.zoom = 160, i.rangeX = 6; }, {0, 61.5}, -3, 0},
        {"a frame wider than the area: the lower x bound wins", {-50, 0}, 0,
         [](NavDragInput& i) { i.lastFrame = {0, 61.5, 400, 99}; }, {0, 61.5}, 5 - 1, 0},
        {"a frame higher than the area: the upper y bound wins", {0, 50}, 0,
         [](NavDragInput& i) { i.lastFrame = {74, 0, 148, 300}; }, {74, -90}, 0, -5 + 1},
        {"no step size: point 0", {-20, -10}, 0, [](NavDragInput& i) { i.offsetX = i.offsetY = 0; }, {94, 71.5}, 0,
         0},
    };
    for (const Case& c : cases) {
        NavDragInput in = base;
        in.delta = c.delta;
        in.rotateState = c.rotate;
        if (c.tweak) c.tweak(in);
        const NavDragResult r = NavigationFrameView::dragMaths(in);
        EXPECT_EQ(r.origin, c.origin) << c.what << ": " << r.origin.x << "," << r.origin.y;
        EXPECT_EQ(r.px, c.px) << c.what;
        EXPECT_EQ(r.py, c.py) << c.what;
    }
}

// ---- The pane over the fake

std::string png(QColor colour, int w = 120, int h = 80) {
    QImage q(w, h, QImage::Format_RGBX8888);
    q.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    q.save(&buf, "PNG");
    return bytes.toStdString();
}

struct Heights : NaviResizeDelegate {
    void liveNavRowResize(double h) override { heard.push_back(h); }
    std::vector<double> heard;
};

class NavigatorPane : public liveviewtest::LiveviewOverFake {
protected:
    void TearDown() override {
        delete pane;
        pane = nullptr;
        turn(5);
        if (nav) EXPECT_TRUE(kvuitest::waitUntil([&] { return nav->GetRefCount() == 1; })) << "a task kept its controller";
        KVTCtrlCamera::GetInstance()->Release();  // the one asked for by a captured image's check
        LiveviewOverFake::TearDown();
    }
    void make() {
        pane = new SettingListValueLiveNav(Rect(0, 0, 340, 256));
        pane->setNaviResizeDelegate(&heights);
        // An earlier case's camera-controls controller goes first.
        KVTCtrlCamera::GetInstance()->Release();
        pane->initializeProperty(nav);
        turn();
    }
    // The event as the controllers deliver it: from a thread of its own, then the main queue.
    void deliver(KVTBase* c, uint64_t code) {
        std::thread t([c, code] { c->NotifyEvent(code, 0); });
        t.join();
        turn();
    }
    void feed(const std::string& bytes) {
        frameWaiting(bytes);
        std::thread t([&] { lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_LIVEVIEW_IMAGE), 0); });
        t.join();
        turn();
    }
    // A captured image through the live-view controller, which stores it and tells the navigator.
    void capture(QColor colour) {
        const std::string bytes = png(colour);
        CCameraData* image = new CCameraData();
        image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), bytes.size(), 0, 1, 0);
        std::thread t([&] { lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image)); });
        t.join();
        image->Release();
        turn();
    }
    // The thumbnail's middle colour.
    QColor shown() const {
        const kvui::Image& i = pane->liveImageSubView()->image();
        if (i.isNull()) return QColor();
        return i.qimage().pixelColor(i.pixelsWide() / 2, i.pixelsHigh() / 2);
    }
    Heights heights;
    SettingListValueLiveNav* pane = nullptr;
};

TEST_F(NavigatorPane, TheRowsHeightTheShiftAndTheAngleFollowTheTurn) {
    openLive(liveviewtest::kZRM9A);
    make();
    struct Case {
        int32_t rotation;
        double height, angle, shift;
    } cases[] = {{1, 330, -90, -37}, {2, 256, -180, 0}, {3, 330, -270, -37}, {0, 256, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        heights.heard.clear();
        lvc->SetRotation(c.rotation, false);
        deliver(nav, KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE);
        ASSERT_EQ(heights.heard, std::vector<double>{c.height});
        EXPECT_EQ(pane->currentNaviPainHeight(), c.height);
        EXPECT_EQ(pane->liveNavFrameView()->rotateState(), c.rotation);
        // The list gives the row its height, in two steps when it grows: hidden until it is there.
        if (c.height != pane->frame().size.height) {
            pane->setFrameSize({340, (c.height + pane->frame().size.height) / 2});
            EXPECT_TRUE(pane->liveNavBaseView()->isHidden()) << "the row is being resized";
        }
        pane->setFrameSize({340, c.height});
        EXPECT_FALSE(pane->liveNavBaseView()->isHidden());
        EXPECT_EQ(pane->liveNavBaseView()->frameCenterRotation(), c.angle);
        const Point centre = pane->liveNavBaseView()->convertPointToView({148, 111}, pane);
        EXPECT_NEAR(centre.x, 170, 1e-6);
        EXPECT_NEAR(centre.y, c.height - 6 - 111 + c.shift, 1e-6);
        EXPECT_EQ(pane->zoomSliderNav()->frame().origin.y, 0) << "the slider at y 0";
    }
    // With the frame-guide grid window open a turn changes nothing here.
    camera->m_bFrameGuideGridWindow = true;
    heights.heard.clear();
    lvc->SetRotation(1, false);
    deliver(nav, KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE);
    EXPECT_TRUE(heights.heard.empty());
    EXPECT_EQ(pane->liveNavBaseView()->frameCenterRotation(), 0);
    EXPECT_EQ(pane->liveNavFrameView()->rotateState(), 0);
    camera->m_bFrameGuideGridWindow = false;
    lvc->SetRotation(0, false);
}

TEST_F(NavigatorPane, TheThumbnailShowsFramesKeepsTheLastFitFrameAndStaysForACapturedImage) {
    openLive(liveviewtest::kZRM9A);
    make();
    struct Step {
        const char* what;
        std::function<void()> act;
        QColor want;
    } steps[] = {
        {"a frame at fit", [&] { feed(png(Qt::red)); }, Qt::red},
        {"the next one", [&] { feed(png(Qt::green)); }, Qt::green},
        {"zoom 160: the last fit frame stays",
         [&] {
             nav->SetNavZoom(160);
             feed(png(Qt::blue));
         },
         Qt::green},
        {"a captured image while live: the thumbnail stays",
         [&] {
             nav->SetNavZoom(100);
             feed(png(Qt::yellow));
             capture(Qt::magenta);
         },
         Qt::yellow},
        {"a captured image with the live image not shown replaces it",
         [&] {
             nav->SetLiveMode(false);
             capture(Qt::cyan);
         },
         Qt::cyan},
    };
    for (const Step& s : steps) {
        s.act();
        ASSERT_TRUE(kvuitest::waitUntil([&] { return shown() == s.want; }))
            << s.what << ": " << shown().name().toStdString();
    }
}

TEST_F(NavigatorPane, TheSliderZoomsAndARefusedZoomTakesStepOne) {
    openLive(liveviewtest::kZRM9A);
    make();
    ASSERT_GE(nav->GetZoomIndexCount(), 3);
    EXPECT_EQ(pane->zoomSliderNav()->maxValue(), nav->GetZoomIndexCount());
    struct Case {
        const char* what;
        int64_t preAF;
        int32_t wantStep;
    } cases[] = {
        {"allowed: step 3", 0, 3},
        {"refused while pre-AF is on: step 1", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->SetPropValues(0x2222, {c.preAF});
        poll({"PreAFMode"});
        lvc->m_nZoom = 100;
        pane->zoomSliderNav()->setDoubleValue(3);
        pane->didChangeZoom();
        EXPECT_TRUE(pane->isDragging());
        ASSERT_TRUE(kvuitest::waitUntil([&] { return !pane->isDragging(); }));
        EXPECT_EQ(lvc->m_nZoom.load(), nav->GetZoomValue(c.wantStep));
    }
}

// On the main thread a camera read that waits for a lock turns the main loop; armed, the first
// lock taken there turns it once as such a wait would.
// What comes meanwhile is done first.
std::atomic<bool> g_turnAtNextLock{false};
std::function<void()> g_meanwhile;
void turnAsAWaitWould(const kvcamera::RankedLock&, kvcamera::LockStep step) {
    if (step != kvcamera::LockStep::Entering || !kvp::isMainThread() || !g_turnAtNextLock.exchange(false)) return;
    if (g_meanwhile) std::exchange(g_meanwhile, nullptr)();
    kvp::RunLoop::main().runFor(kvp::Millis(2));
}

// The controls follow the last enable or disable: one that runs while an earlier one's camera
// reads wait does not have the earlier state put back over it once they end (seen on the road
// as a frame drag that did nothing after a zoom).
TEST_F(NavigatorPane, ALaterEnableOrDisableStandsOverOneWhoseReadsTurnedTheLoop) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
    openLive(liveviewtest::kZRM9A);
    make();
    const std::function<void()> disable = [&] { nav->DisableControl(); }, enable = [&] { nav->EnableControl(); };
    struct Case {
        const char* what;
        const std::function<void()>& first;
        const std::function<void()>& second;
        bool enabled;
    } cases[] = {
        {"disabled, then enabled while the disable reads", disable, enable, true},
        {"enabled, then disabled while the enable reads", enable, disable, false},
        {"disabled, then disabled again", disable, disable, false},
        {"enabled, then enabled again", enable, enable, true},
    };
    kvcamera::SetLockObserver(&turnAsAWaitWould);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both queued for the main thread, as the controller's calls from another thread leave them.
        std::thread t([&] {
            c.first();
            c.second();
        });
        t.join();
        g_turnAtNextLock = true;
        turn();
        EXPECT_FALSE(g_turnAtNextLock.exchange(false)) << "no camera read on the main thread";
        EXPECT_EQ(pane->zoomSliderNav()->isEnabled(), c.enabled);
        EXPECT_EQ(pane->liveNavFrameView()->isEnableMove(), c.enabled);
    }
    kvcamera::SetLockObserver(nullptr);
}

// The list takes the pane away (its section closed) while an enabling's camera reads turn the
// main loop: the enabling then touches nothing of it (seen in the desktop run's soak under
// UndefinedBehaviorSanitizer).
TEST_F(NavigatorPane, ThePaneGoneWhileItsEnablingReads) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
    openLive(liveviewtest::kZRM9A);
    make();
    bool gone = false;
    g_meanwhile = [&] {
        delete pane;
        pane = nullptr;
        gone = true;
    };
    kvcamera::SetLockObserver(&turnAsAWaitWould);
    std::thread t([&] { nav->EnableControl(); });
    t.join();
    g_turnAtNextLock = true;
    turn();
    kvcamera::SetLockObserver(nullptr);
    g_meanwhile = nullptr;
    g_turnAtNextLock = false;
    EXPECT_TRUE(gone) << "no camera read on the main thread";
}

// A zoom's move notice placed while the one before it waits in its camera reads (the notice
// of the zoom's first step, at the old zoom) stays: the frame and the controller keep the
// newer, smaller frame (seen on the road as a frame left at its whole size after a zoom).
TEST_F(NavigatorPane, ALaterFramePlacementStandsOverOneWhoseReadsTurnedTheLoop) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
    openLive(liveviewtest::kZRM9A);
    make();
    nav->SetLiveMode(true);
    nav->SetNavZoom(100);
    deliver(nav, KVT_EVENTTYPE_LIVEVIEWNAV_MOVE);
    const double whole = pane->liveNavFrameView()->frame().size.width;
    ASSERT_GT(whole, 0);
    kvcamera::SetLockObserver(&turnAsAWaitWould);
    g_meanwhile = [&] {
        nav->SetNavZoom(250);
        std::thread t([&] { nav->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE, 0); });
        t.join();
    };
    std::thread t([&] { nav->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE, 0); });
    t.join();
    g_turnAtNextLock = true;
    turn();
    kvcamera::SetLockObserver(nullptr);
    EXPECT_FALSE(g_turnAtNextLock.exchange(false)) << "no camera read on the main thread";
    g_meanwhile = nullptr;
    EXPECT_NEAR(pane->liveNavFrameView()->frame().size.width, whole * 100 / 250, 1.0);
    EXPECT_NEAR(nav->m_dFrameW, whole * 100 / 250, 1.0);
}

TEST_F(NavigatorPane, ThePaneGoesWhileItsSliderTaskRuns) {
    openLive(liveviewtest::kZRM9A);
    make();
    fake->ArmBarrier("KLR_SetProp");
    pane->zoomSliderNav()->setDoubleValue(3);
    pane->didChangeZoom();
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000));
    delete pane;
    pane = nullptr;
    turn();
    fake->ReleaseBarrier("KLR_SetProp");
    EXPECT_TRUE(kvuitest::waitUntil([&] { return nav->GetRefCount() == 1; }));
    turn(50);
}

}  // namespace

// Scrolling the list the pane sits in shows and redraws the navigator; another view's bounds
// change, or a scroll after the pane left the list, leaves it as it was.
TEST_F(NavigatorPane, TheListsScrollRedrawsTheNavigatorAndNoOtherBoundsChange) {
    openLive(liveviewtest::kZRM9A);
    make();
    kvui::Window window(Rect(0, 0, 340, 300));
    auto* scroll = new kvui::ScrollView(Rect(0, 0, 340, 300));
    window.contentView()->addSubview(scroll);
    auto* list = new kvui::View(Rect(0, 0, 340, 900));
    scroll->setDocumentView(list);
    auto* other = new kvui::View(Rect(0, 0, 40, 40));
    list->addSubview(other);
    list->addSubview(pane);
    window.displayIfNeeded();
    kvui::ClipView* clip = scroll->contentView();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool shown;
    } steps[] = {
        {"the list scrolled", [&] { clip->scrollToPoint({0, 200}); }, true},
        {"another view's bounds", [&] { other->setFrameSize({60, 60}); }, false},
        {"the pane's own bounds, unchanged height", [&] { pane->setBoundsOrigin({0, 0}); }, false},
        {"scrolled back", [&] { clip->scrollToPoint({0, 0}); }, true},
        {"scrolled after the pane left the list",
         [&] {
             pane->removeFromSuperview();
             clip->scrollToPoint({0, 300});
         },
         false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        pane->liveNavBaseView()->setHidden(true);
        s.act();
        turn(5);
        EXPECT_EQ(!pane->liveNavBaseView()->isHidden(), s.shown);
    }
}
