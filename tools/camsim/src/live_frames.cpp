#include "live_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

#include "camsim/device.h"

namespace camsim {

std::vector<uint8_t> encodeRgbJpeg(uint32_t width, uint32_t height,
                                   const std::function<void(uint32_t y, uint8_t* rgb)>& fill,
                                   const std::vector<std::string>& comments, size_t padTo) {
    if (width == 0 || height == 0 || width > 8192 || height > 8192) throw std::invalid_argument("image size");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    size_t written = 0;
    for (const std::string& text : comments) {
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()), unsigned(text.size()));
        written += text.size() + 4;
    }
    // The largest comment a marker holds.
    const std::vector<JOCTET> pad(65533, 'P');
    while (written < padTo) {
        jpeg_write_marker(&c, JPEG_COM, pad.data(), unsigned(pad.size()));
        written += pad.size() + 4;
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    while (c.next_scanline < c.image_height) {
        fill(c.next_scanline, row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

std::vector<uint8_t> makeLiveFrame(uint32_t width, uint32_t height, uint32_t number, uint32_t zoom, size_t padTo) {
    const double z = zoom < 1 ? 1.0 : double(zoom);
    const double cx = width / 2.0, cy = height / 2.0;
    char comment[96];
    std::snprintf(comment, sizeof comment, "camsim live frame %u %ux%u zoom %u", number, width, height,
                  zoom < 1 ? 1u : zoom);
    // The captured images' pattern, seen through the zoom: the centre part spread over the frame.
    auto fill = [&](uint32_t y, uint8_t* rgb) {
        const uint32_t v = uint32_t(cy + (y - cy) / z);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t u = uint32_t(cx + (x - cx) / z);
            rgb[3 * x] = uint8_t(u * 255 / width + number * 17);
            rgb[3 * x + 1] = uint8_t(v * 255 / height + number * 5);
            rgb[3 * x + 2] = uint8_t(((u / 16 + v / 16 + number) % 2) ? 200 : 40);
        }
    };
    return encodeRgbJpeg(width, height, fill, {comment}, padTo);
}

Device::FrameSpec Device::liveFrameSpecLocked(uint32_t number) {
    FrameSpec s{beh_.liveViewWidth, beh_.liveViewHeight, number};
    auto size = beh_.liveViewSizes.find(intLocked(kLiveViewSizeCode, 0));
    if (size != beh_.liveViewSizes.end()) s.width = size->second.first, s.height = size->second.second;
    const int64_t zoom = intLocked(kLiveViewZoomCode, 1);
    s.zoom = zoom < 1 ? 1 : uint32_t(std::min<int64_t>(zoom, 16));
    return s;
}

std::vector<uint8_t> Device::encodeLiveFrame(const FrameSpec& s) {
    return makeLiveFrame(s.width, s.height, s.number, s.zoom, s.padTo);
}

void Device::requestOversizedLiveFrame() {
    Lock l(mu_);
    oversizeNext_ = true;
}

void Device::setLiveFrameObserver(LiveFrameObserver observer) {
    Lock l(mu_);
    liveObserver_ = std::move(observer);
}

}  // namespace camsim
