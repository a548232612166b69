// The live-view panel's scrolling over the fake, with real input into a window: the scrollers'
// parts by rotation, the knob's step, the wheel over the picture and over a scroller, both
// axes, the trackpad's 0.1 s commit over the captured image, the end of a scroll, and the
// area-move keys.
#include <gtest/gtest.h>

#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/scroll.h"
#include "kvui_test.h"
#include "panel_fixture.h"

namespace {

using namespace panelfixture;
using kvuitest::qtPoint;
using kvuitest::sendMouse;
using kvuitest::sendWheel;

class LiveviewScroll : public LiveviewPanel {
protected:
    void TearDown() override {
        if (panel && window) panel->detachFromSuperview();
        LiveviewPanel::TearDown();
        window.reset();
    }
    // Live view at 160 (the picture magnified here, not on the camera), the navigator showing
    // live view, the panel in a window.
    void zoomedLive(int32_t rotation = 0) {
        live();
        make();
        host();
        cameraControls();
        lvc->SetRotation(rotation, false);
        lvc->m_nZoom = 160;
        feed(sceneBytes(640, 480));
        panel->doRotate();
        turn();
        ASSERT_TRUE(panel->liveScrollView()->hasHorizontalScroller());
        ASSERT_GT(panel->getMovablePointX(), 2);
    }
    // Live view at 250, magnified on the camera (each step writes its focus area), in a window.
    void cameraZoomedLive() {
        openLive(liveviewtest::kZRM9A, 2);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
        lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED), 0);
        make();
        host();
        cameraControls();
        lvc->m_nZoom = 250;
        feed(sceneBytes(640, 480));
        panel->doRotate();
        turn();
        ASSERT_TRUE(panel->liveScrollView()->hasHorizontalScroller());
        ASSERT_GT(panel->getMovablePointX(), 2);
    }
    void host() {
        window = std::make_unique<kvui::Window>(Rect(0, 0, 680, 580));
        window->contentView()->addSubview(panel);
        window->orderFront();
        turn();
    }
    // A press and release at a point of the view (its coordinates).
    void clickAt(kvui::View* v, Point p) {
        const QPointF q = qtPoint(*window, v->convertPointToView(p, nullptr));
        sendMouse(*window, QEvent::MouseButtonPress, q, Qt::LeftButton, Qt::LeftButton);
        sendMouse(*window, QEvent::MouseButtonRelease, q, Qt::LeftButton, Qt::NoButton);
        turn();
    }
    // Page back or forward on a scroller: just beside its knob.
    void page(kvui::Scroller* s, bool forward) {
        const Rect k = s->knobRect();
        ASSERT_FALSE(k.isEmpty());
        Point p = s->isVertical() ? Point{k.midX(), forward ? k.minY() - 2 : k.maxY() + 2}
                                  : Point{forward ? k.maxX() + 2 : k.minX() - 2, k.midY()};
        clickAt(s, p);
    }
    void settle() {
        ASSERT_TRUE(kvuitest::waitUntil([&] { return !panel->onScrollerNow(); }));
        turn();
    }
    std::unique_ptr<kvui::Window> window;
};

TEST_F(LiveviewScroll, MovableRangeIsTheCameraRangeWithinTheGrid) {
    zoomedLive();
    int32_t rx = 0, ry = 0;
    lvc->GetMovableRange(&rx, &ry);
    EXPECT_EQ(panel->getMovablePointX(), std::min(rx, lvc->GetFocusPointColumns()));
    EXPECT_EQ(panel->getMovablePointY(), std::min(ry, lvc->GetFocusPointRows()));
}

TEST_F(LiveviewScroll, ScrollerPagesByRotation) {
    struct Row {
        int32_t rotation;
        bool horizontal, forward;
        Point moved;  // the position's change
    } rows[] = {
        {0, true, true, {1, 0}},   {0, true, false, {-1, 0}}, {0, false, true, {0, -1}}, {0, false, false, {0, 1}},
        // Turned a quarter, the horizontal scroller carries y and the vertical one x; the
        // vertical one lies within the picture's base view and still takes the press.
        {1, true, true, {0, 1}},   {1, true, false, {0, -1}}, {1, false, true, {1, 0}},  {1, false, false, {-1, 0}},
        {2, true, true, {-1, 0}},  {2, false, true, {0, 1}},  {2, false, false, {0, -1}},
        {3, true, true, {0, -1}},  {3, true, false, {0, 1}},  {3, false, true, {-1, 0}}, {3, false, false, {1, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.rotation) + (r.horizontal ? " horizontal " : " vertical ") +
                     (r.forward ? "forward" : "back"));
        zoomedLive(r.rotation);
        kvui::Scroller* s = r.horizontal ? panel->liveScrollView()->horizontalScroller()
                                         : panel->liveScrollView()->verticalScroller();
        const Point before = panel->currentPos();
        const Rect visible = panel->liveScrollView()->documentVisibleRect();
        page(s, r.forward);
        EXPECT_EQ(panel->currentPos(), (Point{before.x + r.moved.x, before.y + r.moved.y}));
        // The visible part moved by the turned steps, and the scroll's end gave the position
        // to the controller.
        EXPECT_NE(panel->liveScrollView()->documentVisibleRect().origin, visible.origin);
        ASSERT_TRUE(kvuitest::waitUntil([&] { return s->isEnabled(); })) << "scrollers back after the end";
        EXPECT_EQ(lvc->m_nZoomPosX.load(), int32_t(panel->currentPos().x));
        EXPECT_EQ(lvc->m_nZoomPosY.load(), int32_t(panel->currentPos().y));
        panel->detachFromSuperview();
        delete panel;
        panel = nullptr;
        window.reset();
        lvc->m_nZoomPosX = 0;
        lvc->m_nZoomPosY = 0;
    }
}

TEST_F(LiveviewScroll, PageForwardStopsAtTheEnd) {
    zoomedLive();
    const int32_t h = panel->getMovablePointX() / 2;
    kvui::Scroller* s = panel->liveScrollView()->horizontalScroller();
    for (int i = 0; i < h + 3; ++i) {
        page(s, true);
        ASSERT_TRUE(kvuitest::waitUntil([&] { return s->isEnabled(); }));
    }
    EXPECT_EQ(panel->currentPos().x, h);
    EXPECT_EQ(lvc->m_nZoomPosX.load(), h);
}

TEST(LiveviewKnob, StepTruncatesTowardZero) {
    const double unit = 0.04;
    struct Row {
        double steps;  // value / unit
        int32_t k;
    } rows[] = {{12.9, 0}, {11.5, 0}, {13.2, 1}, {24, 12}, {0, -12}, {10.2, -1}};
    for (const Row& r : rows) EXPECT_EQ(Liveview::knobStep(r.steps * unit, unit, 12), r.k) << r.steps;
}

TEST_F(LiveviewScroll, ZeroFlagLeavesThatAxis) {
    zoomedLive();
    const Rect before = panel->liveScrollView()->documentVisibleRect();
    panel->scrollLiveviewDiffXDiffY({2, 2}, 0, 1);
    const Rect after = panel->liveScrollView()->documentVisibleRect();
    EXPECT_EQ(after.origin.x, before.origin.x);
    EXPECT_NEAR(after.origin.y, before.origin.y + 2 * panel->offsetY(), 1e-9);
}

TEST_F(LiveviewScroll, WheelNotchesAgainstPreciseDeltas) {
    zoomedLive();
    kvui::View* base = panel->liveBaseView();
    kvui::Scroller* v = panel->liveScrollView()->verticalScroller();
    const QPointF overPicture = qtPoint(*window, base->convertPointToView({100, 100}, nullptr));
    const QPointF overScroller = qtPoint(*window, v->convertPointToView({8, v->bounds().midY()}, nullptr));
    struct Row {
        const char* what;
        QPointF at;
        QPoint angle, pixel;
        Point moved;
    } rows[] = {
        {"a notch down over the picture: y - 1", overPicture, {0, -120}, {}, {0, -1}},
        {"a notch up over a scroller: y + 1", overScroller, {0, 120}, {}, {0, 1}},
        {"trackpad 3 points: under the threshold", overPicture, {0, 0}, {0, 3}, {0, 0}},
        {"trackpad 3 points sideways: nothing", overPicture, {0, 0}, {3, 0}, {0, 0}},
        {"trackpad 8 points: one step", overPicture, {0, 0}, {0, 8}, {0, 1}},
        {"both axes at once: one step each", overPicture, {-120, -120}, {}, {1, -1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Point before = panel->currentPos();
        const int32_t hx = lvc->m_nZoomPosX.load(), hy = lvc->m_nZoomPosY.load();
        sendWheel(*window, r.at, r.angle, r.pixel);
        settle();
        EXPECT_EQ(panel->currentPos(), (Point{before.x + r.moved.x, before.y + r.moved.y}));
        EXPECT_EQ(lvc->m_nZoomPosX.load(), hx + int32_t(r.moved.x)) << "each step reaches the controller";
        EXPECT_EQ(lvc->m_nZoomPosY.load(), hy + int32_t(r.moved.y));
    }
}

TEST_F(LiveviewScroll, AreaMoveKeysClearTheBusyFlag) {
    zoomedLive();
    CShortcutKeyManager& keys = CShortcutKeyManager::GetInstance();
    struct Row {
        const char* what;
        std::function<void()> before;
        int32_t function;
        Point moved;
        const char* afJournal;
    } rows[] = {
        {"up", {}, 22, {0, 1}, ""},
        {"right", {}, 25, {1, 0}, ""},
        {"scrollers off: nothing, flag cleared",
         [&] { panel->update(KVT_EVENTTYPE_CONTROL_DISABLE); }, 24, {0, 0}, ""},
        {"the AF area shows: its own move",
         [&] {
             panel->update(KVT_EVENTTYPE_CONTROL_ENABLE);
             panel->afArea()->showFocusView(Rect());
         },
         23, {0, 0}, "shortcutProcAreaMove:1;"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.before) r.before();
        turn();
        panel->afArea()->journal.take();
        const int32_t hx = lvc->m_nZoomPosX.load(), hy = lvc->m_nZoomPosY.load();
        keys.SetBusy(true);
        EXPECT_TRUE(panel->shortcutFunction(r.function));
        ASSERT_TRUE(kvuitest::waitUntil([&] { return !keys.IsBusy(); }));
        EXPECT_EQ(lvc->m_nZoomPosX.load(), hx + int32_t(r.moved.x));
        EXPECT_EQ(lvc->m_nZoomPosY.load(), hy + int32_t(r.moved.y));
        EXPECT_EQ(panel->afArea()->journal.take(), r.afJournal);
    }
}

TEST_F(LiveviewScroll, ScrollEndInFocusAreaSettingIsIgnored) {
    zoomedLive();
    lvc->StartFocusAreaSetting();
    ASSERT_TRUE(lvc->IsFocusAreaSetting());
    const int32_t hx = lvc->m_nZoomPosX.load();
    page(panel->liveScrollView()->horizontalScroller(), true);
    turn(50);
    EXPECT_EQ(panel->currentPos().x, hx + 1) << "the scroller still moves the picture";
    EXPECT_EQ(lvc->m_nZoomPosX.load(), hx) << "nothing committed";
    EXPECT_TRUE(panel->liveScrollView()->horizontalScroller()->isEnabled()) << "the scroll bars keep their state";
    lvc->EndFocusAreaSetting();
}

// A scroll's end while a wheel's step is still with the camera commits nothing of its own (the
// wheel's step stands) but gives the scrollers back: a disabled scroller could end no scroll.
TEST_F(LiveviewScroll, ScrollEndDuringAWheelStepGivesTheScrollersBack) {
    ASSERT_NO_FATAL_FAILURE(cameraZoomedLive());
    kvui::Scroller* h = panel->liveScrollView()->horizontalScroller();
    const int32_t hx = lvc->m_nZoomPosX.load(), hy = lvc->m_nZoomPosY.load();
    const Point before = panel->currentPos();
    fake->ArmBarrier("KLR_SetProp");
    sendWheel(*window, qtPoint(*window, panel->liveBaseView()->convertPointToView({100, 100}, nullptr)), {0, 120});
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000)) << "the wheel's step writes the camera's area";
    ASSERT_TRUE(panel->onScrollerNow());
    panel->notifyScrollEnd();
    EXPECT_FALSE(h->isEnabled()) << "off while the end is handled";
    // A commit would wait behind the held step; the scrollers come back while it is held.
    EXPECT_TRUE(kvuitest::waitUntil([&] { return h->isEnabled(); })) << "the scrollers given back";
    EXPECT_TRUE(panel->onScrollerNow()) << "the wheel's step still runs";
    fake->ReleaseBarrier("KLR_SetProp");
    settle();
    EXPECT_EQ(panel->currentPos(), (Point{before.x, before.y + 1}));
    EXPECT_EQ(lvc->m_nZoomPosX.load(), hx);
    EXPECT_EQ(lvc->m_nZoomPosY.load(), hy + 1) << "the wheel's one step";
    EXPECT_TRUE(h->isEnabled());
}

// A page click whose camera write is refused at the scroll's end: the hand stays, and the
// visible part and the scrollers' position go back to it.
TEST_F(LiveviewScroll, RefusedCameraMovePutsTheVisiblePartBack) {
    ASSERT_NO_FATAL_FAILURE(cameraZoomedLive());
    kvui::Scroller* h = panel->liveScrollView()->horizontalScroller();
    const int32_t hx = lvc->m_nZoomPosX.load();
    const Point before = panel->currentPos();
    const Rect visible = panel->liveScrollView()->documentVisibleRect();
    // The area's write refused once.
    fake->Script("KLR_SetProp", {{-1}});
    page(h, true);
    ASSERT_TRUE(kvuitest::waitUntil([&] { return h->isEnabled(); }));
    turn(50);
    EXPECT_EQ(lvc->m_nZoomPosX.load(), hx) << "the camera kept its area";
    EXPECT_EQ(panel->currentPos(), before);
    EXPECT_EQ(panel->liveScrollView()->documentVisibleRect().origin, visible.origin) << "the visible part back";
    // Accepted, the same click moves it for good.
    page(h, true);
    ASSERT_TRUE(kvuitest::waitUntil([&] { return h->isEnabled(); }));
    turn(50);
    EXPECT_EQ(lvc->m_nZoomPosX.load(), hx + 1);
    EXPECT_EQ(panel->currentPos().x, before.x + 1);
    EXPECT_NE(panel->liveScrollView()->documentVisibleRect().origin, visible.origin);
}

// Over the captured image, a trackpad drags the hand-tool view; 0.1 s without a further event
// commits the position once.
TEST_F(LiveviewScroll, TrackpadOverTheCapturedImageCommitsAfterATenthOfASecond) {
    openOn();
    make();
    host();
    cameraControls();
    lvc->m_nZoom = 200;
    const std::string full = sceneBytes(96, 64);
    CCameraData* image = new CCameraData();
    image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(full.data())), full.size(), 0, 1, 0);
    lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image));
    image->Release();
    turn(50);
    PreviewHandToolView* hv = panel->previewHandToolView();
    ASSERT_FALSE(hv->imageView()->image().isNull());
    ASSERT_GT(hv->moveMaxX(), 10);
    const QPointF at = qtPoint(*window, panel->liveBaseView()->convertPointToView({200, 200}, nullptr));
    const Point picture = hv->imageView()->frame().origin;
    sendWheel(*window, at, {}, {-20, 0});
    turn();
    EXPECT_TRUE(panel->previewHandtoolDragging());
    EXPECT_FALSE(hv->isHidden()) << "the hand-tool view shows";
    stepped->advance(0.05);
    sendWheel(*window, at, {}, {-20, 0});
    turn();
    EXPECT_EQ(hv->imageView()->frame().origin.x, picture.x - 20) << "the second event moved the picture";
    stepped->advance(0.09);
    turn();
    EXPECT_TRUE(panel->previewHandtoolDragging()) << "0.09 s after the second: not yet";
    const int32_t hx = lvc->m_nZoomPosX.load();
    stepped->advance(0.02);
    turn();
    EXPECT_FALSE(panel->previewHandtoolDragging()) << "committed";
    ASSERT_TRUE(kvuitest::waitUntil([&] { return lvc->m_nZoomPosX.load() != hx; }));
    EXPECT_GT(lvc->m_nZoomPosX.load(), hx) << "the picture went left: the position right";
}

}  // namespace

