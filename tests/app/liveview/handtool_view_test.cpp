// The hand-tool view over the captured image: its turn and place in the base view, the limits
// from the zoomed size, the hand position clamped on a layout, and the refused moves at the
// picture's edges. Live view is off, so the controller answers the view's own grid.
#include <gtest/gtest.h>

#include "kvliveviewui/PreviewHandToolView.h"
#include "liveview_fixture.h"

namespace {

using kvui::Point;
using kvui::Rect;

class HandToolView : public liveviewtest::LiveviewOverFake {
protected:
    void SetUp() override {
        LiveviewOverFake::SetUp();
        openOn();
        super = std::make_unique<kvui::View>(Rect(0, 0, 400, 300));
        view = new PreviewHandToolView(Rect(0, 0, 160, 120));
        super->addSubview(view);
    }
    void TearDown() override {
        super.reset();
        LiveviewOverFake::TearDown();
    }
    // The view laid out for a picture of w x h at the zoom, unturned.
    void layout(double w, double h, int32_t zoom) {
        lvc->m_nZoom = zoom;
        lvc->SetRotation(0, false);
        view->setViewSizeWidthHeight(w, h);
        view->update(1.0);
    }
    std::unique_ptr<kvui::View> super;
    PreviewHandToolView* view = nullptr;
};

TEST_F(HandToolView, IsFlippedWithOneImageViewInside) {
    EXPECT_TRUE(view->isFlipped());
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews()[0], view->imageView());
    EXPECT_EQ(view->imageView()->imageScaling(), kvui::ImageScaling::ProportionallyUpOrDown);
}

TEST_F(HandToolView, FramesForEachRotation) {
    struct Row {
        int32_t rotation;
        Point origin;
        double angle;
    } rows[] = {
        {0, {50, 50}, 0},
        {1, {100, 300}, -90},  // (400 - 200) / 2, (300 - 300) / 2 + 300
        {2, {350, 250}, -180},
        {3, {300, 0}, -270},
    };
    lvc->m_nZoom = 100;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rotation);
        lvc->SetRotation(r.rotation, false);
        view->setViewSizeWidthHeight(300, 200);
        EXPECT_EQ(view->frame().origin, r.origin);
        EXPECT_EQ(view->frame().size, (kvui::Size{300, 200}));
        EXPECT_EQ(view->frameCenterRotation(), r.angle);
        EXPECT_EQ(view->appliedRotation(), r.rotation);
    }
}

TEST_F(HandToolView, SameSizeAndRotationOnlyUpdatesAtScaleOne) {
    layout(300, 200, 200);
    lvc->m_nZoomPosX = 7;
    const Rect frame = view->frame();
    const int64_t before = view->updateCount();
    view->setViewSizeWidthHeight(300.4, 200.9);  // the same once truncated
    EXPECT_EQ(view->updateCount(), before + 1);
    EXPECT_EQ(view->frame(), frame) << "not placed again";
    EXPECT_EQ(lvc->m_nZoomPosX.load(), 7) << "scale 1 keeps the position";
}

// The base view grew since the last layout (the window laid out after the first picture): the
// same picture size is centred again in it, not left where the smaller one had it.
TEST_F(HandToolView, SameSizeInAResizedBaseViewIsCentredAgain) {
    struct Row {
        int32_t rotation;
        Point origin;  // in a base view of 600 x 300
    } rows[] = {{0, {150, 50}}, {1, {200, 300}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rotation);
        super->setFrameSize({400, 300});
        lvc->m_nZoom = 200;
        lvc->SetRotation(r.rotation, false);
        view->setViewSizeWidthHeight(300, 200);
        super->setFrameSize({600, 300});
        view->setViewSizeWidthHeight(300, 200);
        EXPECT_EQ(view->frame().origin, r.origin);
        EXPECT_EQ(view->frame().size, (kvui::Size{300, 200}));
    }
}

TEST_F(HandToolView, AtFitEveryMoveIsRefusedAtBothEdges) {
    layout(300, 200, 100);
    EXPECT_EQ(view->moveMaxX(), 0);
    EXPECT_EQ(view->moveMinX(), 0);
    EXPECT_EQ(view->moveMaxY(), 0);
    EXPECT_EQ(view->imageView()->frame(), Rect(0, 0, 300, 200)) << "the picture is the view";
    struct Row {
        double dx, dy;
        bool left, right, top, bottom;
    } rows[] = {
        {5, 0, true, false, false, false},
        {-5, 0, false, true, false, false},
        {0, 5, false, false, true, false},
        {0, -5, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + "," + std::to_string(r.dy));
        EXPECT_FALSE(view->canMoveX(r.dx) && view->canMoveY(r.dy));
        view->moveXY(r.dx, r.dy);
        EXPECT_EQ(view->isLeftMoveMax(), r.left);
        EXPECT_EQ(view->isRightMoveMax(), r.right);
        EXPECT_EQ(view->isTopMoveMax(), r.top);
        EXPECT_EQ(view->isBottomMoveMax(), r.bottom);
        EXPECT_EQ(view->imageView()->frame().origin, (Point{0, 0}));
    }
}

TEST_F(HandToolView, AnOvershootingMoveIsRefusedWholeNotShortened) {
    layout(300, 200, 200);
    view->imageView()->setFrameOrigin({-10, -100});
    EXPECT_FALSE(view->canMoveX(30));
    view->moveXY(30, 0);
    EXPECT_TRUE(view->isLeftMoveMax());
    EXPECT_EQ(view->imageView()->frame().origin, (Point{-10, -100})) << "no snap to the edge";
    EXPECT_TRUE(view->canMoveX(10)) << "up to the edge is allowed";
    view->moveXY(10, 4);
    EXPECT_FALSE(view->isLeftMoveMax());
    EXPECT_EQ(view->imageView()->frame().origin, (Point{0, -96}));
    EXPECT_EQ(view->currentPos(), (Point{0, -96}));
}

TEST_F(HandToolView, LayoutScalesAndClampsTheHandPosition) {
    // 200 x 100 at 150 %: the grid 301 x 151 (odd), limits 150 - 100 = 50 and 75 - 50 = 25.
    layout(200, 100, 150);
    EXPECT_EQ(lvc->GetFocusPointColumns(), 301);
    EXPECT_EQ(view->moveMaxX(), 50);
    EXPECT_EQ(view->moveMinX(), -50);
    EXPECT_EQ(view->moveMaxY(), 25);
    struct Row {
        int32_t x, y;
        double scale;
        int32_t wantX, wantY;
    } rows[] = {
        {40, 10, 2.0, 50, 20},
        {-40, -20, 2.0, -50, -25},
        {11, -3, 0.5, 5, -1},  // truncated toward 0
    };
    for (const Row& r : rows) {
        lvc->m_nZoomPosX = r.x;
        lvc->m_nZoomPosY = r.y;
        view->update(r.scale);
        EXPECT_EQ(lvc->m_nZoomPosX.load(), r.wantX);
        EXPECT_EQ(lvc->m_nZoomPosY.load(), r.wantY);
    }
    // The picture frame follows the controller's visible rectangle.
    const KVTVisibleRect v = lvc->GetVisibleRect();
    EXPECT_EQ(view->imageView()->frame(), Rect(-v.originX, -v.originY, 300, 150));
    double w = 0, h = 0;
    lvc->GetLiveImageSize(&w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 150);
}

TEST_F(HandToolView, ZoomChangeRelayoutsByTheRatio) {
    layout(200, 100, 150);
    lvc->m_nZoomPosX = 20;
    lvc->m_nZoom = 300;
    view->updateDisplayPointFromScale();
    EXPECT_EQ(view->appliedZoom(), 300);
    EXPECT_EQ(lvc->m_nZoomPosX.load(), 40) << "twice the zoom, twice the steps";
    const int64_t n = view->updateCount();
    view->updateDisplayPointFromScale();
    EXPECT_EQ(view->updateCount(), n) << "unchanged zoom: nothing";
}

}  // namespace
