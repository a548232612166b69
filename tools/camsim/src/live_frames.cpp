/*
 * Draws live-view frames and encodes them as JPEG. Device::liveFrameSpecLocked() gathers size,
 * zoom and focus area from the device's state into a FrameSpec, and encodeLiveFrame() turns that
 * into pixels through makeLiveFrame(). There each output pixel is mapped back to a point of the
 * fixed scene, LiveScene::colourAt() gives its colour, and encodeRgbJpeg() asks for the rows one
 * at a time.
 */
#include "live_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

#include "camsim/device.h"

namespace camsim {

std::vector<uint8_t> encodeRgbJpeg(uint32_t width, uint32_t height,
                                   const std::function<void(uint32_t y, uint8_t* rgb)>& fill,
                                   const std::vector<std::string>& comments, size_t padTo,
                                   const std::vector<uint8_t>* app1) {
    // Thrown before libjpeg's object exists, so there is nothing to release.
    if (width == 0 || height == 0 || width > 8192 || height > 8192) throw std::invalid_argument("image size");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer makes libjpeg allocate one and enlarge it as needed. This function owns it
    // afterwards and frees it once it is copied.
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    c.write_JFIF_header = app1 ? FALSE : TRUE;
    jpeg_start_compress(&c, TRUE);
    // Markers have to be written between jpeg_start_compress and the first scanline. With the JFIF
    // header off, this one comes right after the start of the image.
    if (app1) jpeg_write_marker(&c, JPEG_APP0 + 1, app1->data(), unsigned(app1->size()));
    size_t written = 0;
    for (const std::string& text : comments) {
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()), unsigned(text.size()));
        // The 4 counts the marker's two bytes and its two length bytes.
        written += text.size() + 4;
    }
    // The largest comment a marker holds.
    const std::vector<JOCTET> pad(65533, 'P');
    // Counts comments alone, so the file ends up somewhat larger than padTo. Each pad adds 65537
    // bytes: for kOversizedLiveFrame, 1052672, a live frame gets 17 of them, as 16 fall short. A
    // padTo of 0 adds none.
    while (written < padTo) {
        jpeg_write_marker(&c, JPEG_COM, pad.data(), unsigned(pad.size()));
        written += pad.size() + 4;
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    // jpeg_write_scanlines advances next_scanline, and the one row buffer is reused for each row.
    while (c.next_scanline < c.image_height) {
        fill(c.next_scanline, row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Flushes the rest of the data and sets mem and memSize to their final values, so the copy has
    // to come after it.
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// Returns 0 when the picture would fill the height. An odd remainder rounds down: 640 x 480 gives
// a picture of 425 and belts of 27, leaving 426 rows between them.
uint32_t LiveScene::belt(uint32_t width, uint32_t height) {
    // 1024 x 768 holds a 1024 x 680 picture between belts of 44.
    const uint32_t picture = uint32_t(uint64_t(width) * 680 / 1024);
    return picture >= height ? 0 : (height - picture) / 2;
}

// Later tests override earlier ones, so the patches and the mark lie over the quadrants.
void LiveScene::colourAt(double u, double v, uint8_t* rgb) {
    const uint8_t* c = v < 0.5 ? (u < 0.5 ? kTopLeft : kTopRight) : (u < 0.5 ? kBottomLeft : kBottomRight);
    static constexpr uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    if (v >= 0.15 && v < 0.3 && u >= 0.15 && u < 0.3) c = white;
    if (v >= 0.15 && v < 0.3 && u >= 0.7 && u < 0.85) c = black;
    // The upright mark: a bar from above the centre upwards, and its cap at the top.
    if (u >= 0.49 && u < 0.51 && v >= 0.2 && v < 0.45) c = white;
    if (u >= 0.46 && u < 0.54 && v >= 0.2 && v < 0.23) c = white;
    std::memcpy(rgb, c, 3);
}

// Both numbers need a comma after them: "3,-2,1" gives (3, -2), while "3,-2" gives the centre.
// What follows the second comma is not looked at.
LiveFocus liveFocusOf(const std::string& text) {
    // Two numbers before the size, each within a grid far larger than any camera's.
    auto field = [&](size_t& at, int32_t* out) {
        const size_t end = text.find(',', at);
        // At most six characters, so the value fits an int32_t.
        if (end == std::string::npos || end == at || end - at > 6) return false;
        char* stop = nullptr;
        const std::string part = text.substr(at, end - at);
        const long v = std::strtol(part.c_str(), &stop, 10);
        // Refuses a part with anything after its digits, such as "3a".
        if (*stop != '\0') return false;
        *out = int32_t(v);
        at = end + 1;
        return true;
    };
    LiveFocus f;
    size_t at = 0;
    // Returns a fresh value, so that an x already read is not kept when y fails.
    if (!field(at, &f.x) || !field(at, &f.y)) return {};
    return f;
}

std::vector<uint8_t> makeLiveFrame(uint32_t width, uint32_t height, uint32_t number, uint32_t zoom, size_t padTo,
                                   LiveFocus focus, double magnification) {
    // A magnification outside 1 to 64, or one that is not a number, shows the whole scene.
    const double z = magnification >= 1.0 && magnification <= 64.0 ? magnification : 1.0;
    const uint32_t belt = LiveScene::belt(width, height);
    // Taken from the belts, so the rows between them span the scene exactly, rounding included.
    const double pictureHigh = double(height - 2 * belt);
    char comment[128], shown[48];
    std::snprintf(comment, sizeof comment, "camsim live frame %u %ux%u zoom %u area %d,%d", number, width, height,
                  zoom < 1 ? 1u : zoom, focus.x, focus.y);
    std::snprintf(shown, sizeof shown, "camsim magnified %.2f", z);
    // The middle of the part shown: the focus area's cell, kept far enough from the edges that
    // the part shown stays inside the picture.
    const double half = 0.5 / z;
    const double cu = std::clamp(0.5 + double(focus.x) / kFocusGridColumns, half, 1 - half);
    // v counts down the picture; the area's y counts up.
    const double cv = std::clamp(0.5 - double(focus.y) / kFocusGridRows, half, 1 - half);
    // The scene through the zoom: the part about the focus area spread over the picture; the
    // belts stay.
    auto fill = [&](uint32_t y, uint8_t* rgb) {
        if (y < belt || y >= height - belt) {
            std::memset(rgb, 0, size_t(width) * 3);
            return;
        }
        // The 0.5 added to the row samples at pixel centres. Dividing by z narrows the span: with
        // z = 2 and cv = 0.5, v runs from about 0.25 to 0.75.
        const double v = cv + ((y - belt + 0.5) / pictureHigh - 0.5) / z;
        for (uint32_t x = 0; x < width; ++x) LiveScene::colourAt(cu + ((x + 0.5) / width - 0.5) / z, v, rgb + 3 * x);
    };
    return encodeRgbJpeg(width, height, fill, {comment, shown}, padTo);
}

// Reads props_ and beh_, so the caller must hold the device's lock. The spec carries copies of
// what the encoder needs.
Device::FrameSpec Device::liveFrameSpecLocked(uint32_t number) {
    FrameSpec s{beh_.liveViewWidth, beh_.liveViewHeight, number};
    auto size = beh_.liveViewSizes.find(intLocked(kLiveViewSizeCode, 0));
    // A size code without an entry keeps the default width and height.
    if (size != beh_.liveViewSizes.end()) s.width = size->second.first, s.height = size->second.second;
    const int64_t zoom = intLocked(kLiveViewZoomCode, 1);
    // Limited to 1 to 65535 before the narrowing cast, which would otherwise wrap large or
    // negative values.
    s.zoom = zoom < 1 ? 1 : uint32_t(std::min<int64_t>(zoom, 0xFFFF));
    auto shown = beh_.liveViewZooms.find(s.zoom);
    // A zoom without an entry is shown unmagnified, though the frame's comment still names that
    // zoom.
    s.magnification = shown != beh_.liveViewZooms.end() ? shown->second : 1.0;
    auto area = props_.find(kCurrentFocusAreaCode);
    if (area != props_.end() && area->second.isText()) {
        const LiveFocus f = liveFocusOf(area->second.curText);
        s.areaX = f.x, s.areaY = f.y;
    }
    return s;
}

// Works from the spec alone and touches no device state, so the slow encoding needs no lock.
std::vector<uint8_t> Device::encodeLiveFrame(const FrameSpec& s) {
    return makeLiveFrame(s.width, s.height, s.number, s.zoom, s.padTo, {s.areaX, s.areaY}, s.magnification);
}

// Only sets a flag under the lock; no frame is made here.
void Device::requestOversizedLiveFrame() {
    Lock l(mu_);
    oversizeNext_ = true;
}

// Replaces the previous observer, under the lock.
void Device::setLiveFrameObserver(LiveFrameObserver observer) {
    Lock l(mu_);
    liveObserver_ = std::move(observer);
}

}  // namespace camsim
