#pragma once
// The live-view frames: a picture of the test pattern as wide as the live-view size asks,
// magnified about its centre by the through zoom, with a comment naming what it shows; padded
// with comments past a size on request.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace camsim {

inline constexpr uint16_t kLiveViewZoomCode = 0xD01B;
inline constexpr uint16_t kLiveViewSizeCode = 0xD174;
// An oversized frame is padded past this many bytes.
inline constexpr size_t kOversizedLiveFrame = (size_t(1) << 20) + 4096;

// A baseline JPEG whose RGB rows fill writes, with comment markers (COM) of these texts and
// padding comments until the file holds at least padTo bytes.
std::vector<uint8_t> encodeRgbJpeg(uint32_t width, uint32_t height,
                                   const std::function<void(uint32_t y, uint8_t* rgb)>& fill,
                                   const std::vector<std::string>& comments, size_t padTo);

// One live frame. Its comment reads "camsim live frame <number> <width>x<height> zoom <zoom>".
std::vector<uint8_t> makeLiveFrame(uint32_t width, uint32_t height, uint32_t number, uint32_t zoom, size_t padTo);

}  // namespace camsim
