// The live-view panel's pointer over the fake, with Qt input into a window: each tool's
// dispatch, the click's operations by the record's setting with no camera call on the main
// thread, a second click refused while the first's task runs, the window closed meanwhile, the
// live hand tool in whole steps, the captured-image hand tool after the guide lines went, the
// pointer's readout on leaving, the zoom queries and the white-balance result texts.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <thread>

#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "mouse_fixture.h"

namespace {

using namespace panelfixture;
using kvuitest::qtPoint;
using kvuitest::sendMouse;

TEST_F(LiveviewMouse, ClickOperationsByTheRecordWithNoCameraCallOnTheMainThread) {
    struct Row {
        int64_t record;
        const char* wants;  // a step the operation makes
    } rows[] = {
        {0, "Area0="}, {1, "Release=0x9300"}, {2, "Release=0x104"}, {7, "Release=0x104"},  // 7 acts as 2
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.record);
        // A shot leaves live view off: each row starts it again.
        if (panel) {
            panel->detachFromSuperview();
            delete panel;
            panel = nullptr;
            window.reset();
        }
        liveAt(100);
        fake->SetValues(fakekorvlr::kRecordClickOperation, {r.record});
        fake->ClearJournal();
        ASSERT_TRUE(panel->mouseEventEnabled());
        click({centre().x + 150, centre().y + 60});
        EXPECT_FALSE(panel->mouseEventEnabled()) << "no second click until this one ends";
        ASSERT_TRUE(kvuitest::waitUntil([&] { return panel->mouseEventEnabled(); }));
        turn();
        EXPECT_NE(steps().find(r.wants), std::string::npos) << steps();
        EXPECT_EQ(mainThreadCameraCalls(), "");
        if (r.record == 0) {
            // The same point again writes nothing and only ends the click.
            fake->ClearJournal();
            click({centre().x + 150, centre().y + 60});
            ASSERT_TRUE(kvuitest::waitUntil([&] { return panel->mouseEventEnabled(); }));
            turn();
            EXPECT_EQ(steps().find("Area"), std::string::npos) << steps();
        }
    }
}

// While the series picks a focus-bracketing end point a click picks it, whatever the record
// says and whichever tool is chosen: manual focus, the largest single point, the push.
TEST_F(LiveviewMouse, ClickWhileTheSeriesPicksAnEndPoint) {
    liveAt(100);
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
    fake->SetValues("KLR_CapProp 0x2259", {64, 64, 65536, 1000, 200, 50, 30, 10, 0});
    poll({"FocusMode", "MediaRecord", "FocusPos"});
    auto* series = new KVTCtrlSequentialShooting();
    series->SetFocusBKTOn(true, true);
    series->SetFocusBKTEndPoint2Selecting(true);
    DeviceKeyMap keys;
    lvc->GetReferenceCameraPropKeys(keys);
    keys.AddKeys({"ReleaseStatus", "FocusArea", "AFMode", "FocusMode", "FocusSizeSingle", "FocusPos", "MediaRecord"}, false);
    pollKeys(keys);
    fake->SetValues(fakekorvlr::kRecordClickOperation, {0});
    lvc->StartHandTool();
    turn();
    fake->ClearJournal();
    click({centre().x + 150, centre().y + 60});
    EXPECT_FALSE(panel->mouseEventEnabled());
    ASSERT_TRUE(kvuitest::waitUntil([&] { return panel->mouseEventEnabled(); }));
    turn();
    const std::string s = steps();
    EXPECT_NE(s.find("FocusMode=1"), std::string::npos) << "manual focus for the push: " << s;
    EXPECT_NE(s.find(",5 Release=0xA000"), std::string::npos) << "the largest point, then the push: " << s;
    EXPECT_FALSE(series->IsFocusBKTEndPointSelecting()) << "picked";
    EXPECT_FALSE(panel->draggingImage()) << "no hand-tool drag";
    EXPECT_EQ(mainThreadCameraCalls(), "");
    lvc->EndHandTool();
    series->Release();
}

// A zoom click on the picture but beside every focus point (the square AF area of a 1:1
// aspect leaves the picture's sides bare): the log line, no zoom, no 105 or 106.
TEST_F(LiveviewMouse, ZoomClickBesideEveryPointIsOutOfRange) {
    liveAt(100);
    lvc->SetAspect(1, 1);
    lvc->StartZoomInTool();
    turn();
    LiveviewImageView* v = panel->liveImageView();
    const Rect af = v->getValidateAFRect();
    const Rect r = v->getImageRect();
    double w = 0, h = 0;
    lvc->GetLiveViewImageSize(&w, &h, r.size.width, r.size.height);
    const double left = (v->bounds().size.width - w) / 2;
    ASSERT_LT(left + 4, af.minX()) << "the AF area is narrower than the picture";
    fake->ClearJournal();
    testing::internal::CaptureStderr();
    click({left + 2, centre().y});
    ASSERT_TRUE(kvuitest::waitUntil([&] { return !lvc->m_bZoomClickPending.load(); }));
    turn(50);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[mouseDownZoomTool:] click point is out of range."), std::string::npos) << log;
    EXPECT_EQ(lvc->m_nZoom.load(), 100);
    const std::string s = steps();
    EXPECT_EQ(s.find("105"), std::string::npos) << s;
    EXPECT_EQ(s.find("106"), std::string::npos) << s;
    // The same tool on a point zooms.
    click(centre());
    ASSERT_TRUE(kvuitest::waitUntil([&] { return lvc->m_nZoom.load() != 100; }));
    lvc->EndZoomInTool();
}

TEST_F(LiveviewMouse, ClickOutsideThePictureTakesNothing) {
    liveAt(100);
    fake->ClearJournal();
    click({2, 2});  // in the view, beside the live frame's belts? at least not on any point
    turn();
    EXPECT_TRUE(panel->mouseEventEnabled());
    EXPECT_EQ(steps(), "");
}

TEST_F(LiveviewMouse, LiveHandToolMovesInWholeSteps) {
    struct Row {
        int32_t rotation;
        bool alongY;  // a horizontal movement moves y
    } rows[] = {{0, false}, {1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rotation);
        liveAt(160);
        lvc->SetRotation(r.rotation, false);
        panel->doRotate();
        lvc->StartHandTool();
        turn();
        const double step = r.rotation == 1 ? panel->offsetY() : panel->offsetX();
        ASSERT_GT(step, 1);
        auto moved = [&] { return r.alongY ? panel->dragStart().y : panel->dragStart().x; };
        Point p = centre();
        press(p);
        EXPECT_TRUE(panel->draggingImage()) << "the snapshot shows";
        EXPECT_EQ(panel->handToolImageView()->alphaValue(), 0.5);
        EXPECT_FALSE(panel->handToolImageView()->image().isNull());
        // 2.5 steps to the left in one event: one step, the rest dropped.
        p.x -= 2.5 * step;
        drag(p);
        EXPECT_EQ(std::fabs(moved()), 1);
        // Smaller movements add up until they pass a step.
        for (int i = 0; i < 2; ++i) {
            p.x -= 0.4 * step;
            drag(p);
            EXPECT_EQ(std::fabs(moved()), 1) << i;
        }
        p.x -= 0.4 * step;
        drag(p);
        EXPECT_EQ(std::fabs(moved()), 2);
        release(p);
        ASSERT_TRUE(kvuitest::waitUntil([&] { return !panel->handtoolProcessing(); }));
        turn();
        EXPECT_FALSE(panel->draggingImage());
        EXPECT_TRUE(panel->handToolImageView()->image().isNull()) << "the snapshot goes after the commit";
        const int32_t pos = r.alongY ? lvc->m_nZoomPosY.load() : lvc->m_nZoomPosX.load();
        EXPECT_EQ(std::abs(pos), 2) << "committed";
        lvc->EndHandTool();
        panel->detachFromSuperview();
        delete panel;
        panel = nullptr;
        window.reset();
        lvc->m_nZoomPosX = 0;
        lvc->m_nZoomPosY = 0;
    }
}

TEST_F(LiveviewMouse, LiveHandToolStopsAtTheRangeEnd) {
    liveAt(160);
    lvc->StartHandTool();
    turn();
    const int32_t h = panel->getMovablePointX() / 2;
    Point p = centre();
    press(p);
    for (int i = 0; i < h + 5; ++i) {
        p.x -= 1.5 * panel->offsetX();
        drag(p);
    }
    release(p);
    ASSERT_TRUE(kvuitest::waitUntil([&] { return !panel->handtoolProcessing(); }));
    EXPECT_EQ(lvc->m_nZoomPosX.load(), h);
}

// Over the captured image the guide lines go first; the same mouse-down, sent again, starts
// the drag of the hand-tool view, and the mouse-up commits its steps.
TEST_F(LiveviewMouse, CapturedImageHandToolHidesTheGuideLinesThenDrags) {
    openOn();
    make();
    host();
    linkGuide(true);
    lvc->m_nZoom = 200;
    const std::string full = sceneBytes(96, 64);
    CCameraData* image = new CCameraData();
    image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(full.data())), full.size(), 0, 1, 0);
    lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image));
    image->Release();
    turn(50);
    panel->update(KVT_EVENTTYPE_GUIDELINE_ON);
    lvc->StartHandTool();
    turn();
    ASSERT_FALSE(panel->guidelineView()->isHidden());
    Point p = centre();
    press(p);
    EXPECT_TRUE(panel->guidelineView()->isHidden()) << "hidden first";
    EXPECT_FALSE(panel->previewHandtoolDragging()) << "not from inside the handler";
    turn();
    EXPECT_TRUE(panel->previewHandtoolDragging()) << "the mouse-down sent again starts the drag";
    PreviewHandToolView* hv = panel->previewHandToolView();
    EXPECT_FALSE(hv->isHidden());
    const Point before = hv->imageView()->frame().origin;
    p.x -= 30;
    drag(p);
    EXPECT_EQ(hv->imageView()->frame().origin.x, before.x - 30) << "the picture follows the pointer";
    const int32_t hx = lvc->m_nZoomPosX.load();
    release(p);
    ASSERT_TRUE(kvuitest::waitUntil([&] { return lvc->m_nZoomPosX.load() != hx; }));
    EXPECT_FALSE(panel->previewHandtoolDragging());
    EXPECT_EQ(lvc->m_nZoomPosX.load(), hx + int32_t(30 / panel->offsetX()));
}

// The zoomed picture in the hand-tool view is larger than the view: what lies outside the view
// is not drawn over the rest of the window.
TEST_F(LiveviewMouse, CapturedImageHandToolViewKeepsThePictureInside) {
    openOn();
    make();
    host();
    lvc->m_nZoom = 250;
    const std::string full = sceneBytes(96, 64);
    CCameraData* image = new CCameraData();
    image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(full.data())), full.size(), 0, 1, 0);
    lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image));
    image->Release();
    turn(50);
    lvc->StartHandTool();
    turn();
    PreviewHandToolView* hv = panel->previewHandToolView();
    ASSERT_FALSE(hv->imageView()->image().isNull());
    const Rect picture = hv->imageView()->frame();
    ASSERT_GT(picture.size.width, hv->bounds().size.width) << "zoomed beyond the view";
    // Points of the window beside the hand-tool view, where the picture's frame reaches.
    const Rect shown = hv->convertRectToView(hv->bounds(), nullptr);
    const std::vector<Point> beside = {{shown.minX() - 8, shown.midY()}, {shown.midX(), shown.maxY() + 8},
                                       {shown.maxX() + 8, shown.minY() - 8}};
    QWidget* w = window->hostWidget();
    auto colours = [&] {
        window->displayIfNeeded();
        const QImage img = w->grab().toImage();
        std::vector<QRgb> c;
        for (const Point& p : beside) c.push_back(img.pixel(int(p.x), int(w->height() - p.y)));
        return c;
    };
    const std::vector<QRgb> hidden = colours();
    press(centre());
    turn();
    ASSERT_TRUE(panel->previewHandtoolDragging());
    ASSERT_FALSE(hv->isHidden());
    EXPECT_EQ(colours(), hidden);
    release(centre());
    turn();
    lvc->EndHandTool();
}

TEST_F(LiveviewMouse, LeavingThePictureSends32769Once) {
    liveAt(100);
    linkHistogram(true);
    lvc->SetHistogramController(hist);
    turn();
    auto moveTo = [&](Point inImage) { sendMouse(*window, QEvent::MouseMove, at(inImage)); };
    moveTo(centre());
    turn();
    histSeen.take();
    const Rect b = panel->liveBaseView()->bounds();
    moveTo({b.maxX() + 10, b.midY()});
    moveTo({b.maxX() + 12, b.midY()});
    turn();
    const std::string seen = histSeen.take({KVT_EVENTTYPE_HISTOGRAM_PREVIEW});
    EXPECT_EQ(seen.find("32769"), seen.rfind("32769")) << seen;
    EXPECT_NE(seen.find("32769"), std::string::npos) << seen;
    EXPECT_EQ(lvc->GetPointerPos().x, -1.0f);
}

TEST_F(LiveviewMouse, ZoomQueriesWithoutACamera) {
    make();
    EXPECT_EQ(panel->getMinZoomValue(), 100);
    EXPECT_EQ(panel->getMaxZoomValue(), 1000) << "six built-in steps";
}

TEST_F(LiveviewMouse, WhiteBalanceResultTexts) {
    openOn();
    make();
    // The application's English texts, not the keys.
    const struct {
        int64_t result;
        const char* text;
    } rows[] = {{0, "White balance measurement failed"},
                {1, "White balance measured: Good"},
                {2, "White balance measurement: Over (too bright)"},
                {3, "White balance measurement: Under (too dark)"},
                {4, "White balance measurement failed"},
                {-1, "White balance measurement failed"}};
    for (const auto& r : rows) {
        panel->delegateAFAreaViewSetCustomWBResult(r.result);
        turn();
        EXPECT_EQ(panel->lblResult()->stringValue(), r.text) << r.result;
    }
}

TEST_F(LiveviewMouse, ZoomClickMapsOnAWorker) {
    liveAt(100);
    lvc->StartZoomInTool();
    turn();
    fake->ClearJournal();
    click(centre());
    ASSERT_TRUE(kvuitest::waitUntil([&] { return lvc->m_nZoom.load() != 100; }));
    turn();
    EXPECT_EQ(lvc->m_nZoom.load(), lvc->GetZoomValue(2));
    EXPECT_FALSE(lvc->m_bZoomClickPending.load());
    EXPECT_EQ(mainThreadCameraCalls(), "");
    lvc->EndZoomInTool();
}

}  // namespace

