/*
 * Checks the Exif readers and Image_Rational with JPEG and TIFF bytes built in memory, so no
 * fixture files are needed. A test builds its directories with Tiff, children first because a
 * parent entry holds the child's offset, wraps them in an APP1 segment and a JPEG, and hands the
 * result to a reader through Buffer. open() or openTiff() must succeed before the directories,
 * sizes and parameters can be read. When open() refuses a file, its result code tells why and no
 * directory is kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "image_builders.h"
#include "imagefile/exif_reader.h"

using kvtest::Bytes;
using kvtest::Tiff;

namespace {

// Keeps the bytes, their length and the stream over them together. The length is computed from
// bytes, so bytes must be declared first. The stream receives pointers to these members, so a
// Buffer has to stay in place and outlive the reader built on it.
struct Buffer {
    explicit Buffer(Bytes b) : bytes(std::move(b)), length(u32(bytes.size())) { stream.open(bytes.data(), &length, false); }
    Bytes bytes;
    u32 length;
    FileStream stream;
};

// A minimal Exif TIFF: IFD0 with Make, an Exif IFD with the given entries.
Bytes exifTiff(bool mm, const std::string& make, std::vector<kvtest::Ent> exifEntries = {}) {
    Tiff t(mm);
    // An Exif IFD with no entries is avoided by adding a date. Entries passed in must be built
    // with the same byte order as mm.
    if (exifEntries.empty()) exifEntries.push_back(t.A(0x9003, "2026:01:02 03:04:05"));
    uint32_t exif = t.ifd(exifEntries);
    t.setFirst(t.ifd({t.A(0x010F, make), t.L(0x8769, {exif})}));
    return t.bytes;
}

// For tests that need only the result code; reader and buffer are gone on return.
i16 openJpeg(const Bytes& bytes) {
    Buffer b(bytes);
    Exif_CompReader r(b.stream);
    return r.open();
}

TEST(Exif_CompReader, WhichAPP1SegmentsCount) {
    Bytes other = kvtest::segment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'x'});
    // Carries the Exif identifier with no TIFF data behind it, so it must not count as Exif.
    Bytes short8 = kvtest::segment(0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0});  // length 8
    struct Case {
        const char* name;
        std::vector<Bytes> segments;
        i16 result;
    } cases[] = {
        {"other payload only", {other}, IF_NoExif},
        {"Exif APP1 of length 8", {short8}, IF_NoExif},
        {"other payload, then Exif", {other, kvtest::exifApp1(exifTiff(false, "A"))}, IF_NoError},
        {"no APP1 at all", {}, IF_NoExif},
    };
    // An APP1 with another payload does not end the search: the Exif segment after it is still
    // found.
    for (auto& c : cases) EXPECT_EQ(openJpeg(kvtest::jpeg(c.segments)), c.result) << c.name;
}

TEST(Exif_CompReader, OnlyTheFirstExifSegmentIsParsed) {
    // The two segments differ in byte order as well as in text, so mixing up their state would
    // show too.
    Buffer b(kvtest::jpeg({kvtest::exifApp1(exifTiff(true, "First")), kvtest::exifApp1(exifTiff(false, "Second"))}));
    Exif_CompReader r(b.stream);
    ASSERT_EQ(r.open(), 0);
    char make[16] = {};
    ASSERT_EQ(r.ifd0()->valueAt(0x010F, make), 0);
    EXPECT_STREQ(make, "First");
    EXPECT_TRUE(r.isOpen());
    // 64 x 48 is the frame kvtest::jpeg writes when no size is given.
    EXPECT_EQ(r.GetSOFWidth(), 64);
    EXPECT_EQ(r.GetSOFHeight(), 48);
}

TEST(Exif_CompReader, FillBytesBeforeAMarkerAreSkipped) {
    Bytes app1 = kvtest::exifApp1(exifTiff(false, "A"));
    // JPEG allows any number of 0xFF bytes before a marker, so FF FF FF FF E1 is still an APP1.
    Bytes filled = {0xFF, 0xFF, 0xFF};
    filled.insert(filled.end(), app1.begin(), app1.end());
    EXPECT_EQ(openJpeg(kvtest::jpeg({filled})), 0);
}

TEST(Exif_CompReader, NotAJpeg) {
    Bytes noSOI = kvtest::jpeg({kvtest::exifApp1(exifTiff(false, "A"))});
    // Turns the start marker FF D8 into FF D9, the end marker.
    noSOI[1] = 0xD9;
    EXPECT_EQ(openJpeg(noSOI), IF_NotJPEG);
    Bytes progressive = kvtest::jpeg({kvtest::exifApp1(exifTiff(false, "A"))});
    // Changes the baseline frame marker C0 to the progressive C2. The Exif segment stays readable,
    // yet open() refuses the file because of its frame type.
    for (size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xC0) progressive[i + 1] = 0xC2;
    EXPECT_EQ(openJpeg(progressive), IF_NotJPEG);
    EXPECT_EQ(openJpeg(Bytes{}), IF_NotJPEG);
}

TEST(Exif_CompReader, APP2SegmentsAreRecordedUpTo512) {
    std::vector<Bytes> segments = {kvtest::exifApp1(exifTiff(false, "A"))};
    // The first two payload bytes hold the index, low byte first, so reading a segment back proves
    // which one it was.
    for (int i = 0; i < 512; ++i) segments.push_back(kvtest::segment(0xE2, Bytes{uint8_t(i), uint8_t(i >> 8), 7}));
    {
        Buffer b(kvtest::jpeg(segments));
        Exif_CompReader r(b.stream);
        ASSERT_EQ(r.open(), 0);
        EXPECT_EQ(r.app2Count(), 512);
        u8 data[3] = {};
        // A buffer smaller than the three payload bytes is refused instead of being filled in
        // part.
        EXPECT_EQ(r.readAPP2(300, data, 2), IF_OutOfRange);
        ASSERT_EQ(r.readAPP2(300, data, 3), 0);
        EXPECT_EQ(data[0], 300 & 0xFF);
        // 300 is 0x012C, so the bytes are 0x2C and 1.
        EXPECT_EQ(data[1], 1);
        EXPECT_EQ(r.readAPP2(512, data, 3), IF_OutOfRange);
        EXPECT_EQ(r.readAPP2(-1, data, 3), IF_OutOfRange);
    }
    // The 513th segment fails the whole open(); it is not just left out of the list.
    segments.push_back(kvtest::segment(0xE2, Bytes{1}));
    EXPECT_EQ(openJpeg(kvtest::jpeg(segments)), IF_OutOfRange);

    // A length field below 2 would give a wrapped-around data length; the format walk
    // already refuses such a segment.
    for (uint8_t len : {0, 1}) {
        Bytes tiny = {0xFF, 0xE2, 0x00, len};
        EXPECT_EQ(openJpeg(kvtest::jpeg({kvtest::exifApp1(exifTiff(false, "A")), tiny})), IF_NotJPEG);
    }
}

TEST(Exif_CompReader, ImageSizeFromPixelDimensionsAndFrame) {
    struct Case {
        uint32_t px, py;
        i16 mode;
        u32 w, h;
    } cases[] = {
        {4000, 3000, 0, 4000, 3000},
        {4000, 3000, 1, 4000, 3008},
        {4000, 3016, 0, 4000, 3008},
    };
    for (auto& c : cases) {
        Tiff t(false);
        Bytes tiff = exifTiff(false, "A", {t.L(0xA002, {c.px}), t.L(0xA003, {c.py})});
        Buffer b(kvtest::jpeg({kvtest::exifApp1(tiff)}, 4000, 3008));
        Exif_CompReader r(b.stream);
        ASSERT_EQ(r.open(), 0);
        r.SetImageSizeMode(c.mode);
        EXPECT_EQ(r.imageWidth(), c.w) << c.px << "x" << c.py << " mode " << c.mode;
        EXPECT_EQ(r.imageHeight(), c.h) << c.px << "x" << c.py << " mode " << c.mode;
        // The tag itself is reported unchanged, whatever the mode.
        EXPECT_EQ(r.GetPixelXDimension(), int(c.px));
    }
}

TEST(Exif_CompReader, JpegThumbnailSizeComesFromItsFrame) {
    Bytes thumb = kvtest::jpeg({}, 160, 120);
    Tiff t(true);
    uint32_t exif = t.ifd({t.A(0x9003, "2026:01:02 03:04:05")});
    // The thumbnail offset is 0 for now, since its place is known only once this directory has
    // been written.
    uint32_t ifd1 = t.ifd({t.L(0x0201, {0}), t.L(0x0202, {uint32_t(thumb.size())}), t.S(0x0112, {8})});
    uint32_t thumbAt = uint32_t(t.bytes.size());
    t.bytes.insert(t.bytes.end(), thumb.begin(), thumb.end());
    // Skips the 2-byte entry count, then tag, type and count of the first entry (2 + 2 + 4 bytes),
    // to reach the value of 0x0201.
    t.patch32(ifd1 + 2 + 8, thumbAt);
    // The second argument links IFD1 as the directory that follows IFD0.
    uint32_t ifd0 = t.ifd({t.L(0x8769, {exif})}, ifd1);
    t.setFirst(ifd0);
    Buffer b(kvtest::jpeg({kvtest::exifApp1(t.bytes)}));
    Exif_CompReader r(b.stream);
    ASSERT_EQ(r.open(), 0);
    ASSERT_NE(r.ifd1(), nullptr);
    EXPECT_EQ(r.thumbnailWidth(), 160u);
    EXPECT_EQ(r.thumbnailHeight(), 120u);
    EXPECT_EQ(r.thumbnailOrientation(), 8);
    // Orientation 8 belongs to the thumbnail only; IFD0 has no such tag, and the main image then
    // counts as 1.
    EXPECT_EQ(r.imageOrientation(), 1);
}

// Pointers that lead outside the data are refused.
TEST(Exif_CompReader, LyingPointersAreRefused) {
    struct Case {
        const char* name;
        i16 result;
        Bytes tiff;
    };
    std::vector<Case> cases;
    {
        Tiff t(false);
        t.setFirst(t.ifd({t.L(0x8769, {0x7FFFFFF0})}));
        cases.push_back({"Exif IFD past the end", IF_NoExif, t.bytes});
    }
    {
        Tiff t(false);
        uint32_t exif = t.ifd({t.A(0x9003, "x")});
        // This bad offset is the link to the next directory and not an entry's value, and it has a
        // result code of its own.
        t.setFirst(t.ifd({t.L(0x8769, {exif})}, 0xFFFFFFF0u));
        cases.push_back({"IFD1 past the end", IF_OutOfRange, t.bytes});
    }
    {
        Tiff t(false);
        uint32_t exif = t.ifd({t.Raw(0xA005, TIFF_LONG, 1, 0xFFFFFFFFu)});
        t.setFirst(t.ifd({t.L(0x8769, {exif})}));
        cases.push_back({"Interoperability IFD past the end", IF_NoExif, t.bytes});
    }
    {
        Tiff t(false);
        // Offset 8 would lie inside the data, so it is the type that must get this pointer
        // refused.
        t.setFirst(t.ifd({t.S(0x8769, {8})}));
        cases.push_back({"ExifIFDPointer as SHORT", IF_NoExif, t.bytes});
    }
    for (auto& c : cases) {
        Buffer b(kvtest::jpeg({kvtest::exifApp1(c.tiff)}));
        Exif_CompReader r(b.stream);
        EXPECT_EQ(r.open(), c.result) << c.name;
        // A refused file must leave nothing half open, even when IFD0 itself could be read.
        EXPECT_FALSE(r.isOpen()) << c.name;
        EXPECT_EQ(r.ifd0(), nullptr) << c.name;
    }
}

// Pointers back at a directory already read: the fixed set of pointers is followed once each, so
// such a file opens and the directory is read again under its second name.
TEST(Exif_Reader, PointersBackAtADirectoryReadItAgain) {
    // Builds the same sound file each time and then redirects single pointers according to kind.
    // The offsets are returned so that the test can tell which directory a reader really used.
    auto make = [](bool mm, const char* kind) {
        Tiff t(mm);
        uint32_t interop = t.ifd({t.A(0x0001, "R98")});
        uint32_t exif = t.ifd({t.A(0x9003, "2026:01:02 03:04:05"), t.L(0xA005, {interop})});
        // The GPS pointer leads to the Exif IFD in all kinds, so one directory is always reached
        // under two names.
        uint32_t ifd0 = t.ifd({t.A(0x010F, "Loop"), t.L(0x8769, {exif}), t.L(0x8825, {exif})});
        t.setFirst(ifd0);
        std::string k = kind;
        // 3 is IFD0's entry count, needed to find the link behind the entries, at 2 + 3 * 12 = 38
        // bytes into the directory.
        if (k == "IFD1 is IFD0") t.setNext(ifd0, ifd0, 3);
        // 2 + 12 skips the count and the first entry, and 8 more reach the value of the second
        // entry, here 0x8769. The same sum finds 0xA005 in the Exif IFD.
        if (k == "Exif IFD is IFD0") t.patch32(ifd0 + 2 + 12 + 8, ifd0);
        if (k == "Interoperability IFD is the Exif IFD") t.patch32(exif + 2 + 12 + 8, exif);
        if (k == "IFD1 is IFD0, Interoperability is the Exif IFD") {
            t.setNext(ifd0, ifd0, 3);
            t.patch32(exif + 2 + 12 + 8, exif);
        }
        return std::make_tuple(t.bytes, ifd0, exif, interop);
    };
    for (const char* kind : {"IFD1 is IFD0", "Exif IFD is IFD0", "Interoperability IFD is the Exif IFD",
                             "IFD1 is IFD0, Interoperability is the Exif IFD"}) {
        for (bool mm : {false, true}) {
            auto [tiff, ifd0At, exifAt, interopAt] = make(mm, kind);
            std::string k = kind;
            Buffer b(kvtest::jpeg({kvtest::exifApp1(tiff)}));
            Exif_CompReader r(b.stream);
            ASSERT_EQ(r.open(), 0) << kind;
            EXPECT_EQ(r.ifd0()->ifdOffset(), ifd0At) << kind;
            // rfind with position 0 tests for a prefix, so this also holds for the combined kind.
            bool ifd1IsIfd0 = k.rfind("IFD1 is IFD0", 0) == 0;
            if (ifd1IsIfd0) {
                ASSERT_NE(r.ifd1(), nullptr) << kind;
                EXPECT_EQ(r.ifd1()->ifdOffset(), ifd0At) << kind;
                // IFD1 as a copy of IFD0 brings its Exif and GPS pointers along.
                ASSERT_NE(r.ifd1ExifIFD(), nullptr) << kind;
                EXPECT_EQ(r.ifd1ExifIFD()->ifdOffset(), exifAt) << kind;
                EXPECT_NE(r.ifd1GPSIFD(), nullptr) << kind;
            } else {
                EXPECT_EQ(r.ifd1(), nullptr) << kind;
            }
            ASSERT_NE(r.exifIFD(), nullptr) << kind;
            EXPECT_EQ(r.exifIFD()->ifdOffset(), k == "Exif IFD is IFD0" ? ifd0At : exifAt) << kind;
            ASSERT_NE(r.gpsIFD(), nullptr) << kind;
            EXPECT_EQ(r.gpsIFD()->ifdOffset(), exifAt) << kind;
            if (k == "Exif IFD is IFD0") {  // IFD0 holds no Interoperability pointer
                EXPECT_EQ(r.interopIFD(), nullptr) << kind;
                continue;
            }
            ASSERT_NE(r.interopIFD(), nullptr) << kind;
            bool interopIsExif = k.find("Interoperability") != std::string::npos;
            EXPECT_EQ(r.interopIFD()->ifdOffset(), interopIsExif ? exifAt : interopAt) << kind;
        }
    }
}

TEST(Exif_UncompReader, MakerNoteStructureOpensOnlyAsTiff) {
    Tiff t(false);
    // Width as SHORT and height as LONG are both accepted. In TIFF, 0x0106 with value 2 means RGB.
    t.setFirst(t.ifd({t.L(0x1438, {42}), t.S(0x0106, {2}), t.S(0x0100, {640}), t.L(0x0101, {480})}));
    Buffer b(t.bytes);
    {
        Exif_UncompReader r(b.stream);
        // open() insists on an Exif IFD, which a bare directory like this lacks; openTiff() does
        // without one.
        EXPECT_EQ(r.open(), IF_NoExif);
        EXPECT_EQ(r.ifd0(), nullptr);
    }
    // A new reader on the same stream works even though the first one has already read from it.
    Exif_UncompReader r(b.stream);
    ASSERT_EQ(r.openTiff(), 0);
    ASSERT_NE(r.ifd0(), nullptr);
    EXPECT_EQ(r.exifIFD(), nullptr);
    EXPECT_TRUE(r.hasRGB());
    EXPECT_FALSE(r.hasYCC());
    EXPECT_EQ(r.imageWidth(), 640u);
    EXPECT_EQ(r.imageHeight(), 480u);
    EXPECT_EQ(r.thumbnailWidth(), 0u);
}

}  // namespace

namespace {

TEST(Exif_CompReader, ReadParamsChecksWhatDecodingNeeds) {
    Tiff t(false);
    struct Case {
        const char* name;
        std::vector<kvtest::Ent> ifd0;
        Bytes config;
        i16 result;
        // In the accepted rows a component number n comes out as n - 1, and the unused fourth
        // place as 255.
        u8 assignment[4];
    } cases[] = {
        {"defaults", {t.S(0x0213, {2})}, {1, 2, 3, 0}, 0, {0, 1, 2, 255}},
        {"other order", {t.S(0x0213, {1})}, {3, 2, 1, 0}, 0, {2, 1, 0, 255}},
        {"a component twice", {t.S(0x0213, {1})}, {1, 2, 2, 0}, IF_Unsupported, {}},
        {"fourth byte not 0", {t.S(0x0213, {1})}, {0, 1, 2, 3}, IF_Unsupported, {}},
        {"no positioning", {}, {1, 2, 3, 0}, IF_NoEntry, {}},
        {"positioning 3", {t.S(0x0213, {3})}, {1, 2, 3, 0}, IF_UnsupportedLayout, {}},
        {"resolution unit 4", {t.S(0x0213, {1}), t.S(0x0128, {4})}, {1, 2, 3, 0}, IF_UnsupportedLayout, {}},
        {"XResolution as SHORT", {t.S(0x0213, {1}), t.S(0x011A, {72})}, {1, 2, 3, 0}, IF_WrongType, {}},
        {"no components configuration", {t.S(0x0213, {1})}, {}, IF_NoEntry, {}},
    };
    for (auto& c : cases) {
        Tiff u(false);
        std::vector<kvtest::Ent> exifEntries = {u.A(0x9003, "x")};
        // An empty config leaves the tag out altogether, which is how the last row gets
        // IF_NoEntry.
        if (!c.config.empty()) exifEntries.push_back(u.U(0x9101, c.config));
        uint32_t exif = u.ifd(exifEntries);
        std::vector<kvtest::Ent> ifd0 = c.ifd0;
        ifd0.push_back(u.L(0x8769, {exif}));
        u.setFirst(u.ifd(ifd0));
        Buffer b(kvtest::jpeg({kvtest::exifApp1(u.bytes)}));
        Exif_CompReader r(b.stream);
        // open() accepts all rows; the layout tags are checked only by readParams.
        ASSERT_EQ(r.open(), 0) << c.name;
        u8 assignment[4] = {9, 9, 9, 9};
        Image_Rational coefficients[3] = {};
        u16 positioning = 0;
        EXPECT_EQ(r.readParams(assignment, coefficients, positioning), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(std::memcmp(assignment, c.assignment, 4), 0) << c.name;
            // None of the rows has a coefficients tag, so the usual 0.299 and 0.114 apply. ==
            // compares by value, so 598/2000 matches 299/1000, while the numerator 114 shows that
            // the fractions are not reduced.
            EXPECT_TRUE((coefficients[0] == Image_Rational{598, 2000})) << c.name;
            EXPECT_EQ(coefficients[2].numerator, 114u);
        }
    }
}

TEST(Image_Rational, ReduceCompareAndFixedPoint) {
    EXPECT_TRUE((Image_Rational{299, 1000} == Image_Rational{598, 2000}));
    // Zero numerators are an exception to comparing by value: both cross products are 0, yet the
    // two are unequal.
    EXPECT_FALSE((Image_Rational{0, 5} == Image_Rational{0, 7}));
    EXPECT_EQ((Image_Rational{6, 8}.reduce().numerator), 3u);
    // The fixed-point form has 16 fraction bits: 1/2 * 65536 = 32768.
    EXPECT_EQ((Image_Rational{1, 2}.fixed()), 32768);
    EXPECT_EQ((Image_Rational{1, 0}.fixed()), 0);
    // Too large for 32 bits once scaled, so the result stops at the maximum instead of wrapping.
    EXPECT_EQ((Image_Rational{0xFFFFFFFFu, 1}.fixed()), INT32_MAX);
}

}  // namespace
