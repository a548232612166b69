/*
 * Holds pixels as interleaved RGB in one of three row layouts or as planar YCC, and derives new
 * images by scaling, decimating, turning and resampling chroma. An RGB image either owns a buffer
 * made by create or borrows one through attach, and the attached flag tells the destructor which
 * it is. A YCC image keeps its three planes in one allocation that starts at yPlane. Methods that
 * derive an image return a new object for the caller to delete, or null on failure. Byte counts
 * are worked out in 64 bits and held below the signed 32-bit limit before a buffer is made or
 * attached.
 */
#include "imagefile/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

using i64 = std::int64_t;

// Row bytes of a layout, or -1 for a layout the library does not know.
i64 layoutRowBytes(i32 width, i32 pixelType) {
    switch (pixelType) {
        case Image_PackedRGB:
            return i64(width) * 3;
        case Image_DIB:
            // Rows are padded to 4 bytes: 5 pixels take 15 bytes and get 16.
            return (i64(width) * 3 + 3) & ~i64(3);
        case Image_PixMap:
            // Four bytes a pixel, padded to 8: 3 pixels take 12 bytes and get 16.
            return (i64(width) * 4 + 7) & ~i64(7);
        default:
            return -1;
    }
}

// Null stands for a refused size as well as for lack of memory, so callers cannot tell the two
// apart.
Image_RGB* newPackedRGB(i32 width, i32 height) {
    auto* image = new (std::nothrow) Image_RGB;
    if (image && image->create(width, height, Image_PackedRGB) != IF_NoError) {
        delete image;
        return nullptr;
    }
    return image;
}

// Pixel (x, y) of a buffer read as packed RGB, whatever its layout.
const u8* packedPixel(const Image_RGB& image, i32 x, i32 y) {
    return image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 3;
}

u8* packedPixel(Image_RGB& image, i32 x, i32 y) {
    return image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 3;
}

}  // namespace

// Image_RGB

Image_RGB::~Image_RGB() {
    if (!attached) delete[] data;
}

// Forgets the buffer without freeing it, so create has to delete its own buffer before it calls
// this.
void Image_RGB::clear() {
    width = height = rowBytes = 0;
    data = nullptr;
    pixelType_ = Image_PackedRGB;
    attached = 0;
}

i16 Image_RGB::create(i32 newWidth, i32 newHeight, i32 newPixelType) {
    if (newWidth <= 0 || newHeight <= 0) return IF_OutOfRange;
    // A borrowed buffer must be let go with detach first, or the delete below would free memory
    // that belongs to the caller.
    if (attached) return IF_WrongState;
    delete[] data;
    // From here on the old pixels are gone, so an unknown layout or a failed allocation leaves an
    // empty image, while the refusals above leave it untouched. The new pixels are not
    // initialised.
    clear();
    const i64 bytesPerRow = layoutRowBytes(newWidth, newPixelType);
    if (bytesPerRow < 0) return IF_WrongState;
    const i64 total = bytesPerRow * newHeight;
    if (total > INT32_MAX) return IF_NoMemory;
    data = new (std::nothrow) u8[size_t(total)];
    if (!data) return IF_NoMemory;
    width = newWidth;
    height = newHeight;
    rowBytes = i32(bytesPerRow);
    pixelType_ = newPixelType;
    return IF_NoError;
}

i16 Image_RGB::attach(u8* buffer, i32 newWidth, i32 newHeight, i32 newPixelType) {
    if (newWidth <= 0 || newHeight <= 0 || !buffer) return IF_OutOfRange;
    // Refuses an image that already holds pixels, owned or borrowed. All checks come before the
    // first assignment, so a failed attach changes nothing. The buffer must outlive its use here
    // and cover the full padded rows.
    if (data) return IF_WrongState;
    const i64 bytesPerRow = layoutRowBytes(newWidth, newPixelType);
    if (bytesPerRow < 0) return IF_WrongState;
    // Offsets into the buffer are signed 32-bit counts.
    if (bytesPerRow * newHeight > INT32_MAX) return IF_OutOfRange;
    width = newWidth;
    height = newHeight;
    data = buffer;
    rowBytes = i32(bytesPerRow);
    pixelType_ = newPixelType;
    attached = 1;
    return IF_NoError;
}

i16 Image_RGB::detach() {
    clear();
    return IF_NoError;
}

void Image_RGB::setPixMapRowBytes(u32 value) {
    // Only the low 14 bits count as a length, so 0x8280 gives 640. Other layouts keep the row
    // length worked out from their width.
    if (pixelType_ == Image_PixMap) rowBytes = i32(value & 0x3FFF);
}

i16 Image_RGB::padding() {
    if (!data) return IF_WrongState;
    i32 used;
    if (pixelType_ == Image_DIB) {
        used = width * 3;
    } else if (pixelType_ == Image_PixMap) {
        used = width * 4;
    } else {
        return IF_WrongState;
    }
    // Nothing to clear without a tail. The test also covers a row length set below the used bytes,
    // where the difference would turn into a huge size for memset.
    if (used >= rowBytes) return IF_NoError;
    for (i32 row = 0; row < height; ++row) {
        std::memset(data + size_t(row) * size_t(rowBytes) + size_t(used), 0, size_t(rowBytes - used));
    }
    return IF_NoError;
}

Image_RGB* Image_RGB::decimatedWith(i32 outWidth, i32 outHeight) const {
    if (!data) return nullptr;
    Image_RGB* out = newPackedRGB(outWidth, outHeight);
    if (!out) return nullptr;
    double scale;
    i32 top = 0, left = 0, fittedWidth = outWidth, fittedHeight = outHeight;
    // Compares the aspect ratios to fit the whole picture into the target. A source of 640 by 480
    // into 160 by 160 is the wider one: the scale is 4, the fitted height 120, and 20 rows stay
    // free above and below.
    if (double(width) / double(height) > double(outWidth) / double(outHeight)) {
        scale = double(width) / double(outWidth);
        fittedHeight = i32(double(height) / scale);
        top = (outHeight - fittedHeight) / 2;
    } else {
        scale = double(height) / double(outHeight);
        fittedWidth = i32(double(width) / scale);
        left = (outWidth - fittedWidth) / 2;
    }
    for (i32 y = 0; y < outHeight; ++y) {
        const bool rowInside = y >= top && y < top + fittedHeight;
        // Takes the nearest earlier source row without averaging. The minimum keeps a rounding
        // error in the scale from reaching past the last row.
        const i32 sourceY = rowInside ? std::min(i32(double(y - top) * scale), height - 1) : 0;
        for (i32 x = 0; x < outWidth; ++x) {
            u8* target = packedPixel(*out, x, y);
            if (rowInside && x >= left && x < left + fittedWidth) {
                const i32 sourceX = std::min(i32(double(x - left) * scale), width - 1);
                std::memcpy(target, packedPixel(*this, sourceX, sourceY), 3);
            } else {
                // The bars around the fitted picture are black.
                std::memset(target, 0, 3);
            }
        }
    }
    return out;
}

Image_RGB* Image_RGB::decimatedBy(i32 factor) const {
    if (!data || factor <= 0 || width < factor || height < factor) return nullptr;
    // The size rounds up, so a width of 10 by a factor of 4 gives 3 columns, taken from 0, 4 and
    // 8. The last sample thus stays inside the source.
    Image_RGB* out =
        newPackedRGB(i32((i64(width) + factor - 1) / factor), i32((i64(height) + factor - 1) / factor));
    if (!out) return nullptr;
    for (i32 y = 0; y < out->height; ++y) {
        for (i32 x = 0; x < out->width; ++x) {
            std::memcpy(packedPixel(*out, x, y), packedPixel(*this, x * factor, y * factor), 3);
        }
    }
    return out;
}

Image_RGB* Image_RGB::rotatedBy(i16 quarterTurns) const {
    // The unsigned type turns a negative count into a large one, so the one test below refuses it
    // too.
    const u16 turns = u16(quarterTurns);
    if (!data || turns > 3) return nullptr;
    const bool across = turns & 1;
    // An odd number of quarter turns swaps width and height.
    Image_RGB* out = newPackedRGB(across ? height : width, across ? width : height);
    if (!out) return nullptr;
    for (i32 y = 0; y < height; ++y) {
        for (i32 x = 0; x < width; ++x) {
            i32 tx = x, ty = y;
            switch (turns) {
                case 1:  // a quarter turn clockwise
                    // In a picture 4 wide and 3 high, pixel (0, 0) goes to (2, 0), the upper right
                    // corner of the turned one.
                    tx = height - 1 - y;
                    ty = x;
                    break;
                case 2:
                    tx = width - 1 - x;
                    ty = height - 1 - y;
                    break;
                case 3:
                    tx = y;
                    ty = width - 1 - x;
                    break;
                default:
                    break;
            }
            std::memcpy(packedPixel(*out, tx, ty), packedPixel(*this, x, y), 3);
        }
    }
    return out;
}

// Image_YCC

Image_YCC::Image_YCC(i16 h, i16 v) : hSubsampling(h == 0 ? 1 : h), vSubsampling(v == 0 ? 1 : v) {}

Image_YCC::~Image_YCC() {
    release();
}

void Image_YCC::release() {
    // The chroma pointers lie inside the same block, so one delete frees all planes. Subsampling,
    // positioning and coefficients stay for the next create.
    delete[] yPlane;
    yPlane = cbPlane = crPlane = nullptr;
    width = height = chromaWidth = 0;
}

i16 Image_YCC::create(i32 newWidth, i32 newHeight) {
    if ((hSubsampling != 1 && hSubsampling != 2) || (vSubsampling != 1 && vSubsampling != 2)) {
        return IF_Unsupported;
    }
    if (newWidth <= 0 || newHeight <= 0) return IF_OutOfRange;
    // Chroma planes have no partial samples, so callers must round the size up beforehand.
    if (newWidth % hSubsampling != 0 || newHeight % vSubsampling != 0) return IF_OutOfRange;
    release();
    const i64 lumaBytes = i64(newWidth) * newHeight;
    // One chroma plane: 160 by 120 at 2 by 1 has 19200 luma bytes and 9600 in each chroma plane,
    // 38400 in all.
    const i64 chromaBytes = i64(newWidth / hSubsampling) * (newHeight / vSubsampling);
    const i64 total = lumaBytes + 2 * chromaBytes;
    if (total > INT32_MAX) return IF_NoMemory;
    u8* buffer = new (std::nothrow) u8[size_t(total)];
    if (!buffer) return IF_NoMemory;
    yPlane = buffer;
    cbPlane = buffer + lumaBytes;
    crPlane = cbPlane + chromaBytes;
    width = newWidth;
    height = newHeight;
    chromaWidth = newWidth / hSubsampling;
    return IF_NoError;
}

i16 Image_YCC::setCoefficients(const Image_Rational values[3]) {
    if (!values) return IF_OutOfRange;
    for (int i = 0; i < 3; ++i) {
        if (values[i].denominator == 0) return IF_ZeroDenominator;
        coefficients[i] = values[i];
    }
    return IF_NoError;
}

i16 Image_YCC::copyFromYCC(const Image_YCC* source, i32 sourceRow) {
    // A source too wide for this image is passed over with IF_NoError, so the result does not tell
    // whether anything was copied.
    if (!source || source->width > width) return IF_NoError;
    // Anything else the source could not be read by safely leaves the band alone as well.
    if (!yPlane || !source->yPlane || source->hSubsampling != hSubsampling ||
        source->vSubsampling != vSubsampling || sourceRow < 0 || sourceRow % vSubsampling != 0) {
        return IF_NoError;
    }
    // The rows the source can still give from sourceRow on, 0 once it is past the end. A source of
    // 120 rows in an image of 128 gives 120, and the other 8 become margin.
    const i32 rows = std::max(0, std::min(source->height - sourceRow, height));
    for (i32 i = 0; i < height; ++i) {
        u8* target = yPlane + size_t(i) * size_t(width);
        i32 copied = 0;
        if (i < rows) {
            copied = source->width;
            std::memcpy(target, source->yPlane + size_t(sourceRow + i) * size_t(source->width),
                        size_t(copied));
        }
        std::memset(target + copied, Image_MarginLuma, size_t(width - copied));
    }
    // Rounded up so that a last, partly filled chroma row is still copied. For 120 rows at a
    // vertical subsampling of 2 that makes 60.
    const i32 filledChromaRows = (rows + vSubsampling - 1) / vSubsampling;
    const i32 firstChromaRow = sourceRow / vSubsampling;
    for (auto [from, to] : {std::pair{source->cbPlane, cbPlane}, std::pair{source->crPlane, crPlane}}) {
        for (i32 k = 0; k < chromaRows(); ++k) {
            u8* target = to + size_t(k) * size_t(chromaWidth);
            i32 copied = 0;
            if (k < filledChromaRows) {
                copied = source->chromaWidth;
                // The planes have no row padding, so the source's chroma width is also the
                // distance between its rows.
                std::memcpy(target, from + size_t(firstChromaRow + k) * size_t(copied), size_t(copied));
            }
            std::memset(target + copied, Image_MarginChroma, size_t(chromaWidth - copied));
        }
    }
    return IF_NoError;
}

Image_YCC* Image_YCC::copy(i16 h, i16 v) const {
    // The horizontal argument is not used: both conversions need and produce 2. An image that is
    // not in the opposite format gives null.
    return v == 1 ? copy420to422() : copy422to420();
}

Image_YCC* Image_YCC::resampled(i16 v, i16 siting, ChromaResampler plane) const {
    auto* out = new (std::nothrow) Image_YCC(2, v);
    if (!out) return nullptr;
    out->positioning = siting;
    // Rounds the height up to a multiple of v, so 121 rows become 122 when v is 2, as create
    // demands.
    if (out->create(width, (height + v - 1) / v * v) != IF_NoError) {
        delete out;
        return nullptr;
    }
    const size_t lumaBytes = size_t(width) * size_t(height);
    // Width and horizontal subsampling stay the same, so luma is copied in one piece and only the
    // number of chroma rows changes.
    std::memcpy(out->yPlane, yPlane, lumaBytes);
    // The row an odd height gains repeats the last one.
    if (out->height > height) std::memcpy(out->yPlane + lumaBytes, yPlane + lumaBytes - width, size_t(width));
    plane(*this, cbPlane, out->cbPlane);
    plane(*this, crPlane, out->crPlane);
    return out;
}

Image_YCC* Image_YCC::copy422to420() const {
    if (!yPlane || hSubsampling != 2 || vSubsampling != 1) return nullptr;
    return resampled(2, Image_Centered, [](const Image_YCC& source, const u8* from, u8* to) {
        const size_t cw = size_t(source.chromaWidth);
        const i32 pairs = source.height / 2;
        for (i32 k = 0; k < pairs; ++k) {
            const u8* upper = from + size_t(2 * k) * cw;
            const u8* lower = upper + cw;
            u8* target = to + size_t(k) * cw;
            // Two rows become one by averaging, rounded down: 100 and 103 give 101.
            for (size_t j = 0; j < cw; ++j) target[j] = u8((upper[j] + lower[j]) >> 1);
        }
        // With an odd height the last chroma row has no partner and is taken over as it is.
        if (source.height % 2 != 0) std::memcpy(to + size_t(pairs) * cw, from + size_t(2 * pairs) * cw, cw);
    });
}

Image_YCC* Image_YCC::copy420to422() const {
    if (!yPlane || hSubsampling != 2 || vSubsampling != 2) return nullptr;
    return resampled(1, Image_Cosited, [](const Image_YCC& source, const u8* from, u8* to) {
        const size_t cw = size_t(source.chromaWidth);
        for (i32 k = 0; k < source.chromaRows(); ++k) {
            const u8* row = from + size_t(k) * cw;
            u8* upper = to + size_t(2 * k) * cw;
            // A quarter-sample shift left turns centred siting into co-sited.
            upper[0] = row[0];
            // Three parts of the sample itself and one of its left neighbour: 100 beside 60 gives
            // 90. The first column has no neighbour and was copied above.
            for (size_t j = 1; j < cw; ++j) upper[j] = u8((3 * row[j] + row[j - 1]) >> 2);
            // Both rows made from one source row are equal; there is no blending between rows.
            std::memcpy(upper + cw, upper, cw);
        }
    });
}
