// The frame-guide grid's numbers: the record's halves and the controls, the preview lines and
// their label, the colour and transparency tables, the crop frame, the mask's bands, the sliders'
// places.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kvliveviewui/FinderGrid.h"

using kvui::Rect;

// The first entry's value is a very dark blue, 12, 38, 63, rather than 0, 0, 0.
const std::array<FinderGridColour, 8> kFinderGridColours = {{
    {"GUIDELINE_COLOR_BLACK", 12, 38, 63},
    {"GUIDELINE_COLOR_BLUE", 0, 0, 255},
    {"GUIDELINE_COLOR_GREEN", 0, 255, 0},
    {"GUIDELINE_COLOR_CYAN", 0, 255, 255},
    {"GUIDELINE_COLOR_RED", 255, 0, 0},
    {"GUIDELINE_COLOR_VIOLET", 255, 0, 255},
    {"GUIDELINE_COLOR_YELLOW", 255, 255, 0},
    {"GUIDELINE_COLOR_WHITE", 255, 255, 255},
}};

// Parallel to KVTGridOpacity: the entry at index i names a transparency of i times 12.5 percent,
// so the order must stay.
const std::array<const char*, 8> kFinderGridAlphaTitles = {"0%",  "12.5%", "25%", "37.5%",
                                                           "50%", "62.5%", "75%", "87.5%"};

// Turns transparency into opacity. Index 3, titled 37.5%, gives 0.625, and the last index, 7,
// still leaves 0.125.
double KVTGridOpacity(int index) { return 1.0 - index * 0.125; }

namespace {

constexpr int kSliderMax = 511, kAllZeroSlider = 432;

// Tests lParam as well as the lines. A half written with both directions off has nonzero words in
// lParam, so it is not taken for one never set.
bool allZero(const _FRAME_GUIDE_GRID& h) {
    for (int64_t w : h.lHorizontal)
        if (w) return false;
    for (int64_t w : h.lVertical)
        if (w) return false;
    for (int64_t w : h.lParam)
        if (w) return false;
    return true;
}

int clampSlider(int64_t v) { return int(std::max<int64_t>(0, std::min<int64_t>(kSliderMax, v))); }

}  // namespace

// The horizontal slider runs against its word: word 79 gives slider 432. The vertical slider
// equals its word. A first word of 0 means that the direction is off.
FinderGridControls KVTGridControlsFromHalf(const _FRAME_GUIDE_GRID& half) {
    FinderGridControls c;
    if (half.lHorizontal[0] != 0) {
        c.horizon = true;
        c.horizonSlider = clampSlider(kSliderMax - half.lHorizontal[0]);
    } else if (allZero(half)) {
        // A half never set: horizontal lines on at 432, vertical off.
        c.horizon = true;
        c.horizonSlider = kAllZeroSlider;
        c.vertical = false;
        c.verticalSlider = 0;
        return c;
    } else {
        c.horizon = false;
        c.horizonSlider = kSliderMax;
    }
    c.vertical = half.lVertical[0] != 0;
    c.verticalSlider = c.vertical ? clampSlider(half.lVertical[0]) : 0;
    return c;
}

_FRAME_GUIDE_GRID KVTGridHalfFromControls(const FinderGridControls& c, int64_t colour, int64_t alpha,
                                           const _FRAME_GUIDE_GRID& current) {
    _FRAME_GUIDE_GRID h{};
    if (c.horizon) {
        // At least 1, because 0 would read back as switched off. Slider 432 gives the words 79 and
        // 945; slider 511 gives 1 and 1023. Each pair adds up to 1024, which places the lines
        // symmetrically.
        h.lHorizontal[0] = std::max<int64_t>(1, kSliderMax - c.horizonSlider);
        h.lHorizontal[1] = 1024 - h.lHorizontal[0];
    }
    // This word has no control here, so it is carried over from the current half, as is its
    // vertical counterpart.
    h.lHorizontal[4] = current.lHorizontal[4];
    if (c.vertical) {
        h.lVertical[0] = std::max<int64_t>(1, c.verticalSlider);
        h.lVertical[1] = 1024 - h.lVertical[0];
    }
    h.lVertical[4] = current.lVertical[4];
    h.lParam[0] = 3;
    h.lParam[1] = 2;
    h.lParam[2] = colour;
    h.lParam[3] = alpha;
    return h;
}

namespace {

// Turns a word into the percentages of two mirrored lines: 79 gives about 7.71 and 92.29. Words 0
// and 1 fall below 0.1, and the second line is then held at 99.9.
FinderGridLines pair(int p) {
    const float a = float(p) * 100.0f / 1024.0f;
    const float b = a < 0.1f ? 99.9f : float(1024 - p) * 100.0f / 1024.0f;
    return {a, b};
}

}  // namespace

FinderGridLines KVTGridHorizonLines(int slider) {
    const FinderGridLines l = pair(kSliderMax - slider);
    // Near the middle the two lines would almost meet, so sliders 0 and 1 both give this fixed
    // pair.
    if (l.second < 50.2f) return {49.91f, 50.19f};
    return {std::max(0.1f, l.first), l.second};
}

FinderGridLines KVTGridVerticalLines(int slider) {
    const FinderGridLines l = pair(slider);
    // Here only the second line is held back near the middle; the first keeps its computed value.
    return {std::max(0.1f, l.first), l.second < 50.2f ? 50.19f : l.second};
}

std::string KVTGridPercentLabel(const FinderGridLines& lines) {
    auto whole = [](float v) { return int(v); };
    // Digits are cut, not rounded: 7.71 and 92.29 give " 7.7 % / 92.2 %".
    auto tenth = [](float v) { return int(v * 10) % 10; };
    char text[48];
    std::snprintf(text, sizeof text, "%2d.%d %% / %2d.%d %%", whole(lines.first), tenth(lines.first),
                  whole(lines.second), tenth(lines.second));
    return text;
}

Rect KVTGridCropRect(const _CROP_AREA_FRAME_INFO& info, double w, double h, double s) {
    // One word of -1, even among those that are not coordinates, makes the whole record unusable
    // and gives an empty rectangle.
    for (int64_t v : info.lValue)
        if (v == -1) return {};
    // Words are 1024ths of the live image. The half is added before scaling and the result is cut:
    // word 512 of 640 at scale 0.5 gives 160.25, so 160.
    auto at = [&](int64_t word, double extent) { return std::trunc((double(word) / 1024 * extent + 0.5) * s); };
    return {at(info.lValue[0], w), at(info.lValue[1], h), at(info.lValue[2], w), at(info.lValue[3], h)};
}

std::vector<Rect> KVTGridMaskBands(double W, double H, const Rect& r) {
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    std::vector<Rect> bands;
    // If the room beyond the rectangle exceeds x, half the difference is added to this band. With
    // W 100, x 10 and w 70 the difference is 10 and the band is 15 wide.
    if (x > 0) bands.push_back({0, 0, W > 2 * x + w ? x + (W - (2 * x + w)) / 2 : x, H});
    if (W > x + w) {
        // The far band reaches 4 past the edge. In the same example it starts at 77.5 instead of
        // 80 and ends at 106.5.
        double rx = x + w, rw = W - (x + w) + 4;
        if (W > 2 * x + w) {
            const double d = W - (2 * x + w);
            rx -= d / 4;
            rw += d / 2;
        }
        bands.push_back({rx, 0, rw, H});
    }
    // The same rule applied to the height, with bands across the full width plus 4.
    if (y > 0) bands.push_back({0, 0, W + 4, H > 2 * y + h ? y + (H - (2 * y + h)) / 2 : y});
    if (H > y + h) {
        double ty = y + h, th = H - (y + h) + 4;
        if (H > 2 * y + h) {
            const double d = H - (2 * y + h);
            ty -= d / 4;
            th += d / 2;
        }
        bands.push_back({0, ty, W + 4, th});
    }
    return bands;
}

// Either pointer may be null. Only the size and position along the slider's own direction are set;
// the rest of each rectangle stays the caller's.
void KVTGridPlaceSliders(const Rect& r, kvui::Point live, Rect* horizon, Rect* vertical) {
    if (horizon) {
        // Half the rectangle plus 5 at either end. With height 300, r at 20 and live at 10, the
        // slider is 160 long and starts at 175.
        horizon->size.height = std::ceil(r.size.height * 0.5) + 10;
        horizon->origin.y = std::ceil(r.size.height * 0.5 + live.y + r.origin.y) - 5;
    }
    if (vertical) {
        vertical->size.width = std::ceil(r.size.width * 0.5) + 10;
        vertical->origin.x = live.x + r.origin.x - 5;
    }
}
