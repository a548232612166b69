// The two per-pixel methods of the colour converters, the lookup tables and the choice between
// them, and the coefficients a file may bring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "color_math.h"
#include "imagefile/color_converter.h"
#include "imagefile/color_tables.h"
#include "picture_fixtures.h"

namespace {

using pictures::RGB;
using YCC = std::array<u8, 3>;

// The tables outlive the temporary object that builds them and stay for the rest of the process.
// Each test that needs them calls this itself, so it also passes when run alone or in another
// order.
void makeTables() {
    Exif_MakeTable().makeTables();
}

TEST(ColorArithmetic, YCCToRGBVectors) {
    struct Case {
        YCC in;
        RGB out;
    };
    for (const Case& c : {Case{{255, 128, 128}, {255, 255, 255}}, Case{{0, 128, 128}, {0, 0, 0}},
                          Case{{76, 85, 255}, {254, 0, 0}}, Case{{128, 255, 255}, {255, 39, 255}},
                          // Red and blue clamp; green follows the luma equation with them.
                          Case{{128, 0, 0}, {0, 218, 0}}}) {
        EXPECT_EQ(pictures::toRGB<Image_CalcYCC2RGB>(c.in[0], c.in[1], c.in[2]), c.out)
            << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]);
    }
}

TEST(ColorArithmetic, RGBToYCCVectors) {
    struct Case {
        RGB in;
        YCC out;
    };
    // The expected values are the arithmetic classes' own rounding. For 200, 100, 50 luma is 59.8
    // + 58.7 + 5.7 = 124.2, so 124; Cb is (50 - 124.2) / 1.772 + 128 = 86.1, so 86; Cr is (200 -
    // 124.2) / 1.402 + 128 = 182.
    for (const Case& c : {Case{{255, 0, 0}, {76, 85, 255}}, Case{{0, 255, 0}, {150, 44, 22}},
                          Case{{0, 0, 255}, {29, 255, 108}}, Case{{200, 100, 50}, {124, 86, 182}},
                          Case{{255, 255, 255}, {255, 128, 128}}, Case{{0, 0, 0}, {0, 128, 128}}}) {
        EXPECT_EQ(pictures::toYCC<Image_CalcRGB2YCC>(c.in), c.out)
            << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]);
    }
}

TEST(ColorTables, Vectors) {
    makeTables();
    // The two methods differ on purpose where a channel clamps. Here green is 128 + 0.344 x 128 +
    // 0.714 x 128 = 263, clamped to 255, because the tables add the chroma parts without regard to
    // red and blue having clamped. The arithmetic class gives 218 for the same input.
    EXPECT_EQ(pictures::toRGB<Image_TableYCC2RGB>(128, 0, 0), (RGB{0, 255, 0}));
    EXPECT_EQ(pictures::toRGB<Image_TableYCC2RGB>(128, 255, 255), (RGB{255, 0, 255}));
    EXPECT_EQ(pictures::toRGB<Image_TableYCC2RGB>(255, 128, 128), (RGB{255, 255, 255}));
    EXPECT_EQ(pictures::toYCC<Image_TableRGB2YCC>({0, 255, 0}), (YCC{149, 44, 22}));
    EXPECT_EQ(pictures::toYCC<Image_TableRGB2YCC>({0, 0, 255}), (YCC{29, 255, 107}));
    EXPECT_EQ(pictures::toYCC<Image_TableRGB2YCC>({255, 255, 255}), (YCC{255, 128, 128}));

    EXPECT_EQ(TRB_RGB_TABLE[0 * 256 + 0], 0);
    EXPECT_EQ(TRB_RGB_TABLE[128 * 256 + 128], 135);
    // A value over 255 shows that this table holds entries wider than a byte and not yet clamped.
    EXPECT_EQ(TRB_RGB_TABLE[255 * 256 + 255], 269);
    // The luma parts at 255 sum to 255 x 256, so the table luma never passes 255.
    EXPECT_EQ(yFromRed[255], 19519);
    // The luma parts are scaled by 256 and the fraction of their sum is dropped: 38319 / 256 is
    // 149.7, so pure green has luma 149 here, against 150 from the arithmetic.
    EXPECT_EQ(yFromGreen[255], 38319);
    EXPECT_EQ(yFromBlue[255], 7442);
    EXPECT_EQ(reinterpret_cast<const u8*>(yFromGreen), TRGB_YCC_TABLE + 512);
    EXPECT_EQ(reinterpret_cast<const u8*>(yFromBlue), TRGB_YCC_TABLE + 1024);
    // The three luma tables take 256 two-byte entries each, so the chroma tables start at 3 x 512
    // = 1536. A difference runs from -255 to 255, which is 511 one-byte entries, and puts the
    // second one at 2047. Index 255 is a difference of zero, hence the neutral 128.
    EXPECT_EQ(cbFromDifference, TRGB_YCC_TABLE + 1536);
    EXPECT_EQ(crFromDifference, TRGB_YCC_TABLE + 2047);
    EXPECT_EQ(cbFromDifference[255], 128);
    EXPECT_EQ(crFromDifference[0], 0);
    EXPECT_EQ(crFromDifference[510], 255);
    // A second call changes nothing.
    const u8* before = TR_RGB_TABLE;
    makeTables();
    // Comparing the pointer shows that the storage was not replaced, which matters to a converter
    // already using it.
    EXPECT_EQ(TR_RGB_TABLE, before);
}

TEST(ColorTables, IsAvailWantsBT601InAnyTerms) {
    makeTables();
    struct Case {
        Image_Rational coefficients[3];
        i32 available;
    };
    const Case cases[] = {
        {{{299, 1000}, {587, 1000}, {114, 1000}}, 1},
        {{{598, 2000}, {587, 1000}, {114, 1000}}, 1},
        {{{2990, 10000}, {587, 1000}, {1140, 10000}}, 1},
        {{{299, 1000}, {587, 1000}, {115, 1000}}, 0},
        {{{2126, 10000}, {7152, 10000}, {722, 10000}}, 0},
    };
    // Fractions are compared by value, not term by term: 598/2000 passes as 299/1000, while
    // 115/1000 for blue is refused although it is only 0.001 off.
    for (const Case& c : cases) {
        EXPECT_EQ(Image_TableYCC2DIB::isAvail(c.coefficients), c.available) << c.coefficients[0].numerator;
        EXPECT_EQ(Image_TableYCC2Pix::isAvail(c.coefficients), c.available);
        EXPECT_EQ(Image_TableYCC2RGB::isAvail(c.coefficients), c.available);
        EXPECT_EQ(Image_TableDIB2YCC::isAvail(c.coefficients), c.available);
        EXPECT_EQ(Image_TableRGB2YCC::isAvail(c.coefficients), c.available);
        EXPECT_EQ(Image_TablePix2YCC::isAvail(c.coefficients), c.available);
    }
    EXPECT_EQ(Image_TableYCC2RGB::isAvail(nullptr), 0);
    EXPECT_EQ(Image_TableRGB2YCC::isAvail(nullptr), 0);
}

using Factory = Image_ColorConverter* (*)(const Image_Rational[3]);

// Whether every factory gives the table class (or, with tables false, the arithmetic class).
bool factoriesGive(const Image_Rational coefficients[3], bool tables) {
    // The null pointers passed as table and calc only carry their types into the lambda through
    // decltype; they are never dereferenced.
    auto is = [&](Factory factory, auto* table, auto* calc) {
        std::unique_ptr<Image_ColorConverter> converter(factory(coefficients));
        using Table = std::remove_pointer_t<decltype(table)>;
        using Calc = std::remove_pointer_t<decltype(calc)>;
        // A dynamic_cast of a null pointer gives null, so a factory that returns nothing counts as
        // a mismatch in either mode.
        return tables ? dynamic_cast<Table*>(converter.get()) != nullptr
                      : dynamic_cast<Calc*>(converter.get()) != nullptr;
    };
    return is(Image_ColorConverter::ycc2dib, (Image_TableYCC2DIB*)nullptr, (Image_CalcYCC2DIB*)nullptr) &&
           is(Image_ColorConverter::ycc2pix, (Image_TableYCC2Pix*)nullptr, (Image_CalcYCC2Pix*)nullptr) &&
           is(Image_ColorConverter::ycc2rgb, (Image_TableYCC2RGB*)nullptr, (Image_CalcYCC2RGB*)nullptr) &&
           is(Image_ColorConverter::dib2ycc, (Image_TableDIB2YCC*)nullptr, (Image_CalcDIB2YCC*)nullptr) &&
           is(Image_ColorConverter::rgb2ycc, (Image_TableRGB2YCC*)nullptr, (Image_CalcRGB2YCC*)nullptr) &&
           is(Image_ColorConverter::pix2ycc, (Image_TablePix2YCC*)nullptr, (Image_CalcPix2YCC*)nullptr);
}

const Image_Rational kBT601Doubled[3] = {{598, 2000}, {587, 1000}, {114, 1000}};
// These weights also sum to 1 but are not BT.601, so they must get the arithmetic classes even
// once the tables exist.
const Image_Rational kOther[3] = {{2126, 10000}, {7152, 10000}, {722, 10000}};

TEST(ColorFactories, ArithmeticBeforeTheTablesAndTablesAfter) {
    // Before: in a process of its own, since the tables, once made, stay.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary afresh and runs this test up to the statement,
    // so tables made by earlier tests are absent in the child. Nothing above this point may make
    // them. The exit code carries the verdict.
    EXPECT_EXIT(
        {
            const bool before = TR_RGB_TABLE == nullptr && TRGB_YCC_TABLE == nullptr &&
                                factoriesGive(Image_BT601, false) && factoriesGive(kOther, false);
            std::cerr << (before ? "arithmetic" : "not arithmetic") << std::endl;
            std::exit(before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "arithmetic");

    makeTables();
    EXPECT_TRUE(factoriesGive(Image_BT601, true));
    EXPECT_TRUE(factoriesGive(kBT601Doubled, true));
    EXPECT_TRUE(factoriesGive(kOther, false));
}

// Random colours against BT.601 in double precision, rounded, where nothing clamps.
template <class ToYCC, class ToRGB>
void agreesWithReference(u32 seed) {
    std::mt19937 random(seed);
    const int count = 4000;
    auto rgb = pictures::rgbImage(count, 1, Image_PackedRGB);
    auto ycc = pictures::yccImage(1, 1, count, 1);
    for (int i = 0; i < count; ++i) {
        // Braced initialisers are evaluated left to right, so a seed always gives the same
        // colours.
        pictures::setPixel(*rgb, i, 0, {u8(random()), u8(random()), u8(random())});
    }
    ToYCC forward;
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on to its
    // next statement.
    ASSERT_EQ(forward.initialize(rgb.get(), 0, 0, count, 1), 0);
    ASSERT_EQ(forward.copy(ycc.get(), 0, 0), 0);
    int compared = 0;
    for (int i = 0; i < count; ++i) {
        const RGB c = pictures::pixel(*rgb, i, 0);
        const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
        const double expected[3] = {y, (c[2] - y) / 1.772 + 128, (c[0] - y) / 1.402 + 128};
        const u8 got[3] = {ycc->yPlane[i], ycc->cbPlane[i], ycc->crPlane[i]};
        // Only the upper end needs a check. Pure blue gives Cb = (255 - 29.07) / 1.772 + 128 =
        // 255.5, which clamps, while its opposite, yellow, gives 0.5 and stays in range.
        if (expected[1] > 255 || expected[2] > 255) continue;
        ++compared;
        for (int k = 0; k < 3; ++k) {
            ASSERT_LE(std::abs(got[k] - std::lround(expected[k])), 1)
                << "RGB " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]) << " component " << k;
        }
    }
    EXPECT_GT(compared, count / 2);

    // The planes lie one after another from yPlane, so this refills all three. Independent random
    // bytes reach YCbCr triples that no RGB colour would produce.
    pictures::randomBytes(ycc->yPlane, pictures::planeBytes(*ycc), seed + 1);
    ToRGB back;
    ASSERT_EQ(back.initialize(rgb.get(), 0, 0, count, 1), 0);
    ASSERT_EQ(back.copy(ycc.get(), 0, 0), 0);
    compared = 0;
    for (int i = 0; i < count; ++i) {
        const double y = ycc->yPlane[i], cb = ycc->cbPlane[i] - 128.0, cr = ycc->crPlane[i] - 128.0;
        const double expected[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
        bool clamps = false;
        for (double e : expected) clamps = clamps || e < 0 || e > 255;
        // One clamped channel rules out the whole pixel, since the arithmetic derives green from
        // the clamped red and blue and then departs from the reference by far more than 1.
        if (clamps) continue;
        ++compared;
        const RGB got = pictures::pixel(*rgb, i, 0);
        for (int k = 0; k < 3; ++k) {
            ASSERT_LE(std::abs(got[k] - std::lround(expected[k])), 1)
                << "YCbCr " << y << " " << cb + 128 << " " << cr + 128 << " component " << k;
        }
    }
    // The bar is lower than on the way to YCbCr because many random triples fall outside the RGB
    // range. It still keeps the test from passing with almost nothing compared.
    EXPECT_GT(compared, count / 10);
}

TEST(ColorMethods, RandomColoursAgreeWithBT601WithinOne) {
    agreesWithReference<Image_CalcRGB2YCC, Image_CalcYCC2RGB>(11);
    makeTables();
    agreesWithReference<Image_TableRGB2YCC, Image_TableYCC2RGB>(12);
}

// Coefficients come from files. Those on which the arithmetic would divide by zero or overflow are
// refused before a pixel is touched; extreme ones that remain convert without overflow (the
// sanitizer build stops at the first).
TEST(ColorArithmetic, HostileCoefficients) {
    struct Case {
        const char* name;
        Image_Rational coefficients[3];
        // The two directions divide by different things, so they refuse different input: towards
        // RGB by the green weight, towards YCbCr by 1 minus blue and 1 minus red. A green of 0
        // therefore fails only the first, and a blue or red of 1 only the second.
        i16 towardsRGB, towardsYCC;
    };
    const Case cases[] = {
        {"green 0/1", {{299, 1000}, {0, 1}, {114, 1000}}, 1004, 0},
        {"green below 1/131072", {{299, 1000}, {1, 200000}, {114, 1000}}, 1004, 0},
        {"blue 1/1", {{299, 1000}, {587, 1000}, {1, 1}}, 0, 1004},
        {"red 1/1", {{1, 1}, {587, 1000}, {114, 1000}}, 0, 1004},
        {"red 4000000000/1", {{4000000000u, 1}, {587, 1000}, {114, 1000}}, 1004, 1004},
        {"green 3/2", {{299, 1000}, {3, 2}, {114, 1000}}, 1004, 1004},
        {"every weight 1", {{1, 1}, {1, 1}, {1, 1}}, 0, 1004},
        {"red and blue just below 1", {{65535, 65536}, {1, 1}, {65535, 65536}}, 0, 0},
        {"all 0 but green", {{0, 1}, {1, 1}, {0, 1}}, 0, 0},
    };
    // All cases share this picture and each accepted way back overwrites it. That is harmless
    // here, as only statuses and untouched planes are checked, not colours.
    auto rgb = pictures::randomPicture(64, 4, Image_PackedRGB, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (i16 h : {1, 2}) {
            auto ycc = pictures::yccImage(h, 2, 64, 4);
            pictures::randomBytes(ycc->yPlane, pictures::planeBytes(*ycc), 22);
            // The weights travel in the YCbCr image, which a converter first sees in copy. That is
            // why initialize succeeds for every case and the refusal comes from copy.
            std::memcpy(ycc->coefficients, c.coefficients, sizeof c.coefficients);
            auto before = std::vector<u8>(ycc->yPlane, ycc->yPlane + pictures::planeBytes(*ycc));
            Image_CalcRGB2YCC forward;
            ASSERT_EQ(forward.initialize(rgb.get(), 0, 0, 64, 4), 0);
            EXPECT_EQ(forward.copy(ycc.get(), 0, 0), c.towardsYCC);
            if (c.towardsYCC != 0) {
                // Unchanged planes prove that the refusal came before the first write.
                EXPECT_EQ(std::memcmp(ycc->yPlane, before.data(), before.size()), 0);
            }
            Image_CalcYCC2RGB back;
            ASSERT_EQ(back.initialize(rgb.get(), 0, 0, 64, 4), 0);
            EXPECT_EQ(back.copy(ycc.get(), 0, 0), c.towardsRGB);
        }
    }
}

TEST(ColorMath, DivisorMatchesDivisionExactly) {
    std::mt19937 random(31);
    // Among these, 38470, 45941 and 58065 are 0.587, 0.701 and 0.886 times 65536, rounded:
    // BT.601's green, 1 minus red and 1 minus blue.
    const u32 divisors[] = {1, 2, 3, 5, 7, 255, 256, 257, 4095, 38470, 45941, 58065, 65535, 65536, 1u << 20,
                            0x7FFFFFFF, 0x80000000};
    for (u32 d : divisors) {
        const color::Divisor divisor(d);
        std::vector<u32> numerators = {0, 1, d - 1, d, d + 1, 0x7FFFFFFE, 0x7FFFFFFF};
        for (int i = 0; i < 2000; ++i) {
            // k is bounded so that k x d stays within 31 bits. The numerators sit on both sides of
            // each step of the quotient, where an inexact reciprocal would show first: for d = 7
            // and k = 3, 20 gives 2 while 21 and 27 give 3.
            const u32 k = u32(u64(random()) % (u64(0x7FFFFFFFu) / d + 1));
            numerators.insert(numerators.end(), {k * d, k * d - 1, k * d + (d - 1), u32(random())});
        }
        for (u32 n : numerators) {
            // The mask brings wrapped values such as 0 x d - 1 back into range, and it keeps the
            // negation below from overflowing.
            n &= 0x7FFFFFFF;
            ASSERT_EQ(divisor.quotient(n), n / d) << n << " / " << d;
            for (i32 s : {i32(n), -i32(n)}) {
                // Both operands are widened because dividing an i32 by a u32 would turn a negative
                // numerator into a large unsigned one. The quotient truncates towards zero: -20 /
                // 7 is -2.
                ASSERT_EQ(divisor.quotient(s), i32(std::int64_t(s) / std::int64_t(d))) << s << " / " << d;
            }
        }
    }
}

// Converters made on two threads after the tables only read shared storage; this belongs in the
// ThreadSanitizer build.
TEST(ColorTables, ConvertersOnTwoThreads) {
    auto picture = pictures::randomPicture(48, 32, Image_PackedRGB, 41);
    std::unique_ptr<Image_RGB> results[2];
    auto work = [&](int i) {
        // When this test runs alone, both threads may arrive here before the tables exist, so
        // their making is exercised as well as their use.
        Exif_MakeTable().makeTables();
        std::unique_ptr<Image_YCC> ycc(picture->asYCC(2, 2));
        // Each thread writes only its own slot, so no lock is needed. If a conversion fails the
        // slot stays empty and the check after the joins reports it.
        if (ycc) results[i].reset(ycc->asRGB());
    };
    std::thread first(work, 0), second(work, 1);
    // Both joins come before any ASSERT, since an early return with a thread still joinable would
    // terminate the process.
    first.join();
    second.join();
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_EQ(std::memcmp(results[0]->data, results[1]->data, 48 * 32 * 3), 0);
    std::unique_ptr<Image_ColorConverter> table(Image_ColorConverter::rgb2ycc(Image_BT601));
    EXPECT_NE(dynamic_cast<Image_TableRGB2YCC*>(table.get()), nullptr);
}

}  // namespace
