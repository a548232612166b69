#pragma once
// Pictures and bitmaps: 8-bit RGBX or RGBA pixels, alpha last (bitmap format 0), rows from the
// top. Decoding refuses pictures above kMaxDecodedBytes before allocating them and reads local
// files only. Named pictures come from the app tree's resources by exact name (".png" added
// when the name has no extension).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvui/geometry.h"
#include "kvui/screen.h"

class QImage;

namespace kvui {

class Image {
public:
    static constexpr size_t kMaxDecodedBytes = size_t(64) << 20;

    Image();
    // A blank bitmap (all zero) of the pixel size, with alpha or without.
    Image(int pixelsWide, int pixelsHigh, bool hasAlpha);
    explicit Image(const QImage& image);  // converted to one of the two layouts
    ~Image();
    Image(const Image&);
    Image& operator=(const Image&);

    // Null image when the picture is missing or refused.
    static Image imageNamed(const std::string& name);
    static Image initWithContentsOfFile(const std::string& path);
    // file: URLs and plain paths only.
    static Image initWithContentsOfURL(const std::string& url);
    static Image initWithData(const uint8_t* data, size_t size);
    static Image initWithData(const std::vector<uint8_t>& data) { return initWithData(data.data(), data.size()); }
    // The folder that imageNamed searches (the app tree's Resources unless set; for tests).
    static void setPictureFolder(const std::string& folder);

    bool isNull() const;
    explicit operator bool() const { return !isNull(); }
    // The size in points (one pixel a point).
    Size size() const;
    int pixelsWide() const;
    int pixelsHigh() const;
    int bitsPerPixel() const { return isNull() ? 0 : 32; }
    int bytesPerRow() const;
    bool hasAlpha() const;
    int bitmapFormat() const { return 0; }  // alpha last, non-premultiplied, integer
    const uint8_t* bitmapData() const;
    uint8_t* mutableBitmapData();
    // The part of the picture in pixels from its top-left corner; null when outside.
    Image cropped(const Rect& pixels) const;
    // Writes a PNG; false on failure.
    bool writePNG(const std::string& path) const;
    // A template picture is a shape: its alpha counts, the colour is the viewer's (the status
    // item draws it in the panel's text colour).
    bool isTemplate() const { return template_; }
    void setTemplate(bool on) { template_ = on; }

    const QImage& qimage() const;  // for the kit's drawing
    QImage& mutableQImage();

private:
    std::shared_ptr<QImage> rep_;
    bool template_ = false;
};

}  // namespace kvui
