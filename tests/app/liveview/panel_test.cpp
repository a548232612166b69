// The live-view panel over the fake session bundle: its layout, cursors and event rows, live
// frames decoded as they come, the zoomed crop and document view, quarter turns, the captured
// image, the exposure warning, the small views' input, the bounded waits, and the close while a
// worker still delivers zoomed frames.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <thread>

#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveview/OverlayFile.h"
#include "kvliveviewui/Liveview.h"
#include "kvplatform/runloop.h"
#include "kvui/animation.h"
#include "kvui_test.h"
#include "liveview_fixture.h"
#include "panel_fixture.h"

namespace {

using namespace panelfixture;

using kvui::Color;
using kvui::Image;
using kvui::Point;
using kvui::Rect;
using kvui::Size;

// ---------------------------------------------------------------- layout

TEST_F(LiveviewPanel, ImageAreaFollowsThePanelSize) {
    // The live-view session has to be open before a panel is built, and make() is called once for
    // each row because it lays the panel out for one size only.
    openOn();
    struct Row {
        Size panel;
        Size area;
    } rows[] = {
        {{680, 580}, {640, 480}},
        {{1000, 560}, {2000.0 / 3, 500}},  // height-limited
        {{200, 150}, {120, 155}},          // 120 x 90, raised to the least height
    };
    // The rows agree with 40 points kept free in width and 60 in height, and a 4 : 3 picture
    // fitted into the rest. For 680 x 580 that leaves 640 x 520, so the width decides and the
    // height is 480; for 1000 x 560 it leaves 960 x 500, so the height decides and the width is
    // 500 * 4 / 3. For 200 x 150 the fit gives 120 x 90, and only the height is then raised, which
    // breaks the 4 : 3 shape.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.panel.width) + " x " + std::to_string(r.panel.height));
        make(r.panel);
        const Rect base = panel->liveBaseView()->frame();
        EXPECT_NEAR(base.size.width, r.area.width, 1e-9);
        EXPECT_NEAR(base.size.height, r.area.height, 1e-9);
        EXPECT_EQ(panel->liveImageView()->frame().size, base.size);
        // Centring holds even where the area is taller than the panel: in the 200 x 150 row the
        // origin is (40, -2.5), so the area reaches 2.5 points past the lower and the upper edge.
        EXPECT_EQ(base.origin, (Point{(r.panel.width - base.size.width) / 2, (r.panel.height - base.size.height) / 2}))
            << "centred";
        // The y axis counts upwards here, so the label's origin lies its own height below the
        // lower edge of the image area.
        const Rect label = panel->lblResult()->frame();
        EXPECT_EQ(label.origin, (Point{base.minX(), base.minY() - label.size.height})) << "just under the image";
        EXPECT_EQ(panel->getImageViewSize(), (Size{base.size.width, base.size.height - label.size.height}));
        // The next make() overwrites the pointer without freeing what it held, and TearDown()
        // deletes whatever is left in it. Clearing it after the delete keeps a failure between the
        // rows from ending in a second delete.
        delete panel;
        panel = nullptr;
    }
}

TEST_F(LiveviewPanel, ViewsStackInOrderAndStartEmpty) {
    openOn();
    make();
    // The list runs from back to front. The size is asserted before the indexing, and only the two
    // lowest views are fixed, so further views may be added above them.
    const std::vector<kvui::View*>& top = panel->subviews();
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0], panel->liveScrollView()) << "the scroll view is the bottom";
    EXPECT_EQ(top[1], panel->liveBaseView());
    const std::vector<kvui::View*>& base = panel->liveBaseView()->subviews();
    const std::vector<kvui::View*> order = {panel->liveImageView(),   panel->liveMaskView(),
                                            panel->overlayContainer(), panel->afArea(),
                                            panel->cropAreaFrameView(), panel->guidelineView(),
                                            panel->handToolContainer(), panel->previewHandToolView()};
    // The whole list is compared, so a view added to the base view, or moved within it, must be
    // entered in this order too. The order decides what covers what: the mask and the overlay lie
    // over the picture, the focus areas over both.
    EXPECT_EQ(base, order);
    EXPECT_EQ(panel->overlayImageView()->superview(), panel->overlayContainer());
    EXPECT_FALSE(panel->liveImageView()->image().isNull()) << "the initial picture shows";
    EXPECT_TRUE(panel->lblResult()->isHidden());
    EXPECT_EQ(panel->backgroundColor(), Color::rgb(76, 76, 76));
    EXPECT_EQ(panel->dummyView(), panel->liveScrollView()->documentView());
    EXPECT_FALSE(panel->liveScrollView()->hasHorizontalScroller());
}

TEST_F(LiveviewPanel, CursorKinds) {
    openOn();
    make();
    struct Row {
        uint64_t kind;
        kvui::Cursor::Kind shown;
    } rows[] = {{0, kvui::Cursor::Kind::Arrow},    {1, kvui::Cursor::Kind::Custom},
                {2, kvui::Cursor::Kind::Custom},   {3, kvui::Cursor::Kind::OpenHand},
                {4, kvui::Cursor::Kind::ClosedHand}, {5, kvui::Cursor::Kind::Arrow},
                {77, kvui::Cursor::Kind::Arrow}};
    // The stored kind and the shown cursor are separate: 5 and 77 have no cursor of their own and
    // show the arrow, yet currentCursorType() still returns the number that was set. Code that
    // reads the kind back must therefore cope with values outside 0 to 4.
    for (const Row& r : rows) {
        panel->setCursor(r.kind);
        EXPECT_EQ(panel->currentCursorType(), r.kind) << "stored unchanged";
        ASSERT_TRUE(panel->shownCursor());
        EXPECT_EQ(panel->shownCursor()->kind(), r.shown) << r.kind;
        // A custom cursor also has to carry a picture, since its kind would read Custom even if
        // loading the picture had failed.
        if (r.shown == kvui::Cursor::Kind::Custom) EXPECT_FALSE(panel->shownCursor()->image().isNull());
    }
}

// ---------------------------------------------------------------- the event rows

TEST_F(LiveviewPanel, EventRows) {
    // The rows share one panel and run in the order written, so a later row starts from the state
    // an earlier one left. 16387 has a picking cursor to take back only because 16386 set it, and
    // the same goes for 65538 after 65537 and for 0x8000006A after 0x80000069. Moving or removing
    // a row can empty the meaning of the one after it.
    openOn();
    make();
    struct Row {
        const char* what;
        std::function<void()> before;
        uint64_t code;
        const char* hooks;    // the panel's hooks, in order
        std::function<void()> check;
    };
    const Row rows[] = {
        {"1028 changes nothing", {}, 1028, "", {}},
        {"8196 changes nothing", {}, 8196, "", {}},
        {"101: the sizes followed, the mask and the focus-area grid after them", {}, KVT_EVENTTYPE_UPDATE,
         "changeProp;updateAFAreaRect;updateImageMaskImage:NO;updateAFAreaRect;", {}},
        {"103: ground and mask", {}, KVT_EVENTTYPE_PROPERTY_WRITTEN, "updateImageMaskImage:NO;", {}},
        {"8197: zoom-in cursor", {}, KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON, "",
         [&] { EXPECT_EQ(panel->currentCursorType(), 1u); }},
        {"8199: zoom-out cursor", {}, KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON, "",
         [&] { EXPECT_EQ(panel->currentCursorType(), 2u); }},
        {"8201: open hand", {}, KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON, "",
         [&] { EXPECT_EQ(panel->currentCursorType(), 3u); }},
        {"8198: arrow", [&] { panel->setCursor(1); }, KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF,
         "", [&] { EXPECT_EQ(panel->currentCursorType(), 0u); }},
        {"522: open hand", {}, KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON, "",
         [&] { EXPECT_EQ(panel->currentCursorType(), 3u); }},
        {"2049 then 2050: guide lines shown, hidden",
         [&] {
             // The guide lines have to be on the screen before the row's own event, or the check
             // for hidden would pass without any work done. The turn is needed because the view
             // changes from the main queue.
             panel->update(KVT_EVENTTYPE_GUIDELINE_ON);
             turn();
             EXPECT_FALSE(panel->guidelineView()->isHidden());
             panel->hooks.take();
         },
         KVT_EVENTTYPE_GUIDELINE_OFF, "", [&] { EXPECT_TRUE(panel->guidelineView()->isHidden()); }},
        {"2051 while the guide lines are hidden does nothing", {}, KVT_EVENTTYPE_GUIDELINE_ASPECT, "", {}},
        {"1030 and 1031 reach the focus-area view",
         [&] { panel->update(KVT_EVENTTYPE_AFAREA_UPDATE_START); }, KVT_EVENTTYPE_AFAREA_UPDATE_END, "",
         [&] { EXPECT_NE(panel->afArea()->journal.take().find("update:1030;update:1031;"), std::string::npos); }},
        {"16386: the picking cursor", {}, KVT_EVENTTYPE_FOCUSBKT_SELECT_START, "",
         [&] { EXPECT_TRUE(panel->liveImageView()->isSpoitMode()); }},
        {"16387: back", {}, KVT_EVENTTYPE_FOCUSBKT_SELECT_END, "",
         [&] { EXPECT_FALSE(panel->liveImageView()->isSpoitMode()); }},
        {"65537: white-balance area on", {}, KVT_EVENTTYPE_CWBAREA_SETTING_START, "showAFArea;updateAFAreaRect;",
         [&] {
             // take() empties the journal, so its text is kept in a local for the two searches
             // below; a second take() would return nothing of this event.
             const std::string j = panel->afArea()->journal.take();
             // rfind with position 0 matches at the start only, so nothing older may be in the
             // journal. The check of the 1030 and 1031 row emptied it, which is why that row has
             // to stay ahead of this one.
             EXPECT_EQ(j.rfind("setIsCWB:YES;setAFDivision:25,17;", 0), 0u) << "the finest grid: " << j;
             EXPECT_NE(j.find("showFocusView;setCWBCurrentPosAndSize;"), std::string::npos) << j;
             EXPECT_FALSE(panel->afArea()->isHidden());
             EXPECT_FALSE(panel->lblResult()->isHidden());
             EXPECT_TRUE(panel->liveImageView()->isSpoitMode());
             EXPECT_EQ(panel->currentCursorType(), 0u);
         }},
        {"65538: off", {}, KVT_EVENTTYPE_CWBAREA_SETTING_END, "dismissAFArea;",
         [&] {
             // The full comparison works because the check of the row before took everything the
             // switching on had written. It also fixes the order: the focus view is dismissed
             // before the white-balance mode is cleared.
             EXPECT_EQ(panel->afArea()->journal.take(), "dismissFocusView;setIsCWB:NO;");
             EXPECT_TRUE(panel->afArea()->isHidden());
             EXPECT_TRUE(panel->lblResult()->isHidden());
             EXPECT_FALSE(panel->liveImageView()->isSpoitMode());
         }},
        {"0x80000069: clicks and scrollers off", {}, KVT_EVENTTYPE_CONTROL_DISABLE, "",
         [&] {
             EXPECT_FALSE(panel->mouseEventEnabled());
             EXPECT_FALSE(panel->liveScrollView()->verticalScroller()->isEnabled());
         }},
        {"0x8000006A: on again", {}, KVT_EVENTTYPE_CONTROL_ENABLE, "",
         [&] {
             EXPECT_TRUE(panel->mouseEventEnabled());
             EXPECT_TRUE(panel->liveScrollView()->verticalScroller()->isEnabled()) << "live view is off";
         }},
        {"513 to 521 without an overlay controller change nothing",
         [&] {
             // Work still queued by earlier rows could write to the overlay's journal later on.
             // The turn lets it finish before the journal is emptied, so the empty text at the end
             // speaks for the events of this row alone.
             turn();
             panel->overlayImageView()->journal.take();
             panel->update(513);
         },
         KVT_EVENTTYPE_OVERLAY_ON, "", [&] { EXPECT_EQ(panel->overlayImageView()->journal.take(), ""); }},
    };
    // Each row has two phases. The first turn and take() discard the hooks caused by the
    // preparation and by the row before; the second turn runs what update() has queued, and only
    // then are the hooks compared. Without the first pair the exact comparison would see foreign
    // entries.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.before) r.before();
        turn();
        panel->hooks.take();
        panel->update(int64_t(r.code));
        turn();
        EXPECT_EQ(panel->hooks.take(), r.hooks);
        if (r.check) r.check();
    }
}

TEST_F(LiveviewPanel, OverlayRowsActOnTheLinkedController) {
    openOn();
    make();
    // Both flags start as off, so the rows below show what the event codes do by themselves. The
    // five values set next are all different, so the journal tells which of them a call was given.
    KVTCtrlOverlaySetting* o = linkOverlay(false, false);
    o->m_OverlayAlphaVal = 40;
    o->m_OverlayScaleVal = 120;
    o->m_OverlayRotateVal = 15;
    o->m_OverlayMoveVerticalVal = -3;
    o->m_OverlayMoveHorizontalVal = 4;
    struct Row {
        uint64_t code;
        const char* calls;
    } rows[] = {
        {KVT_EVENTTYPE_OVERLAY_ON, "setOverlayVisibility:YES;changeAlphaVal:40;"},
        {KVT_EVENTTYPE_OVERLAY_ALPHA, "changeAlphaVal:40;"},
        {KVT_EVENTTYPE_OVERLAY_MOVE, ""},
        // The new size placed again at the stored offsets.
        {KVT_EVENTTYPE_OVERLAY_SCALE, "changeScaleVal:120;changeHorizontalVal:4;changeVertivalVal:-3;"},
        {KVT_EVENTTYPE_OVERLAY_VERTICAL, "changeVertivalVal:-3;"},
        {KVT_EVENTTYPE_OVERLAY_HORIZONTAL, "changeHorizontalVal:4;"},
        {KVT_EVENTTYPE_OVERLAY_ROTATE, "changeRotateVal:15;"},
        {KVT_EVENTTYPE_OVERLAY_OFF, "setOverlayVisibility:NO;"},
    };
    // The journal is taken twice in each row. The first take comes before the main queue has
    // turned and must be empty: update() queues the view change even though the test calls it from
    // the main thread itself. The second, after the turn, must hold exactly the calls of the row.
    for (const Row& r : rows) {
        panel->update(int64_t(r.code));
        EXPECT_EQ(panel->overlayImageView()->journal.take(), "") << r.code << ": views change on the main thread only";
        turn();
        EXPECT_EQ(panel->overlayImageView()->journal.take(), r.calls) << r.code;
    }
    // This rests on the last row being OVERLAY_OFF; with another row at the end the view would be
    // left visible.
    EXPECT_TRUE(panel->overlayImageView()->isHidden());

    // The hand tool on and the overlay shown: a mouse tool's end replays 522 (open hand).
    o->m_OverlayImageOn = true;
    // The same event gave kind 0 in the 8198 row of EventRows, where no overlay controller was
    // linked. Here the shown overlay and its hand tool together turn the result into 3.
    o->m_bHandTool = true;
    panel->update(KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF);
    turn();
    EXPECT_EQ(panel->currentCursorType(), 3u);
    panel->update(KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON);
    turn();
    EXPECT_EQ(panel->currentCursorType(), 3u) << "the overlay's hand tool keeps its cursor";
}

TEST_F(LiveviewPanel, OverlayPictureComesOnlyFromALocalRegularFile) {
    openOn();
    make();
    KVTCtrlOverlaySetting* o = linkOverlay(true, false);
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/overlay-panel.png";
    // A space and a letter beyond ASCII: only their escapes name the file.
    const std::string spaced = dir + "/overlay panel \xC3\xA9.png";
    // Both files exist and decode, so a row that names one of them and is refused is refused for
    // the form of its path and not for a missing picture.
    for (const std::string& f : {file, spaced}) {
        QImage q(8, 6, QImage::Format_RGBX8888);
        q.fill(qRgb(10, 20, 30));
        ASSERT_TRUE(q.save(QString::fromStdString(f), "PNG"));
    }
    struct Row {
        std::string path;
        bool shown;
    } rows[] = {
        {"file://" + file, true}, {file, false}, {"relative/overlay.png", false}, {"file://" + dir, false},
        {"file://" + spaced, true}, {overlayfile::fileURL(spaced), true}, {"file://" + file + "%", false},
        {"file://" + file + "%00", false},
        {"http://127.0.0.1/overlay.png", false}, {"/dev/zero", false}, {"", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        // The picture is cleared first, because a row that is refused would otherwise still show
        // what the accepted row before it had loaded.
        panel->overlayImageView()->setImage(Image());
        // Storing the path succeeds for each row, the empty and the http one included. The
        // controller does not judge the path; the refusal comes when the panel handles the image
        // event, so a caller learns nothing of it from this return value.
        ASSERT_TRUE(o->SetOverlayImagePath(r.path.c_str()));
        panel->update(KVT_EVENTTYPE_OVERLAY_IMAGE);
        turn();
        EXPECT_EQ(!panel->overlayImageView()->image().isNull(), r.shown);
    }
    std::remove(file.c_str());
    std::remove(spaced.c_str());
}

// ---------------------------------------------------------------- live frames

TEST_F(LiveviewPanel, LiveFramesReachTheScreen) {
    live();
    make();
    // The two scenes differ in width only, so the width alone tells which frame is on the screen
    // in the checks that follow.
    const std::string a = sceneBytes(64, 48), b = sceneBytes(80, 48);
    feed(a);
    const Image shown = panel->liveImageView()->image();
    ASSERT_EQ(shown.pixelsWide(), 64);
    // In a 64 x 48 scene the quadrants meet at (32, 24). The point (4, 40) is therefore bottom
    // left and (60, 4) top right, and both lie clear of the white and black patches, which cover
    // rows 6 to 11. A picture turned upside down would swap the colours and fail both checks.
    EXPECT_EQ(pixel(shown, 4, 40), kBottomLeft) << "rows top-down, upright";
    EXPECT_EQ(pixel(shown, 60, 4), kTopRight);
    EXPECT_EQ(panel->targetImage().pixelsWide(), 64) << "kept for the warning and the histogram";
    double w = 0, h = 0;
    lvc->GetLiveImageSize(&w, &h);
    EXPECT_EQ(w, 64);
    // make() emptied the hooks at its end, so the text holds only what this first frame caused.
    EXPECT_EQ(panel->hooks.take(), "updateOverlayPos;") << "the mask already shows";

    feed(b);
    lvc->GetLiveImageSize(&w, &h);
    EXPECT_EQ(w, 80) << "a frame of another size updates the controller first";
    EXPECT_EQ(panel->liveImageView()->image().pixelsWide(), 80);

    // A frame that does not decode leaves the last one on screen.
    feed("not a picture");
    EXPECT_EQ(panel->liveImageView()->image().pixelsWide(), 80);

    // While the frame-guide grid window is open the frames show there, not here.
    camera->m_bFrameGuideGridWindow = true;
    // The frame fed is the 64 wide one while the 80 wide one shows, so a frame that got through
    // would be seen by its width.
    feed(a);
    EXPECT_EQ(panel->liveImageView()->image().pixelsWide(), 80);
    camera->m_bFrameGuideGridWindow = false;
}

TEST_F(LiveviewPanel, FrameRateAfterOneSecondOfFrames) {
    live();
    make();
    // This start is sent to the panel itself. The one raised in live() came before the panel
    // existed, so the panel has not seen it and its count of frames would have no starting point.
    panel->update(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED);
    turn();
    const std::string f = sceneBytes(16, 12);
    // 30 frames 1/30 s apart after the start; the once-a-second readout goes to the debug log,
    // not to standard error (the system log), where it would be a line a second.
    testing::internal::CaptureStderr();
    for (int i = 1; i <= 30; ++i) {
        // Three steps add up to 33333 + 33333 + 33334 = 100000 microseconds, so 30 frames take
        // exactly one second with no rounding left over. After 29 frames 966666 microseconds have
        // passed, which is why the readout has to be empty up to there.
        clock.AdvanceMicros(i % 3 == 0 ? 33334 : 33333);
        frameWaiting(f);
        lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_LIVEVIEW_IMAGE), 0);
        // No turn is made inside the loop, so the rate text must be ready when NotifyEvent
        // returns. Only the label waits for the main queue, and it is checked after the turn
        // below.
        if (i < 30) EXPECT_EQ(panel->rateText(), "") << "no readout before one second, frame " << i;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(panel->rateText().substr(0, 6), "30.000");
    // The six characters above check the value to three decimals; the length adds that the text
    // has six decimals, nine characters in all, and nothing after them.
    EXPECT_EQ(panel->rateText().size(), std::string("30.000000").size()) << panel->rateText();
    turn();
    EXPECT_EQ(panel->lblRate()->stringValue(), panel->rateText());
    EXPECT_EQ(said.find("framerate"), std::string::npos) << said;
    const std::string log = readWhole(scratch.file("kv_tether_plugin.log"));
    EXPECT_NE(log.find("framerate=30.000"), std::string::npos) << log;
}

// ---------------------------------------------------------------- zoom

TEST_F(LiveviewPanel, FitDocumentViewIsTheImageViewAtItsCentre) {
    live();
    make();
    feed(sceneBytes(64, 48));
    panel->resizeDocumentView(true);
    EXPECT_EQ(panel->dummyView()->frame().size, panel->liveImageView()->bounds().size);
    // At fit the document view is no larger than the visible part, so there is no way left to move
    // it and the visible part starts at the origin.
    EXPECT_EQ(panel->movableWidth(), 0);
    EXPECT_EQ(panel->liveScrollView()->documentVisibleRect().origin, (Point{0, 0}));
}

TEST_F(LiveviewPanel, ZoomedCropFollowsTheHandPosition) {
    live();
    make();
    // The string behind data() is a temporary that lives until the end of this full statement, so
    // the pointer holds during the call. The length comes from encoding the same scene a second
    // time.
    const Image scene = Image::initWithData(reinterpret_cast<const uint8_t*>(sceneBytes(640, 480).data()),
                                            sceneBytes(640, 480).size());
    ASSERT_FALSE(scene.isNull());
    // At 100 with no camera-side zoom the crop is the controller's visible part: all of it.
    lvc->SetAppZoomScale(-1.0);
    EXPECT_EQ(panel->imageSetSizeForZoom(scene).pixelsWide(), 640);

    // 160 applied by the view (scale 1.6): 400 x 300 around the centre, moved by the hand.
    lvc->SetAppZoomScale(1.0);
    lvc->m_nZoom = 160;
    // The layout has to be done for the new zoom before offsetX() and offsetY() are read; the
    // assertion after it stops the test if the step is still zero, as the hand rows could then
    // prove nothing.
    panel->resizeDocumentView(true);
    ASSERT_GT(panel->offsetX(), 0);
    struct Row {
        int32_t hx, hy;
        double expectX, expectY;  // crop origin in pixels (NaN: at the clamp)
    };
    // The view points that one crop pixel covers. With the 640 x 480 image area this is 640 / 400
    // = 480 / 300 = 1.6, and dividing the panel's offsets by it turns a hand step from view points
    // into picture pixels.
    const double k = std::min(panel->liveImageView()->bounds().size.width / 400.0,
                              panel->liveImageView()->bounds().size.height / 300.0);
    const double sx = panel->offsetX() / k, sy = panel->offsetY() / k;
    double Aw = 640, Ah = 480;
    lvc->GetLiveViewImageSize(&Aw, &Ah, 640, 480);
    // The furthest the crop may move from the centre. With a width of 640 it is (640 - 400) / 2 =
    // 120, which puts the origin at 240, where the crop touches the right edge. The row with hand
    // x 100 asks for far more than that and has to stop there.
    const double Lx = (Aw - Aw / 1.6) / 2;
    const Row rows[] = {{0, 0, 120, 90}, {1, 0, 120 + sx, 90}, {0, 1, 120, 90 - sy}, {-2, -1, 120 - 2 * sx, 90 + sy},
                        {100, 0, 120 + Lx, 90}};
    // Hand x and crop x grow together, but a positive hand y moves the crop up, towards smaller
    // pixel rows. That is why the row (0, 1) expects 90 - sy and the row (-2, -1) expects 90 + sy.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.hx) + "," + std::to_string(r.hy));
        lvc->m_nZoomPosX = r.hx;
        lvc->m_nZoomPosY = r.hy;
        panel->resizeDocumentView(true);  // takes the position as the view's own
        const Image crop = panel->imageSetSizeForZoom(scene);
        ASSERT_EQ(crop.pixelsWide(), 400);
        ASSERT_EQ(crop.pixelsHigh(), 300);
        // The crop's own pixel at the quadrant corner tells where it was taken.
        const int cx = int(std::lround(320 - r.expectX)), cy = int(std::lround(240 - r.expectY));
        // With the crop at (120, 90) the corner lies at (200, 150) in the crop, so (198, 148) must
        // still be top left and (201, 151) bottom right. The small distance from the edge allows
        // for rounding. When the corner falls outside the crop only the crop's size is checked for
        // that row.
        if (cx > 1 && cx < 399 && cy > 1 && cy < 299) {
            EXPECT_EQ(pixel(crop, cx - 2, cy - 2), kTopLeft);
            EXPECT_EQ(pixel(crop, cx + 1, cy + 1), kBottomRight);
        }
    }
    lvc->m_nZoomPosX = 0;
    lvc->m_nZoomPosY = 0;
}

// At 400 on a model whose camera magnifies but twice (the rest the app's 1.6), the panel
// crops the middle of the frame; only the hand's outer positions (9 and 10 to either side)
// shift the crop, by one and two steps.
TEST_F(LiveviewPanel, Zoom400CropShiftsOnlyAtTheOuterHandPositions) {
    live(liveviewtest::kCommon);
    make();
    const std::string bytes = sceneBytes(640, 480);
    const Image scene = Image::initWithData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_FALSE(scene.isNull());
    lvc->SetAppZoomScale(1.0);
    lvc->m_nZoom = 400;
    // Only this share of the zoom is cut out by the panel: 640 / 1.6 = 400 pixels, the crop width
    // asserted below.
    ASSERT_DOUBLE_EQ(lvc->GetAppZoom(), 1.6);
    lvc->m_nZoomPosX = 0;
    lvc->m_nZoomPosY = 0;
    panel->resizeDocumentView(true);
    const Image middle = panel->imageSetSizeForZoom(scene);
    const int Vw = middle.pixelsWide(), Vh = middle.pixelsHigh();
    ASSERT_EQ(Vw, 400);
    const double step = panel->offsetX();
    // The colours are sampled two pixels before and one pixel after the edge, so a smaller step
    // could pass with the crop in the wrong place.
    ASSERT_GE(step, 4) << "a step the pixels can tell apart";
    const struct Row {
        int32_t hx;
        int steps;
    } rows[] = {{-10, -2}, {-9, -1}, {-8, 0}, {0, 0}, {8, 0}, {9, 1}, {10, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hx);
        lvc->m_nZoomPosX = r.hx;
        panel->resizeDocumentView(true);  // takes the position as the view's own
        const Image crop = panel->imageSetSizeForZoom(scene);
        ASSERT_EQ(crop.pixelsWide(), Vw);
        ASSERT_EQ(crop.pixelsHigh(), Vh);
        // The centred origin is (640 - 400) / 2 = 120, moved by whole steps and held between 0 and
        // 240. Here offsetX() counts as picture pixels as it stands, unlike in the test before,
        // where it is divided by the view's scale.
        const double ox = std::clamp((640 - Vw) / 2.0 + r.steps * step, 0.0, 640.0 - Vw);
        // The edge between the top quadrants, where the crop's origin puts it, on the crop's
        // top rows (the rows are the hand's y's alone).
        const int cx = int(std::lround(320 - ox));
        ASSERT_TRUE(cx > 2 && cx < Vw - 2) << cx;
        // The patches cannot disturb the samples. If the crop is 300 rows high and centred, its
        // row 10 is row 100 of the scene, which does cross them, but they cover x 80 to 159 and
        // 480 to 559 while the edge is at 320.
        EXPECT_EQ(pixel(crop, cx - 2, 10), kTopLeft);
        EXPECT_EQ(pixel(crop, cx + 1, 10), kTopRight);
    }
    lvc->m_nZoomPosX = 0;
}

// ---------------------------------------------------------------- rotation

TEST_F(LiveviewPanel, QuarterTurns) {
    live();
    make();
    const Rect base = panel->liveBaseView()->bounds();
    struct Row {
        int32_t rotation;
        double angle;
        bool portrait;
    } rows[] = {{0, 0, false}, {1, -90, true}, {2, -180, false}, {3, -270, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rotation);
        // The test writes the rotation field and also calls the setter, then asserts what
        // GetRotation() gives back. doRotate() takes no argument, so a rotation that had not
        // arrived would make the row check the wrong angle.
        lvc->m_nRotation = r.rotation;
        lvc->SetRotation(r.rotation, false);
        ASSERT_EQ(lvc->GetRotation(), r.rotation);
        panel->doRotate();
        EXPECT_TRUE(panel->rotated());
        EXPECT_EQ(panel->liveImageView()->frameCenterRotation(), r.angle);
        const Rect image = panel->liveImageView()->frame();
        if (r.portrait) {
            // Upright, the long side has to fit the height of the area: for 640 x 480 the factor
            // is 480 / 640 = 0.75, which makes the picture 480 x 360 before the turn. With a frame
            // height of 360 the free strip on either side, the overlay's offset, is (640 - 360) /
            // 2 = 140.
            EXPECT_DOUBLE_EQ(panel->rotateScaleFactorValue(), base.size.height / base.size.width);
            EXPECT_NEAR(panel->overlayRotateOffsetValue(), (base.size.width - image.size.height) / 2, 1e-9);
            EXPECT_GT(panel->dummyView()->frame().size.height, panel->dummyView()->frame().size.width - 1e-9)
                << "the document view is taller than wide";
        } else {
            EXPECT_EQ(panel->rotateScaleFactorValue(), 1.0);
            EXPECT_EQ(panel->overlayRotateOffsetValue(), 0);
            EXPECT_EQ(image.size, base.size);
        }
        // The scroll view reaches below the image area by the room for the scroller, in each of
        // the four rotations, so the bar does not cover the picture.
        EXPECT_EQ(panel->liveScrollView()->frame().minY(), panel->liveBaseView()->frame().minY() - Liveview::kScrollerRoom);
    }
    // None while the frame-guide grid window is open.
    camera->m_bFrameGuideGridWindow = true;
    // The last row left the view at -270. A turn back to 0 is now asked for and has to be left
    // undone, so both the frame and the angle must stay as they are.
    lvc->SetRotation(0, false);
    const Rect before = panel->liveImageView()->frame();
    panel->doRotate();
    EXPECT_EQ(panel->liveImageView()->frame(), before);
    EXPECT_EQ(panel->liveImageView()->frameCenterRotation(), -270);
    camera->m_bFrameGuideGridWindow = false;
}

// ---------------------------------------------------------------- the captured image

TEST_F(LiveviewPanel, CapturedImageWhileLiveViewIsOff) {
    openOn();
    make();
    const std::string full = sceneBytes(96, 64), preview = sceneBytes(48, 32);
    struct Row {
        const char* what;
        std::string bytes;
        bool isPreview;
        int shownWidth, keptWidth;
        const char* mask;
    } rows[] = {
        {"the camera's preview: shown, not kept, masked", preview, true, 48, 0, "updateImageMaskImage:YES;"},
        {"the full image: shown and kept", full, false, 96, 96, ""},
    };
    // The order matters: the preview row expects a kept width of 0, the width of a null image,
    // which holds only as long as no full image has been kept before it.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CCameraData* image = new CCameraData();
        image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(r.bytes.data())), r.bytes.size(), 0, 1, 0);
        image->m_bPreview = r.isPreview;
        lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image));
        // The test gives up its reference before the main queue turns, so the display that follows
        // cannot lean on it.
        image->Release();
        turn();
        EXPECT_EQ(panel->liveImageView()->image().pixelsWide(), r.shownWidth);
        EXPECT_EQ(panel->targetImage().pixelsWide(), r.keptWidth);
        const std::string h = panel->hooks.take();
        // Only the presence of this one hook is compared with the row, as other hooks may stand
        // beside it. An empty mask text means that it must be absent.
        EXPECT_EQ(h.find("updateImageMaskImage:YES") != std::string::npos, std::string(r.mask) != "") << h;
    }
    EXPECT_TRUE(lvc->m_bHistogramDone.load());

    // Stopped with nothing stored: the initial picture, the document view untouched.
    lvc->ClearReceivedImage();
    const Rect doc = panel->dummyView()->frame();
    panel->update(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED);
    turn();
    EXPECT_EQ(panel->liveImageView()->image().size(), Image::imageNamed("InitliveViewImage").size());
    EXPECT_EQ(panel->dummyView()->frame(), doc);
    EXPECT_TRUE(panel->targetImage().isNull()) << "the kept image goes when live view stops";
}

TEST_F(LiveviewPanel, NavigatorShowingLiveViewHoldsACapturedImageFiveSecondsAtMost) {
    openOn();
    make();
    linkNavigator(true);  // never clears
    const std::string full = sceneBytes(96, 64);
    CCameraData* image = new CCameraData();
    image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(full.data())), full.size(), 0, 1, 0);
    const int64_t start = clock.nowMs();
    // Raised on a worker, as the tether service does.
    std::thread raiser([&] { lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image)); });
    // The main thread sits in join() and turns no queue, so the wait on the worker has to end by
    // its own limit. If it needed a task on the main queue to finish, the test would hang here.
    raiser.join();
    image->Release();
    turn();
    // The limit is measured on the fixture's clock, the one FrameRateAfterOneSecondOfFrames moves
    // by hand. With a look every 10 ms the wait may overrun 5000 ms slightly, and the upper bound
    // of 5100 leaves room for about ten looks.
    EXPECT_GE(clock.nowMs() - start, 5000);
    EXPECT_LT(clock.nowMs() - start, 5100) << "10 ms a look";
    EXPECT_NE(panel->liveImageView()->image().pixelsWide(), 96) << "the display of that event is dropped";
}

TEST_F(LiveviewPanel, RebuildsCoalesceAndWaitForTheDrag) {
    openOn();
    make();
    const std::string full = sceneBytes(96, 64);
    CCameraData* image = new CCameraData();
    image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(full.data())), full.size(), 0, 1, 0);
    lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image));
    image->Release();
    turn();
    // The captured image was only needed to give later builds something to show. Emptying the view
    // makes the next build visible, and the layout count read below is the base for telling how
    // many builds ran.
    panel->liveImageView()->setImage(Image());
    const int64_t layouts = panel->previewHandToolView()->updateCount();

    // The drag holds the build; three more requests while it waits start no second one.
    panel->setPreviewHandtoolDragging(true);
    // The first request starts the build that waits for the drag; the other three fall into that
    // wait.
    for (int i = 0; i < 4; ++i) panel->update(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE);
    turn(50);
    EXPECT_TRUE(panel->liveImageView()->image().isNull()) << "nothing shown during the drag";
    panel->setPreviewHandtoolDragging(false);
    ASSERT_TRUE(kvuitest::waitUntil([&] { return !panel->liveImageView()->image().isNull(); }));
    // A second build would come after the first has shown its picture. This extra time lets it
    // arrive, so that the count below could catch it.
    turn(50);
    EXPECT_EQ(panel->previewHandToolView()->updateCount(), layouts + 1) << "one build completed";
}

TEST_F(LiveviewPanel, ValidateImageAreaFitsThePicture) {
    openOn();
    make();
    // The expected rectangles are worked out for this size, so another default size in make() has
    // to stop the test here.
    ASSERT_EQ(panel->liveImageView()->bounds().size, (Size{640, 480}));
    struct Row {
        int w, h;
        Rect want;
    } rows[] = {
        {96, 64, Rect(0, 80.0 / 3, 640, 1280.0 / 3)},  // 3 : 2
        {48, 64, Rect(140, 0, 360, 480)},              // 3 : 4
        {64, 48, Rect(0, 0, 640, 480)},
    };
    // The picture is scaled by the smaller of the two ratios and centred. For 96 x 64 these are
    // 640 / 96 = 6.67 and 480 / 64 = 7.5, so it becomes 640 x 426.67 with 26.67 left below and
    // above; for 48 x 64 the height decides, giving 360 x 480 with 140 on each side.
    for (const Row& r : rows) {
        const std::string bytes = sceneBytes(r.w, r.h);
        panel->liveImageView()->setImage(Image::initWithData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        const Rect got = panel->getValidateImageArea();
        EXPECT_NEAR(got.origin.x, r.want.origin.x, 1e-9);
        EXPECT_NEAR(got.origin.y, r.want.origin.y, 1e-9);
        EXPECT_NEAR(got.size.width, r.want.size.width, 1e-9);
        EXPECT_NEAR(got.size.height, r.want.size.height, 1e-9);
    }
    panel->liveImageView()->setImage(Image());
    EXPECT_EQ(panel->getValidateImageArea(), panel->liveImageView()->bounds()) << "no picture: the bounds";
}

// ---------------------------------------------------------------- exposure warning, histogram

TEST_F(LiveviewPanel, WarningPaintsWhiteRedAndBlackBlue) {
    live();
    make();
    linkHistogram(false);
    linkWarning(true);
    // Other levels set before are put back.
    const uint8_t green[3] = {0, 255, 0};
    // Set ahead of the frame so that the painted picture shows whose levels count: the white patch
    // must come out red and not this green, and the level must read 250 afterwards, so the panel
    // sets its own before it paints.
    hist->SetWhiteWarning(100, green);
    feed(sceneBytes(64, 48));
    const Image shown = panel->liveImageView()->image();
    EXPECT_EQ(pixel(shown, 10, 8), Color::rgb(255, 0, 0)) << "white patch";
    EXPECT_EQ(pixel(shown, 50, 8), Color::rgb(0, 0, 255)) << "black patch";
    EXPECT_EQ(pixel(shown, 4, 40), kBottomLeft) << "the rest unchanged";
    EXPECT_EQ(hist->GetWhiteWarning().level, 250u);
    EXPECT_EQ(hist->GetBlackWarning().level, 5u);
    // The warning is painted into a picture of its own. Painting the kept one would feed red and
    // blue into whatever is read from it later.
    EXPECT_EQ(pixel(panel->targetImage(), 10, 8), Color::rgb(255, 255, 255)) << "the kept image stays plain";

    // No image: none back, no level touched.
    hist->SetWhiteWarning(100, green);
    // The return for a null image comes before the levels are set, which the level of 100 still
    // standing afterwards shows.
    EXPECT_TRUE(panel->getWarnImageData(Image()).isNull());
    EXPECT_EQ(hist->GetWhiteWarning().level, 100u);
}

TEST_F(LiveviewPanel, LayoutAndPointerRow) {
    EXPECT_EQ(Liveview::layoutOfBitmapFormat(0), KVTCtrlHistogram::kRGBX);
    EXPECT_EQ(Liveview::layoutOfBitmapFormat(1), KVTCtrlHistogram::kBGRX);
    EXPECT_EQ(Image(4, 4, false).bitmapFormat(), 0) << "the kit decodes to format 0";
    struct Row {
        double y, scale;
        uint64_t row;
    } rows[] = {
        {0.0, 1.0, 9},    // the bottom row (y counts upwards)
        {0.99, 1.0, 9},
        {9.5, 1.0, 0},    // the top row
        {10.0, 1.0, 10},  // above the picture: skipped
        {-1.0, 1.0, 10},
        {19.9, 2.0, 0},
    };
    // The row is the height minus one minus the whole part of y / scale: 9.5 gives 10 - 1 - 9 = 0,
    // and 19.9 at scale 2 gives 9.95 and also row 0. A point outside the picture gives 10, one
    // past the last row, so a caller must compare with the height before using it as an index.
    for (const Row& r : rows) EXPECT_EQ(Liveview::pointerRow(r.y, r.scale, 10), r.row) << r.y << " / " << r.scale;
}

TEST_F(LiveviewPanel, PointerReadoutReadsThePixelUnderIt) {
    live();
    make();
    linkHistogram(true);
    const Image scene = Image::initWithData(reinterpret_cast<const uint8_t*>(sceneBytes(64, 48).data()),
                                            sceneBytes(64, 48).size());
    struct Row {
        KVTPointerPos pos;
        Color expect;
    } rows[] = {{{2, 2, 1}, kBottomLeft}, {{2, 47, 1}, kTopLeft}, {{62, 47, 1}, kTopRight}};
    // The pointer's y counts upwards, so y 2 in the 48 rows is row 45 and y 47 is row 0. Red and
    // blue together separate the three rows of the table: 40 and 200, 200 and 40, 40 and 40.
    for (const Row& r : rows) {
        lvc->SetPointerPos(r.pos);
        panel->calculationCurrentPositionHistogram(scene, true);
        const KVTCtrlHistogram::Values v = hist->GetPositionValues();
        EXPECT_EQ(v[KVTCtrlHistogram::kRed], r.expect.r) << r.pos.x << "," << r.pos.y;
        EXPECT_EQ(v[KVTCtrlHistogram::kBlue], r.expect.b);
    }
}

// ---------------------------------------------------------------- the small views' input

struct TouchDelegate : LiveviewTouchDelegate {
    // The zoom values are fixed answers; the test compares only the requests collected in sent,
    // with their number and order.
    int32_t getCurrentZoomValue() override { return 160; }
    int32_t getMinZoomValue() override { return 100; }
    int32_t getMaxZoomValue() override { return 1000; }
    void magnifyFromTouch(double m) override { sent.push_back(m); }
    std::vector<double> sent;
};

// One touch for each phase, without a position: the view has to tell the gesture from the number
// of touches and their phases alone.
kvui::Event touches(std::vector<uint32_t> phases) {
    kvui::Event e;
    for (uint32_t p : phases) {
        kvui::Touch t;
        t.phase = p;
        e.touches.push_back(t);
    }
    return e;
}
kvui::Event pinch(double m) {
    kvui::Event e;
    e.magnification = m;
    return e;
}

TEST(LiveBaseViewTouches, PinchBecomesOneZoomRequest) {
    using kvui::TouchPhaseBegan;
    using kvui::TouchPhaseEnded;
    using kvui::TouchPhaseMoved;
    struct Row {
        const char* what;
        std::function<void(LiveBaseView&)> steps;
        std::vector<double> sent;
    } rows[] = {
        {"two down, pinch out, one lifted",
         [](LiveBaseView& v) {
             v.touchesBeganWithEvent(touches({TouchPhaseBegan, TouchPhaseBegan}));
             // Each pinch event replaces the pending value: 0.2 and then 0.35 send 0.35 and not
             // their sum. Nothing is sent until a finger lifts, and one finger of the two is
             // enough to end the gesture.
             v.magnifyWithEvent(pinch(0.2));
             v.magnifyWithEvent(pinch(0.35));
             v.touchesEndedWithEvent(touches({TouchPhaseMoved, TouchPhaseEnded}));
         },
         {0.35}},
        {"two down and up without a pinch",
         [](LiveBaseView& v) {
             v.touchesBeganWithEvent(touches({TouchPhaseBegan, TouchPhaseBegan}));
             // The end of a two-finger touch sends a request even without a pinch, with the value
             // 0, so a delegate has to accept 0 as no change.
             v.touchesEndedWithEvent(touches({TouchPhaseEnded, TouchPhaseEnded}));
         },
         {0}},
        {"a third finger sends the pending value at once",
         [](LiveBaseView& v) {
             v.touchesBeganWithEvent(touches({TouchPhaseBegan, TouchPhaseBegan}));
             v.magnifyWithEvent(pinch(-0.4));
             // The third finger ends the two-finger gesture, so the pending -0.4 goes out here.
             // The lifting of all three afterwards must add no second request, which the single
             // expected value checks.
             v.touchesBeganWithEvent(touches({TouchPhaseMoved, TouchPhaseMoved, TouchPhaseBegan}));
             v.touchesEndedWithEvent(touches({TouchPhaseEnded, TouchPhaseEnded, TouchPhaseEnded}));
         },
         {-0.4}},
        {"a pinch during a zoom change is ignored",
         [](LiveBaseView& v) {
             v.touchesBeganWithEvent(touches({TouchPhaseBegan, TouchPhaseBegan}));
             v.magnifyWithEvent(pinch(0.3));
             // While this flag is set the 0.9 is dropped and the pending 0.3 survives, to be sent
             // when the finger lifts after the flag has been cleared.
             v.isMagnifying = true;
             v.magnifyWithEvent(pinch(0.9));
             v.isMagnifying = false;
             v.touchesEndedWithEvent(touches({TouchPhaseEnded}));
         },
         {0.3}},
        {"one finger only: nothing", [](LiveBaseView& v) { v.magnifyWithEvent(pinch(0.5)); }, {}},
    };
    for (const Row& r : rows) {
        LiveBaseView v(Rect(0, 0, 100, 100));
        TouchDelegate d;
        v.delegate = &d;
        r.steps(v);
        EXPECT_EQ(d.sent, r.sent) << r.what;
        // Whatever way the gesture ended, the two-finger state must be gone, or a later single
        // pinch event would be taken as part of it.
        EXPECT_FALSE(v.isTwoFingers()) << r.what;
    }
}

struct ScrollDelegate : LiveviewScrollDelegate {
    // The sender is what gets recorded, because the same delegate serves the scroll view and its
    // scroller and the test has to tell them apart.
    void notifyScrollWheel(const kvui::Event&, kvui::View* from) override { heard.push_back(from); }
    std::vector<kvui::View*> heard;
};

TEST(LiveviewScrolling, WheelReachesThePanelOnlyWhileScrollable) {
    LiveviewScrollView scroll(Rect(0, 0, 200, 100));
    auto* scroller = new LiveviewScroller(Rect(0, 0, 17, 100));
    scroll.setVerticalScroller(scroller);
    ScrollDelegate d;
    scroll.delegate = scroller->delegate = &d;
    kvui::Event wheel;
    wheel.type = kvui::EventType::ScrollWheel;
    wheel.scrollingDeltaY = 3;
    // A vertical scroller is already attached, but the scroll view has not been told that it has
    // one. That flag decides: the same event reaches the delegate once it is set below.
    scroll.scrollWheel(wheel);
    EXPECT_TRUE(d.heard.empty()) << "not zoomed: nobody";
    scroller->scrollWheel(wheel);
    EXPECT_EQ(d.heard, std::vector<kvui::View*>{scroller}) << "a scroller passes it on always";
    scroll.setHasVerticalScroller(true);
    scroll.scrollWheel(wheel);
    EXPECT_EQ(d.heard.back(), &scroll);
    EXPECT_EQ(scroll.contentView()->bounds().origin, (Point{0, 0})) << "never scrolls by itself";
}

// ---------------------------------------------------------------- the image view's geometry

TEST_F(LiveviewPanel, ImageViewGeometry) {
    openOn();
    LiveviewImageView v(Rect(0, 0, 400, 300));
    struct Row {
        Size picture;
        Rect rect;
    } rows[] = {
        {{640, 480}, Rect(0, 0, 400, 300)},
        {{300, 300}, Rect(50, 0, 300, 300)},
        {{1000, 250}, Rect(0, 100, 400, 100)},
        {{0, 0}, Rect()},  // no scale
    };
    // The picture is scaled by the smaller ratio and centred, for 1000 x 250 by min(400 / 1000,
    // 300 / 250) = 0.4, which gives 400 x 100 at y 100. The row of zeros stands for no picture and
    // must give an empty rectangle and not a division by zero.
    for (const Row& r : rows) {
        v.setImage(r.picture.width > 0 ? Image(int(r.picture.width), int(r.picture.height), false) : Image());
        EXPECT_EQ(v.imageRectInImageView(), r.rect) << r.picture.width << " x " << r.picture.height;
    }
}

TEST_F(LiveviewPanel, AFFrameLastsOneSecondAfterTheLastClick) {
    openOn();
    make();
    LiveviewImageView* v = panel->liveImageView();
    // The clicks fall at 0, 0.5 and 1.0 s. At 1.9 s the frame must still be there, although one
    // second after the first and the second click has passed, so each click has to start the
    // second anew. At 2.1 s it must be gone.
    v->drawAFRect();
    stepped->advance(0.5);
    v->drawAFRect();
    stepped->advance(0.5);
    v->drawAFRect();
    stepped->advance(0.9);
    EXPECT_TRUE(v->isDrawingAFRect()) << "0.9 s after the last click";
    stepped->advance(0.2);
    EXPECT_FALSE(v->isDrawingAFRect()) << "the timer's redraw took it away";
    EXPECT_EQ(stepped->pending(), 0u) << "and asks no further redraw";
}

// ---------------------------------------------------------------- bounded waits

TEST_F(LiveviewPanel, FocusAreaStartGivesUpAfterTenSecondsWithoutLiveView) {
    openOn();
    make();
    fake->SetValues("IKorvLR::IsAppStartLiveView", {0});
    const int64_t start = clock.nowMs();
    // The wait blocks the thread that raises the event, so it runs on a worker. The main thread
    // only joins and turns no queue, which means that the limit of ten seconds alone can end it.
    std::thread worker([&] { panel->update(KVT_EVENTTYPE_AFAREA_SETTING_START); });
    worker.join();
    EXPECT_GE(clock.nowMs() - start, 10000);
    EXPECT_LT(clock.nowMs() - start, 10100);
    turn();
    EXPECT_EQ(panel->afArea()->journal.take().find("showFocusView"), std::string::npos) << "the area stays hidden";
    EXPECT_TRUE(panel->afArea()->isHidden());
}

// ---------------------------------------------------------------- the close

// Zoomed frames wait for the main thread; the window closes meanwhile: the worker gives up
// and no task runs after the panel.
TEST_F(LiveviewPanel, ClosedDuringZoomedFrames) {
    live();
    make();
    frameWaiting(sceneBytes(64, 48));
    lvc->m_nZoom = 250;
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread queue([&] {
        // The count goes up only after NotifyEvent has returned. Three deliveries therefore mean
        // that whole passes of the worker have gone through while the main thread was turning the
        // queue.
        while (!stop.load()) {
            lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_LIVEVIEW_IMAGE), 0);
            ++delivered;
        }
    });
    while (delivered.load() < 3) turn(5);
    // The window's close: going first, then the queue drained, then the panel freed.
    panel->markGoing();
    // The panel was marked as going before this join. The main thread turns no queue while it
    // joins, so a worker still waiting for it to show a frame would never return; the mark makes
    // that wait give up. The panel may be freed only once the worker has ended.
    stop = true;
    queue.join();
    delete panel;
    panel = nullptr;
    // Tasks that were queued before the close run here, after the panel is gone. One that still
    // used the panel would touch freed memory at this point, so the test has no value to compare
    // and counts on getting to its end.
    turn(30);
    lvc->m_nZoom = 100;
    SUCCEED();
}

}  // namespace

namespace {

// The camera goes: the image, label, cursor and overlays reset; the scroll bars and document
// view only when a zoom was applied.
TEST_F(LiveviewPanel, DisconnectResetsTheDisplay) {
    struct Row {
        const char* what;
        int32_t applied;  // the zoom the panel laid out last
        bool resized;
    } rows[] = {{"zoomed", 250, true}, {"at fit", 100, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        live();
        make();
        feed(sceneBytes(64, 48));
        if (r.applied != 100) {
            lvc->m_nZoom = r.applied;
            // The first frame was laid out at fit. The zoom set on the controller reaches the
            // panel's layout only with another frame, and the assertions below make sure that it
            // did.
            feed(sceneBytes(64, 48));
            ASSERT_EQ(panel->zoomApplied(), r.applied);
            ASSERT_TRUE(panel->liveScrollView()->hasVerticalScroller());
        }
        // The controller is back at 100 in both rows before the camera goes. What separates the
        // rows is therefore only the zoom the panel itself laid out last, and the reset has to go
        // by that.
        lvc->m_nZoom = 100;
        lvc->SetAppZoomScale(1.0);
        panel->setCursor(3);
        panel->liveImageView()->changeCursorImage(true);
        // A size no layout would give serves as a mark: if it is still there afterwards, the
        // document view was not laid out again. The scale of 1.0 set above does the same for the
        // controller, where a reset shows as -1.0.
        panel->dummyView()->setFrameSize({1, 1});
        panel->disconnectCamera();
        turn();
        EXPECT_EQ(panel->liveImageView()->image().size(), Image::imageNamed("InitliveViewImage").size());
        EXPECT_TRUE(panel->targetImage().isNull());
        EXPECT_EQ(lvc->GetPointerPos().x, -1);
        EXPECT_FALSE(panel->liveImageView()->isSpoitMode());
        EXPECT_EQ(panel->currentCursorType(), 0u);
        EXPECT_FALSE(panel->liveScrollView()->hasVerticalScroller());
        EXPECT_EQ(panel->zoomApplied(), 100);
        EXPECT_EQ(panel->dummyView()->frame().size != (Size{1, 1}), r.resized) << "the document view";
        EXPECT_EQ(lvc->GetAppZoomScale(), r.resized ? -1.0 : 1.0);
        // The next row opens live view and builds its own panel, so this one has to go first.
        delete panel;
        panel = nullptr;
    }
}

// One captured image's histogram is counted once; a zoom change while live view is off shows
// it again with the displayed histogram restored.
TEST_F(LiveviewPanel, CapturedImageHistogramOnce) {
    openOn();
    make();
    linkHistogram(true);
    const std::string full = sceneBytes(96, 64);
    CCameraData* image = new CCameraData();
    image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(full.data())), full.size(), 0, 1, 0);
    lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_IMAGECAPTURED), reinterpret_cast<uintptr_t>(image));
    image->Release();
    turn();
    // Taking the list also empties it, so the empty text expected after the resize event speaks
    // for that event alone.
    const std::string first = histSeen.take();
    EXPECT_NE(first.find("32769"), std::string::npos) << first;
    EXPECT_NE(first.find("102"), std::string::npos) << "counted and told: " << first;
    EXPECT_TRUE(lvc->m_bHistogramDone.load());
    panel->update(KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE);
    turn();
    EXPECT_EQ(histSeen.take(), "") << "not counted again";
    EXPECT_EQ(panel->liveImageView()->image().pixelsWide(), 96);
}

}  // namespace

// A paint of the live image reads no camera: the rectangle of valid focus points it draws from
// is the controller's kept one, the same as the camera's own at the last event, and the paint
// makes no call into the session.
TEST_F(LiveviewPanel, APaintReadsTheKeptValuesNotTheCamera) {
    live();
    make();
    feed(sceneBytes(640, 480));
    LiveviewImageView* v = panel->liveImageView();
    // This event makes the controller take the rectangle from the camera anew, and the turn lets
    // the panel follow, so the kept value and the camera's can be compared at the same moment.
    lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_UPDATE), 0);
    turn();
    const Rect kept = v->keptValidateAFRect();
    // Two empty rectangles would be equal as well, so the kept one must hold something for the
    // comparison to mean anything.
    EXPECT_FALSE(kept == Rect());
    EXPECT_EQ(kept, v->getValidateAFRect());
    v->drawAFRect();
    // The journal is cleared as the last step before the paint, because the comparison above and
    // the earlier events may have called into the session. The focus frame is switched on
    // beforehand, so that the paint has it to draw.
    fake->ClearJournal();
    Image bitmap = v->bitmapImageRepForCachingDisplayInRect(v->bounds());
    v->cacheDisplayInRectToBitmapImageRep(v->bounds(), bitmap);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty journal.
    EXPECT_TRUE(fake->Journal().empty()) << fake->Journal().size() << " calls, the first " << fake->Journal().front().name;
}
