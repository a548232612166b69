#pragma once
// The histogram row of the detail-settings list: the graph (luminance or R + G + B as a filled
// polygon, the three colour lines, markers at the values under the pointer, the exposure-warning
// bands) and its pane, bound to the histogram controller.
//
// The graph's setters run on any thread: they store under the graph's own lock and ask for a
// redraw on the main queue; a drawing copies what it needs under that lock first.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kvliveview/KVTCtrlHistogram.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class HistogramView : public kvui::View {
public:
    using Bins = KVTCtrlHistogram::Bins;
    using Values = KVTCtrlHistogram::Values;
    using Counts = std::array<uint64_t, KVTCtrlHistogram::kBinCount>;
    // A count or marker of all bits set: none.
    static constexpr uint64_t kNone = ~uint64_t(0);

    static constexpr kvui::Color kBackground{98, 98, 98, 255};
    static constexpr kvui::Color kBand{192, 192, 192, 77};  // alpha 0.3
    static constexpr kvui::Color kLineRed{255, 0, 0, 255}, kLineGreen{0, 255, 0, 255}, kLineBlue{0, 0, 255, 255};
    static constexpr kvui::Color kMarkers[4] = {{172, 172, 172, 255}, {172, 0, 0, 255}, {0, 172, 0, 255}, {0, 0, 172, 255}};
    static constexpr double kLineWidth = 0.5;

    explicit HistogramView(const kvui::Rect& frame);
    void initialize();

    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

    // Bands: none when over <= under; otherwise the over level when below 256, the under level
    // when not negative.
    void setExposedWarningLevelOverExposureLevel(int32_t under, int32_t over);
    void setHistogramDispMode(int32_t mode);
    // Null: no data.
    void setHistogramDataTargetSize(const Bins* bins, kvui::Size imageSize);
    void setHistogramIndexVal(const Values* values);

    // What the graph holds (tests, and the pane).
    double memoryWidth() const;
    kvui::Size imageSize() const;
    double overExposedWarningLevel() const;
    double underExposedWarningLevel() const;
    int32_t histogramDispMode() const;
    Bins histogram() const;
    Values indexData() const;

    // The normaliser of the curves: the image's pixels / 68, times 3 for R + G + B.
    static double normalizer(kvui::Size imageSize, int32_t mode);
    // The 256 points of a curve in a graph of height h: a count c at c h / n (h - 1 where that
    // reaches h), the values at x = 1, 1 + w, 1 + 2w ...
    static std::vector<kvui::Point> curvePoints(const Counts& counts, double n, double h, double w);
    // The polygon: from the baseline at x = w through the points back to the baseline after the
    // last point; empty when the first count is no data.
    static std::vector<kvui::Point> polygonPoints(const Counts& counts, double n, double h, double w);
    // The bands in a graph of width gw and height gh; an empty rectangle for none.
    static kvui::Rect underBand(double level, double w, double gh);
    static kvui::Rect overBand(double level, double w, double gw, double gh);

private:
    void redraw();

    mutable std::mutex m_;
    double memoryWidth_ = 0;
    kvui::Size imageSize_;
    double overLevel_ = 256, underLevel_ = -1;
    int32_t mode_ = 0;
    Bins histogram_;
    Values index_;
};

class SettingListValueHistogram : public NSTableBaseCellView {
public:
    explicit SettingListValueHistogram(const kvui::Rect& frame);
    ~SettingListValueHistogram() override;

    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;
    bool receivesLiveViewEvents() const override { return true; }

    // Shows the controller's bins for the encoded image; false when another call was running
    // (it returns at once) or the image does not decode.
    bool setHistogramData(const std::vector<uint8_t>& image);
    void setHistogramDataAtPosition();
    void setWhiteBlackWarnArea(bool on);

    HistogramView* histogramView() const { return histogramView_; }
    kvui::View* colorLabelBaseView() const { return colorLabelBaseView_; }
    kvui::TextField* lblL() const { return lbl_[0]; }
    kvui::TextField* lblR() const { return lbl_[1]; }
    kvui::TextField* lblG() const { return lbl_[2]; }
    kvui::TextField* lblB() const { return lbl_[3]; }
    kvui::TextField* lblLumiance() const { return value_[0]; }
    kvui::TextField* lblRed() const { return value_[1]; }
    kvui::TextField* lblGreen() const { return value_[2]; }
    kvui::TextField* lblBlue() const { return value_[3]; }
    KVTCtrlHistogram* histogramController() const { return dynamic_cast<KVTCtrlHistogram*>(kvtController()); }
    // Whether a bitmap is shown, with its size.
    bool bitmapShown(int* width = nullptr, int* height = nullptr, int* bytesPerRow = nullptr) const;

    static constexpr double kGraphWidth = 258, kGraphHeight = 64;

protected:
    // Decodes the image into a bitmap's size and row length; false when it does not decode.
    // Tests hold it to meet a second call inside.
    virtual bool decodeBitmap(const std::vector<uint8_t>& image, int* width, int* height, int* bytesPerRow);

private:
    // The settings record's graph mode and the warning controller's on state: read on the
    // calling thread (never the main one's drawing).
    void readSettings(int32_t* mode, bool* warnOn);
    void layout();
    // Main thread: the four value labels and the markers, shown or hidden.
    void showPosition(bool over, const KVTCtrlHistogram::Values& values);

    HistogramView* histogramView_;
    kvui::View* colorLabelBaseView_;
    kvui::TextField* lbl_[4];
    kvui::TextField* value_[4];
    mutable std::mutex bitmapLock_;
    bool bitmap_ = false;
    int bmpWidth_ = 0, bmpHeight_ = 0, bmpBytesPerRow_ = 0;
    static std::atomic_flag busy_;
};
