#pragma once
// The live-view frames: one fixed scene as wide as the live-view size asks, in the ZRM9A's
// black-belt layout (the picture 680/1024 of the width high, between black belts at the top
// and bottom), magnified as the through-zoom code's step shows about the live-view focus area (clamped so the
// part shown stays inside the picture), with a comment naming what it shows; padded with
// comments past a size on request.
//
// The scene, in the picture: red, green, blue and yellow quadrants (top left, top right, bottom
// left, bottom right), a white patch in the red one and a black patch in the green one, and a
// white upright mark (a bar with a cap) above the centre.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace camsim {

inline constexpr uint16_t kLiveViewZoomCode = 0xD01B;
inline constexpr uint16_t kLiveViewSizeCode = 0xD174;
// The focus area in use, "x,y,size": x and y count cells of the focus-point grid from the
// centre, rightwards and upwards (as the camera's focus points count).
inline constexpr uint16_t kCurrentFocusAreaCode = 0xD395;
inline constexpr int32_t kFocusGridColumns = 25, kFocusGridRows = 17;
// An oversized frame is padded past this many bytes.
inline constexpr size_t kOversizedLiveFrame = (size_t(1) << 20) + 4096;

// A baseline JPEG whose RGB rows fill writes, with comment markers (COM) of these texts and
// padding comments until the file holds at least padTo bytes. With an APP1 payload (Exif) it
// is written first, in place of the JFIF header.
std::vector<uint8_t> encodeRgbJpeg(uint32_t width, uint32_t height,
                                   const std::function<void(uint32_t y, uint8_t* rgb)>& fill,
                                   const std::vector<std::string>& comments, size_t padTo,
                                   const std::vector<uint8_t>* app1 = nullptr);

// The scene's colours and layout, for those who look at a frame.
struct LiveScene {
    static constexpr uint8_t kTopLeft[3] = {200, 40, 40}, kTopRight[3] = {40, 200, 40},
                             kBottomLeft[3] = {40, 40, 200}, kBottomRight[3] = {200, 200, 40};
    // The belt above and below the picture in a frame of this size.
    static uint32_t belt(uint32_t width, uint32_t height);
    // The scene's colour at a point of the picture (0..1 across and down, top-left origin).
    static void colourAt(double u, double v, uint8_t* rgb);
};

// Where the through zoom magnifies: a focus-area cell, (0, 0) the centre.
struct LiveFocus {
    int32_t x = 0, y = 0;
    bool operator==(const LiveFocus&) const = default;
};
// The focus area's x and y from its text "x,y,size"; the centre for a text that is not one.
LiveFocus liveFocusOf(const std::string& text);

// One live frame, magnified as the through-zoom code zoom shows. Its comments read
// "camsim live frame <number> <width>x<height> zoom <zoom> area <x>,<y>" and
// "camsim magnified <magnification>" (two decimals).
std::vector<uint8_t> makeLiveFrame(uint32_t width, uint32_t height, uint32_t number, uint32_t zoom, size_t padTo,
                                   LiveFocus focus = {}, double magnification = 1.0);

}  // namespace camsim
