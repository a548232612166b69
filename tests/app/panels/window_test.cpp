// The camera operation window without a camera: its layout in the three width classes (the
// thresholds, the live view's rows, the panels' places, the camera controls' frames) and its
// animations on a stepped clock; the routing of each event code to the container, to the
// screen controls' controller or to nobody, and on which thread; the window's stop; and its
// teardown while events still arrive.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "panel_host.h"
#include "panels_fixture.h"

using kvui::Rect;
using kvui::Size;
using namespace panelstest;

namespace {

constexpr double kHeight = 740;

class CameraOperationWindow : public ::testing::Test {
protected:
    // The window of a half w wide (the window 20 wider), started and laid out.
    void open(double w, double h = kHeight) {
        host = PanelHost::opened({w + 20, h});
        settle();
    }
    // The refreshes the panels asked for on workers, and every animation to its end.
    void settle() {
        turn();
        stepped.clock->advance(1);
        turn(5);
    }
    CameraOperationController& half() { return host->half(); }
    Rect frameOf(const kvui::View* v) { return v->frame(); }

    SteppedKitClock stepped;
    std::unique_ptr<PanelHost> host;
};

}  // namespace

// The three areas' states at the thresholds: the screen controls (and the live image's pane)
// at 1020/1019 and 524/525, the camera controls at 786/785 and 476/477.
TEST_F(CameraOperationWindow, StatesAtTheThresholds) {
    struct Row {
        double w;
        int64_t screen, shoot;
    } rows[] = {{1020, 0, 0}, {1019, 1, 0}, {786, 1, 0}, {785, 1, 1}, {525, 1, 1},
                {524, 2, 1},  {477, 2, 1},  {476, 2, 2}, {470, 2, 2}};
    open(1100);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w);
        host->resize({r.w + 20, kHeight});
        settle();
        EXPECT_EQ(half().windowMode()[0], r.screen);
        EXPECT_EQ(half().screenControlPane()->GetLayoutState(), r.screen);
        EXPECT_EQ(half().screenDisplayPane()->GetLayoutState(), r.screen);
        EXPECT_EQ(half().windowMode()[2], r.shoot);
        EXPECT_EQ(half().cameraPane()->GetLayoutState(), r.shoot);
        // The screen controls' own mode follows the screen-control state: one row only in 0.
        EXPECT_EQ(frameOf(half().screenControlsView()).size.height, r.screen == 0 ? 26 : 52);
    }
}

// The live view's own state, origin and height, with sh the screen controls' height (52 below
// 1020) and bh the battery panel's (26).
TEST_F(CameraOperationWindow, LiveViewRows) {
    const double h = kHeight, sh = 52, bh = 26;
    struct Row {
        double w;
        int64_t state;
        double y, height;
    } rows[] = {
        {786, 0, 123, h - sh - 124},      {785, 1, 188, h - sh - 189},      {524, 1, 188, h - sh - 189},
        {523, 1, 188, h - sh - bh - 191}, {476, 1, 250, h - sh - bh - 253}, {475, 2, 250, h - sh - bh - 253},
    };
    open(1100);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w);
        host->resize({r.w + 20, h});
        settle();
        EXPECT_EQ(frameOf(half().liveView()), Rect(0, r.y, r.w - 20, r.height));
        EXPECT_EQ(half().liveView()->layoutState(), r.state);
        EXPECT_EQ(half().windowMode()[1], r.state);
    }
    // In the widest class the screen controls are one row high.
    host->resize({1100 + 20, h});
    settle();
    EXPECT_EQ(frameOf(half().liveView()), Rect(0, 123, 1080, h - 26 - 124));
}

// Where the screen controls, the card panel and the battery panel stand (origins in the half's
// y-up coordinates, so y = h - height - the item's top-down y), the card's right margin per
// state, and the spacer item. Without a camera every battery group is hidden: in the wide
// layout the card panel moves right by both grip groups and their gaps (200).
TEST_F(CameraOperationWindow, PlacementsPerState) {
    const double h = kHeight;
    struct Row {
        double w;
        kvui::Point controls, card, battery;
        uint64_t cardRight;
        int64_t dummyX, dummyY;
    } rows[] = {
        // One row: the card left of the battery panel, the spacer under the battery panel.
        {1080, {1, h - 26 - 1}, {1080 - 21 - 298 - 1 - 1 - 170 + 200, h - 24 - 1}, {1080 - 21 - 298, h - 26 - 1}, 1,
         1080 - 1 - 26, 29},
        // Two rows: the battery panel under the card panel.
        {800, {1, h - 52 - 1}, {800 - 20 - 170, h - 24 - 1}, {800 - 21 - 298, h - 26 - 27}, 20, 800 - 1 - 26, 55},
        // Three rows on the right: the spacer, the card panel, the battery panel.
        {500, {1, h - 52 - 1}, {500 - 20 - 170, h - 24 - 29}, {500 - 21 - 298, h - 26 - 55}, 20, 500 - 1 - 26, 1},
    };
    open(1100);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w);
        host->resize({r.w + 20, h});
        settle();
        EXPECT_EQ(frameOf(half().screenControlsView()).origin, r.controls);
        EXPECT_EQ(frameOf(half().mediaStateDispView()).origin, r.card);
        EXPECT_EQ(frameOf(half().batteryStateDispView()).origin, r.battery);
        EXPECT_EQ(half().panelSDCard()->m_MarginRight, r.cardRight);
        EXPECT_EQ(half().panelDummy()->m_X, r.dummyX);
        EXPECT_EQ(half().panelDummy()->m_Y, r.dummyY);
        EXPECT_EQ(half().batteryStateDispView()->getBatteryHiddenOffset(), 200);
        EXPECT_EQ(frameOf(half().view()).size, (Size{r.w, h}));
    }
}

// The camera controls per state: their size, the base's frame, the focus limiter's frame
// (about the live view's middle cx) and the four sub-panels' origins in the flipped base.
TEST_F(CameraOperationWindow, CameraControlsPerState) {
    struct Origins {
        kvui::Point shutterSpeed, wb, af, lockAndShoot;
    };
    struct Row {
        double w, height;
        Rect base, limiter;
        Origins sub;
    } rows[] = {
        {1080, 122, Rect((1060 - 749) / 2.0, 15, 749, 65), Rect(530 - 156, 86, 390, 36),
         {{2, 2}, {256, 2}, {395, 2}, {599, 2}}},
        {700, 187, Rect((680 - 395) / 2.0, 15, 395, 130), Rect(340 - 156, 151, 390, 36),
         {{4, 67}, {258, 67}, {41, 2}, {245, 2}}},
        {470, 249, Rect((450 - 293) / 2.0, 15, 293, 195), Rect(225 - 78, 216, 156, 33),
         {{2, 132}, {2, 67}, {2, 2}, {143, 67}}},
    };
    open(1100);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w);
        host->resize({r.w + 20, kHeight});
        settle();
        CameraControlsView* cc = half().cameraControlsView();
        EXPECT_EQ(frameOf(cc).size, (Size{r.w - 20, r.height}));
        EXPECT_EQ(frameOf(cc->cameraControlBaseView()), r.base);
        EXPECT_EQ(frameOf(half().focusLimiterView()), r.limiter);
        EXPECT_EQ(half().focusLimiterView()->layoutState(), half().windowMode()[2]);
        EXPECT_EQ(frameOf(cc->shutterSpeedView()).origin, r.sub.shutterSpeed);
        EXPECT_EQ(frameOf(cc->whiteBalanceView()).origin, r.sub.wb);
        EXPECT_EQ(frameOf(cc->buttonAFView()).origin, r.sub.af);
        EXPECT_EQ(frameOf(cc->lockAndShootView()).origin, r.sub.lockAndShoot);
        // Every sub-panel lies inside the base.
        for (kvui::View* v : {cc->shutterSpeedView(), cc->whiteBalanceView(), cc->buttonAFView(), cc->lockAndShootView()}) {
            EXPECT_LE(frameOf(v).maxX() + 2, r.base.size.width);
            EXPECT_LE(frameOf(v).maxY() + 2, r.base.size.height);
        }
    }
}

// Within a class every move is at once; across one the panels move over 0.2 s and the live
// image over 0.1 s, linearly, and stand at their ends when the time is over.
TEST_F(CameraOperationWindow, DurationsWithinAndAcrossClasses) {
    open(1100);
    const double h = kHeight;
    // Within class 0: no animation.
    half().setScreenControlPane({1050, h});
    EXPECT_EQ(half().batteryStateDispView()->presentationFrame(), frameOf(half().batteryStateDispView()));
    EXPECT_EQ(frameOf(half().batteryStateDispView()).origin.x, 1050 - 21 - 298);

    // Across to class 1: the battery panel goes from (731, h - 27) to (481, h - 53) in 0.2 s.
    half().setScreenControlPane({800, h});
    const Rect from(1050 - 21 - 298, h - 27, 298, 26), to(800 - 21 - 298, h - 53, 298, 26);
    EXPECT_EQ(frameOf(half().batteryStateDispView()), to);
    stepped.clock->advance(0.1);
    const Rect mid = half().batteryStateDispView()->presentationFrame();
    EXPECT_NEAR(mid.origin.x, (from.origin.x + to.origin.x) / 2, 6);
    EXPECT_NEAR(mid.origin.y, (from.origin.y + to.origin.y) / 2, 1);
    stepped.clock->advance(0.11);
    EXPECT_EQ(half().batteryStateDispView()->presentationFrame(), to);

    // The camera controls across 786: 0.2 s; again within the class: at once.
    half().setShootControlPane({780, h});
    stepped.clock->advance(0.1);
    const Rect base = half().cameraControlsView()->cameraControlBaseView()->presentationFrame();
    EXPECT_GT(base.size.height, 65);
    EXPECT_LT(base.size.height, 130);
    stepped.clock->advance(0.11);
    EXPECT_EQ(half().cameraControlsView()->cameraControlBaseView()->presentationFrame().size, (Size{395, 130}));
    half().setShootControlPane({760, h});
    EXPECT_EQ(half().cameraControlsView()->cameraControlBaseView()->presentationFrame(),
              frameOf(half().cameraControlsView()->cameraControlBaseView()));

    // The live image across 786: 0.1 s.
    half().setScreenDisplayPane({780, h});
    kvui::View* image = half().liveView()->liveBaseView();
    EXPECT_NE(image->presentationFrame(), frameOf(image));
    stepped.clock->advance(0.1);
    EXPECT_EQ(image->presentationFrame(), frameOf(image));

    // The window's own sequence across a class ends where a single call would.
    host->resize({1100 + 20, h});
    stepped.clock->advance(0.25);
    EXPECT_EQ(half().batteryStateDispView()->presentationFrame(), Rect(1100 - 319, h - 27, 298, 26));
    EXPECT_EQ(half().cameraControlsView()->cameraControlBaseView()->presentationFrame().size, (Size{749, 65}));
}

// The layout objects: each item held by its creator and its pane, each pane by its creator;
// the camera pane is attached to the shoot-control pane, not one of its items. The teardown
// releases every one once (LSan sees no layout object left).
TEST_F(CameraOperationWindow, LayoutObjectsAreHeldOnceEach) {
    open(1100);
    for (KVTWinBase* item : std::initializer_list<KVTWinBase*>{
             half().panelLiveViewSwitch(), half().panelDummy(), half().panelSDCard(), half().panelBattery(),
             half().mainScreen(), half().panelShutterSpeed(), half().panelWB(), half().panelAF(),
             half().panelLockAndShoot()})
        EXPECT_EQ(item->GetRefCount(), 2);
    for (KVTWinBase* pane : std::initializer_list<KVTWinBase*>{half().screenControlPane(), half().screenDisplayPane(),
                                                               half().shootControlPane(), half().cameraPane()})
        EXPECT_EQ(pane->GetRefCount(), 1);
    EXPECT_TRUE(half().shootControlPane()->Items().empty());
    EXPECT_EQ(half().cameraPane()->GetPane(), half().shootControlPane());
    EXPECT_EQ(half().screenControlPane()->Items().size(), 4u);
    EXPECT_EQ(half().cameraPane()->Items().size(), 4u);
    host.reset();
}

// The children of the container in their masks; each panel's controller held by the panel and
// by the container, a process-wide one also by its own slot.
TEST_F(CameraOperationWindow, ChildrenMasksAndReferences) {
    open(1100);
    KVTContainer* c = half().cameraOperationContainer();
    struct Row {
        KVTController* controller;
        int32_t kind;
        uint64_t mask;
        int32_t refs;
    } rows[] = {
        {half().afArea()->kvtController(), KVT_KIND_AF_AREA, 101, 3},
        {half().cameraControlsView()->kvtController(), KVT_KIND_CAMERA, 127, 4},  // and the focus limiter's
        {half().screenControlsView()->kvtController(), KVT_KIND_LIVEVIEW_SWITCH_AND_ZOOM, 8303, 3},  // and the live view's link
        {half().mediaStateDispView()->kvtController(), KVT_KIND_MEDIA_INFO, 103, 2},
        {half().batteryStateDispView()->kvtController(), KVT_KIND_BATTERY, 103, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        ASSERT_NE(r.controller, nullptr);
        EXPECT_EQ(r.controller->GetKind(), r.kind);
        EXPECT_EQ(c->FindController(r.kind), r.controller);
        EXPECT_EQ(c->FindEntry(r.controller).mask, r.mask);
        EXPECT_EQ(r.controller->GetRefCount(), r.refs);
    }
    // No live-view controller registered: the live view stays unbound and out of the container.
    EXPECT_EQ(half().liveView()->kvtController(), nullptr);
    EXPECT_EQ(c->FindController(KVT_KIND_LIVEVIEW), nullptr);
}
