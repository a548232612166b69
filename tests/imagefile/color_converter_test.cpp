// The converter frame, its drivers and line operations, band by band, in every family, layout and
// siting; the margins of a band; the picture conversions of the two image classes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imagefile/color_converter.h"
#include "imagefile/color_tables.h"
#include "picture_fixtures.h"

namespace {

using pictures::RGB;

// Horizontal and vertical chroma factors, with h luma columns and v luma rows to one chroma
// sample. {2, 1} is what the tests below call 4:2:2 and {2, 2} is 4:2:0.
struct Subsampling {
    i16 h, v;
};
const Subsampling kSubsamplings[] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
const i16 kSitings[] = {Image_Centered, Image_Cosited};

// Adds factor - 1 before the truncating division, so a value that already is a multiple stays as
// it is: roundUp(5, 2) is 6 / 2 * 2 = 6 and roundUp(6, 2) is 7 / 2 * 2 = 6. It needs a value of
// zero or more and a positive factor.
i32 roundUp(i32 value, i32 factor) {
    return (value + factor - 1) / factor * factor;
}

// The size and factor tests come first and short-circuit, so memcmp runs only once both images
// describe planes of the same shape. Positioning is not compared, so two images that differ only
// in siting still count as equal.
bool samePlanes(const Image_YCC& a, const Image_YCC& b) {
    return a.width == b.width && a.height == b.height && a.hSubsampling == b.hSubsampling &&
           a.vSubsampling == b.vSubsampling && std::memcmp(a.yPlane, b.yPlane, pictures::planeBytes(a)) == 0;
}

// Goes through pictures::pixel instead of memcmp, so images of different layouts can be compared
// although their byte order, row order and row padding differ.
bool samePixels(const Image_RGB& a, const Image_RGB& b) {
    for (i32 y = 0; y < a.height; ++y) {
        for (i32 x = 0; x < a.width; ++x) {
            if (pictures::pixel(a, x, y) != pictures::pixel(b, x, y)) return false;
        }
    }
    return a.width == b.width && a.height == b.height;
}

class ColorConverter : public testing::Test {
protected:
    // The Image_Table converters work from tables that have to be built before their first
    // conversion. This runs once ahead of the suite's tests, and HeldRow inherits it.
    static void SetUpTestSuite() { Exif_MakeTable().makeTables(); }
};

TEST_F(ColorConverter, InitializeBindsARectangleInsideTheImage) {
    auto rgb = pictures::rgbImage(10, 4, Image_PackedRGB);
    struct Case {
        i32 left, top, columns, rows;
        i16 status;
    };
    // The image is 10 x 4. Column 9 with 1 column ends at 10 and fits, while 2 columns end at 11
    // and are refused; row 1 with 4 rows ends at 5, past 4. In the last case left + columns does
    // not fit in 32 bits: a wrapped sum would be -2 and pass a plain "at most 10" test.
    for (const Case& c :
         {Case{0, 0, 11, 4, 1000}, Case{9, 0, 1, 4, 0}, Case{9, 0, 2, 4, 1000}, Case{0, 1, 10, 4, 1000},
          Case{0, 0, 0, 4, 1000}, Case{0, 0, 10, 0, 1000}, Case{-1, 0, 5, 4, 1000}, Case{0, -1, 5, 4, 1000},
          Case{2147483647, 0, 2147483647, 4, 1000}}) {
        // A new converter for each case keeps an accepted rectangle from carrying over into the
        // next, refused one.
        Image_CalcYCC2RGB converter;
        EXPECT_EQ(converter.initialize(rgb.get(), c.left, c.top, c.columns, c.rows), c.status)
            << c.left << "," << c.top << " " << c.columns << "x" << c.rows;
    }
    Image_CalcRGB2YCC converter;
    EXPECT_EQ(converter.initialize(nullptr, 0, 0, 1, 1), 1000);
}

TEST_F(ColorConverter, SetupRefusesBandsItCannotConvert) {
    auto rgb = pictures::rgbImage(10, 4, Image_PackedRGB);
    auto band422 = pictures::yccImage(2, 1, 12, 4);
    auto band420 = pictures::yccImage(2, 2, 12, 4);
    Image_YCC noPlanes(2, 1);
    auto odd = pictures::yccImage(2, 1, 12, 4);
    // The factor is changed after the planes were allocated, so size and planes are still good and
    // the refusal can only come from the factor. That is why this case expects 1003 and not 1000.
    odd->hSubsampling = 3;
    {
        // No initialize here: copy on a converter without a rectangle has a status of its own,
        // 1001, even though the band itself is good.
        Image_CalcYCC2RGB converter;
        EXPECT_EQ(converter.copy(band422.get(), 0, 0), 1001);
    }
    struct Case {
        const char* name;
        const Image_YCC* band;
        i32 column, row;
        i16 status;
    };
    // The rectangle is 10 columns wide and the bands 12. Starting at column 4 would need 14
    // columns, while column 2 ends exactly at 12 and is accepted. A start must also be a multiple
    // of the factors, because a chroma sample cannot be split between two pixels outside and
    // inside the rectangle.
    const Case cases[] = {
        {"odd column of 4:2:2", band422.get(), 1, 0, 1000},
        {"odd row of 4:2:0", band420.get(), 0, 1, 1000},
        {"past the band's width", band422.get(), 4, 0, 1000},
        {"no band", nullptr, 0, 0, 1000},
        {"negative column", band422.get(), -2, 0, 1000},
        {"no planes", &noPlanes, 0, 0, 1000},
        {"factor 3", odd.get(), 0, 0, 1003},
        {"fits", band422.get(), 2, 0, 0},
    };
    for (const Case& c : cases) {
        // Both directions get a new converter and rectangle per case. Each must return the same
        // status, as the checks on a band do not depend on which way the samples flow.
        Image_CalcYCC2RGB toRGB;
        Image_TableRGB2YCC toYCC;
        ASSERT_EQ(toRGB.initialize(rgb.get(), 0, 0, 10, 4), 0);
        ASSERT_EQ(toYCC.initialize(rgb.get(), 0, 0, 10, 4), 0);
        EXPECT_EQ(toRGB.copy(c.band, c.column, c.row), c.status) << c.name;
        // The band is passed as a pointer to const, yet in this direction the samples are written
        // into the planes it points to. In the case that fits, band422 is therefore overwritten.
        EXPECT_EQ(toYCC.copy(c.band, c.column, c.row), c.status) << c.name;
    }
    // Once the rectangle is done, a band converts nothing and succeeds.
    Image_CalcYCC2RGB converter;
    ASSERT_EQ(converter.initialize(rgb.get(), 0, 0, 10, 4), 0);
    ASSERT_EQ(converter.copy(band422.get(), 0, 0), 0);
    // Four rows of 10 packed pixels at 3 bytes each make 120 bytes. The snapshot is taken after
    // the first copy has used up all four rows, so the second copy has none left to convert.
    const std::vector<u8> before(rgb->data, rgb->data + 120);
    EXPECT_EQ(converter.copy(band422.get(), 0, 0), 0);
    EXPECT_EQ(std::memcmp(rgb->data, before.data(), before.size()), 0);
}

// A picture converted in bands of any height its layout allows equals the same picture converted
// whole: towards RGB this covers the held-back co-sited row; towards YCbCr, a later band that
// reads the previous band's last RGB row.
struct Size {
    i32 width, height;
};
// The small sizes reach the rows and columns that have no neighbour to pair or filter with. 17 x
// 33 needs several bands even at 16 rows, and both its dimensions are odd, so a factor of 2 rounds
// it up to 18 x 34.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {4, 4}, {5, 7}, {8, 6}, {17, 33}};
const i32 kBandRows[] = {1, 2, 3, 4, 6, 8, 16};

// Every subsampling, siting and size, with the band heights the subsampling allows.
template <class Body>
void forEveryPicture(Body body) {
    // Raised before each call, so every combination gets different random samples, but the same
    // ones on every run.
    u32 seed = 100;
    for (const Subsampling s : kSubsamplings) {
        for (const i16 siting : kSitings) {
            for (const Size size : kSizes) {
                std::vector<i32> bandRows;
                for (const i32 rows : kBandRows) {
                    // A band must hold whole chroma rows. With a vertical factor of 2 the heights
                    // 1 and 3 drop out and 2, 4, 6, 8 and 16 remain; with a factor of 1 all seven
                    // stay.
                    if (rows % s.v == 0) bandRows.push_back(rows);
                }
                SCOPED_TRACE(testing::Message() << s.h << "x" << s.v << " siting " << siting << " "
                                                << size.width << "x" << size.height);
                // The bodies use ASSERT macros inside a lambda, and such a failure returns from
                // the lambda only. The remaining pictures are still tested, each under its own
                // trace.
                body(s, siting, size, bandRows, ++seed);
            }
        }
    }
}

// Converts one set of random planes in a single copy for the reference, then again through bands
// of each permitted height, and compares the raw buffers. Reference and result come from the same
// Converter, so this checks the band logic and not the colours themselves.
template <class Converter>
void towardsRGBInBands(i32 pixelType) {
    forEveryPicture([&](Subsampling s, i16 siting, Size size, const std::vector<i32>& bandRows, u32 seed) {
        auto whole =
            pictures::yccImage(s.h, s.v, roundUp(size.width, s.h), roundUp(size.height, s.v), siting);
        pictures::randomBytes(whole->yPlane, pictures::planeBytes(*whole), seed);
        auto expected = pictures::rgbImage(size.width, size.height, pixelType);
        Converter once;
        ASSERT_EQ(once.initialize(expected.get(), 0, 0, size.width, size.height), 0);
        ASSERT_EQ(once.copy(whole.get(), 0, 0), 0);
        for (const i32 rows : bandRows) {
            SCOPED_TRACE(testing::Message() << "in bands of " << rows);
            auto got = pictures::rgbImage(size.width, size.height, pixelType);
            // One converter has to take all the bands of a picture in order, since it carries the
            // next RGB row and a possibly held row from one copy to the next. Each band height
            // starts with a new one.
            Converter inBands;
            ASSERT_EQ(inBands.initialize(got.get(), 0, 0, size.width, size.height), 0);
            // Runs over the rounded height. With 33 rows and a vertical factor of 2 the planes
            // have 34 rows, so bands of 16 start at 0, 16 and 32 and the last finds only 2 rows to
            // take over; copyFromYCC must still succeed then.
            for (i32 row = 0; row < whole->height; row += rows) {
                auto band = pictures::yccImage(s.h, s.v, whole->width, rows, siting);
                ASSERT_EQ(band->copyFromYCC(whole.get(), row), 0);
                ASSERT_EQ(inBands.copy(band.get(), 0, 0), 0);
            }
            // Compares whole rows up to rowBytes, so the padding of a DIB row and the extra byte
            // of a PixMap pixel have to match too.
            ASSERT_EQ(std::memcmp(got->data, expected->data, size_t(got->rowBytes) * size_t(got->height)), 0);
        }
    });
}

// The opposite direction: the picture stays one RGB buffer while the bands are new each time.
// Every band must equal the same rows cut out of the single conversion, including chroma that was
// filtered with the RGB row above the band.
template <class Converter>
void towardsYCCInBands(i32 pixelType) {
    forEveryPicture([&](Subsampling s, i16 siting, Size size, const std::vector<i32>& bandRows, u32 seed) {
        auto picture = pictures::randomPicture(size.width, size.height, pixelType, seed);
        auto whole =
            pictures::yccImage(s.h, s.v, roundUp(size.width, s.h), roundUp(size.height, s.v), siting);
        // A conversion writes only samples that the picture reaches. The planes are therefore
        // filled beforehand, here and for each band, so that the rest has known values: a picture
        // of 33 rows rounded to 34 leaves 14 rows of its third 16-row band as filled.
        pictures::fillPlanes(*whole, 165, 128);
        Converter once;
        ASSERT_EQ(once.initialize(picture.get(), 0, 0, size.width, size.height), 0);
        ASSERT_EQ(once.copy(whole.get(), 0, 0), 0);
        for (const i32 rows : bandRows) {
            SCOPED_TRACE(testing::Message() << "in bands of " << rows);
            Converter inBands;
            ASSERT_EQ(inBands.initialize(picture.get(), 0, 0, size.width, size.height), 0);
            for (i32 row = 0; row < whole->height; row += rows) {
                auto band = pictures::yccImage(s.h, s.v, whole->width, rows, siting);
                pictures::fillPlanes(*band, 165, 128);
                ASSERT_EQ(inBands.copy(band.get(), 0, 0), 0);
                auto expected = pictures::yccImage(s.h, s.v, whole->width, rows, siting);
                ASSERT_EQ(expected->copyFromYCC(whole.get(), row), 0);
                ASSERT_TRUE(samePlanes(*band, *expected)) << "band at row " << row;
            }
        }
    });
}

// The pixel type must be the one the converter is made for. The calculating and the table family
// are each compared with themselves only, so they need not agree with one another to the last bit.
TEST_F(ColorConverter, BandsEqualTheWholePictureTowardsRGB) {
    towardsRGBInBands<Image_CalcYCC2DIB>(Image_DIB);
    towardsRGBInBands<Image_TableYCC2DIB>(Image_DIB);
    towardsRGBInBands<Image_CalcYCC2Pix>(Image_PixMap);
    towardsRGBInBands<Image_TableYCC2Pix>(Image_PixMap);
    towardsRGBInBands<Image_CalcYCC2RGB>(Image_PackedRGB);
    towardsRGBInBands<Image_TableYCC2RGB>(Image_PackedRGB);
}

TEST_F(ColorConverter, BandsEqualTheWholePictureTowardsYCC) {
    towardsYCCInBands<Image_CalcDIB2YCC>(Image_DIB);
    towardsYCCInBands<Image_TableDIB2YCC>(Image_DIB);
    towardsYCCInBands<Image_CalcPix2YCC>(Image_PixMap);
    towardsYCCInBands<Image_TablePix2YCC>(Image_PixMap);
    towardsYCCInBands<Image_CalcRGB2YCC>(Image_PackedRGB);
    towardsYCCInBands<Image_TableRGB2YCC>(Image_PackedRGB);
}

// The three layouts give the same YCbCr from one picture and the same picture back.
template <class DIBToYCC, class PixToYCC, class RGBToYCC, class ToDIB, class ToPix, class ToRGB>
void layoutsAgree() {
    for (const Subsampling s : kSubsamplings) {
        for (const i16 siting : kSitings) {
            for (const Size size : {Size{7, 5}, Size{8, 6}}) {
                SCOPED_TRACE(testing::Message()
                             << s.h << "x" << s.v << " siting " << siting << " " << size.width);
                const i32 w = size.width, h = size.height;
                // The three pictures share one seed, which has to give the same colours in every
                // layout. The ASSERT after them checks this, because the plane comparisons would
                // mean nothing otherwise.
                auto packed = pictures::randomPicture(w, h, Image_PackedRGB, u32(w + s.h + 4 * s.v + siting));
                auto dib = pictures::randomPicture(w, h, Image_DIB, u32(w + s.h + 4 * s.v + siting));
                auto pix = pictures::randomPicture(w, h, Image_PixMap, u32(w + s.h + 4 * s.v + siting));
                ASSERT_TRUE(samePixels(*packed, *dib) && samePixels(*packed, *pix));
                // The generic lambda takes the converter by value, so every call works on a fresh
                // one. It uses EXPECT because ASSERT expands to a bare return, which does not
                // compile in a function that returns a value.
                auto fromYCC = [&](auto converter, const Image_RGB& rgb) {
                    auto ycc = pictures::yccImage(s.h, s.v, roundUp(w, s.h), roundUp(h, s.v), siting);
                    pictures::fillPlanes(*ycc, 165, 128);
                    EXPECT_EQ(converter.initialize(&rgb, 0, 0, w, h), 0);
                    EXPECT_EQ(converter.copy(ycc.get(), 0, 0), 0);
                    return ycc;
                };
                auto fromPacked = fromYCC(RGBToYCC(), *packed);
                EXPECT_TRUE(samePlanes(*fromPacked, *fromYCC(DIBToYCC(), *dib)));
                EXPECT_TRUE(samePlanes(*fromPacked, *fromYCC(PixToYCC(), *pix)));

                // All three layouts are decoded from the same planes, fromPacked, so a difference
                // between the results can only come from how a converter stores its pixels.
                auto toRGB = [&](auto converter, i32 pixelType) {
                    auto rgb = pictures::rgbImage(w, h, pixelType);
                    EXPECT_EQ(converter.initialize(rgb.get(), 0, 0, w, h), 0);
                    EXPECT_EQ(converter.copy(fromPacked.get(), 0, 0), 0);
                    return rgb;
                };
                auto backPacked = toRGB(ToRGB(), Image_PackedRGB);
                auto backDIB = toRGB(ToDIB(), Image_DIB);
                auto backPix = toRGB(ToPix(), Image_PixMap);
                EXPECT_TRUE(samePixels(*backPacked, *backDIB));
                EXPECT_TRUE(samePixels(*backPacked, *backPix));
                for (i32 y = 0; y < h; ++y) {
                    for (i32 x = 0; x < w; ++x) {
                        // pixelAt points at the first byte of the four in a PixMap pixel. It holds
                        // no colour, and the converter must set it to zero.
                        ASSERT_EQ(*pictures::pixelAt(*backPix, x, y), 0) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(ColorConverter, LayoutsAgree) {
    layoutsAgree<Image_CalcDIB2YCC, Image_CalcPix2YCC, Image_CalcRGB2YCC, Image_CalcYCC2DIB,
                 Image_CalcYCC2Pix, Image_CalcYCC2RGB>();
    layoutsAgree<Image_TableDIB2YCC, Image_TablePix2YCC, Image_TableRGB2YCC, Image_TableYCC2DIB,
                 Image_TableYCC2Pix, Image_TableYCC2RGB>();
}

TEST_F(ColorConverter, LayoutBytesAsStored) {
    // Four rows of one colour each, so that every buffer row tells which picture row it holds.
    auto ycc = pictures::yccImage(1, 1, 2, 4);
    const u8 lumas[4] = {40, 90, 140, 190};
    // The planes are 2 samples wide, so row y starts at 2 * y. With factors of 1 the chroma planes
    // are as large as the luma plane, hence the 8 bytes set in each of them.
    for (i32 y = 0; y < 4; ++y) std::memset(ycc->yPlane + 2 * y, lumas[y], 2);
    std::memset(ycc->cbPlane, 100, 8);
    std::memset(ycc->crPlane, 180, 8);
    RGB colour[4];
    // The reference colours come from the packed RGB converter, one pixel at a time. Only the
    // place and order of the bytes is then left to check in the other two layouts.
    for (i32 y = 0; y < 4; ++y) colour[y] = pictures::toRGB<Image_CalcYCC2RGB>(lumas[y], 100, 180);

    auto dib = pictures::rgbImage(2, 4, Image_DIB);
    Image_CalcYCC2DIB toDIB;
    ASSERT_EQ(toDIB.initialize(dib.get(), 0, 0, 2, 4), 0);
    ASSERT_EQ(toDIB.copy(ycc.get(), 0, 0), 0);
    // Picture row 0 is buffer row 3, blue first.
    const u8* last = dib->data + 3 * dib->rowBytes;
    EXPECT_EQ(last[0], colour[0][2]);
    EXPECT_EQ(last[1], colour[0][1]);
    EXPECT_EQ(last[2], colour[0][0]);
    // Buffer row 0 is picture row 3, and the red of its first pixel is the third byte, as blue and
    // green come before it.
    EXPECT_EQ(dib->data[2], colour[3][0]);

    // Filled with 0xEE so that the zeros expected in front of each pixel must have been stored by
    // the conversion and cannot be left over from the buffer.
    auto pix = pictures::rgbImage(2, 4, Image_PixMap, 0xEE);
    Image_CalcYCC2Pix toPix;
    ASSERT_EQ(toPix.initialize(pix.get(), 0, 0, 2, 4), 0);
    ASSERT_EQ(toPix.copy(ycc.get(), 0, 0), 0);
    const u8 first[8] = {0, colour[0][0], colour[0][1], colour[0][2],
                         0, colour[0][0], colour[0][1], colour[0][2]};
    EXPECT_EQ(std::memcmp(pix->data, first, 8), 0);
}

// Which chroma each pixel of a line takes, told by its colour: every luma sample 255 and every Cr
// 128, so a pixel shows its Cb as the blue of a lone pixel of that Cb.
struct ChromaCase {
    const char* name;
    Subsampling s;
    i16 siting;
    // The band's size is in luma samples and must be a multiple of the factors. The RGB rectangle,
    // columns x rows, may be smaller, which is how the cases reach the odd last pixel or row.
    i32 bandWidth, bandHeight, columns, rows;
    // One inner vector per chroma row of the band, each bandWidth / s.h samples long.
    std::vector<std::vector<u8>> cbRows;
    i32 row;  // the RGB row looked at
    std::vector<u8> cbOfPixel;
};

// OnePixel is the packed converter of the same family as Converter. It supplies the expected
// colour of a single pixel with the wanted Cb, so both sides share the same rounding of the colour
// arithmetic.
template <class Converter, class OnePixel>
void chromaUsedByEachPixel(i32 pixelType) {
    // Co-sited samples sit on the even pixels and those between take the mean: 10 and 21 give
    // 15.5, rounded to 16, while 10 and 23 give 16.5, also 16, as ties go to the even number. The
    // last pixel has no right neighbour and repeats its sample. In the square line, row 1 lies
    // between two chroma rows, so pixel 0 takes (10 + 12) / 2 = 11 and pixel 1 takes (10 + 20 + 12
    // + 22) / 4 = 16. Centred samples are shared by their pair without any filtering.
    const ChromaCase cases[] = {
        {"co-sited single line", {2, 1}, Image_Cosited, 4, 1, 4, 1, {{10, 21}}, 0, {10, 16, 21, 21}},
        {"co-sited single line, ties to even",
         {2, 1},
         Image_Cosited,
         4,
         1,
         4,
         1,
         {{10, 23}},
         0,
         {10, 16, 23, 23}},
        {"co-sited single line of 3", {2, 1}, Image_Cosited, 4, 1, 3, 1, {{10, 20}}, 0, {10, 15, 20}},
        {"co-sited square line",
         {2, 2},
         Image_Cosited,
         4,
         4,
         4,
         3,
         {{10, 20}, {12, 22}},
         1,
         {11, 16, 21, 21}},
        {"co-sited last row of an even height",
         {2, 2},
         Image_Cosited,
         4,
         4,
         4,
         4,
         {{10, 20}, {12, 22}},
         3,
         {12, 17, 22, 22}},
        {"co-sited multi line",
         {1, 2},
         Image_Cosited,
         3,
         4,
         3,
         3,
         {{10, 20, 30}, {12, 23, 40}},
         1,
         {11, 22, 35}},
        {"centred square line of 3, upper", {2, 2}, Image_Centered, 4, 2, 3, 2, {{10, 20}}, 0, {10, 10, 20}},
        {"centred square line of 3, lower", {2, 2}, Image_Centered, 4, 2, 3, 2, {{10, 20}}, 1, {10, 10, 20}},
        {"centred single line", {2, 1}, Image_Centered, 4, 1, 3, 1, {{10, 20}}, 0, {10, 10, 20}},
        {"centred multi line", {1, 2}, Image_Centered, 3, 2, 3, 2, {{10, 20, 30}}, 1, {10, 20, 30}},
    };
    for (const ChromaCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto band = pictures::yccImage(c.s.h, c.s.v, c.bandWidth, c.bandHeight, c.siting);
        // Luma 255 keeps the blue away from both clamps for the low Cb values used. With BT.601
        // blue is 255 + 1.772 * (Cb - 128), so Cb 10 gives about 46 and Cb 40 about 99, and
        // neighbouring Cb values always show as different blues.
        pictures::fillPlanes(*band, 255, 128);
        for (size_t k = 0; k < c.cbRows.size(); ++k) {
            std::memcpy(band->cbPlane + k * band->chromaWidth, c.cbRows[k].data(), c.cbRows[k].size());
        }
        auto rgb = pictures::rgbImage(c.columns, c.rows, pixelType);
        Converter converter;
        ASSERT_EQ(converter.initialize(rgb.get(), 0, 0, c.columns, c.rows), 0);
        ASSERT_EQ(converter.copy(band.get(), 0, 0), 0);
        for (i32 x = 0; x < c.columns; ++x) {
            EXPECT_EQ(pictures::pixel(*rgb, x, c.row),
                      pictures::toRGB<OnePixel>(255, c.cbOfPixel[size_t(x)], 128))
                << "pixel " << x << " wants Cb " << int(c.cbOfPixel[size_t(x)]);
        }
    }
}

TEST_F(ColorConverter, ChromaOfEachPixelTowardsRGB) {
    chromaUsedByEachPixel<Image_CalcYCC2DIB, Image_CalcYCC2RGB>(Image_DIB);
    chromaUsedByEachPixel<Image_CalcYCC2Pix, Image_CalcYCC2RGB>(Image_PixMap);
    chromaUsedByEachPixel<Image_CalcYCC2RGB, Image_CalcYCC2RGB>(Image_PackedRGB);
    chromaUsedByEachPixel<Image_TableYCC2DIB, Image_TableYCC2RGB>(Image_DIB);
    chromaUsedByEachPixel<Image_TableYCC2Pix, Image_TableYCC2RGB>(Image_PixMap);
    chromaUsedByEachPixel<Image_TableYCC2RGB, Image_TableYCC2RGB>(Image_PackedRGB);
}

// Whole bands towards YCbCr, arithmetic with BT.601; 0x33 marks a sample nothing writes.
TEST_F(ColorConverter, LineVectorsTowardsYCC) {
    // Under BT.601 red has luma 76 and blue 29. White and black have no chroma, so any sample
    // taken from them alone comes out as 128.
    const RGB W{255, 255, 255}, K{0, 0, 0}, R{255, 0, 0}, B{0, 0, 255};
    struct Case {
        const char* name;
        Subsampling s;
        i16 siting;
        i32 bandWidth, bandHeight;
        std::vector<std::vector<RGB>> picture;
        // The leading bytes of each plane, row after row. They include samples beyond the
        // picture's last column where the band is wider than the picture.
        std::vector<u8> luma, cb, cr;
    };
    // Co-sited end samples are taken unfiltered: in the row of 3, samples 0 and 1 are the two red
    // pixels and the blue between them leaves no trace. In "cositedYLine of 5 with factor 2" no
    // row lies above, so chroma comes from row 0 only: sample 1 covers black, red, blue, dB = 0 -
    // 2 * 86 + 255 = 83, and (83 + 1027) >> 3 = 138. A horizontal factor of 2 completes an odd
    // width by repeating the last luma, while a factor of 1 leaves the spare column alone.
    const Case cases[] = {
        {"copyLine", {1, 1}, Image_Cosited, 3, 1, {{W, K, R}}, {255, 0, 76}, {128, 128, 85}, {128, 128, 255}},
        // dB -86 and 255, dR 255 and -41: Cb (169 + 513) >> 2, Cr (214 + 513 + 1) >> 2.
        {"centredSingleLine", {2, 1}, Image_Centered, 2, 1, {{R, B}}, {76, 29}, {170}, {182}},
        // Sample 1 over red, red, blue: dB -3 gives (-3 + 1027 + 1) >> 3, dR 724 gives (724 + 1027) >> 3.
        {"cositedSingleLine of 5",
         {2, 1},
         Image_Cosited,
         6,
         1,
         {{B, R, R, B, R}},
         {29, 76, 76, 29, 76, 76},
         {255, 128, 85},
         {108, 218, 255}},
        {"cositedSingleLine of 2 does not filter",
         {2, 1},
         Image_Cosited,
         2,
         1,
         {{R, B}},
         {76, 29},
         {85},
         {255}},
        {"cositedSingleLine of 3 does not filter",
         {2, 1},
         Image_Cosited,
         4,
         1,
         {{R, B, R}},
         {76, 29, 76, 76},
         {85, 85},
         {255, 255}},
        {"centredSquareLine of 3",
         {2, 2},
         Image_Centered,
         4,
         2,
         {{W, K, R}, {K, W, B}},
         {255, 0, 76, 76, 0, 255, 29, 29},
         {128, 170},
         {128, 182}},
        {"cositedYLine of 5 with factor 2",
         {2, 2},
         Image_Cosited,
         6,
         2,
         {{W, K, R, B, W}, {R, R, B, B, K}},
         {255, 0, 76, 29, 255, 255, 76, 76, 29, 29, 0, 0},
         {128, 138, 128},
         {128, 187, 128}},
        {"cositedYLine of 5 with factor 1",
         {1, 2},
         Image_Cosited,
         6,
         2,
         {{W, K, R, B, W}, {R, R, B, B, K}},
         {255, 0, 76, 29, 255, 0x33, 76, 76, 29, 29, 0, 0x33},
         {128, 128, 85, 255, 128, 0x33},
         {128, 128, 255, 108, 128, 0x33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const i32 columns = i32(c.picture[0].size()), rows = i32(c.picture.size());
        auto rgb = pictures::rgbImage(columns, rows, Image_PackedRGB);
        for (i32 y = 0; y < rows; ++y) {
            for (i32 x = 0; x < columns; ++x) pictures::setPixel(*rgb, x, y, c.picture[size_t(y)][size_t(x)]);
        }
        auto band = pictures::yccImage(c.s.h, c.s.v, c.bandWidth, c.bandHeight, c.siting);
        // A sample the line operation skips keeps 0x33, so the expected vectors also fix where
        // writing must stop.
        pictures::fillPlanes(*band, 0x33, 0x33);
        Image_CalcRGB2YCC converter;
        ASSERT_EQ(converter.initialize(rgb.get(), 0, 0, columns, rows), 0);
        ASSERT_EQ(converter.copy(band.get(), 0, 0), 0);
        EXPECT_EQ(std::vector<u8>(band->yPlane, band->yPlane + c.luma.size()), c.luma);
        EXPECT_EQ(std::vector<u8>(band->cbPlane, band->cbPlane + c.cb.size()), c.cb);
        EXPECT_EQ(std::vector<u8>(band->crPlane, band->crPlane + c.cr.size()), c.cr);
    }
}

// One column of blue, red, blue, with the helpers called by hand. Per pixel, blue adds 255 to the
// Cb sum and -41 to the Cr sum, red adds -86 and 255.
TEST_F(ColorConverter, ColumnHelpersAddAndSetTheSums) {
    auto rgb = pictures::rgbImage(1, 3, Image_PackedRGB);
    pictures::setPixel(*rgb, 0, 0, {0, 0, 255});
    pictures::setPixel(*rgb, 0, 1, {255, 0, 0});
    pictures::setPixel(*rgb, 0, 2, {0, 0, 255});
    auto band = pictures::yccImage(1, 2, 1, 4);
    Image_CalcRGB2YCC converter;
    i32 rows = 0;
    ASSERT_EQ(converter.initialize(rgb.get(), 0, 0, 1, 3), 0);
    // Calls setup directly instead of copy, so that the band is bound but no line is converted
    // before the helpers run.
    ASSERT_EQ(converter.setup(band.get(), 0, 0, rows), 0);
    // Non-zero starting sums tell adding from setting. The centred helper adds to them, as a
    // caller sums several columns into one sample, giving 179 and 234.
    i16 cb = 10, cr = 20;
    // The image is one packed pixel wide, so the next RGB row is 3 bytes on and the next luma row
    // 1 byte on.
    converter.centeredColumn(rgb->data, rgb->data + 3, band->yPlane, cb, cr);
    EXPECT_EQ(cb, 10 + 255 - 86);
    EXPECT_EQ(cr, 20 - 41 + 255);
    EXPECT_EQ(band->yPlane[0], 29);
    EXPECT_EQ(band->yPlane[1], 76);
    // The co-sited helper weighs its three rows 1, 2, 1 and overwrites the sums: Cb 255 - 172 +
    // 255 = 338, Cr -41 + 510 - 41 = 428, with nothing left of the earlier 179 and 234. It stores
    // luma for the middle and lower rows only; the upper row serves the chroma filter alone.
    converter.cositedColumn(rgb->data, rgb->data + 3, rgb->data + 6, band->yPlane + 2, cb, cr);
    EXPECT_EQ(cb, 255 - 2 * 86 + 255);
    EXPECT_EQ(cr, -41 + 2 * 255 - 41);
    EXPECT_EQ(band->yPlane[2], 76);
    EXPECT_EQ(band->yPlane[3], 29);
}

TEST_F(ColorConverter, CentredBandOfFiveRowsConvertsTwoPairsAndARow) {
    auto band = pictures::yccImage(2, 2, 4, 6, Image_Centered);
    pictures::randomBytes(band->yPlane, pictures::planeBytes(*band), 7);
    auto rgb = pictures::rgbImage(4, 5, Image_PackedRGB);
    Image_CalcYCC2RGB converter;
    ASSERT_EQ(converter.initialize(rgb.get(), 0, 0, 4, 5), 0);
    ASSERT_EQ(converter.copy(band.get(), 0, 0), 0);
    EXPECT_EQ(converter.rgbRow, 5);
    // The two pairs move the line pointers past four luma rows of 4 and two chroma rows of 2. The
    // single fifth row is read from there without moving them on, so they end at its start while
    // rgbRow already counts it.
    EXPECT_EQ(converter.yLine, band->yPlane + 4 * 4);
    EXPECT_EQ(converter.cbLine, band->cbPlane + 2 * 2);
    EXPECT_EQ(converter.rowsLeft, 0);
}

// A co-sited 4:2:0 picture of 32 rows in two bands of 16: row 15 lies between chroma rows 7 and
// 8 and waits for the second band.
class HeldRow : public ColorConverter {
protected:
    // The reference for every test here: all 32 rows converted from one band, where row 15 has
    // both of its chroma rows at hand and never has to wait.
    void SetUp() override {
        whole = pictures::yccImage(2, 2, 6, 32);
        pictures::randomBytes(whole->yPlane, pictures::planeBytes(*whole), 8);
        once = pictures::rgbImage(6, 32, Image_PackedRGB);
        Image_CalcYCC2RGB converter;
        ASSERT_EQ(converter.initialize(once.get(), 0, 0, 6, 32), 0);
        ASSERT_EQ(converter.copy(whole.get(), 0, 0), 0);
    }
    std::unique_ptr<Image_YCC> band(i32 row, i16 h = 2, i16 v = 2, i16 siting = Image_Cosited) {
        auto b = pictures::yccImage(h, v, 6, 16, siting);
        // Only the factors decide where the samples come from. A centred 4:2:0 band therefore
        // still holds the rows of the whole picture, just under another siting, while a 4:2:2 band
        // cannot be cut from 4:2:0 planes and gets random samples.
        if (h == whole->hSubsampling && v == whole->vSubsampling) {
            EXPECT_EQ(b->copyFromYCC(whole.get(), row), 0);
        } else {
            pictures::randomBytes(b->yPlane, pictures::planeBytes(*b), 9);
        }
        return b;
    }
    // Row 15 converted on the held chroma row alone.
    std::unique_ptr<Image_RGB> row15OnItsChromaRow() {
        // Builds a 4:2:2 band of a single line, which has no vertical filtering, from luma row 15
        // and chroma row 15 / 2 = 7. Chroma is still interpolated along the row, as it would be
        // for the held row.
        auto single = pictures::yccImage(2, 1, 6, 1);
        std::memcpy(single->yPlane, whole->yPlane + 15 * 6, 6);
        std::memcpy(single->cbPlane, whole->cbPlane + 7 * 3, 3);
        std::memcpy(single->crPlane, whole->crPlane + 7 * 3, 3);
        auto rgb = pictures::rgbImage(6, 1, Image_PackedRGB);
        Image_CalcYCC2RGB converter;
        EXPECT_EQ(converter.initialize(rgb.get(), 0, 0, 6, 1), 0);
        EXPECT_EQ(converter.copy(single.get(), 0, 0), 0);
        return rgb;
    }
    // For packed images only: it counts 3 bytes per pixel and takes buffer row and picture row to
    // be the same.
    static bool rowIs(const Image_RGB& image, i32 row, const u8* bytes) {
        return std::memcmp(image.data + row * image.rowBytes, bytes, size_t(image.width) * 3) == 0;
    }
    std::unique_ptr<Image_YCC> whole;
    std::unique_ptr<Image_RGB> once;
    // Six packed pixels of 3 bytes, with the value that a new picture from rgbImage is filled
    // with. A row equal to this has not been converted yet.
    const std::vector<u8> untouched = std::vector<u8>(18, 0x5A);
};

TEST_F(HeldRow, WaitsForTheNextBand) {
    auto got = pictures::rgbImage(6, 32, Image_PackedRGB);
    Image_CalcYCC2RGB converter;
    ASSERT_EQ(converter.initialize(got.get(), 0, 0, 6, 32), 0);
    ASSERT_EQ(converter.copy(band(0).get(), 0, 0), 0);
    EXPECT_TRUE(converter.lineHeld);
    // The band brought 16 rows but only 0 to 14 are finished, so the next row to write is still
    // 15.
    EXPECT_EQ(converter.rgbRow, 15);
    EXPECT_TRUE(rowIs(*got, 15, untouched.data()));
    EXPECT_TRUE(rowIs(*got, 14, once->data + 14 * 18));
    // The second band begins with chroma row 8. Together with the held row 7 this completes row
    // 15, after which the band's own rows follow and the whole picture must match the reference
    // byte for byte.
    ASSERT_EQ(converter.copy(band(16).get(), 0, 0), 0);
    EXPECT_FALSE(converter.lineHeld);
    EXPECT_EQ(std::memcmp(got->data, once->data, 32 * 18), 0);
}

TEST_F(HeldRow, IsConvertedOnItsOwnChromaRowWhenTheNextBandCannotGoOn) {
    struct Case {
        const char* name;
        i16 h, v, siting;
    };
    // Neither band can supply the lower chroma row for the filter: one has another vertical
    // factor, the other a siting where a row does not lie between two chroma rows.
    for (const Case& c :
         {Case{"4:2:2 next", 2, 1, Image_Cosited}, Case{"centred next", 2, 2, Image_Centered}}) {
        SCOPED_TRACE(c.name);
        auto got = pictures::rgbImage(6, 32, Image_PackedRGB);
        Image_CalcYCC2RGB converter;
        ASSERT_EQ(converter.initialize(got.get(), 0, 0, 6, 32), 0);
        ASSERT_EQ(converter.copy(band(0).get(), 0, 0), 0);
        ASSERT_EQ(converter.copy(band(16, c.h, c.v, c.siting).get(), 0, 0), 0);
        // The held line's storage is given up once its row has been written.
        EXPECT_EQ(converter.lineCache, nullptr);
        EXPECT_TRUE(rowIs(*got, 15, row15OnItsChromaRow()->data));
        // Row 15 from the held line and then 16 rows from the second band: 15 + 1 + 16 = 32.
        EXPECT_EQ(converter.rgbRow, 32);
    }
}

TEST_F(HeldRow, IsDroppedByAnEarlyDeleteOrANewRectangle) {
    auto got = pictures::rgbImage(6, 32, Image_PackedRGB);
    {
        // The block ends the converter's life while a row is held. Destruction must not write that
        // row, since the target may no longer be wanted.
        Image_CalcYCC2RGB converter;
        ASSERT_EQ(converter.initialize(got.get(), 0, 0, 6, 32), 0);
        ASSERT_EQ(converter.copy(band(0).get(), 0, 0), 0);
        ASSERT_TRUE(converter.lineHeld);
    }
    EXPECT_TRUE(rowIs(*got, 15, untouched.data()));

    // A row held for one rectangle never lands in the next, even a wider one.
    Image_CalcYCC2RGB converter;
    // This rectangle is only 4 pixels wide, so the line held for it is shorter than a row of the
    // 6-pixel rectangle bound next. Using it there would mix the pictures or read beyond the held
    // samples.
    ASSERT_EQ(converter.initialize(got.get(), 0, 0, 4, 32), 0);
    auto narrow = pictures::yccImage(2, 2, 4, 16);
    pictures::randomBytes(narrow->yPlane, pictures::planeBytes(*narrow), 10);
    ASSERT_EQ(converter.copy(narrow.get(), 0, 0), 0);
    ASSERT_TRUE(converter.lineHeld);
    auto other = pictures::rgbImage(6, 16, Image_PackedRGB);
    ASSERT_EQ(converter.initialize(other.get(), 0, 0, 6, 16), 0);
    EXPECT_FALSE(converter.lineHeld);
    auto next = band(16);
    ASSERT_EQ(converter.copy(next.get(), 0, 0), 0);
    auto alone = pictures::rgbImage(6, 16, Image_PackedRGB);
    // A converter that never held anything gives the reference. Equal bytes show that no trace of
    // the earlier rectangle is left in the reused one.
    Image_CalcYCC2RGB fresh;
    ASSERT_EQ(fresh.initialize(alone.get(), 0, 0, 6, 16), 0);
    ASSERT_EQ(fresh.copy(next.get(), 0, 0), 0);
    EXPECT_EQ(std::memcmp(other->data, alone->data, 16 * 18), 0);
}

// Five RGB rows into a six-row band: the luma row that completes the last pair repeats row 4.
TEST_F(ColorConverter, OddRowCountRepeatsTheLastLumaRow) {
    auto picture = pictures::randomPicture(5, 5, Image_PackedRGB, 11);
    // Only a vertical factor of 2 pairs rows, so only these two layouts have a pair to complete
    // when the row count is odd.
    for (const Subsampling s : {Subsampling{2, 2}, Subsampling{1, 2}}) {
        for (const i16 siting : kSitings) {
            SCOPED_TRACE(testing::Message() << s.h << "x" << s.v << " siting " << siting);
            auto band = pictures::yccImage(s.h, s.v, roundUp(5, s.h), 6, siting);
            pictures::fillPlanes(*band, 0x33, 0x33);
            Image_CalcRGB2YCC converter;
            ASSERT_EQ(converter.initialize(picture.get(), 0, 0, 5, 5), 0);
            ASSERT_EQ(converter.copy(band.get(), 0, 0), 0);
            const i32 w = band->width;
            EXPECT_EQ(std::memcmp(band->yPlane + 5 * w, band->yPlane + 4 * w, size_t(w)), 0);
            // Without this the comparison above would also hold if neither row had been written.
            EXPECT_NE(band->yPlane[5 * w], 0x33);
        }
    }
}

TEST_F(ColorConverter, RectangleAtLeft2) {
    // Towards RGB, pixels 0 and 1 of every row stay as they were.
    auto ycc = pictures::yccImage(2, 1, 8, 3);
    pictures::randomBytes(ycc->yPlane, pictures::planeBytes(*ycc), 12);
    auto alone = pictures::rgbImage(8, 3, Image_PackedRGB);
    Image_CalcYCC2RGB reference;
    ASSERT_EQ(reference.initialize(alone.get(), 0, 0, 8, 3), 0);
    ASSERT_EQ(reference.copy(ycc.get(), 0, 0), 0);
    // The rectangle starts at column 2 of a 10-pixel picture that already has content. Each layout
    // must give the colours of the packed reference inside the rectangle and leave everything to
    // its left alone.
    auto check = [&](auto converter, i32 pixelType) {
        auto rgb = pictures::rgbImage(10, 3, pixelType);
        const auto before = pictures::randomPicture(10, 3, pixelType, 13);
        std::memcpy(rgb->data, before->data, size_t(rgb->rowBytes) * 3);
        ASSERT_EQ(converter.initialize(rgb.get(), 2, 0, 8, 3), 0);
        ASSERT_EQ(converter.copy(ycc.get(), 0, 0), 0);
        for (i32 y = 0; y < 3; ++y) {
            for (i32 x = 0; x < 10; ++x) {
                // Picture column x shows column x - 2 of the reference, since the band is read
                // from its own column 0 whatever the rectangle's left edge is.
                const RGB expected =
                    x < 2 ? pictures::pixel(*before, x, y) : pictures::pixel(*alone, x - 2, y);
                ASSERT_EQ(pictures::pixel(*rgb, x, y), expected) << x << "," << y;
            }
            if (pixelType == Image_PixMap) {
                EXPECT_EQ(*pictures::pixelAt(*rgb, 0, y), 0xEE);
            }
        }
    };
    check(Image_CalcYCC2DIB(), Image_DIB);
    check(Image_CalcYCC2Pix(), Image_PixMap);
    check(Image_CalcYCC2RGB(), Image_PackedRGB);

    // Towards YCbCr, pixels 0 and 1 are never read.
    auto wide = pictures::randomPicture(10, 3, Image_PackedRGB, 14);
    auto narrow = pictures::rgbImage(8, 3, Image_PackedRGB);
    for (i32 y = 0; y < 3; ++y) {
        // Copies columns 2 to 9 so that the same eight pixels exist once with neighbours on their
        // left and once without. The co-sited filter must treat column 2 as the first of its line;
        // if it took in pixel 1 the chroma of the two results would differ.
        for (i32 x = 0; x < 8; ++x) pictures::setPixel(*narrow, x, y, pictures::pixel(*wide, x + 2, y));
        pictures::setPixel(*wide, 0, y, {1, 2, 3});
    }
    auto fromWide = pictures::yccImage(2, 1, 8, 3);
    auto fromNarrow = pictures::yccImage(2, 1, 8, 3);
    Image_CalcRGB2YCC a, b;
    ASSERT_EQ(a.initialize(wide.get(), 2, 0, 8, 3), 0);
    ASSERT_EQ(a.copy(fromWide.get(), 0, 0), 0);
    ASSERT_EQ(b.initialize(narrow.get(), 0, 0, 8, 3), 0);
    ASSERT_EQ(b.copy(fromNarrow.get(), 0, 0), 0);
    EXPECT_TRUE(samePlanes(*fromWide, *fromNarrow));
}

// The margins of each band of a whole picture converted in bands of 16 rows, as the JPEG
// encoder converts it: what holds no picture is luma 165 and chroma 128, nothing is left unset,
// and the picture's samples are those of the whole conversion.
TEST_F(ColorConverter, PadImageFillsTheMarginsOfEachBand) {
    struct Case {
        Subsampling s;
        i16 siting;
        i32 width, height;
        // Counts the completed rows, not just those of the picture: 21 rows leave 5 for the second
        // band, which a vertical factor of 2 completes to 6.
        i32 dataRowsOfLastBand;
    };
    for (const Case& c : {Case{{2, 2}, Image_Centered, 13, 20, 4}, Case{{2, 1}, Image_Cosited, 13, 20, 4},
                          Case{{2, 2}, Image_Cosited, 13, 21, 6}, Case{{1, 1}, Image_Cosited, 16, 20, 4},
                          Case{{1, 2}, Image_Centered, 11, 32, 16}}) {
        SCOPED_TRACE(testing::Message() << c.s.h << "x" << c.s.v << " " << c.width << "x" << c.height);
        auto picture = pictures::randomPicture(c.width, c.height, Image_PackedRGB, 15);
        auto whole =
            pictures::yccImage(c.s.h, c.s.v, roundUp(c.width, c.s.h), roundUp(c.height, c.s.v), c.siting);
        Image_CalcRGB2YCC reference;
        ASSERT_EQ(reference.initialize(picture.get(), 0, 0, c.width, c.height), 0);
        ASSERT_EQ(reference.copy(whole.get(), 0, 0), 0);

        Image_CalcRGB2YCC converter;
        ASSERT_EQ(converter.initialize(picture.get(), 0, 0, c.width, c.height), 0);
        // Luma columns that the conversion writes, including the repeated last pixel. Width 13
        // gives 14 with a horizontal factor of 2, so the margin starts at column 14.
        const i32 dataWidth = roundUp(c.width, c.s.h);
        for (i32 top = 0; top < c.height; top += 16) {
            SCOPED_TRACE(testing::Message() << "band at " << top);
            auto band = pictures::yccImage(c.s.h, c.s.v, 16, 16, c.siting);
            pictures::fillPlanes(*band, 0x33, 0x33);
            ASSERT_EQ(converter.copy(band.get(), 0, 0), 0);
            // Padding follows the copy of the same band and precedes the next copy, since it has
            // to cover the rows and columns that this copy left unwritten.
            ASSERT_EQ(converter.padImage(band.get()), 0);
            // With 20 rows, the band at 0 has 16 < 20 and is full, while the one at 16 is the last
            // and holds 4. With 32 rows the band at 16 is the last as well, but still holds 16.
            const i32 dataRows = top + 16 < c.height ? 16 : c.dataRowsOfLastBand;
            for (i32 y = 0; y < 16; ++y) {
                for (i32 x = 0; x < 16; ++x) {
                    const bool data = y < dataRows && x < dataWidth;
                    const u8 expected = data ? whole->yPlane[(top + y) * whole->width + x] : 165;
                    ASSERT_EQ(band->yPlane[y * 16 + x], expected) << x << "," << y;
                }
            }
            for (i32 k = 0; k < band->chromaRows(); ++k) {
                for (i32 j = 0; j < band->chromaWidth; ++j) {
                    // Data rows are divided by the vertical factor, rounding up: 6 luma rows give
                    // (6 + 1) / 2 = 3 chroma rows. Across, 14 luma columns give 7 samples and the
                    // eighth is margin.
                    const bool data = k < (dataRows + c.s.v - 1) / c.s.v && j < dataWidth / c.s.h;
                    // The band's chroma row k is row top / v + k of the whole conversion: for the
                    // band at 16 with a factor of 2, rows 8 onwards. The two differ in chroma
                    // width, 8 against 7 in the cases 13 wide.
                    const size_t at = size_t(top / c.s.v + k) * size_t(whole->chromaWidth) + size_t(j);
                    ASSERT_EQ(band->cbPlane[k * band->chromaWidth + j], data ? whole->cbPlane[at] : 128)
                        << j << "," << k;
                    ASSERT_EQ(band->crPlane[k * band->chromaWidth + j], data ? whole->crPlane[at] : 128)
                        << j << "," << k;
                }
            }
        }
    }
}

TEST_F(ColorConverter, PictureConversionSizes) {
    struct Case {
        // A pointer to one of the const conversion methods, so that a single loop can run all the
        // layouts.
        Image_YCC* (Image_RGB::*as)(i16, i16) const;
        i32 pixelType;
        i16 h, v;
        i32 width, height;
        i16 positioning;
    };
    // The picture is 7 x 5 throughout. The planes are 8 wide even with a horizontal factor of 1,
    // while the height grows to 6 only with a vertical factor of 2. Only 2 x 2 comes out centred.
    for (const Case& c : {Case{&Image_RGB::asYCCDIB, Image_DIB, 2, 2, 8, 6, Image_Centered},
                          Case{&Image_RGB::asYCC, Image_PackedRGB, 2, 1, 8, 5, Image_Cosited},
                          Case{&Image_RGB::asYCCPix, Image_PixMap, 1, 1, 8, 5, Image_Cosited},
                          Case{&Image_RGB::asYCC, Image_PackedRGB, 1, 2, 8, 6, Image_Cosited}}) {
        SCOPED_TRACE(testing::Message() << c.h << "x" << c.v);
        auto picture = pictures::randomPicture(7, 5, c.pixelType, 16);
        // The caller owns the returned image, so it goes straight into a unique_ptr. The outer
        // parentheses are needed because a call binds tighter than ->*.
        std::unique_ptr<Image_YCC> ycc((picture.get()->*c.as)(c.h, c.v));
        ASSERT_TRUE(ycc);
        EXPECT_EQ(ycc->width, c.width);
        EXPECT_EQ(ycc->height, c.height);
        EXPECT_EQ(ycc->positioning, c.positioning);
        // With a horizontal factor of 1 nothing repeats the last pixel, so the column added by
        // rounding is pure margin. With a factor of 2 the same column completes the last pair and
        // holds picture luma.
        if (c.h == 1) {
            // Column 7 holds no picture.
            for (i32 y = 0; y < 5; ++y) EXPECT_EQ(ycc->yPlane[y * 8 + 7], 165) << y;
        }
    }
    EXPECT_EQ(Image_RGB().asYCC(2, 2), nullptr);
    auto picture = pictures::randomPicture(7, 5, Image_PackedRGB, 16);
    // A factor the converters do not support yields no image at all, just as an empty picture
    // does.
    EXPECT_EQ(picture->asYCC(3, 1), nullptr);
}

// A larger picture is cropped to the planes, centred; a smaller one is placed in their middle
// and every sample around it gets the margin values.
TEST_F(ColorConverter, CopyFromCropsOrPlacesCentred) {
    auto big = pictures::randomPicture(10, 10, Image_PackedRGB, 17);
    auto cropped = pictures::rgbImage(6, 6, Image_PackedRGB);
    for (i32 y = 0; y < 6; ++y) {
        // The surplus is 4 columns and 4 rows, half of it on each side, so the crop starts at (2,
        // 2).
        for (i32 x = 0; x < 6; ++x) pictures::setPixel(*cropped, x, y, pictures::pixel(*big, x + 2, y + 2));
    }
    auto ycc = pictures::yccImage(2, 2, 6, 6, Image_Centered);
    auto expected = pictures::yccImage(2, 2, 6, 6, Image_Centered);
    ASSERT_EQ(ycc->copyFromRGB(big.get()), 0);
    ASSERT_EQ(expected->copyFromRGB(cropped.get()), 0);
    EXPECT_TRUE(samePlanes(*ycc, *expected));

    // 5 x 5 into 8 x 6: placed at column 2, row 0.
    auto small = pictures::randomPicture(5, 5, Image_PackedRGB, 18);
    auto placed = pictures::yccImage(2, 2, 8, 6, Image_Centered);
    pictures::fillPlanes(*placed, 0x33, 0x33);
    ASSERT_EQ(placed->copyFromRGB(small.get()), 0);
    // The same picture converted into planes it fills once its odd last column and row are
    // completed. Its 6 columns must appear in the wider planes at columns 2 to 7, which leaves no
    // margin on the right.
    auto atOrigin = pictures::yccImage(2, 2, 6, 6, Image_Centered);
    ASSERT_EQ(atOrigin->copyFromRGB(small.get()), 0);
    for (i32 y = 0; y < 6; ++y) {
        for (i32 x = 0; x < 8; ++x) {
            // The start column has to be even for a horizontal factor of 2, so the margin is
            // columns 0 and 1 and nothing lies above the picture.
            const u8 expectedLuma = x >= 2 ? atOrigin->yPlane[y * 6 + x - 2] : 165;
            ASSERT_EQ(placed->yPlane[y * 8 + x], expectedLuma) << x << "," << y;
        }
    }
    for (i32 k = 0; k < 3; ++k) {
        for (i32 j = 0; j < 4; ++j) {
            // Two luma columns of margin are one chroma column. The rows are 4 samples long in the
            // wider planes and 3 in the reference, hence the different strides.
            const u8 cb = j >= 1 ? atOrigin->cbPlane[k * 3 + j - 1] : 128;
            ASSERT_EQ(placed->cbPlane[k * 4 + j], cb) << j << "," << k;
            const u8 cr = j >= 1 ? atOrigin->crPlane[k * 3 + j - 1] : 128;
            ASSERT_EQ(placed->crPlane[k * 4 + j], cr) << j << "," << k;
        }
    }
    EXPECT_EQ(placed->copyFromRGB(nullptr), 1000);
    Image_RGB empty;
    EXPECT_EQ(placed->copyFromDIB(&empty), 1000);
    EXPECT_EQ(Image_YCC(2, 2).copyFromPix(small.get()), 1000);
}

TEST_F(ColorConverter, AsRGBInEveryLayout) {
    auto ycc = pictures::yccImage(2, 2, 6, 4, Image_Centered);
    pictures::randomBytes(ycc->yPlane, pictures::planeBytes(*ycc), 19);
    // Each conversion returns a new image that the caller owns, and all three start from the same
    // planes.
    std::unique_ptr<Image_RGB> packed(ycc->asRGB()), dib(ycc->asDIB()), pix(ycc->asPix());
    ASSERT_TRUE(packed && dib && pix);
    EXPECT_EQ(packed->pixelType(), Image_PackedRGB);
    EXPECT_EQ(dib->pixelType(), Image_DIB);
    EXPECT_EQ(pix->pixelType(), Image_PixMap);
    EXPECT_TRUE(samePixels(*packed, *dib));
    EXPECT_TRUE(samePixels(*packed, *pix));
    // 6 x 3 bytes of a DIB row are padded to 20 with zeros.
    for (i32 y = 0; y < 4; ++y) {
        EXPECT_EQ(dib->data[y * 20 + 18], 0);
        EXPECT_EQ(dib->data[y * 20 + 19], 0);
    }
    EXPECT_EQ(Image_YCC(2, 2).asRGB(), nullptr);
    // Refused coefficients give no picture.
    const Image_Rational noGreen[3] = {{1, 2}, {0, 1}, {1, 2}};
    // Setting the coefficients succeeds; the refusal only shows when a conversion needs them.
    // Green is recovered by dividing by its own coefficient, which is 0 / 1 here.
    ASSERT_EQ(ycc->setCoefficients(noGreen), 0);
    EXPECT_EQ(ycc->asDIB(), nullptr);
}

}  // namespace

namespace {

// The arithmetic towards RGB converts a row's pixels several at a time and stores them several
// at a time; a picture one pixel wide takes the one-pixel road. Both must give every pixel the
// same bytes, in both three-byte layouts, for BT.601 and for coefficients too large for the
// batched products. 300 columns: a run of 256 and a shorter one.
template <class Converter>
void compareBatches(i32 pixelType) {
    // The weights add up to 1, but green's small share inflates its chroma terms: it takes 0.8 *
    // 0.6 / 0.2 = 2.4 of Cr and 1.6 * 0.2 / 0.2 = 1.6 of Cb, against about 0.71 and 0.34 for
    // BT.601.
    const Image_Rational large[3] = {{6, 10}, {2, 10}, {2, 10}};
    for (const Image_Rational* coefficients : {Image_BT601, large}) {
        std::vector<std::array<u8, 2>> chroma;
        // Red rests on Cr alone and blue on Cb alone: every value of each against a few of the other.
        for (int v = 0; v < 256; ++v) {
            // The companions include both ends of the range and the neutral 128. Each value is
            // used once as Cb and once as Cr, which makes 256 * 7 * 2 = 3584 pairs, one for each
            // row of the wide picture.
            for (int other : {0, 1, 77, 128, 201, 254, 255}) {
                chroma.push_back({u8(v), u8(other)});
                chroma.push_back({u8(other), u8(v)});
            }
        }
        constexpr i32 kWidth = 300;
        const i32 rows = i32(chroma.size());
        auto wide = pictures::yccImage(1, 1, kWidth, rows);
        // Holds the same pixels as the wide planes, unrolled row by row into a single column:
        // pixel (x, r) becomes row r * 300 + x. Factors of 1 keep chroma filtering out of the
        // comparison.
        auto narrow = pictures::yccImage(1, 1, 1, kWidth * rows);
        wide->setCoefficients(coefficients);
        narrow->setCoefficients(coefficients);
        for (i32 r = 0; r < rows; ++r) {
            for (i32 x = 0; x < kWidth; ++x) {
                const size_t at = size_t(r) * kWidth + x;
                // 7 and 256 have no common factor, so the first 256 columns take every luma value
                // exactly once. The remaining 44 columns repeat the start of that sequence in the
                // shorter run.
                wide->yPlane[at] = narrow->yPlane[at] = u8(x * 7);
                wide->cbPlane[at] = narrow->cbPlane[at] = chroma[r][0];
                wide->crPlane[at] = narrow->crPlane[at] = chroma[r][1];
            }
        }
        auto a = pictures::rgbImage(kWidth, rows, pixelType);
        auto b = pictures::rgbImage(1, kWidth * rows, pixelType);
        Converter ca, cb;
        ASSERT_EQ(ca.initialize(a.get(), 0, 0, kWidth, rows), 0);
        ASSERT_EQ(cb.initialize(b.get(), 0, 0, 1, kWidth * rows), 0);
        ASSERT_EQ(ca.copy(wide.get(), 0, 0), 0);
        ASSERT_EQ(cb.copy(narrow.get(), 0, 0), 0);
        for (i32 r = 0; r < rows; ++r)
            for (i32 x = 0; x < kWidth; ++x)
                ASSERT_EQ(pictures::pixel(*a, x, r), pictures::pixel(*b, 0, r * kWidth + x)) << x << "," << r;
    }
}

// Uses plain TEST instead of the fixture, since the calculating converters need no tables.
TEST(ColorConverterBatches, RowsEqualPixelByPixel) {
    compareBatches<Image_CalcYCC2RGB>(Image_PackedRGB);
    compareBatches<Image_CalcYCC2DIB>(Image_DIB);
}

}  // namespace
