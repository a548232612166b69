// Decoded pictures of the image-file library: Image_RGB, interleaved 8-bit RGB in one of three
// layouts, and Image_YCC, planar 8-bit YCbCr with optionally subsampled chroma. Readers, writers
// and colour converters exchange pictures in these two classes.
#pragma once

#include "imagefile/image_rational.h"

// Pixel layouts of an Image_RGB.
inline constexpr i32 Image_PackedRGB = 0;  // 3 bytes red, green, blue; top row first
inline constexpr i32 Image_DIB = 1;        // 3 bytes blue, green, red; bottom row first; rows of 4n bytes
inline constexpr i32 Image_PixMap = 2;     // 4 bytes: a 0 never read, red, green, blue; rows of 8n

// The ITU-R BT.601 luma weights of red, green and blue, the default of every Image_YCC.
inline constexpr Image_Rational Image_BT601[3] = {{299, 1000}, {587, 1000}, {114, 1000}};

// Chroma siting of an Image_YCC.
inline constexpr i16 Image_Centered = 1;
inline constexpr i16 Image_Cosited = 2;

// What the library writes where a picture has no data: the margins of a band.
inline constexpr u8 Image_MarginLuma = 0xA5;
inline constexpr u8 Image_MarginChroma = 0x80;

class Image_YCC;

class Image_RGB {
public:
    Image_RGB() = default;
    ~Image_RGB();
    Image_RGB(const Image_RGB&) = delete;
    Image_RGB& operator=(const Image_RGB&) = delete;

    i16 create(i32 width, i32 height, i32 pixelType);
    // Wraps a caller's buffer of at least height x rowBytes bytes; the image never frees it.
    i16 attach(u8* buffer, i32 width, i32 height, i32 pixelType);
    i16 detach();
    i32 pixelType() const { return pixelType_; }
    // A PixMap's row bytes carry flags above bit 13.
    void setPixMapRowBytes(u32 value);
    // Zeroes the bytes between the last pixel of a row and the next row.
    i16 padding();

    // These three read the buffer as packed RGB and make packed RGB; null on failure.
    Image_RGB* decimatedWith(i32 outWidth, i32 outHeight) const;
    Image_RGB* decimatedBy(i32 factor) const;
    Image_RGB* rotatedBy(i16 quarterTurns) const;

    // A new YCbCr picture of this one (width made even, height a multiple of the vertical
    // factor), centred when both factors are 2; for DIB, packed RGB and PixMap sources.
    Image_YCC* asYCCDIB(i16 hSubsampling, i16 vSubsampling) const;
    Image_YCC* asYCC(i16 hSubsampling, i16 vSubsampling) const;
    Image_YCC* asYCCPix(i16 hSubsampling, i16 vSubsampling) const;

    i32 width = 0;
    i32 height = 0;
    u8* data = nullptr;
    i32 rowBytes = 0;
    i32 pixelType_ = Image_PackedRGB;  // the layout; pixelType() reads it
    i32 attached = 0;

private:
    void clear();
    Image_YCC* asYCCWith(i16 hSubsampling, i16 vSubsampling,
                         i16 (Image_YCC::*copyFrom)(const Image_RGB*) const) const;
};

class Image_YCC {
public:
    // A factor of 0 becomes 1; other values than 1 and 2 are refused by create.
    Image_YCC(i16 hSubsampling, i16 vSubsampling);
    ~Image_YCC();
    Image_YCC(const Image_YCC&) = delete;
    Image_YCC& operator=(const Image_YCC&) = delete;

    // One buffer for the three planes. Never throws: a size that does not fit a signed 32-bit
    // count, or a failed allocation, gives 1002 and leaves no planes.
    i16 create(i32 width, i32 height);
    i16 setCoefficients(const Image_Rational coefficients[3]);
    // Fills this band from the source rows at sourceRow on; what the source does not cover
    // gets the margin values.
    i16 copyFromYCC(const Image_YCC* source, i32 sourceRow);
    // 4:2:2 to 4:2:0 when vSubsampling is 2, else 4:2:0 to 4:2:2; null for a source in another
    // layout. The luma row an odd height gains in 4:2:0 repeats the last row.
    Image_YCC* copy(i16 hSubsampling, i16 vSubsampling) const;
    Image_YCC* copy422to420() const;
    Image_YCC* copy420to422() const;

    Image_RGB* asDIB() const;
    Image_RGB* asPix() const;
    Image_RGB* asRGB() const;
    // Converts the picture, cropped or placed centred, into these planes; every sample outside
    // the placed picture gets the margin values.
    i16 copyFromDIB(const Image_RGB* rgb) const;
    i16 copyFromRGB(const Image_RGB* rgb) const;
    i16 copyFromPix(const Image_RGB* rgb) const;

    i32 width = 0;
    i32 height = 0;
    i16 hSubsampling;
    i16 vSubsampling;
    i32 chromaWidth = 0;
    i16 positioning = Image_Cosited;
    Image_Rational coefficients[3] = {Image_BT601[0], Image_BT601[1], Image_BT601[2]};
    u8* yPlane = nullptr;
    u8* cbPlane = nullptr;
    u8* crPlane = nullptr;

    i32 chromaRows() const { return height / vSubsampling; }

private:
    void release();
    using ChromaResampler = void (*)(const Image_YCC& source, const u8* from, u8* to);
    Image_YCC* resampled(i16 vSubsampling, i16 positioning, ChromaResampler plane) const;
};
