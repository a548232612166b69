// The histogram controller: counting by pixel layout, the luminance, the exposure warnings,
// the pixel under the mouse, the displayed set, the events it passes on, its link; and, with
// the live view, a simulator frame counted inside its belts, checked against djpeg and a
// script of its own.
#include <cstdio>
#include <sstream>

#include "live_frames.h"
#include "liveview_fixture.h"
#include "scratch_dir.h"

using namespace liveviewtest;

namespace {

using Bins = KVTCtrlHistogram::Bins;
using Bytes = std::vector<uint8_t>;

class Histogram : public ::testing::Test {
protected:
    void TearDown() override {
        h->RegisterCallBack(nullptr, nullptr);
        h->Release();
    }
    // One row of pixels, counted with a warning copy; gives the warning copy.
    Bytes count(const Bytes& row, uint32_t layout, uint64_t width) {
        Bytes warning = row;
        h->CalcHistogram(row.data(), warning.data(), width, 1, row.size(), layout, false);
        return warning;
    }
    // The channel values counted, one a channel, of a histogram of one pixel (-1 for none).
    std::vector<int> only(const Bins& bins) {
        std::vector<int> out;
        for (const auto& channel : bins) {
            int at = -1;
            for (int v = 0; v < 256; ++v)
                if (channel[v]) at = v;
            out.push_back(at);
        }
        return out;
    }
    KVTCtrlHistogram* h = new KVTCtrlHistogram();
};

const uint8_t kRed[3] = {255, 0, 0}, kBlue[3] = {0, 0, 255};

}  // namespace

TEST_F(Histogram, LayoutsCountTheirChannelsAndPaintInTheirOrder) {
    h->SetWhiteWarning(0, kRed);  // every pixel is over
    struct Row {
        uint32_t layout;
        Bytes pixel;
        Bytes painted;
    };
    // The pixel is red 200, green 100, blue 50 (luminance 124) in every layout.
    const Row rows[] = {
        {1, {200, 100, 50}, {255, 0, 0}},
        {2, {9, 200, 100, 50}, {0xFF, 255, 0, 0}},
        {3, {200, 100, 50, 9}, {255, 0, 0, 0xFF}},
        {4, {50, 100, 200}, {0, 0, 255}},
        {5, {50, 100, 200, 9}, {0, 0, 255, 0xFF}},
        {6, {9, 50, 100, 200}, {0xFF, 0, 0, 255}},
        {7, {255, 200, 100, 50}, {0xFF, 255, 0, 0}},
        {8, {50, 100, 200, 255}, {0, 0, 255, 0xFF}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.layout);
        EXPECT_EQ(count(r.pixel, r.layout, 1), r.painted);
        EXPECT_EQ(only(h->GetBins()), (std::vector<int>{124, 200, 100, 50, 200}));
        EXPECT_EQ(h->GetBins()[KVTCtrlHistogram::kSum][100], 1u) << "the sum channel holds all three";
    }
    // A code outside the layouts counts nothing and paints nothing.
    const Bytes pixel = {200, 100, 50, 9};
    EXPECT_EQ(count(pixel, 9, 1), pixel);
    EXPECT_EQ(only(h->GetBins()), (std::vector<int>{-1, -1, -1, -1, -1}));
}

TEST_F(Histogram, LuminanceAndPremultipliedPixels) {
    struct Row {
        uint32_t layout;
        Bytes pixel;
        std::vector<int> counted;  // Y, R, G, B
    };
    const Row rows[] = {
        {1, {255, 255, 255}, {255, 255, 255, 255}},
        {1, {255, 0, 0}, {76, 255, 0, 0}},
        {1, {0, 255, 0}, {149, 0, 255, 0}},
        {1, {0, 0, 255}, {29, 0, 0, 255}},
        {5, {10, 20, 30, 0}, {21, 30, 20, 10}},
        {7, {128, 64, 64, 64}, {127, 127, 127, 127}},
        {7, {0, 64, 64, 64}, {0, 0, 0, 0}},
        {8, {64, 64, 64, 128}, {127, 127, 127, 127}},
        // Colour above alpha: c / (A / 255) in single precision, truncated, its low byte kept.
        {7, {1, 200, 0, 0}, {16, 55, 0, 0}},  // 50999.996
        {7, {1, 255, 0, 0}, {0, 0, 0, 0}},    // 65024.996
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.pixel));
        count(r.pixel, r.layout, 1);
        std::vector<int> got = only(h->GetBins());
        got.pop_back();
        for (int& v : got) v = v < 0 ? 0 : v;
        EXPECT_EQ(got, r.counted);
    }
}

TEST_F(Histogram, WarningsAtTheirLevelsWhiteFirst) {
    EXPECT_FALSE(h->GetWhiteWarning().on);
    EXPECT_EQ(h->GetWhiteWarning().level, 250u);
    EXPECT_EQ(h->GetBlackWarning().level, 5u);
    // Luminance 250, 251, 5, 4 and 100 in grey pixels.
    const Bytes row = {250, 250, 250, 251, 251, 251, 5, 5, 5, 4, 4, 4, 100, 100, 100};
    EXPECT_EQ(count(row, 1, 5), row) << "both warnings off";
    h->SetWhiteWarning(250, kRed);
    h->SetBlackWarning(5, kBlue);
    EXPECT_EQ(count(row, 1, 5), (Bytes{255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 100, 100, 100}));
    // Where both apply, white wins.
    h->SetWhiteWarning(0, kRed);
    h->SetBlackWarning(255, kBlue);
    EXPECT_EQ(count({7, 7, 7}, 1, 1), (Bytes{255, 0, 0}));
    // A level past 255 or no colour changes nothing.
    h->SetWhiteWarning(256, kBlue);
    h->SetBlackWarning(3, nullptr);
    EXPECT_EQ(h->GetWhiteWarning().level, 0u);
    EXPECT_EQ(h->GetWhiteWarning().color[0], 255);
    EXPECT_EQ(h->GetBlackWarning().level, 255u);
}

TEST_F(Histogram, BadBitmapsLeaveTheHistogramAsItWas) {
    const Bytes row = {10, 20, 30, 40, 50, 60};
    count(row, 1, 2);
    const Bins before = h->GetBins();
    Bytes warning = row;
    h->CalcHistogram(nullptr, warning.data(), 2, 1, 6, 1, false);
    h->CalcHistogram(row.data(), nullptr, 2, 1, 6, 1, false);
    h->CalcHistogram(row.data(), warning.data(), 0, 1, 6, 1, false);
    h->CalcHistogram(row.data(), warning.data(), 2, 0, 6, 1, false);
    h->CalcHistogram(row.data(), warning.data(), 2, 1, 0, 1, false);
    // Rows shorter than their pixels would be read past the bitmap.
    h->CalcHistogram(row.data(), warning.data(), 3, 1, 6, 1, false);
    EXPECT_EQ(h->GetBins(), before);
}

TEST_F(Histogram, PixelUnderTheMouse) {
    const Bytes bitmap = {1, 2, 3, 4, 5, 6, 200, 100, 50, 7, 8, 9};  // 2 x 2, RGB
    h->CalcPositionValue(bitmap.data(), 2, 2, 6, 0, 1, 1);
    EXPECT_EQ(h->GetPositionValues(), (KVTCtrlHistogram::Values{124, 200, 100, 50, 350}));
    h->CalcPositionValue(bitmap.data(), 2, 2, 6, 2, 0, 1);
    h->CalcPositionValue(bitmap.data(), 2, 2, 6, 0, 2, 1);
    h->CalcPositionValue(nullptr, 2, 2, 6, 0, 0, 1);
    EXPECT_EQ(h->GetPositionValues()[0], 124u) << "outside the bitmap: nothing";
    h->CalcPositionValue(bitmap.data(), 2, 2, 6, 0, 0, 11);
    EXPECT_EQ(h->GetPositionValues(), (KVTCtrlHistogram::Values{})) << "an unknown layout: all 0";
}

TEST_F(Histogram, TheDisplayedSetFollowsCapturedImagesOnly) {
    count({100, 100, 100}, 1, 1);
    EXPECT_EQ(h->GetDisplayedBins()[0][100], 1u) << "a captured image's histogram is frozen for display";
    Bytes frame = {30, 30, 30}, warning = frame;
    h->CalcHistogram(frame.data(), warning.data(), 1, 1, 3, 1, true);
    EXPECT_EQ(h->GetBins()[0][30], 1u);
    EXPECT_EQ(h->GetDisplayedBins()[0][100], 1u) << "live frames leave it";
    h->RestoreDisplayedHistogram();
    EXPECT_EQ(h->GetBins()[0][100], 1u);
    EXPECT_EQ(h->GetBins()[0][30], 0u);
}

TEST_F(Histogram, PassesTheLiveViewEventsOn) {
    SeenCodes seen;
    h->RegisterCallBack(SeenCodes::view, &seen);
    for (uint64_t code : {3, 7, 100, 102, 103, 257, 4097, 4098, 8193, 32769}) h->NotifyEvent(code, 0);
    EXPECT_EQ(seen.take(), "3,7,102,103,4097,4098,32769");
    EXPECT_EQ(h->GetKind(), KVT_KIND_HISTOGRAM);
}

// ---------------------------------------------------------------- with the live view

namespace {

class HistogramOfFrames : public LiveviewOverFake {
protected:
    struct Ppm {
        uint32_t width = 0, height = 0;
        Bytes rgb;
    };
    static std::string run(const std::string& command) {
        std::string out;
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    }
    // The frame decoded by djpeg.
    Ppm decode(const Bytes& jpeg, const std::string& ppmPath) {
        const std::string jpegPath = scratch.file("frame.jpg");
        writeWhole(jpegPath, std::string(jpeg.begin(), jpeg.end()));
        run("djpeg -pnm -outfile '" + ppmPath + "' '" + jpegPath + "'");
        const std::string ppm = readWhole(ppmPath);
        Ppm out;
        unsigned maxval = 0;
        int used = 0;
        if (std::sscanf(ppm.c_str(), "P6 %u %u %u%n", &out.width, &out.height, &maxval, &used) != 3 || maxval != 255)
            return out;
        out.rgb.assign(ppm.begin() + used + 1, ppm.end());
        return out;
    }
    // The script's count of the same file and region, channel by channel.
    Bins scriptCount(const std::string& ppmPath, float x, float y, float w, float h) {
        char region[128];
        std::snprintf(region, sizeof region, " %.6f %.6f %.6f %.6f", x, y, w, h);
        std::istringstream lines(run("python3 '" + std::string(KV_HISTOGRAM_CHECK) + "' '" + ppmPath + "'" + region));
        Bins bins{};
        for (auto& channel : bins)
            for (auto& n : channel) lines >> n;
        return bins;
    }
};

}  // namespace

TEST_F(HistogramOfFrames, ASimulatorFrameCountedAsDjpegAndTheScriptSee) {
    openOn();
    linkHistogram(true);
    // The ZRM9A's frame of live-view size 2 for the large 3:2 size: belts of 28 at the top and
    // the bottom.
    const Bytes jpeg = camsim::makeLiveFrame(640, 480, 7, 1, 0);
    const std::string ppmPath = scratch.file("frame.ppm");
    const Ppm frame = decode(jpeg, ppmPath);
    ASSERT_EQ(frame.width, 640u) << "djpeg decoded the frame";
    ASSERT_EQ(frame.rgb.size(), size_t(640) * 480 * 3);
    Bytes warning = frame.rgb;

    hist->CalcHistogram(frame.rgb.data(), warning.data(), 640, 480, 640 * 3, 1, false);
    EXPECT_EQ(hist->GetBins(), scriptCount(ppmPath, 0, 0, 640, 480)) << "the whole frame";

    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(lvc->GetValidImageRect(640, 480, &x, &y, &w, &h));
    ASSERT_EQ(y, 28);
    ASSERT_EQ(h, 424);
    hist->CalcHistogram(frame.rgb.data(), warning.data(), 640, 480, 640 * 3, 1, true);
    const Bins live = hist->GetBins();
    EXPECT_EQ(live, scriptCount(ppmPath, x, y, w, h)) << "inside the belts";
    uint64_t counted = 0;
    for (uint64_t n : live[KVTCtrlHistogram::kY]) counted += n;
    EXPECT_EQ(counted, uint64_t(640) * 424);
}

TEST_F(HistogramOfFrames, LiveWithoutARectangleCountsTheWholeBitmap) {
    linkHistogram(true);
    Bytes bitmap(4 * 4 * 3, 77), warning = bitmap;
    hist->CalcHistogram(bitmap.data(), warning.data(), 4, 4, 12, 1, true);
    EXPECT_EQ(hist->GetBins()[KVTCtrlHistogram::kY][77], 16u);
}

TEST_F(HistogramOfFrames, TheLinkEndsWithTheHistogram) {
    linkHistogram(true);
    EXPECT_TRUE(lvc->GetLink(KVTCtrlLiveview::kHistogram));
    hist->Release();
    hist = nullptr;
    EXPECT_FALSE(lvc->GetLink(KVTCtrlLiveview::kHistogram));
    lvc->NotifyWhiteBlackWarnOn();  // nothing to reach
}
