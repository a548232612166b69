// The histogram graph drawn (curve heights and places, the bands, the markers) and its pane over
// the fake session bundle with the real histogram controller: the settings record's mode, the
// frames' bins, the pointer readout, the warnings, an emptied graph, two updates at once.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <condition_variable>
#include <thread>

#include "fake_korvlr.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvliveviewui/HistogramView.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "kvui_test.h"
#include "liveview_fixture.h"

namespace {

using kvui::Color;
using kvui::Image;
using kvui::Rect;
using kvui::Size;
using Counts = HistogramView::Counts;
using Bins = HistogramView::Bins;

// Runs the main run loop in slices of 2 ms until the time is up, so that work the pane queued
// there gets its turn on the test's thread. It waits for time and not for a result; where a queued
// result is checked, the tests use waitUntil.
void turn(int ms = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) kvp::RunLoop::main().runFor(kvp::Millis(2));
}

// The view drawn into a bitmap; pixels counted from the bottom-left as the graph counts.
struct Drawn {
    Image bitmap;
    Color at(int x, int y) const {
        // The bitmap holds its top row first, so y is turned round: in a view 60 high, y = 58
        // reads row 1, just below the top edge, and y = 0 reads row 59. Neither x nor y is checked
        // against the bitmap.
        const int row = bitmap.pixelsHigh() - 1 - y;
        // The row step comes from bytesPerRow and not from the width, since rows may be padded. A
        // pixel is 4 bytes, of which the fourth is left out.
        const uint8_t* p = bitmap.bitmapData() + size_t(row) * size_t(bitmap.bytesPerRow()) + size_t(x) * 4;
        return Color::rgb(p[0], p[1], p[2]);
    }
};
Drawn draw(kvui::View& v) {
    Drawn d{v.bitmapImageRepForCachingDisplayInRect(v.bounds())};
    v.cacheDisplayInRectToBitmapImageRep(v.bounds(), d.bitmap);
    return d;
}
// The tolerance holds for each channel by itself and includes its limit, so blending and rounding
// in the drawing do not fail a probe.
bool near(Color a, Color b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
// Zero is a real count here and draws a curve on the baseline. It differs from
// HistogramView::kNone, which marks that there is no data. The arrays have no values of their own
// after the declaration, hence the fill.
Bins zeroBins() {
    Bins b;
    for (auto& c : b) c.fill(0);
    return b;
}

TEST(HistogramGraph, CurvePointsFollowTheWidthTheNormaliserAndTheTopClamp) {
    // An image of 680 x 100 pixels: n = 1000, or 3000 for R + G + B.
    const Size image{680, 100};
    struct Case {
        const char* what;
        int32_t mode;
        uint64_t count;
        double want;
    } cases[] = {
        {"1/68 of the pixels reaches the top", 0, 1000, 99},
        {"more than that stays at the top", 0, 5000, 99},
        {"half of it, half the height", 0, 500, 50},
        {"no count on the baseline", 0, 0, 0},
        {"R + G + B needs 3/68 for the top", 1, 3000, 99},
        {"R + G + B at 1/68 is a third", 1, 1000, 100.0 / 3},
    };
    // Only value 255 gets a count. Its height is count / n * 100, held at 99: 500 / 1000 gives 50,
    // and 1000 / 1000 would give 100 and is cut to 99. Its x is 2 * 255 + 1 = 511, as value 0 lies
    // at 1.
    for (const Case& c : cases) {
        Counts counts{};
        counts[255] = c.count;
        const auto points = HistogramView::curvePoints(counts, HistogramView::normalizer(image, c.mode), 100, 2.0);
        ASSERT_EQ(points.size(), 256u);
        EXPECT_DOUBLE_EQ(points[255].y, c.want) << c.what;
        EXPECT_DOUBLE_EQ(points[255].x, 511) << c.what;
        EXPECT_DOUBLE_EQ(points[0].x, 1) << c.what;
    }
    // The polygon closes on the baseline from x = w to the x after the last point; a first
    // count of no data draws none.
    Counts counts{};
    // The 256 curve points plus the two that close the shape make 258. The last curve point lies
    // at 511, and one step of 2 further is the closing 513.
    const auto polygon = HistogramView::polygonPoints(counts, 1000, 100, 2.0);
    ASSERT_EQ(polygon.size(), 258u);
    EXPECT_EQ(polygon.front(), (kvui::Point{2, 0}));
    EXPECT_EQ(polygon.back(), (kvui::Point{513, 0}));
    counts[0] = HistogramView::kNone;
    EXPECT_TRUE(HistogramView::polygonPoints(counts, 1000, 100, 2.0).empty());
}

TEST(HistogramGraph, WarningLevelsSetBandsOrClearBoth) {
    struct Case {
        const char* what;
        int32_t under, over;
        double wantUnder, wantOver;
    } cases[] = {
        {"on", 5, 250, 5, 250},
        {"off", 0, 255, 0, 255},
        {"crossed: (250, 5) clears both", 250, 5, -1, 256},
        {"equal clears both", 7, 7, -1, 256},
        {"an over level of 256 and a negative under level keep the last", -3, 256, 0, 255},
    };
    HistogramView v(Rect(0, 0, 514, 60));
    for (const Case& c : cases) {
        // Each case starts from the known pair 0 and 255. Without this the last case, which
        // expects refused levels to leave the old ones, would depend on the case before it. The
        // cleared pair -1 and 256 lies just outside the values 0 to 255.
        v.setExposedWarningLevelOverExposureLevel(0, 255);
        v.setExposedWarningLevelOverExposureLevel(c.under, c.over);
        EXPECT_EQ(v.underExposedWarningLevel(), c.wantUnder) << c.what;
        EXPECT_EQ(v.overExposedWarningLevel(), c.wantOver) << c.what;
    }
}

TEST(HistogramGraph, DrawnCurvesBandsAndMarkersLieWhereTheValuesSay) {
    // 514 wide: two points per value; 60 high.
    HistogramView v(Rect(0, 0, 514, 60));
    const Color grey = HistogramView::kBackground;
    // A band over the grey: 98 + 0.3 (192 - 98).
    const Color band = Color::rgb(126, 126, 126);
    const Size image{680, 100};  // n = 1000
    Bins bins = zeroBins();
    // Both plateaus are 21 values wide so that a probe in the middle stays clear of the slopes.
    // Value 100 is probed at x = 2 * 100 + 1 = 201 and value 160 at 321. In mode 1 the sum's 1000
    // is divided by 3000, which gives 20 of the 60 points: y = 10 is inside the curve and y = 30
    // above it.
    for (int i = 90; i <= 110; ++i) bins[KVTCtrlHistogram::kY][size_t(i)] = 1000;   // a plateau at the top
    for (int i = 150; i <= 170; ++i) bins[KVTCtrlHistogram::kSum][size_t(i)] = 1000;  // a third in RGB mode
    v.setHistogramDataTargetSize(&bins, image);
    struct Probe {
        const char* what;
        int x, y;
        Color want;
    };
    struct Case {
        const char* what;
        // The probes follow the band widths. An under level of 5 covers 2 * 5 + 1 = 11 points from
        // the left, and an over level of 250 covers 2 * (255 - 250) + 1 = 11 from the right.
        // Levels 0 and 255 still leave a band of 1 point at each edge.
        int32_t mode, under, over;
        std::vector<Probe> probes;
    } cases[] = {
        {"luminance, bands off",
         0, 0, 255,
         {{"the plateau reaches the top", 201, 58, Color::rgb(0, 0, 0)},
          {"grey above an empty value", 60, 58, grey},
          {"the 1-point band at the left edge", 0, 30, band},
          {"next to it the grey", 2, 30, grey},
          {"the band at the right edge", 513, 30, band},
          {"inside it the grey", 505, 30, grey},
          {"the sum is not drawn", 321, 10, grey}}},
        {"R + G + B, bands (5, 250)",
         1, 5, 250,
         {{"the sum at a third", 321, 10, Color::rgb(0, 0, 0)},
          {"above a third the grey", 321, 30, grey},
          {"luminance no longer drawn", 201, 58, grey},
          {"the under band 11 points wide", 10, 30, band},
          {"past it the grey", 12, 30, grey},
          {"the over band from 514 - 11", 504, 30, band},
          {"before it the grey", 501, 30, grey}}},
    };
    // One view serves both cases, so the second also shows that changing the mode takes the
    // luminance curve away and that new levels move the bands.
    for (const Case& c : cases) {
        v.setHistogramDispMode(c.mode);
        v.setExposedWarningLevelOverExposureLevel(c.under, c.over);
        const Drawn d = draw(v);
        EXPECT_EQ(v.memoryWidth(), 2.0);
        for (const Probe& p : c.probes)
            EXPECT_TRUE(near(d.at(p.x, p.y), p.want, 6))
                << c.what << ": " << p.what << " at " << p.x << "," << p.y << " is " << int(d.at(p.x, p.y).r) << ","
                << int(d.at(p.x, p.y).g) << "," << int(d.at(p.x, p.y).b);
    }

    // Markers: Y, R, G, B at their values; no data and a zero size leave only the ground.
    v.setHistogramDispMode(0);
    const HistogramView::Values markers = {40, 60, 80, 100, 200};
    // All counts are 0 so that no curve covers the markers at mid height.
    Bins empty = zeroBins();
    v.setHistogramDataTargetSize(&empty, image);
    v.setHistogramIndexVal(&markers);
    Drawn d = draw(v);
    // The marker probes compare channels instead of exact colours, so they test the place and the
    // tint but not the shade. The fifth value, 200, belongs to the sum and would lie at x = 400.
    EXPECT_GT(d.at(80, 30).r, grey.r) << "the luminance marker at 2 x 40";
    EXPECT_GT(d.at(120, 30).r, d.at(120, 30).g) << "the red marker at 2 x 60";
    EXPECT_GT(d.at(160, 30).g, d.at(160, 30).r) << "the green marker at 2 x 80";
    EXPECT_GT(d.at(200, 30).b, d.at(200, 30).r) << "the blue marker at 2 x 100";
    EXPECT_TRUE(near(d.at(400, 30), grey)) << "no marker for the sum";
    // Null bins with a zero size must leave the ground showing at the columns used before: 80 and
    // 120 for markers, 201 and 321 for the curves.
    v.setHistogramDataTargetSize(nullptr, {});
    d = draw(v);
    for (int x : {80, 120, 201, 321}) EXPECT_TRUE(near(d.at(x, 58), grey)) << x;
}

// ---- The pane over the fake

QImage scene(int w, int h) {
    // The format has 4 bytes a pixel in the order red, green, blue, filler, which fits the kRGBX
    // layout given to the controller. The single colour makes each expected count and readout
    // simple: red 200, green 40, blue 40.
    QImage q(w, h, QImage::Format_RGBX8888);
    q.fill(QColor(200, 40, 40));
    return q;
}
// PNG loses nothing, so the pane decodes the same pixel values that the tests count from the image
// itself.
std::vector<uint8_t> png(const QImage& q) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    q.save(&buf, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Sets a pane on a real histogram controller and a real warning controller. A test puts a frame in
// place with frame(), sends the matching event with deliver(), and then reads the pane's view and
// labels.
class HistogramPane : public liveviewtest::LiveviewOverFake {
protected:
    void SetUp() override {
        LiveviewOverFake::SetUp();
        openOn();
        histogram = new KVTCtrlHistogram();
        warn = new KVTCtrlWhiteBlackWarn();
        // The warning controller is hooked up before a pane exists, because a pane takes the on or
        // off state from it during its set-up.
        lvc->SetWhiteBlackWarnController(warn);
    }
    void TearDown() override {
        // The order matters. The pane goes first, then the loop turns so that tasks still queued
        // can run and drop their references; only the fixture's own reference may then remain. The
        // warning controller is taken off the live-view controller before its release, and the
        // base fixture closes last.
        delete pane;
        pane = nullptr;
        turn(5);
        EXPECT_TRUE(kvuitest::waitUntil([&] { return histogram->GetRefCount() == 1; })) << "a task kept its controller";
        histogram->Release();
        lvc->SetWhiteBlackWarnController(nullptr);
        warn->Release();
        LiveviewOverFake::TearDown();
    }
    // The type is a parameter so that a test can put in its own subclass. The fixture keeps the
    // pane and deletes it in TearDown; a test that calls this twice must delete the earlier pane
    // first. The controller is given only after construction.
    template <class P = SettingListValueHistogram>
    P* make() {
        auto* p = new P(Rect(0, 0, 340, 92));
        pane = p;
        p->initializeProperty(histogram);
        return p;
    }
    // A frame in the live-view controller's buffer, its bins counted by the controller.
    void frame(const QImage& q) {
        const std::vector<uint8_t> bytes = png(q);
        // The encoded image goes to the start of the buffer, and the length tells where it ends,
        // since older bytes may follow. The image must fit, as std::copy checks no limit.
        std::copy(bytes.begin(), bytes.end(), lvc->m_FrameBuffer.begin());
        lvc->m_nFrameLength = int64_t(bytes.size());
        const QImage rgb = q.convertToFormat(QImage::Format_RGBX8888);
        std::vector<uint8_t> warning(size_t(rgb.sizeInBytes()));
        // The last argument, false, counts the bitmap as a captured image, so all its pixels count
        // and no belts are left out. The warning copy must be as large as the bitmap. No event is
        // sent here; the test delivers it afterwards.
        histogram->CalcHistogram(rgb.constBits(), warning.data(), uint64_t(rgb.width()), uint64_t(rgb.height()),
                                 uint64_t(rgb.bytesPerLine()), KVTCtrlHistogram::kRGBX, false);
    }
    static void deliver(KVTBase* c, uint64_t code) {
        // The event arrives on a thread that is not the main one. After the join the handler has
        // returned, so modes, levels and bins are checked at once, but work it queued for the main
        // loop, such as the labels, still needs waitUntil.
        std::thread t([c, code] { c->NotifyEvent(code, 0); });
        t.join();
    }
    // True needs all four labels visible. False only says that at least one is hidden.
    bool labelsShown() const {
        for (auto* f : {pane->lblLumiance(), pane->lblRed(), pane->lblGreen(), pane->lblBlue()})
            if (f->isHidden()) return false;
        return true;
    }
    KVTCtrlHistogram* histogram = nullptr;
    KVTCtrlWhiteBlackWarn* warn = nullptr;
    SettingListValueHistogram* pane = nullptr;
};

TEST_F(HistogramPane, SetUpTakesTheRecordsModeAndTheWarningsOnState) {
    struct Case {
        const char* what;
        int64_t mode;
        bool warnOn;
        double under, over;
        uint32_t black, white;
    } cases[] = {
        {"brightness, warnings off", 0, false, 0, 255, 0, 255},
        {"RGB, warnings on", 1, true, 5, 250, 5, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode and the warning state must be in place before make(), as the pane reads them
        // while it is set up. The delete does nothing in the first round, when pane is still null.
        fake->SetValues(fakekorvlr::kRecordHistogramMode, {c.mode});
        warn->m_isWhiteBlackWarn = c.warnOn;
        delete pane;
        make();
        EXPECT_EQ(pane->lblL()->stringValue(), kvp::localizedString("Setting_Detail_Histogram_L"));
        EXPECT_EQ(pane->lblB()->stringValue(), kvp::localizedString("Setting_Detail_Histogram_B"));
        ASSERT_TRUE(kvuitest::waitUntil([&] { return pane->histogramView()->histogramDispMode() == c.mode; }));
        ASSERT_TRUE(kvuitest::waitUntil([&] { return pane->histogramView()->overExposedWarningLevel() == c.over; }));
        // No further wait is needed: the view takes the under and over levels in one call, so once
        // the over level is there the under level is too.
        EXPECT_EQ(pane->histogramView()->underExposedWarningLevel(), c.under);
        EXPECT_EQ(histogram->GetBlackWarning().level, c.black);
        EXPECT_EQ(histogram->GetWhiteWarning().level, c.white);
        EXPECT_TRUE(pane->lblLumiance()->isHidden());
    }
    // 103: the settings written are read again; 4097 and 4098 switch the warnings.
    fake->SetValues(fakekorvlr::kRecordHistogramMode, {0});
    // The pane left by the loop is in mode 1 with warnings on, so each event must make a visible
    // change: mode 1 to 0, then the levels to 0 and 255, then back to 5 and 250.
    deliver(histogram, KVT_EVENTTYPE_PROPERTY_WRITTEN);
    EXPECT_EQ(pane->histogramView()->histogramDispMode(), 0);
    deliver(histogram, KVT_EVENTTYPE_WHITEBLACKWARN_OFF);
    EXPECT_EQ(pane->histogramView()->underExposedWarningLevel(), 0);
    EXPECT_EQ(histogram->GetWhiteWarning().level, 255u);
    deliver(histogram, KVT_EVENTTYPE_WHITEBLACKWARN_ON);
    EXPECT_EQ(pane->histogramView()->overExposedWarningLevel(), 250);
    EXPECT_EQ(histogram->GetBlackWarning().level, 5u);
}

TEST_F(HistogramPane, AFrameShowsTheControllersBinsAndThePointerGivesTheLabels) {
    make();
    // Lets what the set-up queued finish before the frame comes, so that it cannot replace the
    // frame's graph later.
    turn();
    frame(scene(64, 48));
    deliver(histogram, KVT_EVENTTYPE_LIVEVIEW_IMAGE);
    int w = 0, h = 0;
    ASSERT_TRUE(pane->bitmapShown(&w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(pane->histogramView()->imageSize(), (Size{64, 48}));
    EXPECT_EQ(pane->histogramView()->histogram(), histogram->GetBins());
    // All 64 * 48 = 3072 pixels have red 200, so that one bin holds the whole image.
    EXPECT_EQ(pane->histogramView()->histogram()[KVTCtrlHistogram::kRed][200], 64u * 48u);

    // The pointer over the image: "%lu" of the position values, and the markers; outside: both
    // hidden and cleared.
    const QImage q = scene(64, 48).convertToFormat(QImage::Format_RGBX8888);
    // The readout shows values the controller already holds, so they are worked out once here. The
    // image has one colour, which is why the later pointer place (10, 20) may use the values taken
    // at (3, 3).
    histogram->CalcPositionValue(q.constBits(), 64, 48, uint64_t(q.bytesPerLine()), 3, 3, KVTCtrlHistogram::kRGBX);
    struct Case {
        const char* what;
        KVTPointerPos pos;
        bool shown;
    } cases[] = {
        {"over the image", {3, 3, 1}, true},
        {"left of it", {-1, 3, 1}, false},
        {"over it again", {10, 20, 1}, true},
        {"below it", {3, -1, 1}, false},
    };
    // Inside and outside take turns, so each wait has to see the labels change. A negative
    // coordinate counts as outside the image.
    for (const Case& c : cases) {
        lvc->SetPointerPos(c.pos);
        deliver(histogram, KVT_EVENTTYPE_HISTOGRAM_PREVIEW);
        // Shown with this event's readout: a readout queued by an earlier frame may show first.
        ASSERT_TRUE(kvuitest::waitUntil([&] {
            // The blue label is asked separately because labelsShown() is already false when a
            // single label is hidden; this catches labels that are only partly switched.
            return labelsShown() == c.shown && pane->lblBlue()->isHidden() == !c.shown &&
                   (!c.shown || pane->lblRed()->stringValue() == "200");
        })) << c.what;
        if (c.shown) {
            const auto values = histogram->GetPositionValues();
            EXPECT_EQ(pane->lblLumiance()->stringValue(), std::to_string(values[0])) << c.what;
            EXPECT_EQ(pane->lblRed()->stringValue(), "200") << c.what;
            EXPECT_EQ(pane->lblGreen()->stringValue(), "40") << c.what;
            EXPECT_EQ(pane->histogramView()->indexData(), values) << c.what;
        } else {
            EXPECT_EQ(pane->histogramView()->indexData()[0], HistogramView::kNone) << c.what;
        }
    }

    // 7 empties the graph: the ground and the bands remain.
    deliver(histogram, KVT_EVENTTYPE_CAMERA_DISCONNECTED);
    EXPECT_EQ(pane->histogramView()->imageSize(), (Size{0, 0}));
    // A first count of kNone is what makes polygonPoints return an empty polygon, so no curve is
    // drawn.
    EXPECT_EQ(pane->histogramView()->histogram()[KVTCtrlHistogram::kY][0], HistogramView::kNone);
}

TEST_F(HistogramPane, ACapturedImageCountsOnlyWhileShownAndNoneEmptiesTheGraph) {
    make();
    turn();
    frame(scene(32, 24));
    deliver(histogram, KVT_EVENTTYPE_LIVEVIEW_IMAGE);
    // The graph must hold a frame first, or the emptying checked below would prove nothing.
    ASSERT_EQ(pane->histogramView()->imageSize(), (Size{32, 24}));
    // Not shown: 102 changes nothing. Shown without a captured image: the graph empties.
    histogram->SetShowCtrl(false);
    deliver(histogram, KVT_EVENTTYPE_IMAGECAPTURED);
    EXPECT_EQ(pane->histogramView()->imageSize(), (Size{32, 24}));
    histogram->SetShowCtrl(true);
    deliver(histogram, KVT_EVENTTYPE_IMAGECAPTURED);
    EXPECT_EQ(pane->histogramView()->imageSize(), (Size{0, 0}));
}

// A pane whose decoding waits at a gate, so that a second update meets the first inside.
class GatedPane : public SettingListValueHistogram {
public:
    using SettingListValueHistogram::SettingListValueHistogram;
    // The controller is let go here, while the mutex, the condition and the override still exist.
    // Left to the base destructor, an event on another thread could reach the gate after its
    // members were destroyed.
    ~GatedPane() override { setKvtController(nullptr); }
    // Guards inside and open. The decode counter is atomic instead, as the test reads and resets
    // it without the lock.
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, open = false;
    std::atomic<int> decodes{0};

protected:
    bool decodeBitmap(const std::vector<uint8_t>& image, int* w, int* h, int* bpr) override {
        // Counted before the gate, so an update that is still waiting is already included. The
        // wait gives up the mutex, which lets the test take it to open the gate; the real decoding
        // then runs with the mutex held again.
        ++decodes;
        std::unique_lock<std::mutex> g(m);
        inside = true;
        cv.notify_all();
        cv.wait(g, [&] { return open; });
        return SettingListValueHistogram::decodeBitmap(image, w, h, bpr);
    }
};

TEST_F(HistogramPane, TwoUpdatesAtOnceDrawOne) {
    auto* gated = make<GatedPane>();
    {
        std::lock_guard<std::mutex> g(gated->m);
        gated->open = true;  // the set-up's first graph passes
    }
    // Gives the set-up's graph time to go through before the gate is shut and the counter reset;
    // otherwise its decode could be taken for one of the two updates below.
    turn(50);
    {
        std::lock_guard<std::mutex> g(gated->m);
        gated->open = false;
        gated->inside = false;
    }
    gated->decodes = 0;
    const std::vector<uint8_t> image = png(scene(16, 16));
    std::atomic<bool> first{false};
    std::thread a([&] { first = gated->setHistogramData(image); });
    {
        std::unique_lock<std::mutex> g(gated->m);
        // The second update may start only when the first is inside. Otherwise the second could be
        // the one to stop at the gate, and b.join() would never return because the gate opens only
        // after it.
        gated->cv.wait(g, [&] { return gated->inside; });
    }
    // Starts as true, so the false checked below can only come from the call.
    bool second = true;
    std::thread b([&] { second = gated->setHistogramData(image); });
    // Joined while the gate is still shut: an update that waited its turn instead of returning
    // would hang here.
    b.join();
    EXPECT_FALSE(second) << "the second returns at once";
    {
        std::lock_guard<std::mutex> g(gated->m);
        gated->open = true;
    }
    gated->cv.notify_all();
    a.join();
    EXPECT_TRUE(first);
    // One decode for two calls shows that the second was turned away before it decoded anything.
    EXPECT_EQ(gated->decodes.load(), 1);
    EXPECT_EQ(pane->histogramView()->imageSize(), (Size{16, 16}));
    // Once it ended the next one runs.
    EXPECT_TRUE(gated->setHistogramData(image));
}

}  // namespace
