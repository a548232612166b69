// The TIFF strip readers: ImageMagick and tiffcp files against their source picture, YCbCr data
// units from the builder against tiff2rgba, and the layouts and lying files they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "image_builders.h"
#include "imagefile/tiff_reader.h"
#include "tiff_helpers.h"

using kvtest::Bytes;
using kvtest::Ent;
using kvtest::StripImage;
using kvtest::Tiff;
using kvtest::Opened;
using kvtest::readFile;
using kvtest::rowsOf;
using kvtest::tiff2rgba;

namespace {

std::string fixture(const std::string& name) { return std::string(KV_IMAGEFILE_FIXTURES_DIR) + "/" + name; }

// A file with a single directory holding just the given entries. The directory has to be written
// before setFirst can point the header at it.
Bytes build(bool mm, const std::vector<Ent>& entries) {
    Tiff t(mm);
    t.setFirst(t.ifd(entries));
    return t.bytes;
}
// Builds the strip image's file with some tags changed. Drops are applied before extras, so a tag
// named in both ends up as the extra says. Extras come with their values already encoded by the
// caller's Tiff, which therefore has to use the same byte order as mm.
Bytes build(bool mm, const StripImage& image, const std::vector<Ent>& extra = {}, std::vector<u16> drop = {}) {
    Tiff t(mm);
    auto e = image.entries(t);
    for (u16 tag : drop) e = kvtest::without(e, tag);
    for (const Ent& x : extra) e = kvtest::with(e, x);
    t.setFirst(t.ifd(e));
    return t.bytes;
}

Bytes ppmPixels(const std::string& path, int& w, int& h) {
    Bytes b = readFile(path);
    int max = 0, used = 0;
    // The count is 3 because %n is not counted as a conversion. It stores the length of the header
    // up to the maximum value, and one more byte, the single whitespace, precedes the pixels: for
    // "P6 4 2 255" used is 10 and the pixels start at byte 11.
    if (std::sscanf(reinterpret_cast<const char*>(b.data()), "P6 %d %d %d%n", &w, &h, &max, &used) != 3) return {};
    return Bytes(b.begin() + used + 1, b.end());
}

// Repeatable bytes without a generator: bits 13 to 20 of a multiplied index. With seed 1 the first
// two bytes are 0 and 187. Only low bits of the product are used, so the width of size_t makes no
// difference.
Bytes pattern(size_t n, u32 seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = u8((i * 2654435761u + seed) >> 13);
    return b;
}

// ---- RGB

class MadeRGBTiff : public ::testing::TestWithParam<const char*> {};

// Whole, and in bands of 1, 4 and 16 rows: every file is its source picture to the byte.
TEST_P(MadeRGBTiff, ReadsPixelIdenticalToItsSource) {
    int w = 0, h = 0;
    const Bytes source = ppmPixels(fixture("strips_source.ppm"), w, h);
    ASSERT_EQ(source.size(), size_t(w) * h * 3);
    Opened f(readFile(fixture(GetParam())));
    ASSERT_EQ(f.opened, 0);
    TIFF_RGBReader reader(f.ifd);
    ASSERT_EQ(reader.analyze(), 0);
    EXPECT_EQ(reader.width, u32(w));
    Image_RGB* whole = nullptr;
    ASSERT_EQ(reader.readRGB(whole), 0);
    std::unique_ptr<Image_RGB> owned(whole);
    // rowsOf copies 3 * width bytes of each row, so padding at the row ends cannot disturb the
    // comparison.
    EXPECT_EQ(rowsOf(*whole), source);
    EXPECT_TRUE(reader.isCompleted());
    for (u32 band : {1u, 4u, 16u}) {
        // Each band height needs a reader of its own, because a reader keeps its position and ends
        // up completed. They can all share the one directory.
        TIFF_RGBReader banded(f.ifd);
        ASSERT_EQ(banded.analyze(), 0);
        Bytes got;
        // The last band may hold fewer rows than asked for, so the loop goes by isCompleted() and
        // not by a count of bands.
        while (!banded.isCompleted()) {
            Image_RGB* lines = nullptr;
            ASSERT_EQ(banded.readRGBLines(lines, band), 0);
            // The caller owns each band; this frees it at the end of the turn, also when a later
            // assertion leaves the test.
            std::unique_ptr<Image_RGB> l(lines);
            Bytes r = rowsOf(*lines);
            got.insert(got.end(), r.begin(), r.end());
        }
        EXPECT_EQ(got, source) << "bands of " << band;
        Image_RGB* none = nullptr;
        // Past the last row a request is an error of state, not an empty picture, and the pointer
        // stays null.
        EXPECT_EQ(banded.readRGBLines(none, band), IF_WrongState);
        EXPECT_EQ(none, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(ImageMagickAndTiffcp, MadeRGBTiff,
                         ::testing::Values("magick_chunky_r5.tif", "magick_chunky_all.tif", "magick_planar_r7.tif",
                                           "magick_planar_r1.tif", "tiffcp_planar_r4.tif", "tiffcp_chunky_r3.tif"));

TEST(TIFF_RGBReader, AnalysisAcceptsWhatTheLibraryWritesAndNothingElse) {
    const u32 w = 5, h = 100;
    const Bytes rgb = pattern(w * h * 3, 1);
    auto image = [&](u32 rps, bool planar) {
        return StripImage{w, h, rps, 2, u16(planar ? 2 : 1), kvtest::rgbStrips(rgb, w, h, rps, planar)};
    };
    // Only encodes the replacement entries. It is little-endian, so each case that uses it is
    // built with mm false.
    Tiff t(false);
    // 100 rows at 16 a strip make 7 strips, the last of 4 rows. The planar file needs 7 for each
    // of the 3 samples, 21 in all. Taking one strip away from either must be noticed by analysis,
    // through the number of strips alone.
    StripImage seven = image(16, false);
    StripImage six = seven;
    six.strips.pop_back();
    StripImage planar = image(16, true);
    StripImage planar20 = planar;
    planar20.strips.pop_back();
    struct Case {
        const char* name;
        Bytes file;
        i16 result;
    } cases[] = {
        {"100 rows, 16 a strip, 7 strips", build(false, seven), 0},
        {"6 strips", build(false, six), IF_UnsupportedLayout},
        {"planar, 21 strips", build(true, planar), 0},
        {"planar, 20 strips", build(true, planar20), IF_UnsupportedLayout},
        {"RowsPerStrip absent: one strip", build(false, image(100, false), {}, {}), 0},
        {"photometric YCbCr", build(false, seven, {t.S(0x0106, {6})}), IF_BadPhotometric},
        {"photometric absent", build(false, seven, {}, {0x0106}), IF_NoEntry},
        {"ResolutionUnit absent", build(false, seven, {}, {0x0128}), IF_NoEntry},
        {"XResolution absent", build(false, seven, {}, {0x011A}), IF_NoEntry},
        {"BitsPerSample absent", build(false, seven, {}, {0x0102}), IF_NoEntry},
        {"16 bits a sample", build(false, seven, {t.S(0x0102, {16, 16, 16})}), IF_Unsupported},
        {"two BitsPerSample values", build(false, seven, {t.S(0x0102, {8, 8})}), IF_WrongCount},
        {"four samples", build(false, seven, {t.S(0x0115, {4})}), IF_Unsupported},
        {"compressed", build(false, seven, {t.S(0x0103, {5})}), IF_Unsupported},
        {"planar configuration 3", build(false, seven, {t.S(0x011C, {3})}), IF_UnsupportedLayout},
        {"resolution unit 4", build(false, seven, {t.S(0x0128, {4})}), IF_UnsupportedLayout},
        {"width 0", build(false, seven, {t.L(0x0100, {0})}), IF_UnsupportedLayout},
        {"RowsPerStrip 0", build(false, seven, {t.L(0x0116, {0})}), IF_UnsupportedLayout},
        {"no StripByteCounts", build(false, seven, {}, {0x0117}), IF_NoEntry},
        {"offsets and counts of unequal counts", build(false, seven, {t.L(0x0117, {1, 2})}), IF_WrongCount},
    };
    for (auto& c : cases) {
        Opened f(c.file);
        ASSERT_EQ(f.opened, 0) << c.name;
        TIFF_RGBReader reader(f.ifd);
        // A file without RowsPerStrip still needs it in the required list: analyse without it.
        static const u16 noRowsPerStrip[] = {0x0102, 0x0103, 0x0115, 0x0128, 0};
        // The row is recognised by the start of its name, so renaming it would change what is
        // tested. It builds its own file g without tag 0x0116 and does not use the result column.
        const bool absentRows = std::string(c.name).find("RowsPerStrip absent") == 0;
        if (absentRows) {
            Opened g(build(false, image(100, false), {}, {0x0116}));
            TIFF_RGBReader r(g.ifd);
            EXPECT_EQ(r.analyze(), IF_NoEntry) << "RowsPerStrip is a required tag";
            // The same reader is analysed again after its refusal, which must not leave it
            // unusable. The list passed here replaces the default required tags and ends with 0.
            // Without the tag, rowsPerStrip becomes the full height of 100 and there is one strip.
            ASSERT_EQ(r.analyze(noRowsPerStrip), 0);
            EXPECT_EQ(r.rowsPerStrip, h);
            EXPECT_EQ(r.stripCount, 1u);
            continue;
        }
        EXPECT_EQ(reader.analyze(), c.result) << c.name;
        if (c.result) {
            // A refused reader must look as if never analysed: no width, and reads rejected for
            // their state.
            EXPECT_EQ(reader.width, 0u) << c.name;
            Image_RGB* none = nullptr;
            EXPECT_EQ(reader.readRGB(none), IF_WrongState) << c.name;
            EXPECT_EQ(none, nullptr);
        }
    }
}

TEST(TIFF_RGBReader, BandRequestsAndStripsOfTheWrongSize) {
    const u32 w = 4, h = 10;
    const Bytes rgb = pattern(w * h * 3, 2);
    // Strips of 4, 4 and 2 rows, that is 48, 48 and 24 bytes.
    StripImage img{w, h, 4, 2, 1, kvtest::rgbStrips(rgb, w, h, 4, false)};
    {
        Opened f(build(false, img));
        TIFF_RGBReader r(f.ifd);
        ASSERT_EQ(r.analyze(), 0);
        Image_RGB* lines = nullptr;
        EXPECT_EQ(r.readRGBLines(lines, 0), IF_OutOfRange);
        // Seven rows end inside the second strip, so the next call has to resume in the middle of
        // it.
        ASSERT_EQ(r.readRGBLines(lines, 7), 0);
        EXPECT_EQ(lines->height, 7);
        delete lines;
        ASSERT_EQ(r.readRGBLines(lines, 7), 0);  // only 3 rows left
        EXPECT_EQ(lines->height, 3);
        delete lines;
    }
    // The middle strip one byte long, then one byte short (the last one long, so that together they
    // still hold the picture): the rows before it still come.
    for (int delta : {1, -1}) {
        // Changed on a copy, so that each delta starts from good strips. In the short case the
        // sizes become 48, 47 and 25, whose sum is still 120: a check of the total cannot find it.
        StripImage bad = img;
        if (delta > 0) {
            bad.strips[1].push_back(0);
        } else {
            bad.strips[1].pop_back();
            bad.strips[2].push_back(0);
        }
        Opened f(build(false, bad));
        TIFF_RGBReader r(f.ifd);
        ASSERT_EQ(r.analyze(), 0) << delta;
        Image_RGB* lines = nullptr;
        // This band is exactly the first strip, so the wrong one is first met by the next call.
        ASSERT_EQ(r.readRGBLines(lines, 4), 0);
        delete lines;
        EXPECT_EQ(r.readRGBLines(lines, 4), IF_UnsupportedLayout) << delta;
        // The pointer still held the deleted band before the failing call, so this shows that the
        // reader clears it on failure.
        EXPECT_EQ(lines, nullptr);
        // Reading the whole picture gives no partial result: one bad strip fails it all, although
        // the rows before it are good.
        TIFF_RGBReader whole(f.ifd);
        ASSERT_EQ(whole.analyze(), 0);
        EXPECT_EQ(whole.readRGB(lines), IF_UnsupportedLayout) << delta;
        EXPECT_EQ(lines, nullptr);
    }
}

// Files that declare more than they hold: refused by analysis before anything large is made.
TEST(TIFF_Reader, HostileFilesAllocateNothingLarge) {
    Tiff t(false);
    const Bytes small = pattern(60, 3);
    // The declared picture would take 65535 * 65535 * 3 bytes, about 12.9 GB.
    StripImage tiny{65535, 65535, 65535, 2, 1, {small}};
    // 65534 and not 65535: the file has no subsampling tag, so 2, 2 applies, and an odd size would
    // be refused for that reason instead of for the missing data.
    StripImage tinyYCC{65534, 65534, 65534, 6, 1, {small}};
    // The number of strips is right for 20000 rows of one row each; only their sizes, all zero,
    // give the file away.
    StripImage overlapping{20000, 20000, 1, 2, 1, std::vector<Bytes>(20000, Bytes())};
    StripImage ok{4, 4, 4, 2, 1, {pattern(48, 4)}};
    struct Case {
        const char* name;
        Bytes file;
        i16 rgb, ycc;
    };
    // Each file goes to both readers. The one made for the other photometric value answers
    // IF_BadPhotometric, so the other column is the check that a row is about. In the last row, a
    // billion LONG offsets would alone take 4,000,000,000 bytes, so the count has to be checked
    // against the file before an array is made for it.
    std::vector<Case> cases = {
        {"65535 x 65535 in 60 bytes", build(false, tiny), IF_UnsupportedLayout, IF_BadPhotometric},
        {"65534 x 65534 YCbCr in 60 bytes", build(false, tinyYCC), IF_BadPhotometric, IF_UnsupportedLayout},
        {"20000 empty strips for 20000 x 20000", build(false, overlapping), IF_UnsupportedLayout, IF_BadPhotometric},
        {"strip past the end", build(false, ok, {t.L(0x0111, {0xFFFFFF00u})}), IF_UnsupportedLayout, IF_BadPhotometric},
        {"strip count wraps 32 bits", build(false, ok, {t.L(0x0117, {0xFFFFFFFFu})}), IF_UnsupportedLayout, IF_BadPhotometric},
        // rows x width x 3 is 2^32 + 12: wraps to 12 in 32 bits.
        {"strip size wraps 32 bits", build(false, ok, {t.L(0x0100, {0x55555556u}), t.L(0x0101, {1}), t.L(0x0116, {1})}),
         IF_UnsupportedLayout, IF_BadPhotometric},
        {"a billion strip offsets in a small file", build(false, ok, {t.Raw(0x0111, TIFF_LONG, 1000000000u, 8),
                                                                      t.Raw(0x0117, TIFF_LONG, 1000000000u, 8)}),
         IF_OutOfRange, IF_BadPhotometric},
    };
    {
        // The small file of the hostile case, padded to 300 bytes.
        const size_t bare = build(false, tiny).size();
        // The padding below is the unsigned difference 300 - bare, which makes sense only while
        // this holds.
        EXPECT_LE(bare, 300u);
        StripImage padded = tiny;
        // Lengthening the strip lengthens the file by as much, which the size check after the
        // insertion confirms.
        padded.strips[0].resize(padded.strips[0].size() + (300 - bare));
        cases.insert(cases.begin(), {"65535 x 65535 in 300 bytes", build(false, padded), IF_UnsupportedLayout, IF_BadPhotometric});
        EXPECT_EQ(cases.front().file.size(), 300u);
    }
    for (auto& c : cases) {
        Opened f(c.file);
        ASSERT_EQ(f.opened, 0) << c.name;
        TIFF_RGBReader rgb(f.ifd);
        EXPECT_EQ(rgb.analyze(), c.rgb) << c.name;
        // Checked after the refusal: no strip buffer may be left behind, whichever test refused
        // the file.
        EXPECT_EQ(rgb.stripBuffer, nullptr) << c.name;
        TIFF_YCCReader ycc(f.ifd);
        EXPECT_EQ(ycc.analyze(), c.ycc) << c.name;
        EXPECT_EQ(ycc.stripBuffer, nullptr) << c.name;
    }
}

// A real file cut anywhere: refused, or (cut only in bytes the picture does not need) read whole.
TEST(TIFF_Reader, TruncatedFilesAreRefused) {
    int w = 0, h = 0;
    const Bytes source = ppmPixels(fixture("strips_source.ppm"), w, h);
    const Bytes whole = readFile(fixture("magick_planar_r7.tif"));
    ASSERT_GT(whole.size(), 1000u);
    int refused = 0;
    // 37 is odd, so the cuts fall on even and odd offsets alike, in the header, the directory and
    // the pixel data wherever these lie.
    for (size_t cut = 0; cut < whole.size(); cut += 37) {
        Opened f(Bytes(whole.begin(), whole.begin() + long(cut)));
        TIFF_RGBReader r(f.ifd);
        // A cut may already make the header or directory unreadable. That counts as a refusal too,
        // and the reader is then not asked.
        i16 err = f.opened ? f.opened : r.analyze();
        Image_RGB* rgb = nullptr;
        if (!err) err = r.readRGB(rgb);
        std::unique_ptr<Image_RGB> owned(rgb);
        if (err) {
            ++refused;
            EXPECT_EQ(rgb, nullptr);
        } else {
            EXPECT_EQ(rowsOf(*rgb), source) << "cut at " << cut;
        }
    }
    // Guards against a loop that passes because nearly nothing was refused. It needs at least 81
    // cuts, so the fixture has to be longer than 80 * 37 = 2960 bytes.
    EXPECT_GT(refused, 80);
}

// ---- YCbCr

struct Planes {
    // w and rows are the luma size; h and v are the luma samples per chroma sample across and
    // down. The planes are packed without padding, so cb and cr hold (w / h) * (rows / v) bytes
    // each. w should be a multiple of h and rows of v, since the divisions drop a remainder.
    u32 w, rows, h, v;
    Bytes y, cb, cr;
};

// Smooth chroma, so that replicating chroma (tiff2rgba) and interpolating it differ little.
Planes planes(u32 w, u32 rows, u32 h, u32 v) {
    Planes p{w, rows, h, v, {}, {}, {}};
    for (u32 r = 0; r < rows; ++r)
        for (u32 x = 0; x < w; ++x) p.y.push_back(u8(50 + (x * 9 + r * 5) % 150));
    for (u32 r = 0; r < rows / v; ++r)
        for (u32 x = 0; x < w / h; ++x) {
            // The steps are taken in luma positions, x * h and r * v, so that chroma changes at
            // the same rate across the picture in every sampling. Cb stays within 110 to 139 and
            // Cr within 116 to 145.
            p.cb.push_back(u8(110 + (x * h + r * v) % 30));
            p.cr.push_back(u8(145 - (x * h * 2 + r * v) % 30));
        }
    return p;
}

// 6 is the YCbCr photometric value and 1 the chunky configuration. The subsampling is not written
// here: a caller whose planes are not 2, 2 adds tag 0x0212.
StripImage yccImage(const Planes& p, u32 rps) {
    return StripImage{p.w, p.rows, rps, 6, 1, kvtest::yccStrips(p.y, p.cb, p.cr, p.w, p.rows, p.h, p.v, rps)};
}

// BT.601 full range, chroma replicated: computed here from the planes alone.
std::array<int, 3> expected(const Planes& p, u32 x, u32 r) {
    const double y = p.y[size_t(r) * p.w + x];
    const double cb = p.cb[size_t(r / p.v) * (p.w / p.h) + x / p.h] - 128.0;
    const double cr = p.cr[size_t(r / p.v) * (p.w / p.h) + x / p.h] - 128.0;
    auto clamp = [](double d) { return int(std::lround(std::fmin(255, std::fmax(0, d)))); };
    return {clamp(y + 1.402 * cr), clamp(y - 0.344136 * cb - 0.714136 * cr), clamp(y + 1.772 * cb)};
}

struct Sampling {
    const char* name;
    u32 h, v;
};

TEST(TIFF_YCCReader, DataUnitsAgainstTiff2rgbaInEverySampling) {
    for (const Sampling s : {Sampling{"4:4:4", 1, 1}, Sampling{"4:2:2", 2, 1}, Sampling{"4:2:0", 2, 2}}) {
        // Three strips of 6 rows. Width, rows and strip height are all even, so one size serves
        // the three samplings.
        const u32 w = 22, rows = 18, rps = 6;
        const Planes p = planes(w, rows, s.h, s.v);
        // The byte order varies along with the sampling: 4:2:0 is written with mm true, the other
        // two with false.
        Tiff t(s.v == 2);
        const Bytes file = build(s.v == 2, yccImage(p, rps), {t.S(0x0212, {u16(s.h), u16(s.v)})});
        // tiff2rgba reads the builder's data units as the planes say: the unit order is TIFF's.
        const Bytes ref = tiff2rgba(file, std::string("ycc") + char('0' + s.h) + char('0' + s.v));
        // Four bytes a pixel, as tiff2rgba adds alpha. Its helper returns nothing when the tool
        // fails, so a missing tool fails here instead of reading past an empty buffer below.
        ASSERT_EQ(ref.size(), size_t(w) * rows * 4) << s.name;
        int refDiff = 0;
        for (u32 r = 0; r < rows; ++r)
            for (u32 x = 0; x < w; ++x) {
                auto e = expected(p, x, r);
                for (int c = 0; c < 3; ++c) refDiff = std::max(refDiff, std::abs(e[c] - ref[(size_t(r) * w + x) * 4 + c]));
            }
        EXPECT_LE(refDiff, 2) << s.name;

        Opened f(file);
        ASSERT_EQ(f.opened, 0);
        TIFF_YCCReader reader(f.ifd);
        ASSERT_EQ(reader.analyze(), 0) << s.name;
        EXPECT_EQ(reader.hSubsampling, s.h);
        Image_YCC* ycc = nullptr;
        ASSERT_EQ(reader.readYCC(ycc), 0) << s.name;
        std::unique_ptr<Image_YCC> owned(ycc);
        // The planes are compared as single runs of bytes, which also checks that the reader
        // leaves no padding between rows.
        EXPECT_EQ(Bytes(ycc->yPlane, ycc->yPlane + p.y.size()), p.y) << s.name;
        EXPECT_EQ(Bytes(ycc->cbPlane, ycc->cbPlane + p.cb.size()), p.cb) << s.name;
        EXPECT_EQ(Bytes(ycc->crPlane, ycc->crPlane + p.cr.size()), p.cr) << s.name;
        EXPECT_EQ(ycc->positioning, 1);

        Image_RGB* rgb = nullptr;
        // The same reader has already delivered the whole picture as YCC, and a second whole read
        // must still work, unlike a further request for bands.
        ASSERT_EQ(reader.readRGB(rgb), 0) << s.name;
        std::unique_ptr<Image_RGB> ownedRGB(rgb);
        // The converter interpolates subsampled chroma where tiff2rgba repeats it.
        int maxDiff = 0;
        for (u32 r = 0; r < rows; ++r)
            for (u32 x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    maxDiff = std::max(maxDiff, std::abs(int(rgb->data[size_t(r) * rgb->rowBytes + 3 * x + c]) -
                                                         ref[(size_t(r) * w + x) * 4 + c]));
        // Without subsampling there is nothing to interpolate, so only rounding may differ;
        // otherwise the smooth chroma keeps the two methods within 6.
        EXPECT_LE(maxDiff, s.h == 1 ? 2 : 6) << s.name;
    }
}

TEST(TIFF_YCCReader, BandsAndTheLayoutsItRefuses) {
    // 8 x 12 luma with 4 x 6 chroma. In strips of 4 rows each strip takes 32 + 8 + 8 = 48 bytes.
    const Planes p = planes(8, 12, 2, 2);
    {
        Opened f(build(false, yccImage(p, 4)));  // default subsampling 2, 2
        TIFF_YCCReader r(f.ifd);
        ASSERT_EQ(r.analyze(), 0);
        Image_YCC* band = nullptr;
        // Bands consist of whole chroma rows, 2 luma rows here. One row rounds down to none, which
        // is refused just as a request for 0 is.
        EXPECT_EQ(r.readYCCLines(band, 1), IF_OutOfRange);
        // 5 rounds down to 4, so the band has 8 * 4 = 32 luma bytes.
        ASSERT_EQ(r.readYCCLines(band, 5), 0);
        EXPECT_EQ(band->height, 4);
        EXPECT_EQ(Bytes(band->yPlane, band->yPlane + 32), Bytes(p.y.begin(), p.y.begin() + 32));
        delete band;
        ASSERT_EQ(r.readYCCLines(band, 15), 0);  // 14 asked, 8 left
        EXPECT_EQ(band->height, 8);
        // The first band used 2 chroma rows of 4 samples, so this one starts at byte 8 and its 4
        // rows are the remaining 16 bytes.
        EXPECT_EQ(Bytes(band->cbPlane, band->cbPlane + 16), Bytes(p.cb.begin() + 8, p.cb.end()));
        delete band;
        EXPECT_EQ(r.readYCCLines(band, 2), IF_WrongState);
    }
    {
        // 32 rows in one strip, so that neither the picture's end nor a strip border is near: only
        // the rounding can turn 15 into 14.
        const Planes q = planes(8, 32, 2, 2);
        Opened f(build(false, yccImage(q, 32)));
        TIFF_YCCReader r(f.ifd);
        ASSERT_EQ(r.analyze(), 0);
        Image_YCC* band = nullptr;
        ASSERT_EQ(r.readYCCLines(band, 15), 0);
        EXPECT_EQ(band->height, 14);
        delete band;
    }
    Tiff t(false);
    // Packed as 4:4:4, where 7 columns are fine. The case then declares 2, 1, which 7 does not
    // divide by.
    const Planes odd = planes(7, 4, 1, 1);
    StripImage shortStrip = yccImage(p, 4);
    // The strips become 48, 47 and 49 bytes. The total of 144 is still right, so analysis accepts
    // the file and the error appears on reading.
    shortStrip.strips[1].resize(shortStrip.strips[1].size() - 1);
    shortStrip.strips[2].push_back(0);  // together the strips still hold the picture
    struct Case {
        const char* name;
        Bytes file;
        // read counts only where analyze is 0; the 0 in the other rows is never looked at. -1
        // stands for any error, for a layout that analysis accepts but reading does not.
        i16 analyze, read;
    } cases[] = {
        {"subsampling 2, 1 with an odd width", build(false, yccImage(odd, 4), {t.S(0x0212, {2, 1})}), IF_UnsupportedLayout, 0},
        {"subsampling 1, 2: h below v", build(false, yccImage(p, 4), {t.S(0x0212, {1, 2})}), IF_UnsupportedLayout, 0},
        {"subsampling 3", build(false, yccImage(p, 4), {t.S(0x0212, {3, 1})}), IF_UnsupportedLayout, 0},
        {"positioning 3", build(false, yccImage(p, 4), {t.S(0x0213, {3})}), IF_UnsupportedLayout, 0},
        {"zero coefficient denominator", build(false, yccImage(p, 4), {{0x0211, 5, 3, t.enc32({299, 1000, 587, 0, 114, 1000})}}),
         IF_UnsupportedLayout, 0},
        {"planar", build(false, yccImage(p, 4), {t.S(0x011C, {2})}), IF_Unsupported, 0},
        {"odd rows a strip with v = 2", build(false, yccImage(p, 3)), IF_UnsupportedLayout, 0},
        {"a strip one byte short of its data units", build(false, shortStrip), 0, IF_UnsupportedLayout},
        {"4:1:1", build(false, yccImage(planes(8, 12, 4, 1), 4), {t.S(0x0212, {4, 1})}), 0, -1},
    };
    for (auto& c : cases) {
        Opened f(c.file);
        ASSERT_EQ(f.opened, 0) << c.name;
        TIFF_YCCReader r(f.ifd);
        EXPECT_EQ(r.analyze(), c.analyze) << c.name;
        if (c.analyze) continue;
        Image_YCC* ycc = nullptr;
        i16 err = r.readYCC(ycc);
        if (c.read < 0) EXPECT_NE(err, 0) << c.name;  // 4:1:1 is not read
        else EXPECT_EQ(err, c.read) << c.name;
        // Holds for each row that gets here, since both files that pass analysis fail to read.
        EXPECT_EQ(ycc, nullptr) << c.name;
    }
}

}  // namespace
