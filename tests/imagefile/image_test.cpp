// The images' own operations: creation, wrapping, row alignment, fitting, scaling, rotation,
// band copies and the chroma-layout conversions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imagefile/image.h"
#include "picture_fixtures.h"

// The library allocates its pictures with the nothrow array form. This one records the largest
// request and refuses, without allocating, anything above 1 GiB, so that the tests can see which
// sizes reach the allocator and how a failed allocation is taken.
namespace {
// 1 GiB is 1073741824 bytes: less than the 1.2e9 and 1.8e9 bytes that two tests ask for on
// purpose, and far more than the small pictures need.
constexpr size_t kAllocationLimit = size_t(1) << 30;
// A running maximum for the whole program. A test that reads it sets it to 0 first, or it would
// see the sizes of earlier tests.
std::atomic<size_t> largestRequest{0};
}  // namespace

// Replaces the global form for the whole test program, so it must stand outside the anonymous
// namespace. The memory comes from the ordinary array form, so a plain delete[] can free it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    size_t seen = largestRequest.load();
    // When the exchange fails, seen is reloaded with the current maximum, so the loop ends once
    // this size is stored or one at least as large is there. Recording comes before the limit
    // test, so that refused sizes are seen too.
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
    }
    if (size > kAllocationLimit) return nullptr;
    // The function is noexcept, so a bad_alloc that got out would end the program; it becomes the
    // null that nothrow callers test for.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using pictures::RGB;

TEST(ImageRational, FixedPointAndEquality) {
    struct Case {
        Image_Rational value;
        i32 fixed;
    };
    // The fixed value is the fraction times 65536, rounded to nearest: 299/1000 gives 19595.06 and
    // so 19595, 2/3 gives 43690.67 and so 43691. A zero denominator gives 0, and a value too large
    // for 16.16 stops at INT32_MAX instead of wrapping.
    for (const Case& c : {Case{{299, 1000}, 19595}, Case{{1, 3}, 21845}, Case{{2, 3}, 43691}, Case{{1, 0}, 0},
                          Case{{4000000000u, 1}, INT32_MAX}}) {
        EXPECT_EQ(c.value.fixed(), c.fixed) << c.value.numerator << "/" << c.value.denominator;
    }
    EXPECT_TRUE((Image_Rational{299, 1000} == Image_Rational{598, 2000}));
    // Zeros with different denominators must differ, although 0 x 7 equals 0 x 5:
    // cross-multiplication alone would not pass here.
    EXPECT_FALSE((Image_Rational{0, 5} == Image_Rational{0, 7}));
}

TEST(ImageRGB, CreateSetsRowBytesByLayout) {
    struct Case {
        i32 pixelType, rowBytes;
    };
    // Five pixels take 15 bytes at three bytes each: packed rows stay at 15 and DIB rows round up
    // to 16. At four bytes each they take 20, which a PixMap row rounds up to 24.
    for (const Case& c : {Case{Image_DIB, 16}, Case{Image_PixMap, 24}, Case{Image_PackedRGB, 15}}) {
        Image_RGB image;
        ASSERT_EQ(image.create(5, 3, c.pixelType), 0);
        EXPECT_EQ(image.rowBytes, c.rowBytes) << c.pixelType;
        EXPECT_EQ(image.pixelType(), c.pixelType);
        EXPECT_NE(image.data, nullptr);
        EXPECT_EQ(image.attached, 0);
    }
}

TEST(ImageRGB, CreateRefusals) {
    struct Case {
        i32 width, height, pixelType;
        i16 status;
    };
    for (const Case& c :
         {Case{0, 3, 0, 1000}, Case{5, -1, 0, 1000}, Case{5, 3, 3, 1001}, Case{5, 3, -1, 1001},
          // 3.6e9 bytes do not fit a signed 32-bit count; never asked for.
          Case{30000, 30000, Image_PixMap, 1002},
          // 1.2e9 bytes do, but the allocator refuses them here.
          Case{20000, 20000, Image_PackedRGB, 1002}}) {
        Image_RGB image;
        // A good picture is made first, so that the checks below show the old buffer and row size
        // being cleared, not just left at their initial values.
        ASSERT_EQ(image.create(4, 4, 0), 0);
        EXPECT_EQ(image.create(c.width, c.height, c.pixelType), c.status) << c.width << "x" << c.height;
        // After 1000 nothing is asked about the old picture; after 1001 and 1002 it must be gone.
        if (c.status != 1000) {
            EXPECT_EQ(image.data, nullptr);
            EXPECT_EQ(image.rowBytes, 0);
        }
    }
}

TEST(ImageRGB, AttachLeavesTheCallersBufferAlone) {
    std::vector<u8> buffer(16 * 3, 7);
    Image_RGB image;
    ASSERT_EQ(image.attach(buffer.data(), 5, 3, Image_DIB), 0);
    EXPECT_EQ(image.data, buffer.data());
    EXPECT_EQ(image.rowBytes, 16);
    EXPECT_EQ(image.attached, 1);
    // While a buffer is attached, create and a second attach both answer 1001 and keep the
    // pointer. Detach has to come first; then create can allocate again.
    EXPECT_EQ(image.create(5, 3, 0), 1001);
    EXPECT_EQ(image.data, buffer.data());
    EXPECT_EQ(image.attach(buffer.data(), 5, 3, 0), 1001);
    EXPECT_EQ(image.detach(), 0);
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(image.create(5, 3, 0), 0);

    Image_RGB other;
    EXPECT_EQ(other.attach(buffer.data(), 0, 3, 0), 1000);
    EXPECT_EQ(other.attach(buffer.data(), 5, 3, 7), 1001);
    EXPECT_EQ(other.attach(nullptr, 5, 3, 0), 1000);
    // 40000 x 3 bytes x 40000 rows is 4.8e9, which does not fit 32 bits, so the dimensions alone
    // are reason to refuse.
    EXPECT_EQ(other.attach(buffer.data(), 40000, 40000, 0), 1000);
    EXPECT_EQ(other.data, nullptr);
    // Deleting an attached image leaves the buffer to its owner (the sanitizer would see a
    // double or wrong free).
    {
        Image_RGB wrapped;
        ASSERT_EQ(wrapped.attach(buffer.data(), 5, 3, 0), 0);
    }
    EXPECT_EQ(buffer[0], 7);
}

TEST(ImageRGB, PixMapRowBytesAndPadding) {
    Image_RGB pix, dib, packed;
    ASSERT_EQ(pix.create(5, 3, Image_PixMap), 0);
    ASSERT_EQ(dib.create(5, 3, Image_DIB), 0);
    ASSERT_EQ(packed.create(5, 3, Image_PackedRGB), 0);
    // The high bit is a flag and not part of the size: 0x8020 without it is 0x20, or 32.
    pix.setPixMapRowBytes(0x8020);
    EXPECT_EQ(pix.rowBytes, 32);
    // Back to the row size the buffer was made with. At 32 the memset below would write 96 bytes
    // over three rows that were created with 24 each.
    pix.setPixMapRowBytes(24);
    dib.setPixMapRowBytes(0x8020);
    EXPECT_EQ(dib.rowBytes, 16);

    EXPECT_EQ(packed.padding(), 1001);
    Image_RGB empty;
    EXPECT_EQ(empty.padding(), 1001);
    for (Image_RGB* image : {&dib, &pix}) {
        std::memset(image->data, 0xFF, size_t(image->rowBytes) * 3);
        EXPECT_EQ(image->padding(), 0);
        // The pixels end at 5 x 3 = 15 bytes in a DIB row and at 5 x 4 = 20 in a PixMap row;
        // padding() must zero what follows and leave the 0xFF before it.
        const i32 used = image == &dib ? 15 : 20;
        for (i32 row = 0; row < 3; ++row) {
            const u8* p = image->data + row * image->rowBytes;
            for (i32 i = 0; i < image->rowBytes; ++i) EXPECT_EQ(p[i], i < used ? 0xFF : 0) << row << " " << i;
        }
    }
}

TEST(ImageRGB, DecimatedWithFitsCentredOnBlack) {
    auto source = pictures::randomPicture(200, 100, Image_PackedRGB, 1);
    std::unique_ptr<Image_RGB> out(source->decimatedWith(100, 100));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 100);
    EXPECT_EQ(out->height, 100);
    // 200 x 100 fits 100 x 100 at a step of 2, which gives 50 rows. The 50 rows left over are
    // split evenly, so the picture fills rows 25 to 74 and row y shows source row (y - 25) x 2.
    for (i32 y = 0; y < 100; ++y) {
        for (i32 x = 0; x < 100; ++x) {
            const RGB expected =
                y < 25 || y >= 75 ? RGB{0, 0, 0} : pictures::pixel(*source, x * 2, (y - 25) * 2);
            ASSERT_EQ(pictures::pixel(*out, x, y), expected) << x << "," << y;
        }
    }
    // A tall source is fitted by its height and centred across.
    auto tall = pictures::randomPicture(10, 40, Image_PackedRGB, 2);
    // 10 x 40 at a step of 2 is 5 x 20. The margin of 15 columns halves to 7 on the left, so the
    // picture fills columns 7 to 11 and its neighbours 6 and 12 are black.
    std::unique_ptr<Image_RGB> fitted(tall->decimatedWith(20, 20));
    ASSERT_TRUE(fitted);
    EXPECT_EQ(pictures::pixel(*fitted, 6, 5), (RGB{0, 0, 0}));
    EXPECT_EQ(pictures::pixel(*fitted, 7, 5), pictures::pixel(*tall, 0, 10));
    EXPECT_EQ(pictures::pixel(*fitted, 12, 19), (RGB{0, 0, 0}));
    EXPECT_EQ(pictures::pixel(*fitted, 11, 19), pictures::pixel(*tall, 8, 38));
    EXPECT_EQ(source->decimatedWith(0, 10), nullptr);
    EXPECT_EQ(Image_RGB().decimatedWith(10, 10), nullptr);
}

TEST(ImageRGB, DecimatedByTakesEachBlocksFirstPixel) {
    auto source = pictures::randomPicture(10, 7, Image_PackedRGB, 3);
    std::unique_ptr<Image_RGB> out(source->decimatedBy(3));
    ASSERT_TRUE(out);
    // Partial blocks count: 10 / 3 rounds up to 4 and 7 / 3 to 3. The last output pixel (3, 2)
    // comes from (9, 6), the only source pixel in its block.
    EXPECT_EQ(out->width, 4);
    EXPECT_EQ(out->height, 3);
    EXPECT_EQ(pictures::pixel(*out, 3, 2), pictures::pixel(*source, 9, 6));
    EXPECT_EQ(pictures::pixel(*out, 1, 1), pictures::pixel(*source, 3, 3));
    // A factor of 8 is refused although it is less than the width of 10, because it exceeds the
    // height of 7.
    for (i32 factor : {0, -2, 8, 11}) EXPECT_EQ(source->decimatedBy(factor), nullptr) << factor;
}

TEST(ImageRGB, RotatedByQuarterTurns) {
    auto source = pictures::randomPicture(3, 2, Image_PackedRGB, 4);
    struct Case {
        i16 turns;
        i32 width, height;
        i32 x, y;  // where source pixel (0, 0) lands
        i32 x2, y2;  // and source pixel (2, 1)
    };
    // The turns are clockwise. One turn sends (x, y) to (height - 1 - y, x), so in the 3 x 2
    // source (0, 0) goes to (1, 0) and (2, 1) to (0, 2).
    for (const Case& c : {Case{0, 3, 2, 0, 0, 2, 1}, Case{1, 2, 3, 1, 0, 0, 2}, Case{2, 3, 2, 2, 1, 0, 0},
                          Case{3, 2, 3, 0, 2, 1, 0}}) {
        std::unique_ptr<Image_RGB> out(source->rotatedBy(c.turns));
        ASSERT_TRUE(out) << c.turns;
        EXPECT_EQ(out->width, c.width);
        EXPECT_EQ(out->height, c.height);
        EXPECT_EQ(pictures::pixel(*out, c.x, c.y), pictures::pixel(*source, 0, 0)) << c.turns;
        EXPECT_EQ(pictures::pixel(*out, c.x2, c.y2), pictures::pixel(*source, 2, 1)) << c.turns;
    }
    // Turns are not reduced modulo 4: 4 is refused, not taken as 0, and -1 is not taken as 3.
    for (i16 turns : {i16(4), i16(-1)}) EXPECT_EQ(source->rotatedBy(turns), nullptr) << turns;
}

TEST(ImageYCC, CreateAndRefusals) {
    Image_YCC defaults(0, 0);
    EXPECT_EQ(defaults.hSubsampling, 1);
    EXPECT_EQ(defaults.vSubsampling, 1);
    EXPECT_EQ(defaults.positioning, 2);
    EXPECT_EQ(defaults.coefficients[1], (Image_Rational{587, 1000}));

    Image_YCC ycc(2, 2);
    ASSERT_EQ(ycc.create(8, 6), 0);
    EXPECT_EQ(ycc.chromaWidth, 4);
    // The three planes lie end to end in one buffer: 8 x 6 = 48 luma samples, then 4 x 3 = 12 of
    // Cb, then Cr. Other tests here rely on this when they run from one plane into the next.
    EXPECT_EQ(ycc.cbPlane, ycc.yPlane + 48);
    EXPECT_EQ(ycc.crPlane, ycc.cbPlane + 12);

    struct Case {
        i16 h, v;
        i32 width, height;
        i16 status;
    };
    // Sizes that are not positive or not multiples of the factors give 1000. Factors 3 and 4 give
    // 1003 even with sizes they divide, so there the factor itself is what is refused.
    for (const Case& c : {Case{2, 2, 7, 8, 1000}, Case{2, 2, 8, 7, 1000}, Case{3, 1, 6, 6, 1003},
                          Case{1, 4, 4, 4, 1003}, Case{1, 1, 0, 4, 1000}, Case{1, 1, 4, -4, 1000}}) {
        Image_YCC image(c.h, c.v);
        EXPECT_EQ(image.create(c.width, c.height), c.status)
            << c.h << c.v << " " << c.width << "x" << c.height;
        EXPECT_EQ(image.yPlane, nullptr);
    }
}

TEST(ImageYCC, HugeCreateGivesNoMemoryWithoutAllocating) {
    largestRequest = 0;
    Image_YCC ycc(1, 1);
    ASSERT_EQ(ycc.create(16, 16), 0);
    // Without this the upper bound checked below would prove nothing, since a recorder that saw no
    // requests would pass it as well.
    ASSERT_EQ(largestRequest.load(), 16u * 16u * 3u);  // the allocator above sees the library's requests
    EXPECT_EQ(ycc.create(65535, 65535), 1002);
    EXPECT_EQ(ycc.yPlane, nullptr);
    EXPECT_EQ(ycc.cbPlane, nullptr);
    EXPECT_EQ(ycc.crPlane, nullptr);
    // This has to stand before the next create, whose 30000 x 20000 x 3 = 1.8e9 bytes do reach the
    // allocator and would raise the maximum above the limit.
    EXPECT_LE(largestRequest.load(), kAllocationLimit);
    // A size that fits the count but not the allocator.
    EXPECT_EQ(ycc.create(30000, 20000), 1002);
    EXPECT_EQ(ycc.yPlane, nullptr);
    EXPECT_EQ(ycc.width, 0);
    // A failed create leaves the object usable for another.
    EXPECT_EQ(ycc.create(4, 4), 0);
}

TEST(ImageYCC, SetCoefficientsStopsAtAZeroDenominator) {
    Image_YCC ycc(1, 1);
    const Image_Rational bad[3] = {{1, 1}, {2, 0}, {3, 1}};
    // The values are stored one by one until a zero denominator turns up: the first is already
    // replaced when the second is refused, and the second and third keep their defaults. A failed
    // call is therefore not without effect.
    EXPECT_EQ(ycc.setCoefficients(bad), 1004);
    EXPECT_EQ(ycc.coefficients[0], (Image_Rational{1, 1}));
    EXPECT_EQ(ycc.coefficients[1], (Image_Rational{587, 1000}));
    EXPECT_EQ(ycc.coefficients[2], (Image_Rational{114, 1000}));
    const Image_Rational good[3] = {{1, 4}, {1, 2}, {1, 4}};
    EXPECT_EQ(ycc.setCoefficients(good), 0);
    EXPECT_EQ(ycc.coefficients[2], (Image_Rational{1, 4}));
}

TEST(ImageYCC, CopyFromYCCFillsWhatTheSourceDoesNotCover) {
    struct Case {
        i16 h, v;
        i32 sourceWidth, sourceHeight, bandWidth, bandHeight, sourceRow;
        i32 rowsCopied;
    };
    // The rows copied are the smaller of the band's height and what the source has left: 20 - 16 =
    // 4, but 8 when 12 are left. Starting at row 24 of 20 copies none and is still no error.
    for (const Case& c : {Case{1, 1, 8, 5, 16, 8, 0, 5},  // the source runs out after 5 rows
                          Case{2, 1, 8, 20, 16, 8, 16, 4}, Case{2, 2, 6, 20, 8, 8, 8, 8},
                          Case{2, 2, 6, 20, 8, 8, 16, 4}, Case{2, 2, 6, 20, 8, 8, 24, 0}}) {
        SCOPED_TRACE(testing::Message() << c.h << c.v << " from row " << c.sourceRow);
        auto source = pictures::yccImage(c.h, c.v, c.sourceWidth, c.sourceHeight);
        pictures::randomBytes(source->yPlane, pictures::planeBytes(*source), 5);
        auto band = pictures::yccImage(c.h, c.v, c.bandWidth, c.bandHeight);
        // Zeros differ from the fill values expected below, 165 for luma and 128 for chroma, so a
        // sample the copy skipped would show.
        pictures::fillPlanes(*band, 0, 0);
        EXPECT_EQ(band->copyFromYCC(source.get(), c.sourceRow), 0);
        for (i32 y = 0; y < c.bandHeight; ++y) {
            for (i32 x = 0; x < c.bandWidth; ++x) {
                const u8 expected = y < c.rowsCopied && x < c.sourceWidth
                                        ? source->yPlane[(c.sourceRow + y) * c.sourceWidth + x]
                                        : 165;
                ASSERT_EQ(band->yPlane[y * c.bandWidth + x], expected) << x << "," << y;
            }
        }
        // Chroma rows are rounded up, so that a last luma row without a partner would still bring
        // its chroma.
        const i32 chromaCopied = (c.rowsCopied + c.v - 1) / c.v;
        for (i32 k = 0; k < band->chromaRows(); ++k) {
            for (i32 j = 0; j < band->chromaWidth; ++j) {
                const bool copied = k < chromaCopied && j < source->chromaWidth;
                const size_t from = size_t(c.sourceRow / c.v + k) * source->chromaWidth + j;
                ASSERT_EQ(band->cbPlane[k * band->chromaWidth + j], copied ? source->cbPlane[from] : 128)
                    << j << "," << k;
                ASSERT_EQ(band->crPlane[k * band->chromaWidth + j], copied ? source->crPlane[from] : 128)
                    << j << "," << k;
            }
        }
    }
}

TEST(ImageYCC, CopyFromYCCLeavesTheBandAloneWhenTheSourceCannotBeRead) {
    auto band = pictures::yccImage(2, 2, 8, 8);
    pictures::fillPlanes(*band, 1, 2);
    auto wider = pictures::yccImage(2, 2, 10, 8);
    auto otherLayout = pictures::yccImage(2, 1, 8, 8);
    auto same = pictures::yccImage(2, 2, 8, 8);
    Image_YCC noPlanes(2, 2);
    // Each refused source still returns 0, so the status does not tell a caller that nothing was
    // copied; the unchanged 1 and 2 in the planes do.
    EXPECT_EQ(band->copyFromYCC(nullptr, 0), 0);
    EXPECT_EQ(band->copyFromYCC(wider.get(), 0), 0);
    EXPECT_EQ(band->copyFromYCC(otherLayout.get(), 0), 0);
    EXPECT_EQ(band->copyFromYCC(&noPlanes, 0), 0);
    EXPECT_EQ(band->copyFromYCC(same.get(), -2), 0);
    // Row 3 lies inside the source but is not a multiple of the vertical factor 2, so no chroma
    // row begins there.
    EXPECT_EQ(band->copyFromYCC(same.get(), 3), 0);
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(band->yPlane[i], 1);
    // 32 samples are both chroma planes, since the 16 of Cr follow the 16 of Cb.
    for (size_t i = 0; i < 32; ++i) ASSERT_EQ(band->cbPlane[i], 2);
}

TEST(ImageYCC, ChromaLayoutConversions) {
    struct Case {
        const char* name;
        i16 fromV;
        i32 height;
        std::vector<u8> chroma;    // the source's chroma rows, 2 samples each
        std::vector<u8> expected;  // the result's
        i16 positioning;
    };
    // Going to 4:2:2, the first sample stays 10, the second becomes (3 x 20 + 10) >> 2 = 17, and
    // the row is used twice. Going to 4:2:0, (10 + 21) / 2 and (20 + 31) / 2 drop their halves to
    // give 15 and 25.
    const Case cases[] = {
        {"420 to 422 shifts a quarter sample", 2, 2, {10, 20}, {10, 17, 10, 17}, Image_Cosited},
        {"422 to 420 averages row pairs", 1, 2, {10, 20, 21, 31}, {15, 25}, Image_Centered},
        {"422 to 420 keeps an odd height's last row", 1, 3, {10, 20, 21, 31, 7, 9}, {15, 25, 7, 9},
         Image_Centered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image_YCC source(2, c.fromV);
        ASSERT_EQ(source.create(4, c.height), 0);
        pictures::randomBytes(source.yPlane, size_t(4 * c.height), 6);
        const Image_Rational own[3] = {{1, 4}, {1, 2}, {1, 4}};
        // These differ from the BT.601 values on purpose: the result must carry BT.601 and not
        // what its source had.
        source.setCoefficients(own);
        std::memcpy(source.cbPlane, c.chroma.data(), c.chroma.size());
        for (size_t i = 0; i < c.chroma.size(); ++i) source.crPlane[i] = u8(255 - c.chroma[i]);
        std::unique_ptr<Image_YCC> out(source.copy(2, i16(c.fromV == 2 ? 1 : 2)));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->vSubsampling, c.fromV == 2 ? 1 : 2);
        EXPECT_EQ(out->positioning, c.positioning);
        EXPECT_EQ(out->coefficients[0], Image_BT601[0]);
        EXPECT_EQ(out->height, (c.height + 1) / 2 * 2);
        EXPECT_EQ(std::memcmp(out->yPlane, source.yPlane, size_t(4 * c.height)), 0);
        if (out->height > c.height) {
            // The row an odd height gains repeats the last one.
            EXPECT_EQ(std::memcmp(out->yPlane + 4 * c.height, source.yPlane + 4 * (c.height - 1), 4), 0);
        }
        ASSERT_EQ(size_t(out->chromaWidth * out->chromaRows()), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out->cbPlane[i], c.expected[i]) << i;
        }
    }
    // Cr goes the same way: (3 x 235 + 245) >> 2 = 237.
    Image_YCC source(2, 2);
    ASSERT_EQ(source.create(4, 2), 0);
    pictures::fillPlanes(source, 50, 60);
    source.crPlane[0] = 245, source.crPlane[1] = 235;
    std::unique_ptr<Image_YCC> out(source.copy420to422());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->crPlane[1], 237);
    EXPECT_EQ(out->crPlane[3], 237);
    // Only the layout each expects.
    EXPECT_EQ(source.copy422to420(), nullptr);
    // The layout is right here, but no planes were ever created.
    EXPECT_EQ(Image_YCC(2, 1).copy422to420(), nullptr);
}

}  // namespace
