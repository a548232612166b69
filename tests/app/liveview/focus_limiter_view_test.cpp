// The focus-limiter strip over the fake session bundle with the real camera-controls controller
// on the kit's stepped clock: the distance labels, both layouts, the bars drawn, the temporary
// shows and their timers, an invalid "FocusLimiter", and the buttons' buffer and release gating.
#include <gtest/gtest.h>

#include <thread>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvliveviewui/FocusLimiterView.h"
#include "kvmodel/KVCameraDependent.h"
#include "kvplatform/runloop.h"
#include "kvui/animation.h"
#include "kvui_test.h"
#include "liveview_fixture.h"

namespace {

using kvui::Color;
using kvui::Rect;

// The two models differ in MODELCAP_RELEASE_EX, which decides what the buttons follow: the buffer
// count without it, the release status with it.
const kvmodel::ModelClass kLimiterModel = {
    .className = "LimiterPlain",
    .base = &CKVCameraDependentVela4::kClass,
    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_FOCUS_LIMITER | MODELCAP_MODE};
const kvmodel::ModelClass kLimiterReleaseExModel = {
    .className = "LimiterReleaseEx",
    .base = &CKVCameraDependentVela4::kClass,
    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_FOCUS_LIMITER | MODELCAP_MODE | MODELCAP_RELEASE_EX};

// Runs the main loop for a stretch of real time, so work queued to the main thread gets done. The
// strip's timers follow the stepped clock and do not move on through this wait; a test advances
// that clock itself and then calls this to let due timers fire.
void turn(int ms = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) kvp::RunLoop::main().runFor(kvp::Millis(2));
}

// The distance is divided by 1000 and shown with one decimal, for feet just as for metres: 12345
// reads 12.3ft. 16777215 alone stands for infinity, one less is an ordinary distance, and the
// space before the unit belongs to the infinity form.
TEST(FocusLimiterLabels, DistancesReadAsMetresFeetOrInfinity) {
    struct Case {
        int64_t distance;
        const char* unit;
        std::string want;
    } cases[] = {
        {16777215, "ft", "\u221E ft"},
        {16777215, "m", "\u221E m"},
        {2500, "m", "2.5m"},
        {0, "m", "0.0m"},
        {0, "ft", "0.0ft"},
        {12345, "ft", "12.3ft"},
        {16777214, "m", "16777.2m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FocusLimiterView::GetLabelStringScaleUnit(c.distance, c.unit), c.want) << c.distance << c.unit;
}

class FocusLimiter : public liveviewtest::LiveviewOverFake {
protected:
    void SetUp() override {
        LiveviewOverFake::SetUp();
        stepped = std::make_shared<kvui::SteppedClock>();
        // Set before the strip is made, so that its timers are counted on this clock from the
        // start.
        kvui::Clock::setMain(stepped);
        kvui::Image::setPictureFolder(KV_PICTURES);
    }
    void TearDown() override {
        // The strip goes first, while the controller it uses still exists. The short turn then
        // runs what is still queued on the main loop before the clock is put back, and the
        // controller and the session follow last.
        delete view;
        view = nullptr;
        turn(5);
        kvui::Clock::setMain(nullptr);
        kvui::Image::setPictureFolder({});
        if (ctrl) ctrl->Release();
        LiveviewOverFake::TearDown();
    }
    void open(const kvmodel::ModelClass& model) {
        openModel(model, "ZRM9A");
        make();
    }
    // The controller and the strip over the session open now.
    void make() {
        KVTCtrlCamera::GetInstance()->Release();  // one an earlier case left over its camera
        // Made before the strip, because initializeController is handed no controller and has to
        // find one in place.
        ctrl = new KVTCtrlCamera();
        view = new FocusLimiterView(Rect(0, 0, 390, 36));
        view->initializeController();
        view->resize(0);
    }
    // The camera's limiter in custom mode with this indicator and range A, B; polled and read.
    void camera(const _SDK_FOCUS_LIMITER_INDICATOR& ind, int64_t rangeA, int64_t rangeB, int64_t unit,
                bool valid = true) {
        // Sets what the camera answers, then takes the controller through a poll and a refresh so
        // that it holds those values before the strip is updated. The unit is 0 for metres, 2 for
        // feet and -1 for none.
        fake->SetPropValues(0x226e, {2});
        fake->SetValues("KLR_GetProp 0x226B @0",
                        {ind.lCurrent, ind.lDOF_Near, ind.lDOF_Far, ind.lPos_A, ind.lPos_B, ind.lStatus});
        fake->SetPropValues(0x226c, {3});
        fake->SetValues("KLR_GetProp 0x226C @1", {rangeA, rangeB});
        fake->SetPropValues(0x4216, {unit});
        // Invalid: every read of the poll and of the refresh fails.
        if (!valid) fake->Script("KLR_GetProp", std::vector<fakekorvlr::Result>(400, fakekorvlr::Result{-1}));
        // The controller has to be marked as shown before it is asked for its keys; those keys are
        // then the ones the poll reads.
        ctrl->SetShowCtrl(true);
        DeviceKeyMap l;
        ctrl->GetReferenceCameraPropKeys(l);
        pollKeys(l);
        // The poll has run by now; this notification makes the controller refresh from it. It must
        // come before the scripted failures are cleared, or the refresh would read good values in
        // the invalid case.
        ctrl->NotifyEvent(101, 0);
        if (!valid) fake->Script("KLR_GetProp", {});
        _SDK_FOCUS_LIMITER_INDICATOR read{};
        int64_t range[2] = {};
        // Proves the controller is in the wanted state, so a later failure points at the strip. A
        // failed ASSERT leaves just this helper and not the test that called it.
        ASSERT_EQ(ctrl->GetFocusLimiter(&read, range), valid ? 0 : -1);
    }
    // The relayed call on a thread of its own, then its main-queue work.
    void relay(const std::function<void()>& call) {
        // The calls under test are made off the main thread, as a relayed event would be. Joining
        // first means that their main-queue work is already posted when the loop is turned;
        // without the turn the views would still show the old state.
        std::thread t(call);
        t.join();
        turn();
    }
    // Draws the view into a bitmap of its own size, so the pixels can be probed without a window.
    kvui::Image drawn(kvui::View* v) {
        kvui::Image b = v->bitmapImageRepForCachingDisplayInRect(v->bounds());
        v->cacheDisplayInRectToBitmapImageRep(v->bounds(), b);
        return b;
    }
    static Color at(const kvui::Image& b, int x, int yUp) {
        // yUp counts from the bottom as the view does, while the bitmap's rows start at the top:
        // in a bitmap 6 pixels high, yUp 3 is row 2. Pixels are 4 bytes apart and the fourth is
        // left out of the colour.
        const int row = b.pixelsHigh() - 1 - yUp;
        const uint8_t* p = b.bitmapData() + size_t(row) * size_t(b.bytesPerRow()) + size_t(x) * 4;
        return Color::rgb(p[0], p[1], p[2]);
    }

    // Shared with kvui::Clock and kept here so that a test can advance it.
    std::shared_ptr<kvui::SteppedClock> stepped;
    KVTCtrlCamera* ctrl = nullptr;
    // Owned by the fixture and deleted in TearDown; the controller is released instead of deleted.
    FocusLimiterView* view = nullptr;
};

TEST_F(FocusLimiter, BothLayoutsPlaceEveryPartAndPicture) {
    open(kLimiterModel);
    struct Case {
        int64_t kind;
        Rect gauge, point, line, range, btnA, lblA, btnB, lblB;
        kvui::Size marker;
        double markerY;
    } cases[] = {
        {0, {6, 7, 300, 23}, {6, 7, 300, 6}, {6, 4, 300, 3}, {6, 0, 300, 3}, {311, 16, 30, 10}, {342, 17, 44, 10},
         {311, 1, 30, 10}, {342, 2, 44, 10}, {12, 30}, 3},
        {2, {3, 5, 150, 11}, {3, 5, 150, 3}, {3, 3, 150, 2}, {3, 0, 150, 2}, {38, 19, 24, 8}, {62, 19, 33, 10},
         {94, 19, 24, 8}, {118, 19, 33, 10}, {6, 15}, 2},
    };
    // The fields are the current position, the near and far ends of the depth of field, flags A
    // and B, and the status. Positions run over 1024, so 256 and 768 are a quarter and three
    // quarters: 75 and 225 on the 300-point gauge, 37.5 and 112.5 on the 150-point one.
    _SDK_FOCUS_LIMITER_INDICATOR ind{500, 400, 600, 256, 768, 1};
    camera(ind, 1000, 3000, 0);
    // One update serves both layouts, so resize has to place the flags again from the positions it
    // already has.
    relay([&] { view->update(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        view->resize(c.kind);
        EXPECT_EQ(view->layoutState(), c.kind);
        EXPECT_EQ(view->scaleGaugeView()->frame(), c.gauge);
        EXPECT_EQ(view->focusPointView()->frame(), c.point);
        EXPECT_EQ(view->lineView()->frame(), c.line);
        EXPECT_EQ(view->focusRangeView()->frame(), c.range);
        EXPECT_EQ(view->btnFocusLimiterA()->frame(), c.btnA);
        EXPECT_EQ(view->lblFocusLimiterA()->frame(), c.lblA);
        EXPECT_EQ(view->btnFocusLimiterB()->frame(), c.btnB);
        EXPECT_EQ(view->lblFocusLimiterB()->frame(), c.lblB);
        EXPECT_EQ(view->markerAView()->frame().size, c.marker);
        // The flags at a quarter and three quarters of the gauge.
        EXPECT_EQ(view->markerAView()->frame().origin, (kvui::Point{c.gauge.size.width / 4, c.markerY}));
        EXPECT_EQ(view->markerBView()->frame().origin, (kvui::Point{c.gauge.size.width * 3 / 4, c.markerY}));
        EXPECT_FALSE(view->scaleGaugeView()->image().isNull()) << "the gauge picture";
        EXPECT_FALSE(view->btnFocusLimiterA()->btnImages().at(0).isNull()) << "button A's pictures";
    }
}

TEST_F(FocusLimiter, TheBarsLabelsAndAnInvalidLimiter) {
    open(kLimiterModel);
    // rangeNear and rangeFar are the flags in ascending order, whichever of A and B is the
    // smaller. lStatus picks the colour: 1 gives kValid, 0 gives kInvalid.
    struct Case {
        const char* what;
        _SDK_FOCUS_LIMITER_INDICATOR ind;
        int64_t rangeA, rangeB, unit;
        bool valid;
        std::string lblA, lblB;
        int64_t rangeNear, rangeFar;
        Color rangeColour;
    } cases[] = {
        {"metres, A 800 and B 200 drawn from 200 to 800", {512, 384, 640, 800, 200, 1}, 2500, 0, 0, true, "2.5m",
         "0.0m", 200, 800, FocusRangeView::kValid},
        {"feet and infinity, the range invalid", {100, 50, 150, 100, 900, 0}, 16777215, 1200, 2, true, "\u221E ft",
         "1.2ft", 100, 900, FocusRangeView::kInvalid},
        {"no unit read: no labels", {100, 50, 150, 100, 900, 1}, 1000, 2000, -1, true, "", "", 100, 900,
         FocusRangeView::kValid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera(c.ind, c.rangeA, c.rangeB, c.unit);
        relay([&] { view->update(); });
        EXPECT_EQ(view->scaleUnit(), c.unit);
        EXPECT_EQ(view->lblFocusLimiterA()->stringValue(), c.lblA);
        EXPECT_EQ(view->lblFocusLimiterB()->stringValue(), c.lblB);
        // Checked as an ASSERT because the pixel probes below mean nothing for a bar that is not
        // drawing.
        ASSERT_TRUE(view->focusRangeView()->isDrawing());
        EXPECT_EQ(view->focusRangeView()->nearPos(), c.rangeNear);
        EXPECT_EQ(view->focusRangeView()->farPos(), c.rangeFar);
        EXPECT_EQ(view->focusPointView()->current(), c.ind.lCurrent);
        // Probes in the 300-point bars: inside the range its colour, outside clear.
        const kvui::Image range = drawn(view->focusRangeView());
        // The middle of the range in pixels: for 200 to 800 it is 500 x 300 / 1024 = 146.
        const int mid = int((c.rangeNear + c.rangeFar) / 2 * 300 / 1024);
        EXPECT_EQ(at(range, mid, 1), c.rangeColour);
        const kvui::Image point = drawn(view->focusPointView());
        // The middle of the depth of field: 384 and 640 become pixels 112 and 187, and their
        // middle is 149. The current position 512 lies at 150, so the probe is taken 3 further
        // right, at 152, to stay off it and still inside the blue.
        const int depth = int((c.ind.lDOF_Near * 300 / 1024 + c.ind.lDOF_Far * 300 / 1024) / 2);
        EXPECT_EQ(at(point, depth + 3, 3), FocusPointView::kDepth) << "the depth of field in blue";
        EXPECT_EQ(at(point, 299, 3), Color::rgb(0, 0, 0)) << "past it the black ground";
    }
    // An invalid "FocusLimiter": both bars stop, both labels empty, the flags stay where they were.
    const kvui::Point flagA = view->markerAView()->frame().origin;
    // Flag A is given 1000 here, far from its last place, so an update that used the failed
    // reading would show as a moved flag. The wrapper stops the test if the helper's own ASSERT
    // fails.
    ASSERT_NO_FATAL_FAILURE(camera({10, 5, 15, 1000, 20, 1}, 500, 600, 0, false));
    relay([&] { view->update(); });
    EXPECT_FALSE(view->focusPointView()->isDrawing());
    EXPECT_FALSE(view->focusRangeView()->isDrawing());
    EXPECT_EQ(view->lblFocusLimiterA()->stringValue(), "");
    EXPECT_EQ(view->lblFocusLimiterB()->stringValue(), "");
    EXPECT_EQ(view->markerAView()->frame().origin, flagA);
    // A stopped bar must still draw without trouble and keep its full width.
    const kvui::Image range = drawn(view->focusRangeView());
    EXPECT_EQ(range.pixelsWide(), 300);
}

// The time runs from the latest show. The shows come at 0 s and 2 s, so the panel is still there
// at 3.0 s and 4.9 s and gone at 5.1 s, past 2 + 3. A forced show has no end of its own: 10 s
// later the panel is still up.
TEST_F(FocusLimiter, TemporaryShowsLastThreeSecondsFromTheLastUnlessThePanelIsFixed) {
    open(kLimiterModel);
    struct Step {
        const char* what;
        std::function<void()> act;
        double advance;
        bool hidden;
    };
    // Each step: the clock moves on, then the call, then the look.
    const Step steps[] = {
        {"hidden from the start", [] {}, 0, true},
        {"a temporary show", [&] { view->temporaryShowPanel(); }, 0, false},
        {"2 s later another", [&] { view->temporaryShowPanel(); }, 2.0, false},
        {"3 s after the first still shown", [] {}, 1.0, false},
        {"just before 3 s after the second", [] {}, 1.9, false},
        {"3 s after the second hidden", [] {}, 0.2, true},
        {"a forced show", [&] { view->forcedShowPanel(); }, 0, false},
        {"lasts", [] {}, 10, false},
        {"a change with the panel flag clear hides", [&] { view->changeShowPanel(); }, 0, true},
    };
    for (const Step& s : steps) {
        stepped->advance(s.advance);
        // Lets a timer that came due fire before the step's call, so the call meets the state of
        // that moment. The second turn runs the main-queue work of the call itself.
        turn();
        s.act();
        turn();
        EXPECT_EQ(view->isHidden(), s.hidden) << s.what;
    }
    // The timer stops at a forced show; a temporary show while the controller keeps the panel
    // shown leaves it shown when it runs out.
    view->temporaryShowPanel();
    turn();
    // Confirms that a timer was running, without which the check after the forced show would prove
    // nothing.
    EXPECT_TRUE(view->panelTimerRunning());
    view->forcedShowPanel();
    turn();
    EXPECT_FALSE(view->panelTimerRunning());

    // Markers: forced A shows both with A picked; a temporary marker show hides both 3 s on.
    view->forcedShowMarker(1);
    turn();
    EXPECT_FALSE(view->markerAView()->isHidden());
    EXPECT_FALSE(view->markerBView()->isHidden());
    EXPECT_EQ(view->lastSelectMarker(), 1);
    EXPECT_EQ(view->subviews().back(), view->markerAView()) << "the picked flag on top";
    view->forcedShowMarker(2);
    turn();
    EXPECT_EQ(view->subviews().back(), view->markerBView());
    view->temporaryShowMarker();
    turn();
    // 2.9 s and then 0.2 s step over the 3 s mark, so the flags are seen just before and just
    // after the timer runs out.
    stepped->advance(2.9);
    turn();
    EXPECT_FALSE(view->markerAView()->isHidden());
    stepped->advance(0.2);
    turn();
    EXPECT_TRUE(view->markerAView()->isHidden());
    EXPECT_TRUE(view->markerBView()->isHidden());
    EXPECT_EQ(view->lastSelectMarker(), 2) << "the pick survives";
}

// The buttons after an update and after a buffer count, case by case on one session.
struct Gate {
    const char* what;
    int64_t images, releaseStatus;
    // Checked after update and then after updateBufferCapacity on the same camera state. Where the
    // two values differ, it is the second call that looked at the state.
    bool enabledAfterUpdate, enabledAfterBuffer;
};

TEST_F(FocusLimiter, ButtonsFollowTheBufferOnThePlainRelease) {
    open(kLimiterModel);
    // Makes sure the model really takes the plain path; on the other one the expectations below
    // would not apply.
    ASSERT_FALSE(CKVCamera::GetInstance()->IsSupportReleaseEx());
    // The cases run on one session and build on each other. With 2 images waiting, update still
    // leaves the buttons enabled and the buffer count then disables them; the next update finds
    // them disabled and enables them again.
    const Gate cases[] = {
        {"buffer empty; the release bit is not looked at", 0, 0x100, true, true},
        {"images waiting", 2, 0, true, false},
        {"empty again", 0, 0, true, true},
    };
    for (const Gate& c : cases) {
        SCOPED_TRACE(c.what);
        fake->SetValues("KLR_GetReleaseStatus", {c.releaseStatus});
        // The first value is the number of images waiting, the one the cases vary.
        fake->SetValues("IKorvLR::GetBufferCapacity", {c.images, 10});
        camera({500, 400, 600, 256, 768, 1}, 1000, 2000, 0);
        relay([&] { view->update(); });
        EXPECT_EQ(view->btnFocusLimiterA()->isEnabled(), c.enabledAfterUpdate);
        EXPECT_EQ(view->btnFocusLimiterB()->isEnabled(), c.enabledAfterUpdate);
        relay([&] { view->updateBufferCapacity(); });
        EXPECT_EQ(view->btnFocusLimiterA()->isEnabled(), c.enabledAfterBuffer);
        EXPECT_EQ(view->btnFocusLimiterB()->isEnabled(), c.enabledAfterBuffer);
    }
}

TEST_F(FocusLimiter, ButtonsFollowTheReleaseStatusOnTheExtendedRelease) {
    // Put into the fake before the session is opened, so that the answer is there when the camera
    // is asked for it. The ASSERT below confirms that it was taken up.
    fake->SetList("KLR_CapReleaseEx", {3});
    open(kLimiterReleaseExModel);
    ASSERT_TRUE(CKVCamera::GetInstance()->IsSupportReleaseEx());
    // 0x100 is tested as a bit and not by equality: 0x8100 disables the buttons too, even with an
    // empty buffer. 0x4000 leaves them enabled with 2 images waiting, which would have disabled
    // them on the plain release.
    const Gate cases[] = {
        {"release bit 0x100", 2, 0x100, false, false},
        {"other bits only; the buffer is not asked", 2, 0x4000, true, true},
        {"0x100 among others", 0, 0x8100, false, false},
    };
    for (const Gate& c : cases) {
        SCOPED_TRACE(c.what);
        fake->SetValues("KLR_GetReleaseStatus", {c.releaseStatus});
        fake->SetValues("IKorvLR::GetBufferCapacity", {c.images, 10});
        camera({500, 400, 600, 256, 768, 1}, 1000, 2000, 0);
        relay([&] { view->update(); });
        EXPECT_EQ(view->btnFocusLimiterA()->isEnabled(), c.enabledAfterUpdate);
        EXPECT_EQ(view->btnFocusLimiterB()->isEnabled(), c.enabledAfterUpdate);
        relay([&] { view->updateBufferCapacity(); });
        EXPECT_EQ(view->btnFocusLimiterA()->isEnabled(), c.enabledAfterBuffer);
        EXPECT_EQ(view->btnFocusLimiterB()->isEnabled(), c.enabledAfterBuffer);
    }
}

TEST_F(FocusLimiter, ButtonAWritesTheLimitOnAWorker) {
    open(kLimiterModel);
    camera({500, 400, 600, 256, 768, 1}, 1000, 2000, 0);
    // Drops the calls of the setup, so the first KLR_SetProp found below comes from the click.
    fake->ClearJournal();
    view->btnFocusLimiterA()->performClick();
    // The write happens on a worker, so it may not be in the journal when performClick returns and
    // has to be waited for.
    ASSERT_TRUE(kvuitest::waitUntil([&] { return !callsOf("KLR_SetProp").empty(); }));
    const std::vector<fakekorvlr::Call> sets = callsOf("KLR_SetProp");
    // Ends the test before the arguments are indexed if there are fewer than three.
    ASSERT_GE(sets[0].args.size(), 3u);
    EXPECT_EQ(sets[0].args[0], 0x226A);
    EXPECT_EQ(sets[0].args[2], 1);
    // The journal keeps the calling thread as a hash of its id, so this thread's id is hashed the
    // same way for the comparison.
    EXPECT_NE(sets[0].thread, std::hash<std::thread::id>()(std::this_thread::get_id())) << "not on the main thread";
}

}  // namespace
