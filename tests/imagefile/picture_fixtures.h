// Small pictures for the image and colour-converter tests. Pixels are read and written here by
// hand, from the layouts' definitions, so that the tests do not lean on the library's own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "imagefile/color_converter.h"

namespace pictures {

using RGB = std::array<u8, 3>;

// Keeps the low byte of each draw. The standard fixes the mt19937 sequence, so a seed gives the
// same bytes on every platform.
inline void randomBytes(u8* p, size_t n, u32 seed) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < n; ++i) p[i] = u8(random());
}

inline std::unique_ptr<Image_RGB> rgbImage(i32 width, i32 height, i32 pixelType, u8 fill = 0x5A) {
    auto image = std::make_unique<Image_RGB>();
    EXPECT_EQ(image->create(width, height, pixelType), 0);
    // The fill covers whole rows, including any bytes of rowBytes beyond the pixels. A failed
    // create only records a test failure and execution goes on, hence the null check.
    if (image->data) std::memset(image->data, fill, size_t(image->rowBytes) * size_t(image->height));
    return image;
}

inline std::unique_ptr<Image_YCC> yccImage(i16 h, i16 v, i32 width, i32 height,
                                           i16 positioning = Image_Cosited) {
    auto image = std::make_unique<Image_YCC>(h, v);
    EXPECT_EQ(image->create(width, height), 0);
    image->positioning = positioning;
    return image;
}

inline void fillPlanes(Image_YCC& image, u8 luma, u8 chroma) {
    std::memset(image.yPlane, luma, size_t(image.width) * size_t(image.height));
    // One memset fills both chroma planes, which relies on Cr lying directly behind Cb. The same
    // layout is behind the factor 2 in planeBytes.
    std::memset(image.cbPlane, chroma, 2 * size_t(image.chromaWidth) * size_t(image.chromaRows()));
}

inline size_t planeBytes(const Image_YCC& image) {
    return size_t(image.width) * size_t(image.height) +
           2 * size_t(image.chromaWidth) * size_t(image.chromaRows());
}

inline u8* pixelAt(const Image_RGB& image, i32 x, i32 y) {
    switch (image.pixelType()) {
        case Image_DIB:
            // DIB rows are stored bottom-up: in a picture 3 rows high, y = 0 is stored row 2.
            return image.data + size_t(image.height - 1 - y) * size_t(image.rowBytes) + size_t(x) * 3;
        case Image_PixMap: return image.data + size_t(y) * size_t(image.rowBytes) + size_t(x) * 4;
        default: return image.data + size_t(y) * size_t(image.rowBytes) + size_t(x) * 3;
    }
}

inline RGB pixel(const Image_RGB& image, i32 x, i32 y) {
    const u8* p = pixelAt(image, x, y);
    switch (image.pixelType()) {
        // A DIB pixel holds blue first, so the bytes are swapped back to R, G, B.
        case Image_DIB: return {p[2], p[1], p[0]};
        case Image_PixMap: return {p[1], p[2], p[3]};
        default: return {p[0], p[1], p[2]};
    }
}

// The inverse of pixel(): what is set here reads back as the same colour in each layout.
inline void setPixel(Image_RGB& image, i32 x, i32 y, RGB c) {
    u8* p = pixelAt(image, x, y);
    switch (image.pixelType()) {
        case Image_DIB: p[0] = c[2], p[1] = c[1], p[2] = c[0]; break;
        // The first byte of a PixMap pixel is never read: make it loud.
        case Image_PixMap: p[0] = 0xEE, p[1] = c[0], p[2] = c[1], p[3] = c[2]; break;
        default: p[0] = c[0], p[1] = c[1], p[2] = c[2]; break;
    }
}

// The same random picture in any layout.
inline std::unique_ptr<Image_RGB> randomPicture(i32 width, i32 height, i32 pixelType, u32 seed) {
    auto image = rgbImage(width, height, pixelType);
    std::mt19937 random(seed);
    for (i32 y = 0; y < height; ++y) {
        // The braces matter: an initializer list is evaluated left to right, so the draws go to R,
        // G and B in that order. With the fixed x, y order this makes a seed give the same colours
        // whatever the pixel type.
        for (i32 x = 0; x < width; ++x) setPixel(*image, x, y, {u8(random()), u8(random()), u8(random())});
    }
    return image;
}

// One pixel through converter class C, as the 4:4:4 driver converts it.
template <class C>
RGB toRGB(u8 y, u8 cb, u8 cr, const Image_Rational* coefficients = Image_BT601) {
    auto ycc = yccImage(1, 1, 1, 1);
    ycc->setCoefficients(coefficients);
    *ycc->yPlane = y, *ycc->cbPlane = cb, *ycc->crPlane = cr;
    auto rgb = rgbImage(1, 1, Image_PackedRGB);
    // The converter is bound to the RGB image first and is handed the YCC image in copy(). toYCC
    // makes the same two calls, so it is the class C that decides which image is written.
    C converter;
    EXPECT_EQ(converter.initialize(rgb.get(), 0, 0, 1, 1), 0);
    EXPECT_EQ(converter.copy(ycc.get(), 0, 0), 0);
    return pixel(*rgb, 0, 0);
}

// The opposite direction of toRGB: the RGB pixel is the source, and the result is read from the
// three one-byte planes.
template <class C>
std::array<u8, 3> toYCC(RGB c, const Image_Rational* coefficients = Image_BT601) {
    auto rgb = rgbImage(1, 1, Image_PackedRGB);
    setPixel(*rgb, 0, 0, c);
    auto ycc = yccImage(1, 1, 1, 1);
    ycc->setCoefficients(coefficients);
    C converter;
    EXPECT_EQ(converter.initialize(rgb.get(), 0, 0, 1, 1), 0);
    EXPECT_EQ(converter.copy(ycc.get(), 0, 0), 0);
    return {*ycc->yPlane, *ycc->cbPlane, *ycc->crPlane};
}

}  // namespace pictures
