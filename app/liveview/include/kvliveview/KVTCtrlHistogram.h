#pragma once
// The histogram controller: the luminance and colour histograms of the image the live view
// shows, the values of the pixel under the mouse, and the exposure warnings painted into a
// warning bitmap. It links itself into the live-view controller for its life, which passes it
// the live-view events (live frames at most once a second).
//
// A computation fills a set of its own and publishes it whole under a leaf lock; the pane copies
// the published set out, so a drawing never sees half a computation.
#include <array>
#include <cstdint>
#include <mutex>

#include "kvcontrollers/KVTController.h"

class KVTCtrlHistogram : public KVTController {
public:
    // Channels in the order the pane takes them: luminance, red, green, blue, and their sum.
    enum Channel { kY, kRed, kGreen, kBlue, kSum, kChannelCount };
    static constexpr int kBinCount = 256;
    using Bins = std::array<std::array<uint64_t, kBinCount>, kChannelCount>;
    using Values = std::array<uint64_t, kChannelCount>;

    // Pixel layouts of a bitmap.
    enum Layout : uint32_t {
        kRGB = 1, kXRGB = 2, kRGBX = 3, kBGR = 4, kBGRX = 5, kXBGR = 6, kPremultipliedARGB = 7,
        kPremultipliedBGRA = 8,
    };

    struct Warning {
        uint32_t level;
        uint8_t color[3];
        bool on;
    };

    KVTCtrlHistogram();
    ~KVTCtrlHistogram() override;

    // Events 3, 7, 102, 103, 4097, 4098 and 32769 go to the view; others are dropped.
    void NotifyEvent(uint64_t code, uint64_t param) override;

    // Counts the bitmap (with live, only the real image inside the live frame's belts) and
    // paints the warned pixels into the warning bitmap, which shares the row stride. Missing
    // buffers, a zero size or rows shorter than their pixels leave everything as it was.
    void CalcHistogram(const uint8_t* source, uint8_t* warning, uint64_t width, uint64_t height, uint64_t bytesPerRow,
                       uint32_t layout, bool live);
    void CalcPositionValue(const uint8_t* bitmap, uint64_t width, uint64_t height, uint64_t bytesPerRow, uint64_t x,
                           uint64_t y, uint32_t layout);
    void SaveDisplayedHistogram();
    void RestoreDisplayedHistogram();

    // A level below 256 with a colour switches the warning on; anything else changes nothing.
    void SetWhiteWarning(uint32_t level, const uint8_t* color);
    void SetBlackWarning(uint32_t level, const uint8_t* color);

    // Copies of the published and the displayed set, and of the warnings.
    Bins GetBins();
    Values GetPositionValues();
    Bins GetDisplayedBins();
    Values GetDisplayedPositionValues();
    Warning GetWhiteWarning();
    Warning GetBlackWarning();

    // Bytes per pixel of a layout, 0 for a code outside them.
    static uint32_t BytesPerPixel(uint32_t layout);
    // Luminance of a pixel.
    static uint32_t Luminance(uint32_t r, uint32_t g, uint32_t b) { return (2989 * r + 5866 * g + 1145 * b) / 10000; }
    // The red, green and blue of the pixel at p; false for a code outside the layouts.
    static bool ReadPixel(const uint8_t* p, uint32_t layout, uint32_t* r, uint32_t* g, uint32_t* b);

private:
    struct Set {
        Bins bins{};
        Values position{};
    };
    static void PaintPixel(uint8_t* p, uint32_t layout, const uint8_t* color);

    std::mutex m_csSets;  // a leaf
    Set m_working;
    Set m_displayed;
    Warning m_white{250, {255, 0, 0}, false};
    Warning m_black{5, {0, 0, 255}, false};
};
