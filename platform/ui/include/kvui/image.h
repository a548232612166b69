#pragma once
// Pictures and bitmaps: 8-bit RGBX or RGBA pixels, alpha last (bitmap format 0), rows from the
// top. Decoding refuses pictures above kMaxDecodedBytes before allocating them and reads local
// files only.
//
// Named pictures are drawn from SVG sources in the app tree's resources and looked up by the
// exact name the application uses ("M_AEL_N.png", "WBmap", "DSCK0001.bmp"): the name without its
// extension is the source's name ("WBmap.svg"). A source whose root carries data-states="N H S D"
// is a stem: "STEM_N", "STEM H" and the other listed states come from it, in the state's tones.
// "WB_<kelvin>" comes from "WB_KELVIN.svg" with the number written in. Without a source, a bitmap
// file of the exact name is read (".png" added when the name has none); a name with neither is
// logged once and answers a null picture. A named picture has the source's size in points; its
// bitmap is the rendering at one pixel a point, and representation() draws it anew at any scale.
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
    // Decoded at the size a view needs: scaled down, its proportions kept, to fit fitPixels
    // (never up; an empty size asks nothing of it), and further until the result fits
    // kMaxDecodedBytes, so that a camera's full-size picture shows where the plain decode
    // refuses it. A JPEG is scaled inside the decoder, without the whole picture in memory.
    static Image initWithData(const uint8_t* data, size_t size, Size fitPixels);
    static Image initWithData(const std::vector<uint8_t>& data, Size fitPixels) {
        return initWithData(data.data(), data.size(), fitPixels);
    }
    // The folder that imageNamed searches (the app tree's Resources unless set; for tests).
    static void setPictureFolder(const std::string& folder);
    // The names the folder's sources answer, source by source: a picture of its own gives its
    // name, a stem its name with every state it lists, the kelvin source a few temperatures.
    struct Source {
        std::string file;
        std::vector<std::string> names;
    };
    static std::vector<Source> pictureSources();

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
    // A picture of two: a copy of base with over drawn on it into rect (points from base's
    // top-left corner), each drawn anew at the pixel ratio it is shown at. Base alone when over
    // is null; null when base is.
    static Image overlaid(const Image& base, const Image& over, const Rect& rect);
    // The part of the picture in pixels from its top-left corner; null when outside.
    Image cropped(const Rect& pixels) const;
    // Writes a PNG; false on failure.
    bool writePNG(const std::string& path) const;
    // A template picture is a shape: its alpha counts, the colour is the viewer's (the status
    // item draws it in the panel's text colour).
    bool isTemplate() const { return template_; }
    void setTemplate(bool on) { template_ = on; }

    // Drawn from a vector source (a named picture) rather than held as pixels only.
    bool isVector() const { return vector_ != nullptr; }
    // A stem's disabled state ("STEM_D"): already the disabled look, so a disabled control
    // draws it as it is rather than fading it again.
    bool isDisabledLook() const;
    // The picture for a device that shows scaleX by scaleY device pixels a point: a vector
    // picture rendered anew at that size (premultiplied, its device pixel ratio the scale when
    // both are equal), a bitmap as it is. Null when the rendering would pass kMaxDecodedBytes.
    QImage representation(double scaleX, double scaleY) const;

    const QImage& qimage() const;  // the pixels, one a point for a vector picture
    QImage& mutableQImage();       // writing the pixels leaves the vector source behind

    // A picture of a vector source (opaque outside the kit).
    struct Vector;
    static Image fromVector(std::shared_ptr<const Vector> v);

private:
    std::shared_ptr<QImage> rep_;
    bool template_ = false;
    std::shared_ptr<const Vector> vector_;
};

}  // namespace kvui
