// The frame-guide grid: the record's halves against the controls, the preview lines and their
// labels, the opacities, the mask's bands, the crop frame and the sliders' places; and the window
// over the fake session bundle, run modally between the set-up controller's start and end with
// the camera's grid flag set: opened on the camera's record, saved, reset, a refused save, an
// index outside the menus, the mask, the -1 crop record and the placeholder picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <cstring>
#include <functional>
#include <thread>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"
#include "kvcontrollers/KVTCtrlSetUp.h"
#include "kvliveviewui/FinderGrid.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/runloop.h"
#include "kvui/application.h"
#include "kvui_test.h"
#include "liveview_fixture.h"

namespace {

using kvui::Rect;

// Fills the record word by word in memory order. Words not listed stay zero, so half({}) is the
// all-zero record. The list must not hold more than the record's 14 words.
_FRAME_GUIDE_GRID half(std::initializer_list<int64_t> words) {
    _FRAME_GUIDE_GRID h{};
    int64_t* w = reinterpret_cast<int64_t*>(&h);
    size_t i = 0;
    for (int64_t v : words) w[i++] = v;
    return h;
}
// The record as 14 plain words, so that one comparison covers the whole half and a failure prints
// it.
std::vector<int64_t> words(const _FRAME_GUIDE_GRID& h) {
    const int64_t* w = reinterpret_cast<const int64_t*>(&h);
    return std::vector<int64_t>(w, w + 14);
}

// The horizontal slider runs against the upper line: slider = 511 - line, so 79 gives 432 and 1
// gives 510. The vertical slider is the left line itself, 100 for 100. An all-zero record is a
// case of its own that opens with the horizontal pair on at 432. One other word set, as the 5 in
// word 4, is enough to leave that case, and a zero line then means off.
TEST(FinderGridRecord, TheControlsACameraHalfOpensWith) {
    struct Case {
        const char* what;
        _FRAME_GUIDE_GRID half;
        FinderGridControls want;
    } cases[] = {
        {"all zero: horizontal on at 432, vertical off", half({}), {true, false, 432, 0}},
        {"lines at 79: the slider at 432", half({79, 945}), {true, false, 432, 0}},
        {"the upper line at 511: the slider at 0", half({511, 513}), {true, false, 0, 0}},
        {"no horizontal lines, others set: off at 511", half({0, 0, 0, 0, 5}), {false, false, 511, 0}},
        {"vertical lines at 100", half({0, 0, 0, 0, 0, 100, 924}), {false, true, 511, 100}},
        {"both pairs", half({1, 1023, 0, 0, 9, 300, 724}), {true, true, 510, 300}},
    };
    for (const Case& c : cases) {
        const FinderGridControls g = KVTGridControlsFromHalf(c.half);
        EXPECT_EQ(g.horizon, c.want.horizon) << c.what;
        EXPECT_EQ(g.vertical, c.want.vertical) << c.what;
        EXPECT_EQ(g.horizonSlider, c.want.horizonSlider) << c.what;
        EXPECT_EQ(g.verticalSlider, c.want.verticalSlider) << c.what;
    }
}

// The way back: the first line is 511 - slider for the horizontal pair and the slider itself for
// the vertical one, raised to 1 where it would be 0, and the second is 1024 less the first.
// Horizontal at 300 gives 211 and 813, vertical at 200 gives 200 and 824. Words 10 and 11 come out
// as 3 and 2 whatever the camera had, and 12 and 13 are the colour and alpha indexes.
TEST(FinderGridRecord, AHalfBuiltFromTheControls) {
    // The camera's half: words 4 and 9 its own, the rest overwritten.
    const _FRAME_GUIDE_GRID camera = half({5, 6, 7, 8, 17, 9, 10, 11, 12, 23, 99, 98, 97, 96});
    struct Case {
        const char* what;
        FinderGridControls c;
        int64_t colour, alpha;
        std::vector<int64_t> want;
    } cases[] = {
        {"horizontal at 432: 79 and 945", {true, false, 432, 0}, 0, 0, {79, 945, 0, 0, 17, 0, 0, 0, 0, 23, 3, 2, 0, 0}},
        {"horizontal at 511: 1 and 1023, never 0", {true, false, 511, 0}, 1, 1,
         {1, 1023, 0, 0, 17, 0, 0, 0, 0, 23, 3, 2, 1, 1}},
        {"horizontal at 0: 511 and 513", {true, false, 0, 0}, 4, 7, {511, 513, 0, 0, 17, 0, 0, 0, 0, 23, 3, 2, 4, 7}},
        {"vertical at 0: 1 and 1023", {false, true, 0, 0}, 2, 3, {0, 0, 0, 0, 17, 1, 1023, 0, 0, 23, 3, 2, 2, 3}},
        {"vertical at 200, horizontal at 300", {true, true, 300, 200}, 7, 4,
         {211, 813, 0, 0, 17, 200, 824, 0, 0, 23, 3, 2, 7, 4}},
        {"both pairs off: zeros, the camera's words kept", {false, false, 300, 200}, 6, 5,
         {0, 0, 0, 0, 17, 0, 0, 0, 0, 23, 3, 2, 6, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(words(KVTGridHalfFromControls(c.c, c.colour, c.alpha, camera)), c.want) << c.what;
}

// The preview places its lines in percent of 1024, but the ends of the sliders have fixed values:
// horizontal at 0 is 49.91 and 50.19, not the 49.90 and 50.10 that 511 and 513 would give.
// Vertical at 511 mixes the two, a computed left line and a fixed right one.
TEST(FinderGridRecord, PreviewLinesLabelsAndOpacities) {
    struct Case {
        const char* what;
        bool horizontal;
        int slider;
        float first, second;
        // The label cuts to one decimal and does not round: 945 of 1024 is 92.29 and reads 92.2,
        // 824 is 80.47 and reads 80.4. A first number below 10 is padded with a space.
        const char* label;
    } cases[] = {
        {"horizontal at 0: the middle pair", true, 0, 49.91f, 50.19f, "49.9 % / 50.1 %"},
        {"horizontal at 432", true, 432, 79 * 100.0f / 1024, 945 * 100.0f / 1024, " 7.7 % / 92.2 %"},
        {"horizontal at 511: the edges", true, 511, 0.1f, 99.9f, " 0.1 % / 99.9 %"},
        {"vertical at 0", false, 0, 0.1f, 99.9f, " 0.1 % / 99.9 %"},
        {"vertical at 511: the right line at 50.19", false, 511, 511 * 100.0f / 1024, 50.19f, "49.9 % / 50.1 %"},
        {"vertical at 200", false, 200, 200 * 100.0f / 1024, 824 * 100.0f / 1024, "19.5 % / 80.4 %"},
    };
    for (const Case& c : cases) {
        const FinderGridLines l = c.horizontal ? KVTGridHorizonLines(c.slider) : KVTGridVerticalLines(c.slider);
        EXPECT_FLOAT_EQ(l.first, c.first) << c.what;
        EXPECT_FLOAT_EQ(l.second, c.second) << c.what;
        EXPECT_EQ(KVTGridPercentLabel(l), c.label) << c.what;
    }
    // Opacity falls by an eighth with each index, 1 - i / 8. The menu's titles count the other
    // way: index 7 is titled 87.5% and draws at 0.125.
    const double opacity[8] = {1.0, 0.875, 0.75, 0.625, 0.5, 0.375, 0.25, 0.125};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(KVTGridOpacity(i), opacity[i]) << i;
    EXPECT_EQ(kFinderGridColours[0].red, 12);
    EXPECT_EQ(kFinderGridColours[0].blue, 63);
    EXPECT_STREQ(kFinderGridAlphaTitles[7], "87.5%");
}

TEST(FinderGridViews, MaskBandsCropFrameAndSliderPlaces) {
    struct Case {
        const char* what;
        Rect image;
        std::vector<Rect> want;
    } cases[] = {
        {"an image filling the view: no band", {0, 0, 640, 400}, {}},
        {"centred and narrower: x wide on the left, 4 past the right edge", {80, 0, 480, 400},
         {{0, 0, 80, 400}, {560, 0, 84, 400}}},
        {"off centre: the bands share the difference", {60, 0, 480, 400}, {{0, 0, 80, 400}, {530, 0, 124, 400}}},
        {"lower and shorter: bottom and top", {0, 40, 640, 320}, {{0, 0, 644, 40}, {0, 360, 644, 44}}},
    };
    // The bands are compared as a list, so their order counts too: left before right, bottom
    // before top. Rectangles have their origin at the bottom, which is why the band at y 0 is the
    // lower one.
    for (const Case& c : cases) EXPECT_EQ(KVTGridMaskBands(640, 400, c.image), c.want) << c.what;

    _CROP_AREA_FRAME_INFO crop{{256, 128, 512, 768, 255, 0, 0, 100}};
    // The vertical words are 1024ths of the image's height, scaled and cut to whole points: 128 *
    // 683 / 1024 * 0.5 is 42.7 and gives 42, 768 gives 256. This crop leaves 128 both above and
    // below, so the expected y is the same counted from either edge.
    EXPECT_EQ(KVTGridCropRect(crop, 1024, 683, 0.5), Rect(128, 42, 256, 256));
    // A single -1 in any of the eight words empties the rectangle, also in the last four, which
    // add nothing to its place or size.
    for (int i = 0; i < 8; ++i) {
        _CROP_AREA_FRAME_INFO bad = crop;
        bad.lValue[i] = -1;
        EXPECT_EQ(KVTGridCropRect(bad, 1024, 683, 0.5), Rect()) << "word " << i;
    }

    Rect h(10, 110, 22, 200), v(40, 82, 320, 22);
    // Only the place and length along each slider's own axis change; the horizontal pair's slider
    // keeps x 10 and width 22. Its y is 110 + 20 + 180 - 5 = 305, the view's origin plus the
    // image's middle less the spare 5, and its height 180 + 10 = 190.
    KVTGridPlaceSliders({0, 20, 640, 360}, {40, 110}, &h, &v);
    EXPECT_EQ(h, Rect(10, 305, 22, 190)) << "the image's upper half, 5 to spare at each end";
    EXPECT_EQ(v, Rect(35, 82, 330, 22)) << "the image's left half";
}

// ---- The window over the fake

std::string png(QColor colour, int w, int h) {
    QImage q(w, h, QImage::Format_RGBX8888);
    q.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    // The buffer has to be open for writing before the image is saved into it; it writes into
    // bytes, which is declared first and so outlives it.
    buf.open(QIODevice::WriteOnly);
    q.save(&buf, "PNG");
    return bytes.toStdString();
}

// Closes the window as the set-up pane does.
struct Closer : FinderGridWindowDelegate {
    // Not owned. While it is null a close is only counted.
    kvui::Window* window = nullptr;
    int closes = 0;
    // Saving, resetting and cancelling all lead here, and run() expects at least one such call, so
    // the last act in each window has to be one of them.
    void closeFinderGridWindow() override {
        ++closes;
        if (window) window->close();
    }
};

class FinderGridWindow : public liveviewtest::LiveviewOverFake {
protected:
    void SetUp() override {
        LiveviewOverFake::SetUp();
        openLive(liveviewtest::kZRM9A);
        KVTCtrlCamera::GetInstance()->Release();
        setUp = new KVTCtrlSetUp();
        // The picture folder is shared by all images in the process, so TearDown empties it again
        // for the tests that follow.
        kvui::Image::setPictureFolder(KV_PICTURES);
    }
    // A frame through the live-view controller from a thread of its own, the main loop turning.
    void feed(const std::string& bytes) {
        // The frame must be waiting in the fake before the event is sent, since the event itself
        // carries no picture.
        frameWaiting(bytes);
        std::atomic<bool> done{false};
        std::thread t([&] {
            lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_LIVEVIEW_IMAGE), 0);
            done = true;
        });
        // The main loop turns until the controller has returned; joining at once would hold the
        // main thread still for that time. The join afterwards is needed in any case, because the
        // thread uses done and bytes by reference.
        kvuitest::waitUntil([&] { return done.load(); });
        t.join();
    }
    void TearDown() override {
        // Released before the base class takes the fake session down.
        setUp->Release();
        KVTCtrlCamera::GetInstance()->Release();
        kvui::Image::setPictureFolder({});
        LiveviewOverFake::TearDown();
    }
    // The camera's grid record, both halves alike, polled.
    void cameraGrid(const _FRAME_GUIDE_GRID& h) {
        // This changes the fake alone; the poll that follows makes the camera object read the
        // record anew.
        fake->SetValues("KLR_GetProp 0x4212 @1", words(h));
        poll({"FrameGuideGridInfo"});
    }
    // The grid record the camera holds now (what it was last sent).
    std::pair<std::vector<int64_t>, std::vector<int64_t>> cameraHalves() {
        // A fresh controller, so that the halves come from the camera's record and not from what
        // the closed window still held. The values are updated before the record is fetched, and
        // the record before its halves are asked for.
        auto* w = new KVTCtrlFinderGridWindow();
        w->UpdatePropValues();
        w->GetFrameGuideGridInfo();
        _FRAME_GUIDE_GRID a{}, b{};
        w->GetGridInfoOfDirection(&a, 1);
        w->GetGridInfoOfDirection(&b, 2);
        w->Release();
        return {words(a), words(b)};
    }
    // The window run modally between the start and end, the acts queued on the main thread.
    void run(const std::function<void(FinderGridWindowController&)>& inside,
             const std::function<void(FinderGridWindowController&)>& after = nullptr) {
        // A failed assertion here leaves run() only; the calling test goes on after it.
        ASSERT_EQ(setUp->StartFinderGrid(), 0);
        // Set before the controller is made and cleared after it is gone, so the flag covers the
        // window's whole life.
        camera->m_bFrameGuideGridWindow = true;
        auto controller = std::make_unique<FinderGridWindowController>();
        Closer closer;
        closer.window = controller->window();
        controller->setDelegate(&closer);
        controller->windowDidLoad();
        controller->window()->setLevel(kvui::StatusWindowLevel);
        FinderGridWindowController* c = controller.get();
        // Queued before the modal loop starts and run by it, so the acts meet a window that is
        // already loaded and modal. The function is copied into the block.
        kvp::mainQueue().async([c, inside] { inside(*c); });
        kvui::Application::shared().runModalForWindow(*controller->window());
        EXPECT_GE(closer.closes, 1);
        // The window is closed by now but its controller still lives, so the result of the last
        // write can be read.
        if (after) after(*controller);
        // Destroyed by hand, because closer was declared later and would otherwise go first,
        // leaving the controller with a dead delegate. It also has to be gone before the set-up
        // controller ends the grid.
        controller.reset();
        setUp->EndFinderGrid();
        camera->m_bFrameGuideGridWindow = false;
    }
    KVTCtrlSetUp* setUp = nullptr;
};

TEST_F(FinderGridWindow, OpensOnTheCamerasRecordAndSavesBothHalvesWithTheCamerasWords) {
    // Each row gives the camera's record, an optional act, the controls expected on opening,
    // before the act, and the record expected after saving.
    struct Case {
        const char* what;
        _FRAME_GUIDE_GRID camera;
        std::function<void(FinderGridWindowController&)> act;
        bool horizon, vertical;
        int horizonSlider, verticalSlider, colour, alpha;
        std::vector<int64_t> saved;
    } cases[] = {
        {"all zero: horizontal at 432", half({}), nullptr, true, false, 432, 0, 0, 0,
         {79, 945, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 0, 0}},
        {"the camera's lines, red at 25 %, words 4 and 9 kept", half({79, 945, 0, 0, 17, 100, 924, 0, 0, 23, 3, 2, 4, 2}),
         nullptr, true, true, 432, 100, 4, 2, {79, 945, 0, 0, 17, 100, 924, 0, 0, 23, 3, 2, 4, 2}},
        {"the horizontal pair turned off, the vertical moved", half({79, 945, 0, 0, 17, 100, 924, 0, 0, 23, 3, 2, 4, 2}),
         [](FinderGridWindowController& w) {
             // The click turns the pair off, so words 0 and 1 are saved as zeros. The slider's
             // handler is called by hand once its value is set; 511 is saved as 511 and 513.
             w.chkHorizon()->performClick();
             w.verticalSlider()->setDoubleValue(511);
             w.didChangeVerticalSlider();
         },
         true, true, 432, 100, 4, 2, {0, 0, 0, 0, 17, 511, 513, 0, 0, 23, 3, 2, 4, 2}},
        {"a colour index outside the menu: none selected, written back", half({79, 945, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 9, 11}),
         nullptr, true, false, 432, 0, -1, -1, {79, 945, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 9, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is set anew for each row, so nothing saved by the row before reaches the
        // next.
        cameraGrid(c.camera);
        run(
            [&](FinderGridWindowController& w) {
                EXPECT_EQ(w.chkHorizon()->state() == 1, c.horizon);
                EXPECT_EQ(w.chkVertical()->state() == 1, c.vertical);
                EXPECT_EQ(w.horizonSlider()->intValue(), c.horizonSlider);
                EXPECT_EQ(w.verticalSlider()->intValue(), c.verticalSlider);
                EXPECT_EQ(w.horizonSlider()->isEnabled(), c.horizon);
                // Indexes 9 and 11 lie outside the eight entries and select nothing, -1, yet the
                // save writes 9 and 11 back instead of replacing them.
                EXPECT_EQ(w.popBtnColor()->indexOfSelectedItem(), c.colour);
                EXPECT_EQ(w.popBtnAlpha()->indexOfSelectedItem(), c.alpha);
                EXPECT_EQ(w.popBtnColor()->numberOfItems(), 8);
                EXPECT_EQ(w.chkSyncDirection()->state(), 1);
                EXPECT_TRUE(w.window()->isDarkAppearance());
                EXPECT_EQ(w.liveview()->gridPreview()->isShowHorizon, c.horizon);
                // With no entry selected there is no index to take an opacity from, so the check
                // is left out.
                if (c.alpha >= 0) EXPECT_DOUBLE_EQ(w.liveview()->gridPreview()->alphaValue(), KVTGridOpacity(c.alpha));
                if (c.act) c.act(w);
                w.btnSetting()->performClick();
            },
            [&](FinderGridWindowController& w) { EXPECT_EQ(w.lastWriteStatus(), 0); });
        const auto halves = cameraHalves();
        EXPECT_EQ(halves.first, c.saved);
        EXPECT_EQ(halves.second, c.saved) << "both halves alike";
    }
    // Reopening shows what was saved last; Reset writes zeros.
    run(
        [&](FinderGridWindowController& w) {
            // The last row left 79 in word 0 and 9 in word 12, hence 432 and no colour selected.
            EXPECT_EQ(w.horizonSlider()->intValue(), 432);
            EXPECT_EQ(w.popBtnColor()->indexOfSelectedItem(), -1);
            w.onReset();
        },
        nullptr);
    const auto zero = cameraHalves();
    EXPECT_EQ(zero.first, std::vector<int64_t>(14, 0));
    EXPECT_EQ(zero.second, std::vector<int64_t>(14, 0));
}

TEST_F(FinderGridWindow, ARefusedSaveIsAnsweredAndTheWindowClosesAllTheSame) {
    cameraGrid(half({79, 945, 0, 0, 17, 100, 924, 0, 0, 23, 3, 2, 4, 2}));
    run(
        [&](FinderGridWindowController& w) {
            // Scripted only once the window is open, so the refusals meet the save and not the
            // opening.
            fake->Script("KLR_SetProp", std::vector<fakekorvlr::Result>(4, fakekorvlr::Result{-1, 0x2019}));
            w.onSetting();
        },
        [](FinderGridWindowController& w) { EXPECT_EQ(w.lastWriteStatus(), -1); });
    // Cancel writes nothing.
    fake->ClearJournal();
    run([](FinderGridWindowController& w) { w.btnCancel()->performClick(); }, nullptr);
    // The journal was cleared before this window opened, so the empty result covers its opening,
    // the cancel and the closing.
    EXPECT_EQ(journal({"KLR_SetProp:16913"}), "");
}

TEST_F(FinderGridWindow, TheLiveAreaMasksTheBeltsShowsFramesAndPlacesTheSliders) {
    cameraGrid(half({}));
    run(
        [&](FinderGridWindowController& w) {
            FinderGridLiveview* live = w.liveview();
            feed(png(Qt::red, 120, 80));
            // A frame through the live-view controller reaches the window's view.
            ASSERT_TRUE(kvuitest::waitUntil([&] {
                // The frame reaches the view after the controller has returned, so the test waits
                // for it; the width of 120 tells it from any other picture.
                const kvui::Image& i = live->liveImageView()->image();
                return !i.isNull() && i.pixelsWide() == 120;
            }));
            float x = 0, y = 0, iw = 0, ih = 0;
            ASSERT_TRUE(lvc->GetValidImageRect(640, 400, &x, &y, &iw, &ih));
            EXPECT_EQ(live->GetFrameGuideGridRect(), Rect(x, y, iw, ih)) << "the grid over the image";
            // The mask: grey where the bands are, clear over the image.
            const kvui::Image mask = live->CreateImageMaskImage(live->liveMaskView()->bounds());
            ASSERT_FALSE(mask.isNull());
            const QImage& q = mask.qimage();
            for (const Rect& band : KVTGridMaskBands(640, 400, {x, y, iw, ih})) {
                // The middle of each band, held inside the 640 x 400 mask because bands may reach
                // 4 past its edge. The row is turned over, as bands count from the bottom and
                // image rows from the top: a band from 360 to 404 has its middle at 382 and is
                // read in row 17.
                const int px = int(std::min(639.0, band.midX())), py = int(400 - std::min(399.0, band.midY()) - 1);
                EXPECT_EQ(q.pixelColor(px, py), QColor(31, 31, 31)) << px << "," << py;
            }
            EXPECT_EQ(q.pixelColor(320, 200).alpha(), 0);
            // The sliders beside the image's halves.
            const Rect live0 = live->frame();
            // The same 5 to spare at each end as in the placing test above, now with the rectangle
            // the live-view controller gives.
            EXPECT_EQ(w.verticalSlider()->frame().origin.x, live0.minX() + x - 5);
            EXPECT_EQ(w.horizonSlider()->frame().size.height, std::ceil(ih * 0.5) + 10);
            // A captured image shown: the grid stays.
            nav->SetLiveMode(false);
            // False means that nothing changed: outside live mode the grid is left where it was.
            EXPECT_FALSE(live->ChangeProp());
            nav->SetLiveMode(true);
            w.onCancel();
        },
        nullptr);
}

TEST_F(FinderGridWindow, ACropRecordOfMinusOneLeavesTheGridAndTheCommonModelShowsThePlaceholder) {
    cameraGrid(half({}));
    cameraHas(false, true, liveviewtest::kLarge32, 2);
    fake->SetValues("KLR_GetProp 0x2269 @0", {-1, -1, -1, -1, -1, -1, -1, -1});
    poll({"CropAreaFrameInfo", "SportsFinderMode"});
    run(
        [&](FinderGridWindowController& w) {
            FinderGridLiveview* live = w.liveview();
            const Rect before = live->GetFrameGuideGridRect();
            // The event comes from a thread other than the main one, as a camera event may.
            std::thread t([&] { live->gridLiveController()->NotifyEvent(KVT_EVENTTYPE_UPDATE, 0); });
            t.join();
            // The condition is never true, so this is a plain wait with the main loop turning,
            // which lets work queued by the event run before the checks.
            kvuitest::waitUntil([] { return false; }, 30);
            EXPECT_EQ(live->CalcSportsFinderOnFrameGuideRect(), Rect());
            EXPECT_FALSE(live->ChangeProp());
            EXPECT_EQ(live->GetFrameGuideGridRect(), before);
            // The placeholder: the picture at the view's width, centred, the grid over it.
            live->SetCommonCameraImage();
            const kvui::Image picture = kvui::Image::imageNamed("DSCK0001.bmp");
            // Without the picture in the folder the size check is skipped and the rest of the test
            // still holds.
            if (!picture.isNull()) {
                // The width is fixed at 640 and the height follows the picture's shape, so it may
                // exceed the view: a 3:2 picture would be 426.7 high and start at -13.3.
                const double height = picture.size().height * 640 / picture.size().width;
                EXPECT_EQ(live->GetFrameGuideGridRect(), Rect(0, (400 - height) / 2, 640, height));
            }
            w.onCancel();
        },
        nullptr);
}

}  // namespace
