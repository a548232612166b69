// The overlay views over the fake: the overlay picture's size factors and turns, the guide
// lines' hits and drags, the crop frame's rectangle, the panel's image-size following, the
// focus-area view's bounded retry, the overlay picture's placement and drag offsets, and a
// custom white-balance click that could not measure.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvui_test.h"
#include "panel_fixture.h"
#include "scratch_dir.h"

namespace {

using namespace panelfixture;

Point centreOf(kvui::View* v) {
    const Rect b = v->bounds();
    return v->convertPointToView({b.midX(), b.midY()}, v->superview());
}

void centreAt(kvui::View* v, Point c) {
    const Point now = centreOf(v);
    v->setFrameOrigin({v->frame().minX() + c.x - now.x, v->frame().minY() + c.y - now.y});
}

// ---------------------------------------------------------------- overlay picture

TEST_F(LiveviewPanel, OverlayPictureFactorsChangeInAnyOrder) {
    openOn();
    make();
    OverlayImageView* v = panel->overlayImageView();
    v->setFrameSize({200, 100});
    // Scale: 100 -> 50 halves, 50 -> 400 multiplies by 8, whatever came between.
    v->changeScaleVal(50);
    EXPECT_DOUBLE_EQ(v->frame().size.width, 100);
    v->setViewAngleRatio(0.5);
    EXPECT_DOUBLE_EQ(v->frame().size.width, 50);
    v->setViewAngleRatio(0.5);
    EXPECT_DOUBLE_EQ(v->frame().size.width, 50) << "the same ratio again changes nothing";
    v->changeScaleVal(400);
    EXPECT_DOUBLE_EQ(v->frame().size.width, 400);
    v->setViewAngleRatio(1.0);
    EXPECT_DOUBLE_EQ(v->frame().size.width, 800);
    EXPECT_DOUBLE_EQ(v->frame().size.height, 400);

    // The crop mode's zoom table: 100 -> 130 enlarges by 1.3116..., 130 -> 200 by the quotient.
    cameraHas(true, false, liveviewtest::kLarge32, 2);
    v->setFrameSize({100, 100});
    lvc->m_nZoom = 130;
    v->changeZoomVal(0);
    EXPECT_NEAR(v->frame().size.width, 131.16278924317928, 1e-9);
    lvc->m_nZoom = 200;
    v->changeZoomVal(0);
    EXPECT_NEAR(v->frame().size.width, 204.9418581924676, 1e-9);
    lvc->m_nZoom = 100;

    // Black-belt ratios: a change between two positive ratios resizes, nothing else does.
    struct Belt {
        double ratio, width;
    } belts[] = {{0, 200}, {2, 200}, {NAN, 200}, {1.5, 200}, {3, 400}, {-1, 400}, {4, 400}, {2, 200}};
    v->setFrameSize({200, 100});
    for (const Belt& b : belts) {
        v->setAdjustInBlackBeltRatio(b.ratio);
        EXPECT_DOUBLE_EQ(v->frame().size.width, b.width) << "ratio " << b.ratio;
    }

    // Turns: 30 clockwise, 30 again nothing, -30 counter-clockwise.
    struct Turn {
        int32_t degrees;
        double kitAngle;
    } turns[] = {{30, -30}, {30, -30}, {-30, 30}, {0, 0}};
    for (const Turn& t : turns) {
        v->changeRotateVal(t.degrees);
        EXPECT_DOUBLE_EQ(v->frameCenterRotation(), t.kitAngle) << t.degrees;
    }
    // Opacity 0: transparent, still shown.
    v->setOverlayVisibility(true);
    v->changeAlphaVal(0);
    EXPECT_EQ(v->alphaValue(), 0);
    EXPECT_FALSE(v->isHidden());
    v->changeAlphaVal(50);
    EXPECT_NEAR(v->alphaValue(), 0.5, 1e-6);
}

// Placement from offsets and offsets from a drag, against the displayed image's centre.
TEST_F(LiveviewPanel, OverlayPlacementAndDragOffsets) {
    openOn();
    make();
    KVTCtrlOverlaySetting* o = linkOverlay(true, false);
    OverlayImageView* v = panel->overlayImageView();
    v->setFrameSize({60, 40});
    const Rect bb = panel->liveBaseView()->bounds();
    const Point mid{bb.midX(), bb.midY()};
    // Crop mode at 200: the centre 4 points right and 3 lower.
    cameraHas(true, false, liveviewtest::kLarge32, 2);
    lvc->m_nZoom = 200;
    panel->moveHorizontal(0);
    panel->moveVertical(0);
    EXPECT_NEAR(centreOf(v).x, mid.x + 4, 1e-6);
    EXPECT_NEAR(centreOf(v).y, mid.y - 3, 1e-6);
    cameraHas(false, false, liveviewtest::kLarge32, 2);
    lvc->m_nZoom = 100;

    // The displayed image: the live image view's picture fitted.
    const Size B = panel->liveImageView()->bounds().size, p = panel->liveImageView()->image().size();
    const double s = std::min(B.width / p.width, B.height / p.height);
    const double W = double(float(p.width * s)), H = double(float(p.height * s));
    struct Drag {
        const char* what;
        double dx, dy;  // the centre's distance from the image centre, in image widths/heights
        int32_t horizontal, vertical;
        double backX;  // where the centre ends, in widths
    } drags[] = {
        {"centred", 0, 0, 0, 0, 0},
        {"a quarter left, truncated toward 0", -0.257, 0, -25, 0, -0.257},
        {"10 points past the right edge: back on it", 0.5 + 10 / W, 0.1, 50, 10, 0.5},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        centreAt(v, {mid.x + d.dx * W, mid.y + d.dy * H});
        panel->notifyMoseEvent(1);
        EXPECT_EQ(o->m_OverlayMoveHorizontalVal.load(), d.horizontal);
        EXPECT_EQ(o->m_OverlayMoveVerticalVal.load(), d.vertical);
        EXPECT_NEAR(centreOf(v).x, mid.x + d.backX * W, 1e-3);
    }
    // The stored offsets put it back after a move elsewhere.
    centreAt(v, mid);
    panel->updateOverlayPos();
    EXPECT_NEAR(centreOf(v).x, mid.x + 50 * W / 100, 1e-6);
    EXPECT_NEAR(centreOf(v).y, mid.y + 10 * H / 100, 1e-6);
}

// ---------------------------------------------------------------- guide lines

TEST_F(LiveviewPanel, GuideLineHitsCursorsAndDragsByRotation) {
    openOn();
    make();
    GuidelineView* g = panel->guidelineView();
    g->setHidden(false);
    g->setGuidelineRect(Rect(100, 100, 400, 300));  // lines at x 300 and y 250
    KVTCtrlGuidelineView* c = g->controller();
    auto event = [&](Point inView, double dx = 0, double dy = 0) {
        kvui::Event e;
        e.locationInWindow = g->convertPointToView(inView, nullptr);
        e.deltaX = dx, e.deltaY = dy;
        return e;
    };
    struct Hit {
        const char* what;
        double rotate;
        Point at;
        bool on;
        kvui::Cursor::Kind cursor;
    } hits[] = {
        {"5 points right of the vertical line", 0, {305, 150}, true, kvui::Cursor::Kind::ResizeLeftRight},
        {"5.1 points: off", 0, {305.1, 150}, false, kvui::Cursor::Kind::Arrow},
        {"5 points above the horizontal line", 0, {150, 255}, true, kvui::Cursor::Kind::ResizeUpDown},
        {"both lines", 0, {302, 248}, true, kvui::Cursor::Kind::Crosshair},
        {"the vertical line turned a quarter", -90, {297, 150}, true, kvui::Cursor::Kind::ResizeUpDown},
        {"the horizontal line turned three quarters", -270, {150, 246}, true, kvui::Cursor::Kind::ResizeLeftRight},
    };
    for (const Hit& h : hits) {
        SCOPED_TRACE(h.what);
        g->setRotate(h.rotate);
        g->guidelineMouseExited(event({0, 0}));
        g->guidelineMouseMoved(event(h.at));
        EXPECT_EQ(g->isOnGuideLine(), h.on);
        EXPECT_EQ(g->shownCursor()->kind(), h.cursor);
    }

    // Both lines picked at the crossing, dragged by 10 right under each rotation.
    struct Move {
        double rotate;
        double vShift, hShift;  // of the vertical line's x and the horizontal line's y
    } moves[] = {{0, 10, 0}, {-90, 0, 10}, {-180, -10, 0}, {-270, 0, -10}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.rotate);
        g->setDefaultMoveGuideline();
        g->setRotate(m.rotate);
        g->guidelineMouseDown(event({300, 250}));
        EXPECT_EQ(g->getSelectedGuideline(), 3);
        const double v0 = c->GetVerticalGuidelinePos(), h0 = c->GetHorizontalGuidelinePos();
        g->guidelineMouseDragged(event({310, 250}, 10, 0));
        EXPECT_NEAR(c->GetVerticalGuidelinePos() - v0, m.vShift, 1e-9);
        EXPECT_NEAR(c->GetHorizontalGuidelinePos() - h0, m.hShift, 1e-9);
    }
    // Nothing picked 6 points away: a drag moves nothing.
    g->setDefaultMoveGuideline();
    g->setRotate(0);
    g->guidelineMouseDown(event({306, 150}));
    EXPECT_EQ(g->getSelectedGuideline(), 0);
    g->guidelineMouseDragged(event({316, 150}, 10, 0));
    EXPECT_DOUBLE_EQ(c->GetVerticalGuidelinePos(), 200);

    // The ratios are saved with the window and come back.
    ScratchDir scratch;
    PropertyRegister::SetFolderSource([&](std::string& settings, std::string& older) {
        settings = older = scratch.path();
        return true;
    });
    g->guidelineMouseDown(event({300, 150}));
    g->guidelineMouseDragged(event({340, 150}, 40, 0));
    panel->propertyRegisterSave();
    g->setDefaultMoveGuideline();
    panel->propertyRegisterRestore();
    EXPECT_DOUBLE_EQ(c->GetVerticalGuidelinePos(), 240);
    PropertyRegister::SetFolderSource(nullptr);
}

// ---------------------------------------------------------------- crop frame

TEST_F(LiveviewPanel, CropFrameRectangleOfTheRecord) {
    struct Row {
        const char* what;
        _CROP_AREA_FRAME_INFO info;
        bool drawn;
        Rect rect;
    } rows[] = {
        {"a quarter frame in red", {{256, 256, 512, 512, 255, 0, 0, 100}}, true, Rect(128, 96, 256, 192)},
        {"-1 anywhere: none", {{256, 256, 512, 512, 255, -1, 0, 100}}, false, {}},
        {"-1 in the size: none", {{256, 256, -1, 512, 255, 0, 0, 100}}, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::optional<Rect> got = CropAreaFrameView::frameRect(r.info, 512, 1024, 768);
        ASSERT_EQ(got.has_value(), r.drawn);
        if (r.drawn) EXPECT_EQ(*got, r.rect);
    }

    // Drawn: the red stroke on the frame's left edge; no record: nothing there.
    openOn();
    make();
    lvc->SetLiveImageSize(1024, 768);
    CropAreaFrameView* v = panel->cropAreaFrameView();
    v->setHidden(false);
    const _CROP_AREA_FRAME_INFO red{{256, 256, 512, 512, 255, 0, 0, 100}};
    const Rect expect = *CropAreaFrameView::frameRect(red, v->bounds().size.width, 1024, 768);
    auto leftEdge = [&] {
        Image bitmap = v->bitmapImageRepForCachingDisplayInRect(v->bounds());
        v->cacheDisplayInRectToBitmapImageRep(v->bounds(), bitmap);
        const int row = int(v->bounds().size.height - expect.midY());
        const uint8_t* px = bitmap.bitmapData() + size_t(row) * size_t(bitmap.bytesPerRow()) + size_t(expect.minX()) * 4;
        return Color{px[0], px[1], px[2], px[3]};
    };
    v->setFrameInfo(red);
    const Color on = leftEdge();
    EXPECT_EQ(on.r, 255);
    EXPECT_EQ(on.g, 0);
    v->setFrameInfo(std::nullopt);
    EXPECT_NE(leftEdge().r, 255) << "no value: nothing drawn";
}

// ---------------------------------------------------------------- the camera's image size

TEST_F(LiveviewPanel, ImageSizeGivesTheAspectOnce) {
    openOn();
    make();
    // On a thread of its own, as 101 comes: the main thread turns meanwhile.
    auto changeProp = [&] {
        std::atomic<bool> done{false};
        std::thread t([&] {
            panel->changeProp();
            done = true;
        });
        while (!done) turn(5);
        t.join();
        turn();
    };
    struct Row {
        int64_t imageSize;
        float x, y;
    } rows[] = {{11, 65, 24}, {0, 16, 9}, {22, 16, 9}, {1, 3, 2}, {12, 5, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.imageSize);
        cameraHas(false, false, r.imageSize, 2);
        changeProp();
        EXPECT_EQ(lvc->asspectX.load(), r.x);
        EXPECT_EQ(lvc->asspectY.load(), r.y);
    }
    // Unchanged sizes: not set again.
    lvc->asspectX = 1;
    changeProp();
    EXPECT_EQ(lvc->asspectX.load(), 1.0f);
    // A read that fails sets nothing, and the grid is still given.
    cameraHas(false, false, 11, 2);
    panel->afArea()->journal.take();
    fake->Script("KLR_GetProp", std::vector<fakekorvlr::Result>(4, {-1}));
    changeProp();
    EXPECT_EQ(lvc->asspectX.load(), 1.0f);
    EXPECT_NE(panel->afArea()->journal.take().find("setAFDivision:"), std::string::npos);
}

// The mask: the panel's ground over the belts, clear over the picture.
TEST_F(LiveviewPanel, MaskCoversTheBeltsInTheGround) {
    live();
    make();
    const Rect r(0, 0, 640, 480);
    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(lvc->GetValidImageRect(640, 480, &x, &y, &w, &h));
    const Image mask = panel->CreateImageMaskImage(r);
    ASSERT_FALSE(mask.isNull());
    auto alphaAt = [&](double px, double pyUp) {
        const int row = int(480 - 1 - pyUp);
        return mask.bitmapData()[size_t(row) * size_t(mask.bytesPerRow()) + size_t(px) * 4 + 3];
    };
    EXPECT_EQ(alphaAt(320, 240), 0) << "the picture stays clear";
    ASSERT_TRUE(x > 0 || y > 0) << "the 3:2 frame has belts";
    if (y > 0) {
        EXPECT_EQ(alphaAt(320, y / 2), 255) << "bottom belt";
        EXPECT_EQ(alphaAt(320, 480 - y / 2), 255) << "top belt";
        EXPECT_EQ(pixel(mask, 320, int(y / 2)), panel->backgroundColor()) << "in the ground";
    }
    if (x > 0) EXPECT_EQ(alphaAt(x / 2, 240), 255) << "left belt";
    EXPECT_TRUE(panel->CreateImageMaskImage(Rect(0, 0, 0, 0)).isNull()) << "no rectangle: no mask";
}

// ---------------------------------------------------------------- focus-area view

// Without a usable rectangle the area is asked again every 20 ms for at most 2 s.
TEST_F(LiveviewPanel, ShowAFAreaRetriesForABoundedTime) {
    live();
    make();
    LiveviewImageView* iv = panel->liveImageView();
    const Size kept = iv->frame().size;
    iv->setFrameSize({0, 0});
    panel->showAFArea();
    EXPECT_TRUE(panel->showAFAreaRetrying());
    EXPECT_TRUE(panel->afArea()->isHidden());
    stepped->advance(1.0);
    EXPECT_TRUE(panel->showAFAreaRetrying()) << "still trying after a second";
    stepped->advance(1.1);
    EXPECT_FALSE(panel->showAFAreaRetrying()) << "given up after two";
    EXPECT_TRUE(panel->afArea()->isHidden());
    // Laid out while it tries: it shows.
    panel->showAFArea();
    stepped->advance(0.1);
    iv->setFrameSize(kept);
    stepped->advance(0.05);
    EXPECT_FALSE(panel->showAFAreaRetrying());
    EXPECT_FALSE(panel->afArea()->isHidden());
    EXPECT_TRUE(panel->afArea()->isShowAFArea());
    panel->dismissAFArea();
    EXPECT_TRUE(panel->afArea()->isHidden());
}

TEST_F(LiveviewPanel, ZoneHoverFrameFactors) {
    struct Row {
        int64_t size;
        float w, h;
    } rows[] = {{1, 0.21f, 0.21f}, {17, 0.21f, 0.21f}, {18, 0.35f, 0.21f}, {2, 0.35f, 0.21f},
                {19, 0.35f, 0.35f}, {20, 0.49f, 0.49f}, {0, 0.49f, 0.49f}};
    for (const Row& r : rows) {
        const auto [w, h] = AFArea::zoneHoverFactors(r.size);
        EXPECT_EQ(w, r.w) << r.size;
        EXPECT_EQ(h, r.h) << r.size;
    }
}

// A white-balance click that could not measure (no custom mode) still reports, with -1.
TEST_F(LiveviewPanel, CustomWBClickWithoutAModeReportsMinusOne) {
    struct Probe : AFAreaViewDelegate {
        void delegateAFAreaViewSetCustomWBResult(int64_t r) override { result = r; }
        std::atomic<int64_t> result{-100};
    } probe;
    live();
    make();
    cameraControls();
    feed(sceneBytes(640, 480));
    panel->update(KVT_EVENTTYPE_CWBAREA_SETTING_START);
    turn();
    AFArea* a = panel->afArea();
    ASSERT_TRUE(a->isCWB());
    a->delegate = &probe;
    const AFPointCell* cell = KVTCtrlAFArea::GetInstance()->GetCell(0);
    ASSERT_NE(cell, nullptr) << "the grid is built";
    kvui::Event e;
    e.type = kvui::EventType::LeftMouseDown;
    e.locationInWindow = a->convertPointToView({cell->cx, cell->cy}, nullptr);
    a->mouseDown(e);
    ASSERT_TRUE(kvuitest::waitUntil([&] { return probe.result.load() != -100 && !a->isUpdating(); }));
    EXPECT_EQ(probe.result.load(), -1);
    // Outside every cell: nothing starts.
    probe.result = -100;
    e.locationInWindow = a->convertPointToView({-50, -50}, nullptr);
    a->mouseDown(e);
    EXPECT_FALSE(a->isUpdating());
    turn();
    EXPECT_EQ(probe.result.load(), -100);
    a->delegate = panel;
}

}  // namespace
