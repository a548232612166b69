// The TIFF strip writers: strip layout as tiffdump shows it, pixels as tiff2rgba and our own
// readers decode them, and the counts and parameters they refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "imagefile/exif_tables.h"
#include "imagefile/tiff_reader.h"
#include "imagefile/tiff_writer.h"
#include "tiff_helpers.h"

using kvtest::Bytes;
using kvtest::Opened;
using kvtest::rowsOf;

namespace {

// A new storage in memory with one IFD for a writer to fill.
struct Output {
    // The stream has to be set up before createAs, and createAs has to come before a writer adds
    // to the IFD. 8 MiB is ample: the largest picture here, 640 by 480, has 921600 bytes as RGB.
    Output() {
        stream.initialize(8u << 20);
        storage.createAs(0);
    }
    // The file, with the image IFD made the first.
    Bytes bytes() {
        // The plain writers leave the first IFD unset, while writeGPSInfo sets it. An offset that
        // is already there is kept, so that the tests see what the writer chose.
        if (!storage.firstIFDOffset()) storage.setFirstIFDOffset(ifd.ifdOffset());
        Bytes b(stream.dataSize);
        stream.to(u32(b.size()), b.data());
        return b;
    }
    // Storage is built on stream and ifd on storage, so the order of these declarations has to
    // stay.
    MemoStream stream;
    TIFF_Storage storage{stream};
    TIFF_Subfile ifd{storage};
};

// A triangle wave: no jumps between neighbours.
int wave(int n, int period) { return std::abs(n % (2 * period) - period); }

// Smooth colours, so that subsampled chroma loses little.
std::unique_ptr<Image_RGB> picture(i32 w, i32 h) {
    auto image = std::make_unique<Image_RGB>();
    image->create(w, h, Image_PackedRGB);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            // Rows are rowBytes apart, which need not be 3 * width, so the address is taken from
            // rowBytes.
            u8* p = image->data + size_t(y) * image->rowBytes + 3 * size_t(x);
            // wave(n, period) runs from period down to 0 and back up, for example 170 at n = 0, 0
            // at n = 170 and 170 again at n = 340. The channels therefore stay within 40 to 210,
            // 60 to 210 and 40 to 200, and the casts to u8 lose nothing.
            p[0] = u8(40 + wave(x * 3 + y, 170));
            p[1] = u8(60 + wave(x + y * 2, 150));
            p[2] = u8(200 - wave(x + y, 160));
        }
    return image;
}

// What tiffdump printed: the numbers the tests compare, and the whole text for searches and
// failure messages.
struct Dump {
    std::vector<u32> tags;  // in file order
    std::vector<u32> directoryOffsets;
    std::string text;
};

// Needs the tiffdump program on the path. If it cannot be run there are no tags, and the caller
// asserts on that. The process id in the name keeps test runs in parallel from sharing a file.
Dump tiffdump(const Bytes& file, const std::string& name) {
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".tif";
    kvtest::Bytes copy = file;
    // The unnamed ofstream is destroyed at the end of this statement, so the file is flushed and
    // closed before tiffdump reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(copy.data()), std::streamsize(copy.size()));
    Dump d;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("tiffdump " + path).c_str(), "r"), pclose);
    char line[4096];
    while (p && std::fgets(line, sizeof line, p.get())) {
        d.text += line;
        unsigned value = 0;
        const char* paren = std::strchr(line, '(');
        // The directory line is tried first. In the other lines the first number in brackets is
        // the tag: "StripOffsets (273) LONG (4)" gives 273, and the type in the second pair is not
        // reached.
        if (std::sscanf(line, "Directory %*d: offset %u", &value) == 1) d.directoryOffsets.push_back(value);
        else if (paren && std::sscanf(paren, "(%u)", &value) == 1) d.tags.push_back(value);
    }
    std::remove(path.c_str());
    return d;
}

std::vector<u32> values(TIFF_Subfile& ifd, u16 tag) {
    std::vector<u32> v(ifd.countAt(tag));
    // intValueAt writes one u32 for each value, so the vector is sized by the count first. An
    // error clears it, so that a missing tag fails the caller's comparison instead of passing as
    // zeros.
    if (ifd.intValueAt(tag, v.data())) v.clear();
    return v;
}

// Every directory and every value of more than 4 bytes at an even offset, and every strip too.
void expectEvenOffsets(Opened& f, const Dump& d, const std::string& name) {
    for (u32 o : d.directoryOffsets) EXPECT_EQ(o % 2, 0u) << name;
    // The loop ends when indexAt gives null behind the last entry. Up to 4 bytes the value field
    // holds the data itself, and a width of 33 is rightly odd; above that it is an offset and must
    // be even.
    for (u32 i = 0; const auto* e = f.ifd.indexAt(i); ++i)
        if (e->byteSize() > 4) EXPECT_EQ(e->value % 2, 0u) << name << " tag " << e->tag;
    for (u32 o : values(f.ifd, 0x0111)) EXPECT_EQ(o % 2, 0u) << name;
}

int maxDiff(const Bytes& rgb, const Bytes& rgba) {
    int diff = 0;
    // The strides differ, 3 bytes against 4, and alpha is left out: pixel 2 is compared at 6 to 8
    // in rgb and at 8 to 10 in rgba. Nothing checks the lengths here, so the caller has to do it
    // first.
    for (size_t i = 0; i < rgb.size() / 3; ++i)
        for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(int(rgb[3 * i + c]) - int(rgba[4 * i + c])));
    return diff;
}

enum class Kind { RGB, Planar, YCC };

// One picture and the layout expected for it. h and v matter for YCC; the other kinds carry 1, 1
// and do not use them.
struct Case {
    const char* name;
    Kind kind;
    i16 h, v;
    i32 width, height;
    u32 strips;        // from writeInformation
    u32 rowsPerStrip;  // stored by the strip writer
};

// Writes the picture with the writer of the case and returns the file.
Bytes write(const Case& c, const Image_RGB& image, i16& status) {
    Output out;
    status = 0;
    switch (c.kind) {
    case Kind::RGB: {
        TIFF_RGBWriter w(out.ifd);
        // writeInformation has to come before the pixels, and the first error stops the sequence
        // and is what the caller sees.
        if ((status = w.writeInformation(&image)) == 0) status = w.writeRGB(&image);
        break;
    }
    case Kind::Planar: {
        TIFF_PlanarRGBWriter w(out.ifd);
        if ((status = w.writeInformation(&image)) == 0) status = w.writeRGB(&image);
        break;
    }
    case Kind::YCC: {
        TIFF_YCCWriter w(out.ifd);
        // The subsampling goes in first, because the stored width and height are rounded up to it.
        if ((status = w.setYCCParams(c.h, c.v, 1, nullptr)) == 0)
            status = w.writeInformation(u32(image.width), u32(image.height), TIFF_YCCWriter::theYCCTags);
        if (status == 0) status = w.writeRGB(&image);
        break;
    }
    }
    // The bytes are returned after an error too, so callers must look at status before they use
    // them.
    return out.bytes();
}

TEST(TIFF_Writers, StripLayoutPixelsAndReadBack) {
    // Two roundings of the colour conversion, and tiff2rgba repeats the chroma the converter
    // averaged: on these smooth colours each sample stays within 5 of the source.
    constexpr int kYCCBound = 5;
    // Strips times rows must cover the height. 69 strips of 7 make 483 for 480 rows, so the last
    // strip holds 4. Separate planes have their own strips: 10 rows in strips of 2 make 5 for a
    // plane and 15 for three.
    const Case cases[] = {
        {"rgb100x100", Kind::RGB, 1, 1, 100, 100, 4, 25},
        {"planar4096x10", Kind::Planar, 1, 1, 4096, 10, 15, 2},
        {"ycc422_640x480", Kind::YCC, 2, 1, 640, 480, 69, 7},
        // 5 strips of rows 10 (even): the computed 9 could not hold its row pairs.
        {"ycc420_640x52", Kind::YCC, 2, 2, 640, 52, 6, 10},
        {"ycc444_33x17", Kind::YCC, 1, 1, 33, 17, 1, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = picture(c.width, c.height);
        i16 status = 0;
        const Bytes file = write(c, *image, status);
        ASSERT_EQ(status, 0);

        const Dump d = tiffdump(file, c.name);
        ASSERT_FALSE(d.tags.empty()) << d.text;
        EXPECT_TRUE(std::is_sorted(d.tags.begin(), d.tags.end())) << d.text;
        // Sorted and without equal neighbours together mean strictly ascending tags, as TIFF
        // demands.
        EXPECT_EQ(std::adjacent_find(d.tags.begin(), d.tags.end()), d.tags.end()) << d.text;
        // The "<" belongs to the search text: without it an expected count of 6 would also be
        // found in 69.
        EXPECT_NE(d.text.find("StripOffsets (273) LONG (4) " + std::to_string(c.strips) + "<"), std::string::npos) << d.text;
        EXPECT_NE(d.text.find("RowsPerStrip (278) LONG (4) 1<" + std::to_string(c.rowsPerStrip) + ">"), std::string::npos) << d.text;

        Opened f(file);
        ASSERT_EQ(f.opened, 0);
        expectEvenOffsets(f, d, c.name);

        const Bytes source = rowsOf(*image);
        const Bytes rgba = kvtest::tiff2rgba(file, c.name);
        // Checked before maxDiff, which indexes rgba by the size of source.
        ASSERT_EQ(rgba.size(), size_t(c.width) * c.height * 4);
        // RGB strips hold the samples unchanged, so both RGB kinds must match exactly; the
        // tolerance is for the colour conversion.
        EXPECT_LE(maxDiff(source, rgba), c.kind == Kind::YCC ? kYCCBound : 0);

        Image_RGB* back = nullptr;
        if (c.kind == Kind::YCC) {
            TIFF_YCCReader reader(f.ifd);
            // analyze fills in the subsampling and has to run before the pixels are read.
            ASSERT_EQ(reader.analyze(), 0);
            EXPECT_EQ(reader.hSubsampling, c.h);
            EXPECT_EQ(reader.vSubsampling, c.v);
            ASSERT_EQ(reader.readRGB(back), 0);
        } else {
            TIFF_RGBReader reader(f.ifd);
            ASSERT_EQ(reader.analyze(), 0);
            EXPECT_EQ(reader.planarConfiguration, c.kind == Kind::Planar ? 2 : 1);
            ASSERT_EQ(reader.readRGB(back), 0);
        }
        // The reader creates the image and hands it over through back, so the test has to delete
        // it.
        std::unique_ptr<Image_RGB> owned(back);
        const Bytes read = rowsOf(*back);
        ASSERT_EQ(read.size(), source.size());
        if (c.kind != Kind::YCC) {
            EXPECT_EQ(read, source);
        } else {
            int diff = 0;
            // Both sides are rows of 3 bytes a pixel from rowsOf, so one index serves both.
            for (size_t i = 0; i < read.size(); ++i) diff = std::max(diff, std::abs(int(read[i]) - int(source[i])));
            EXPECT_LE(diff, kYCCBound);
        }
    }
}

// An Image_YCC of known planes: the data units hold them in TIFF's order, and read back exactly.
TEST(TIFF_YCCWriter, DataUnitsFromPlanes) {
    struct Sampling {
        i16 h, v;
        u32 unitRowBytes;  // for 8 pixels
    };
    for (const Sampling s : {Sampling{2, 1, 16}, Sampling{2, 2, 24}, Sampling{1, 1, 24}}) {
        SCOPED_TRACE(std::to_string(s.h) + "x" + std::to_string(s.v));
        Image_YCC ycc(s.h, s.v);
        ASSERT_EQ(ycc.create(8, 4), 0);
        ycc.positioning = Image_Centered;
        // Chroma planes are smaller by both factors: 16 samples for 2x1, 8 for 2x2 and 32 for 1x1,
        // against 32 luma samples.
        const size_t luma = 32, chroma = size_t(8 / s.h) * (4 / s.v);
        // The ranges do not overlap: luma is 0 to 31, Cb starts at 100 and Cr at 200, and none of
        // them goes past 231. A byte in the strip thus tells its plane and its position.
        for (size_t i = 0; i < luma; ++i) ycc.yPlane[i] = u8(i);
        for (size_t i = 0; i < chroma; ++i) ycc.cbPlane[i] = u8(100 + i), ycc.crPlane[i] = u8(200 + i);

        Output out;
        TIFF_YCCWriter w(out.ifd);
        ASSERT_EQ(w.writeInformation(&ycc), 0);
        ASSERT_EQ(w.writeYCC(&ycc), 0);
        Opened f(out.bytes());
        ASSERT_EQ(f.opened, 0);
        const auto offsets = values(f.ifd, 0x0111), counts = values(f.ifd, 0x0117);
        ASSERT_EQ(offsets.size(), 1u);
        // A row of units covers v rows of pixels, so 4 rows give 4 * 16 / 1 = 64, 4 * 24 / 2 = 48
        // and 4 * 24 / 1 = 96 bytes.
        EXPECT_EQ(counts[0], 4 * s.unitRowBytes / s.v);
        const u8* unit = f.bytes.data() + offsets[0];
        // With rows of 8 samples, 8 and 9 are the start of the second row, directly below 0 and 1.
        if (s.v == 2) {
            EXPECT_EQ(Bytes(unit, unit + 6), (Bytes{0, 1, 8, 9, 100, 200}));  // Y00 Y01 Y10 Y11 Cb Cr
        } else if (s.h == 2) {
            EXPECT_EQ(Bytes(unit, unit + 4), (Bytes{0, 1, 100, 200}));  // Y Y Cb Cr
        } else {
            EXPECT_EQ(Bytes(unit, unit + 3), (Bytes{0, 100, 200}));
        }

        TIFF_YCCReader reader(f.ifd);
        ASSERT_EQ(reader.analyze(), 0);
        EXPECT_EQ(reader.positioning, 1);
        Image_YCC* back = nullptr;
        ASSERT_EQ(reader.readYCC(back), 0);
        std::unique_ptr<Image_YCC> owned(back);
        // The planes go in and out without a colour conversion, so they have to match exactly.
        EXPECT_EQ(Bytes(back->yPlane, back->yPlane + luma), Bytes(ycc.yPlane, ycc.yPlane + luma));
        EXPECT_EQ(Bytes(back->cbPlane, back->cbPlane + chroma), Bytes(ycc.cbPlane, ycc.cbPlane + chroma));
        EXPECT_EQ(Bytes(back->crPlane, back->crPlane + chroma), Bytes(ycc.crPlane, ycc.crPlane + chroma));
    }
}

// From RGB the width and height are rounded up to the subsampling; the converter repeats the
// last column and row into them.
TEST(TIFF_YCCWriter, OddSizesFromRGBRepeatTheEdge) {
    const auto image = picture(7, 51);
    Output out;
    TIFF_YCCWriter w(out.ifd);
    ASSERT_EQ(w.setYCCParams(2, 2, 2, nullptr), 0);
    ASSERT_EQ(w.writeInformation(7, 51, TIFF_YCCWriter::theYCCTags), 0);
    ASSERT_EQ(w.writeRGB(image.get()), 0);
    Opened f(out.bytes());
    ASSERT_EQ(f.opened, 0);
    // Both sizes are odd and the factors are 2, so 7 becomes 8 and 51 becomes 52, and the rounded
    // sizes are what the file states.
    EXPECT_EQ(values(f.ifd, 0x0100), std::vector<u32>{8});
    EXPECT_EQ(values(f.ifd, 0x0101), std::vector<u32>{52});
    TIFF_YCCReader reader(f.ifd);
    ASSERT_EQ(reader.analyze(), 0);
    Image_YCC* back = nullptr;
    ASSERT_EQ(reader.readYCC(back), 0);
    std::unique_ptr<Image_YCC> owned(back);
    // Counting from 0, rows 0 to 50 come from the picture and row 51 is filling, which must equal
    // row 50. In the same way column 7 below must equal column 6.
    EXPECT_EQ(Bytes(back->yPlane + 51 * 8, back->yPlane + 52 * 8), Bytes(back->yPlane + 50 * 8, back->yPlane + 51 * 8));
    for (int y = 0; y < 52; ++y) EXPECT_EQ(back->yPlane[y * 8 + 7], back->yPlane[y * 8 + 6]) << y;
}

TEST(TIFF_Writers, GPSInfoMakesTheImageIFDFirstAndPointsAtItsGPSIFD) {
    const auto image = picture(10, 10);
    Image_YCC ycc(2, 1);
    ASSERT_EQ(ycc.create(10, 10), 0);
    ASSERT_EQ(ycc.copyFromRGB(image.get()), 0);
    struct Writer {
        const char* name;
        // Runs a writer with the given GPS table and returns the first error. writeGPSInfo stands
        // in for writeInformation here and also gets the storage, where the GPS IFD and the first
        // offset go.
        std::function<i16(Output&, const TIFF_Entry*)> run;
        u16 photometric;
    };
    const Writer writers[] = {
        {"rgb", [&](Output& o, const TIFF_Entry* gps) {
             TIFF_RGBWriter w(o.ifd);
             i16 err = w.writeGPSInfo(image.get(), gps, o.storage);
             return err ? err : w.writeRGB(image.get());
         }, 2},
        {"planar", [&](Output& o, const TIFF_Entry* gps) {
             TIFF_PlanarRGBWriter w(o.ifd);
             i16 err = w.writeGPSInfo(image.get(), gps, o.storage);
             return err ? err : w.writeRGB(image.get());
         }, 2},
        {"ycc", [&](Output& o, const TIFF_Entry* gps) {
             TIFF_YCCWriter w(o.ifd);
             i16 err = w.writeGPSInfo(&ycc, gps, o.storage);
             return err ? err : w.writeYCC(&ycc);
         }, 6},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        Output refused;
        // A missing GPS table is refused. This uses an Output of its own, so that nothing left
        // from it reaches the real run.
        EXPECT_EQ(writer.run(refused, nullptr), 1000);
        Output out;
        u32 pad = 0;
        ASSERT_EQ(out.storage.allocate(6, pad), 0);  // the image IFD must not land at 8 by chance
        ASSERT_EQ(writer.run(out, GPS_Entries), 0);
        Opened f(out.bytes());
        ASSERT_EQ(f.opened, 0);
        // bytes() does not replace an offset the writer has set, so a GPS IFD made first by
        // mistake would show here.
        EXPECT_EQ(f.storage.firstIFDOffset(), out.ifd.ifdOffset());
        EXPECT_EQ(values(f.ifd, 0x0106), std::vector<u32>{writer.photometric});
        // 0x8825 holds the file offset of the GPS IFD, which is then read as a directory of its
        // own from the same storage.
        const auto pointer = values(f.ifd, 0x8825);
        ASSERT_EQ(pointer.size(), 1u);
        TIFF_Subfile gps(f.storage);
        ASSERT_EQ(gps.read(pointer[0]), 0);
        u8 version[4] = {};
        ASSERT_EQ(gps.valueAt(0x0000, version), 0);
        const auto* expected = static_cast<const u8*>(GPS_Entries[0].data);
        EXPECT_EQ(Bytes(version, version + 4), Bytes(expected, expected + 4));
        // Latitude is three rationals: degrees, minutes and seconds.
        EXPECT_EQ(gps.countAt(0x0002), 3u);
    }
}

TEST(TIFF_Writers, RefusedParametersAndCounts) {
    const auto image = picture(100, 100);
    // The middle weight has denominator 0, while its neighbours are valid, so a check of the first
    // fraction alone would miss it.
    const Image_Rational zero[3] = {{299, 1000}, {587, 0}, {114, 1000}};
    struct Refusal {
        const char* name;
        i16 expected;
        std::function<i16(Output&)> run;
    };
    // The lambdas return the error of the step that is expected to refuse, and an error from an
    // earlier step where it is checked.
    const Refusal refusals[] = {
        {"4:4:0", 1000, [](Output& o) { return TIFF_YCCWriter(o.ifd).setYCCParams(1, 2, 1, nullptr); }},
        {"factor 3", 1000, [](Output& o) { return TIFF_YCCWriter(o.ifd).setYCCParams(3, 1, 1, nullptr); }},
        {"positioning 3", 1000, [](Output& o) { return TIFF_YCCWriter(o.ifd).setYCCParams(2, 1, 3, nullptr); }},
        {"zero denominator", 1000, [&](Output& o) { return TIFF_YCCWriter(o.ifd).setYCCParams(2, 1, 1, zero); }},
        {"ycc 7 wide", 1000, [](Output& o) {
             Image_YCC ycc(2, 1);
             ycc.create(8, 2);
             TIFF_YCCWriter w(o.ifd);
             if (i16 err = w.writeInformation(&ycc)) return err;
             // Narrowed after writeInformation has accepted 8, so it is writeYCC that has to
             // notice that 7 does not divide by the factor 2.
             ycc.width = 7;
             return w.writeYCC(&ycc);
         }},
        {"ycc null rgb", 1000, [](Output& o) { return TIFF_YCCWriter(o.ifd).writeRGB(nullptr); }},
        {"rgb null", 1000, [](Output& o) { return TIFF_RGBWriter(o.ifd).writeRGB(nullptr); }},
        {"rgb width 0", 1000, [](Output& o) { return TIFF_RGBWriter(o.ifd).writeInformation(0, 5); }},
        {"strips before information", 1203, [&](Output& o) { return TIFF_RGBWriter(o.ifd).writeRGB(image.get()); }},
        // 51 strips of 2 rows would leave the last strip's entries unwritten.
        {"caller's 51 strips", 1206, [&](Output& o) {
             // The entry is added before the writer starts, which is how a caller asks for a
             // number of strips. 100 rows over 51 strips round up to 2 rows each, and those fill
             // 50 strips.
             o.ifd.add(0x0111, TIFF_LONG, 51);
             TIFF_RGBWriter w(o.ifd);
             if (i16 err = w.writeInformation(image.get())) return err;
             return w.writeRGB(image.get());
         }},
        {"planar 4 strips", 1206, [&](Output& o) {
             // Four strips cannot be shared out evenly among three planes.
             o.ifd.add(0x0117, TIFF_LONG, 4);
             TIFF_PlanarRGBWriter w(o.ifd);
             if (i16 err = w.writeInformation(image.get())) return err;
             return w.writeRGB(image.get());
         }},
        {"ycc caller's 5 strips for 12 rows", 1206, [](Output& o) {
             // Rows per strip 3, rounded up to 4 for 4:2:0: three strips hold the picture.
             const auto small = picture(8, 12);
             o.ifd.add(0x0111, TIFF_LONG, 5);
             TIFF_YCCWriter w(o.ifd);
             w.setYCCParams(2, 2, 1, nullptr);
             if (i16 err = w.writeInformation(8, 12, TIFF_YCCWriter::theYCCTags)) return err;
             return w.writeRGB(small.get());
         }},
    };
    for (const Refusal& r : refusals) {
        // A new Output for each case, since several of them add entries that would disturb the
        // next.
        Output out;
        EXPECT_EQ(r.run(out), r.expected) << r.name;
    }
}

// A caller's strip count that the rows fill exactly is kept.
TEST(TIFF_Writers, CallersStripCountIsKept) {
    const auto image = picture(100, 100);
    Output out;
    // Left to itself the writer takes 4 strips of 25 rows for this size, as the rgb100x100 case
    // shows. The 10 added here must win, which gives 100 / 10 = 10 rows a strip.
    ASSERT_EQ(out.ifd.add(0x0111, TIFF_LONG, 10), 0);
    TIFF_RGBWriter w(out.ifd);
    ASSERT_EQ(w.writeInformation(image.get()), 0);
    ASSERT_EQ(w.writeRGB(image.get()), 0);
    Opened f(out.bytes());
    ASSERT_EQ(f.opened, 0);
    EXPECT_EQ(values(f.ifd, 0x0116), std::vector<u32>{10});
    TIFF_RGBReader reader(f.ifd);
    ASSERT_EQ(reader.analyze(), 0);
    Image_RGB* back = nullptr;
    ASSERT_EQ(reader.readRGB(back), 0);
    std::unique_ptr<Image_RGB> owned(back);
    // The strip layout must not affect the pixels, so they are compared exactly as well.
    EXPECT_EQ(rowsOf(*back), rowsOf(*image));
}

}  // namespace
