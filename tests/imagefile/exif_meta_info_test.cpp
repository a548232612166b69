/*
 * Checks CExifMetaInfo, and the writer of the raw.jpg debug copy, against exiftool's output, known
 * values in the fixture files, and files built in memory. The calls on a CExifMetaInfo have an
 * order: Open takes bytes or a path, IsExif may be asked, Init parses, and the getters then look
 * tags up in IFD0, the Exif IFD or the MakerNote. For built files, makerNote lays out the inner
 * directory and withMakerNote nests it in an Exif JPEG. Failures come back as negative codes, and
 * the tests also pin what a failed call leaves in its output arguments.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "debug_copy.h"
#include "image_builders.h"
#include "imagefile/exif_meta_info.h"
#include "imagefile/exif_reader.h"

using kvtest::Bytes;
using kvtest::Tiff;
namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name) {
    return std::string(KV_IMAGEFILE_FIXTURES_DIR) + "/" + name;
}

// A file that cannot be opened gives empty Bytes and no error, so a missing fixture only shows up
// in the caller's later checks.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// exiftool's flat JSON (one "key": value a line) as text values.
std::map<std::string, std::string> exiftool(const std::string& command) {
    std::map<std::string, std::string> tags;
    // pclose runs on whichever return is taken; unique_ptr does not call it when popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    if (!p) return tags;
    char line[4096];
    while (std::fgets(line, sizeof line, p.get())) {
        std::string s(line);
        size_t k0 = s.find('"');
        // Without a quote k0 is npos and k0 + 1 wraps to 0, so this search stays valid and the
        // next test drops the line, as it does for the lone brackets of the JSON.
        size_t k1 = s.find("\": ", k0 + 1);
        if (k0 == std::string::npos || k1 == std::string::npos) continue;
        std::string key = s.substr(k0 + 1, k1 - k0 - 1);
        // k1 stands on the key's closing quote, so the value starts three characters on, after the
        // quote, colon and blank.
        std::string v = s.substr(k1 + 3);
        while (!v.empty() && (v.back() == '\n' || v.back() == ',')) v.pop_back();
        // Only strings are quoted; numbers stay as they are. The loop leaves out both outer quotes
        // and drops the backslash of an escape, so DCIM\\100KORV in JSON becomes DCIM\100KORV,
        // which is what the getter returns.
        if (!v.empty() && v.front() == '"') {
            std::string out;
            for (size_t i = 1; i + 1 < v.size(); ++i) {
                if (v[i] == '\\' && i + 2 < v.size()) ++i;
                out += v[i];
            }
            v = out;
        }
        tags[key] = v;
    }
    return tags;
}

// The keys depend on these options: -G1 puts the group in front, as in "IFD0:Make", -n gives plain
// numbers instead of worded values, and -U lists tags exiftool has no name for.
std::map<std::string, std::string> exiftoolOf(const std::string& path) {
    return exiftool("exiftool -j -n -U -G1 '" + path + "'");
}

// The RAW header's JPEG pair: big-endian offset at byte 84, length at byte 88.
Bytes embeddedJpeg(const Bytes& raw) {
    // The length field ends at byte 91, so 92 bytes are the least that can be read here.
    if (raw.size() < 92) return {};
    auto be32 = [&](size_t at) {
        return uint32_t(raw[at]) << 24 | uint32_t(raw[at + 1]) << 16 | uint32_t(raw[at + 2]) << 8 | raw[at + 3];
    };
    // Both are widened to 64 bits so that their sum cannot wrap; in 32 bits a huge length could
    // add up to a small number and pass the bounds test.
    uint64_t offset = be32(84), length = be32(88);
    if (offset + length > raw.size()) return {};
    return Bytes(raw.begin() + long(offset), raw.begin() + long(offset + length));
}

// The getters hand out unsigned TIFF rationals as int, so the casts bring back values above
// INT_MAX. A zero denominator gives NAN, which fails the comparisons below instead of passing by
// chance.
double ratio(int n, int d) { return d ? double(unsigned(n)) / double(unsigned(d)) : NAN; }

// Parses the bytes in memory while exiftool reads the file at source, so both must hold the same
// image. A failed ASSERT leaves only this helper, not the test that called it; the trace names the
// file in the message.
void expectMatchesExiftool(const Bytes& jpeg, const std::string& source, const char* order) {
    SCOPED_TRACE(source);
    auto tags = exiftoolOf(source);
    ASSERT_FALSE(tags.empty()) << "exiftool gave nothing for " << source;
    // operator[] gives an empty string for a tag exiftool did not report, so a missing tag shows
    // up as a mismatch.
    ASSERT_EQ(tags["File:ExifByteOrder"], order);

    CExifMetaInfo info;
    ASSERT_EQ(info.Open(jpeg.data(), u32(jpeg.size())), 0);
    int w = -1, h = -1;
    // Has to come before Init: afterwards IsExif returns true without filling in the sizes.
    ASSERT_TRUE(info.IsExif(&w, &h));
    EXPECT_EQ(std::to_string(w), tags["File:ImageWidth"]);
    EXPECT_EQ(std::to_string(h), tags["File:ImageHeight"]);
    ASSERT_EQ(info.Init(), 0);

    char text[261];
    // The size argument counts the terminating NUL, so 260 allows 259 characters and leaves one
    // byte of the buffer spare.
    ASSERT_EQ(info.GetTIFFTagInfo(0x010F, 260, text), 0);
    EXPECT_EQ(text, tags["IFD0:Make"]);
    ASSERT_EQ(info.GetTIFFTagInfo(0x0110, 260, text), 0);
    EXPECT_EQ(text, tags["IFD0:Model"]);
    int v = -1;
    ASSERT_EQ(info.GetTIFFTagInfo(0x0112, &v), 0);
    EXPECT_EQ(std::to_string(v), tags["IFD0:Orientation"]);
    int n = 0, d = 0;
    ASSERT_EQ(info.GetTIFFTagInfo(0x011A, &n, &d), 0);
    EXPECT_DOUBLE_EQ(ratio(n, d), std::stod(tags["IFD0:XResolution"]));

    // An Exif date has 19 characters, so with its NUL it fits 20 exactly.
    ASSERT_EQ(info.GetExifTagInfo(0x9003, 20, text), 0);
    EXPECT_EQ(text, tags["ExifIFD:DateTimeOriginal"]);
    ASSERT_EQ(info.GetExifTagInfo(0x829A, &n, &d), 0);
    // exiftool's value is decimal text, which cannot hold a fraction such as 1/3 exactly, hence
    // the tolerance.
    EXPECT_NEAR(ratio(n, d), std::stod(tags["ExifIFD:ExposureTime"]), 1e-9);
    ASSERT_EQ(info.GetExifTagInfo(0x829D, &n, &d), 0);
    EXPECT_NEAR(ratio(n, d), std::stod(tags["ExifIFD:FNumber"]), 1e-9);
    u16 iso = 0;
    ASSERT_EQ(info.GetExifTagInfo(0x8827, &iso), 0);
    EXPECT_EQ(std::to_string(iso), tags["ExifIFD:ISO"]);

    // What the session reads: card path, frame flag, date and frame number.
    ASSERT_EQ(info.GetMakerNoteTagInfo(0x1439, 260, text), 0);
    // exiftool has no names for this MakerNote's tags, so they are looked up by group and hex
    // number.
    EXPECT_EQ(text, tags["MakerUnknown:Unknown_0x1439"]);
    ASSERT_EQ(info.GetMakerNoteTagInfo(0x1100, &v), 0);
    EXPECT_EQ(std::to_string(v), tags["MakerUnknown:Unknown_0x1100"]);
    ASSERT_EQ(info.GetMakerNoteTagInfo(0x1438, &v), 0);
    EXPECT_EQ(std::to_string(v), tags["MakerUnknown:Unknown_0x1438"]);
    ASSERT_EQ(info.GetMakerNoteTagInfo(0x1000, 260, text), 0);
    EXPECT_EQ(text, tags["MakerUnknown:Unknown_0x1000"]);
    EXPECT_EQ(info.Exit(), 0);
    EXPECT_NE(info.m_pData, nullptr);  // the copy outlives Exit
    EXPECT_EQ(info.Close(), 0);
    EXPECT_EQ(info.m_pData, nullptr);

    // The thumbnail's frame, against exiftool's view of the extracted thumbnail.
    auto thumb = exiftool("exiftool -b -ThumbnailImage '" + source + "' | exiftool -j -n -");
    // The stream takes a pointer to writable bytes and a pointer to their length, so the const
    // input is copied, and both locals live as long as the reader.
    Bytes copy = jpeg;
    u32 len = u32(copy.size());
    // This name hides the fs alias for std::filesystem until the end of the function.
    FileStream fs;
    fs.open(copy.data(), &len, false);
    Exif_CompReader reader(fs);
    ASSERT_EQ(reader.open(), 0);
    // The thumbnail was listed without -G1, so its keys have no group prefix.
    EXPECT_EQ(std::to_string(reader.thumbnailWidth()), thumb["ImageWidth"]);
    EXPECT_EQ(std::to_string(reader.thumbnailHeight()), thumb["ImageHeight"]);
}

TEST(CExifMetaInfo, FixturesReadAsExiftoolReportsThem) {
    struct Case {
        const char* file;
        const char* order;
    } cases[] = {{"mm_cjpeg.jpg", "MM"}, {"ii_magick.jpg", "II"}};
    for (auto& c : cases) expectMatchesExiftool(readFile(fixture(c.file)), fixture(c.file), c.order);
}

TEST(CExifMetaInfo, JpegEmbeddedInARawFile) {
    Bytes raw = readFile(fixture("camera.rkv"));
    Bytes jpeg = embeddedJpeg(raw);
    ASSERT_FALSE(jpeg.empty());
    // Byte equality is what allows the next call to run exiftool on the fixture instead of on the
    // extracted bytes.
    EXPECT_EQ(jpeg, readFile(fixture("mm_cjpeg.jpg")));
    expectMatchesExiftool(jpeg, fixture("mm_cjpeg.jpg"), "MM");

    // The RAW itself is no JPEG.
    CExifMetaInfo info;
    // Open from memory does not judge the content; a file that is no JPEG is only turned down by
    // IsExif and by Init with -4.
    ASSERT_EQ(info.Open(raw.data(), u32(raw.size())), 0);
    EXPECT_FALSE(info.IsExif());
    EXPECT_EQ(info.Init(), -4);

    // A header pair that points outside the file is rejected before anything is read.
    Bytes lying = raw;
    // Byte 88 is the top byte of the big-endian length, which becomes at least 0xFF000000, over 4
    // billion bytes.
    lying[88] = 0xFF;
    EXPECT_TRUE(embeddedJpeg(lying).empty());
}

TEST(CExifMetaInfo, DecodersOnTheFixtures) {
    CExifMetaInfo a;
    Bytes mm = readFile(fixture("mm_cjpeg.jpg"));
    ASSERT_EQ(a.Open(mm.data(), u32(mm.size())), 0);
    ASSERT_EQ(a.Init(), 0);
    char text[300];
    EXPECT_EQ(a.GetWBMode(text), 0);
    EXPECT_STREQ(text, "5600K");
    EXPECT_EQ(a.GetCompressionMode(text), 0);
    EXPECT_STREQ(text, "NORMAL");
    // -256 is the answer when no preset name applies; an unlisted value gives the same in
    // MakerNoteDecoders.
    EXPECT_EQ(a.GetTessivaName(text), -256);

    CExifMetaInfo b;
    Bytes ii = readFile(fixture("ii_magick.jpg"));
    ASSERT_EQ(b.Open(ii.data(), u32(ii.size())), 0);
    ASSERT_EQ(b.Init(), 0);
    EXPECT_EQ(b.GetWBMode(text), 0);
    EXPECT_STREQ(text, "SHADE");
    EXPECT_EQ(b.GetCompressionMode(text), -3);  // "FINE" has no blank
    // The buffer still held "SHADE" from the call before, so this shows that a failing decoder
    // clears it.
    EXPECT_STREQ(text, "");
}

TEST(CExifMetaInfo, WithoutMakerNoteOrExif) {
    Bytes nm = readFile(fixture("no_makernote.jpg"));
    CExifMetaInfo info;
    ASSERT_EQ(info.Open(nm.data(), u32(nm.size())), 0);
    ASSERT_TRUE(info.IsExif());
    // A missing MakerNote does not fail Init; only the lookups in it do.
    ASSERT_EQ(info.Init(), 0);
    int v = 99;
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x1438, &v), -1);
    // A failed integer lookup overwrites the caller's value with 0, here the 99.
    EXPECT_EQ(v, 0);
    char text[32];
    ASSERT_EQ(info.GetExifTagInfo(0x9003, 20, text), 0);
    EXPECT_EQ(std::strlen(text), 19u);
    EXPECT_EQ(info.GetExifTagInfo(0x9003, 19, text), -1);  // refused, not cut
    EXPECT_EQ(info.GetExifTagInfo(0x9003, 0, text), -1);
    EXPECT_EQ(info.GetExifTagInfo(0x9003, 20, nullptr), -1);
    char wb[64] = "x";
    // Returning 0 does not mean a mode was found: with no MakerNote the call succeeds and the text
    // is empty.
    EXPECT_EQ(info.GetWBMode(wb), 0);
    EXPECT_STREQ(wb, "");

    Bytes plain = readFile(fixture("plain.jpg"));
    CExifMetaInfo p;
    ASSERT_EQ(p.Open(plain.data(), u32(plain.size())), 0);
    int w = 7, h = 7;
    EXPECT_FALSE(p.IsExif(&w, &h));
    // Without Exif the size arguments keep what the caller put there, unlike the outputs of the
    // tag getters.
    EXPECT_EQ(w, 7);
    EXPECT_EQ(p.Init(), -4);

    CExifMetaInfo e;
    ASSERT_EQ(e.Open(nullptr, 0), 0);
    EXPECT_FALSE(e.IsExif());
    // Init tells two cases apart: -3 when there is no data, whether Open got none or was not
    // called, and -4 when there is data but no usable Exif JPEG.
    EXPECT_EQ(e.Init(), -3);
    CExifMetaInfo never;
    EXPECT_EQ(never.Init(), -3);
}

TEST(CExifMetaInfo, OpenFromAFile) {
    CExifMetaInfo info;
    ASSERT_EQ(info.Open(fixture("mm_cjpeg.jpg").c_str()), 0);
    EXPECT_EQ(info.m_nDataSize, readFile(fixture("mm_cjpeg.jpg")).size());
    ASSERT_EQ(info.Init(), 0);
    int frame = 0;
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x1438, &frame), 0);
    EXPECT_EQ(frame, 1234);
    CExifMetaInfo missing;
    // The overload that takes a path reports a failed read itself, while the one for memory
    // accepts even zero bytes.
    EXPECT_EQ(missing.Open(fixture("no-such-file.jpg").c_str()), -1);
    EXPECT_EQ(missing.Open(fixture("").c_str()), -1);  // a folder
}

// Every prefix of a real file, and every byte of its Exif part overwritten: no read past the
// copy (the sanitizers watch), and a clear result each time.
TEST(CExifMetaInfo, TruncatedAndCorruptedFilesAreHandled) {
    Bytes jpeg = readFile(fixture("mm_cjpeg.jpg"));
    ASSERT_GT(jpeg.size(), 1000u);
    // Tries each length below 1200, then every 97th to keep the run short. Length 0 is the one
    // that may give -3.
    for (size_t n = 0; n < jpeg.size(); n += (n < 1200 ? 1 : 97)) {
        CExifMetaInfo info;
        ASSERT_EQ(info.Open(jpeg.data(), u32(n)), 0);
        int r = info.Init();
        ASSERT_TRUE(r == 0 || r == -3 || r == -4) << n << " gave " << r;
        char text[261];
        int v;
        // Results are ignored on purpose here: the calls follow offsets and counts that may now
        // point past the cut, and only the reads matter.
        info.GetMakerNoteTagInfo(0x1439, 260, text);
        info.GetMakerNoteTagInfo(0x1438, &v);
    }
    // Starts at 2 to leave the JPEG's start marker whole, so the damage reaches the code behind
    // the first check.
    for (size_t i = 2; i < 1200; ++i) {
        for (uint8_t b : {uint8_t(0xFF), uint8_t(0x00), uint8_t(0x80)}) {
            Bytes bad = jpeg;
            bad[i] = b;
            CExifMetaInfo info;
            ASSERT_EQ(info.Open(bad.data(), u32(bad.size())), 0);
            int r = info.Init();
            // -3 is not accepted here, since the data is there in full length.
            ASSERT_TRUE(r == 0 || r == -4) << i;
            char text[261];
            int v, d;
            info.GetMakerNoteTagInfo(0x1439, 260, text);
            info.GetMakerNoteTagInfo(0x1438, &v);
            info.GetExifTagInfo(0x829A, &v, &d);
            info.GetExifTagInfo(0x9003, 20, text);
        }
    }
}

// A JPEG whose Exif IFD carries the given MakerNote bytes with the given type and count.
Bytes withMakerNote(const Bytes& note, uint16_t type, uint32_t count, bool mm = true) {
    Tiff t(mm);
    kvtest::Ent e = t.U(0x927C, note);
    // The bytes are stored as UNDEFINED first and only the directory entry is altered afterwards,
    // so type and count can disagree with what is really there.
    e.type = type;
    e.count = count;
    // The Exif IFD is written before IFD0, because IFD0's 0x8769 entry needs the offset that ifd()
    // returns. The mm order covers only this outer TIFF; the note keeps its own.
    uint32_t exif = t.ifd({t.A(0x9003, "2026:01:02 03:04:05"), e});
    t.setFirst(t.ifd({t.L(0x8769, {exif})}));
    return kvtest::jpeg({kvtest::exifApp1(t.bytes)});
}

// A camera MakerNote: identification, the IFD offset at bytes 8..11, little-endian values.
Bytes makerNote(const std::vector<kvtest::Ent>& entries) {
    Tiff t(false);
    // Makes room for the 12-byte head before a directory is added, so the offsets count from the
    // start of the note.
    t.bytes.resize(12);
    uint32_t ifd = t.ifd(entries);
    // Seven letters and the NUL fill the eight bytes exactly.
    std::memcpy(t.bytes.data(), "KORVLUX", 8);
    // Only the low byte of the offset is stored, so the directory has to start below 256.
    t.bytes[8] = uint8_t(ifd);
    t.bytes[9] = t.bytes[10] = t.bytes[11] = 0;
    return t.bytes;
}

TEST(CExifMetaInfo, MakerNoteIsSizedInBytesAndBoundedByTheFile) {
    Tiff le(false);
    // The entries are built little-endian to match the TIFF inside makerNote, whatever the order
    // of the outer file.
    Bytes note = makerNote({le.L(0x1438, {777}), le.A(0x1439, "DCIM\\100KORV\\KORV0777.JPG")});
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t count;
        bool parsed;
        bool mm;
    } cases[] = {
        {"UNDEFINED, count in bytes", TIFF_UNDEFINED, uint32_t(note.size()), true, true},
        // Twice as many bytes as entries: a copy sized by the count would overflow.
        {"SHORT, count in values", TIFF_SHORT, uint32_t(note.size() / 2), true, false},
        {"count past the file", TIFF_UNDEFINED, 0x7FFFFFF0u, false, true},
        {"shorter than 12 bytes", TIFF_UNDEFINED, 11, false, true},
    };
    for (auto& c : cases) {
        Bytes jpeg = withMakerNote(note, c.type, c.count, c.mm);
        CExifMetaInfo info;
        ASSERT_EQ(info.Open(jpeg.data(), u32(jpeg.size())), 0);
        // An unusable MakerNote is left out without failing Init. With 11 bytes the offset field
        // at 8..11 is already incomplete, so that note cannot be followed.
        ASSERT_EQ(info.Init(), 0) << c.name;
        int frame = 0;
        EXPECT_EQ(info.GetMakerNoteTagInfo(0x1438, &frame), c.parsed ? 0 : -1) << c.name;
        EXPECT_EQ(frame, c.parsed ? 777 : 0) << c.name;
        char path[261] = {};
        if (c.parsed) {
            ASSERT_EQ(info.GetMakerNoteTagInfo(0x1439, 260, path), 0);
            EXPECT_STREQ(path, "DCIM\\100KORV\\KORV0777.JPG");
        }
    }
}

TEST(CExifMetaInfo, GettersTakeTheFirstValueAndCheckTypes) {
    Tiff le(false);
    Bytes note = makerNote({le.S(0x0001, {11, 12, 13}), le.L(0x0002, {21, 22, 23, 24, 25}),
                            le.Raw(0x0003, TIFF_SHORT, 0, 0), le.R(0x0004, 3, 4),
                            le.Raw(0x0005, TIFF_LONG, 0x40000000u, 12), le.A(0x0006, "abc"),
                            le.U(0x0007, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})});
    Bytes jpeg = withMakerNote(note, TIFF_UNDEFINED, uint32_t(note.size()));
    CExifMetaInfo info;
    ASSERT_EQ(info.Open(jpeg.data(), u32(jpeg.size())), 0);
    ASSERT_EQ(info.Init(), 0);
    int v = -5, n = -5, d = -5;
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0001, &v), 0);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0002, &v), 0);
    EXPECT_EQ(v, 21);
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0003, &v), -1);  // no value at all
    // 0x40000000 LONGs take 4 * 0x40000000 = 0x100000000 bytes, which is 0 in 32 bits, so a size
    // worked out in 32 bits would look harmless.
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0005, &v), -1);  // count beyond the data
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0004, &v), -1);  // not an integer
    // The failed lookups replaced the 21 read before.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0004, &n, &d), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0001, &n, &d), -1);  // not a rational
    EXPECT_EQ(n, 0);
    // A failed rational lookup gives 0/1, so a caller can still divide.
    EXPECT_EQ(d, 1);
    char text[8];
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0006, 4, text), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(info.GetMakerNoteTagInfo(0x0007, 8, text), 0);  // no NUL: cut to fit
    // Eight bytes go into a buffer of eight, and the last gives way to the NUL. The 20-byte date
    // with room for 19 was refused instead, because there the count itself exceeds the size.
    EXPECT_STREQ(text, "abcdefg");
    int w = 5, h = 5;
    EXPECT_TRUE(info.IsExif(&w, &h));  // after Init: true at once, outputs untouched
    EXPECT_EQ(w, 5);
}

TEST(CExifMetaInfo, MakerNoteDecoders) {
    Tiff le(false);
    struct Case {
        const char* name;
        std::vector<kvtest::Ent> entries;
        // A pointer to member lets one table drive the three decoders, which share a signature.
        int (CExifMetaInfo::*decoder)(char*);
        // 0 with an empty text is a valid outcome, as for an unknown white balance value or a
        // compression text that is too long; only some misses have a code of their own.
        int result;
        const char* text;
    } cases[] = {
        {"colour temperature without kelvin", {le.S(0x1002, {0x0FF0})}, &CExifMetaInfo::GetWBMode, 0, "COLOR TEMPERATURE"},
        {"unknown WB value", {le.S(0x1002, {0x0777})}, &CExifMetaInfo::GetWBMode, 0, ""},
        {"custom 2", {le.S(0x1002, {0x0F01})}, &CExifMetaInfo::GetWBMode, 0, "CUSTOM2"},
        {"tessiva preset", {le.S(0x1401, {0x0200}), le.S(0x1003, {0x0301})}, &CExifMetaInfo::GetTessivaName, 0, "TESSIVA VIVID"},
        {"tessiva value not listed", {le.S(0x1401, {0x9999}), le.S(0x1003, {0x0301})}, &CExifMetaInfo::GetTessivaName, -256, ""},
        {"monochrome preset", {le.S(0x1003, {0x0310})}, &CExifMetaInfo::GetTessivaName, 0, "SEPIA"},
        {"compression text over 256 bytes", {le.A(0x1000, std::string(300, 'a') + " b")}, &CExifMetaInfo::GetCompressionMode, 0, ""},
    };
    for (auto& c : cases) {
        Bytes note = makerNote(c.entries);
        Bytes jpeg = withMakerNote(note, TIFF_UNDEFINED, uint32_t(note.size()), false);
        CExifMetaInfo info;
        ASSERT_EQ(info.Open(jpeg.data(), u32(jpeg.size())), 0);
        ASSERT_EQ(info.Init(), 0);
        // The preset text makes a decoder that leaves its output alone visible in the rows that
        // expect an empty string.
        char text[300] = "junk";
        EXPECT_EQ((info.*c.decoder)(text), c.result) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
    }
}

TEST(CExifMetaInfo, IsExifWhenOnlyTheFrameAnalysisFails) {
    // Fill bytes before a marker: the Exif walk skips them, the frame analysis does not.
    Tiff t(false);
    uint32_t exif = t.ifd({t.A(0x9003, "2026:01:02 03:04:05")});
    t.setFirst(t.ifd({t.L(0x8769, {exif})}));
    Bytes app1 = kvtest::exifApp1(t.bytes);
    // Together with the segment's own marker this reads FF FF FF E1.
    Bytes filled = {0xFF, 0xFF};
    filled.insert(filled.end(), app1.begin(), app1.end());
    Bytes jpeg = kvtest::jpeg({filled}, 320, 240);
    CExifMetaInfo info;
    ASSERT_EQ(info.Open(jpeg.data(), u32(jpeg.size())), 0);
    int w = -1, h = -1;
    EXPECT_TRUE(info.IsExif(&w, &h));
    // The -1 is replaced by 0: Exif was found, but the size is not known.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    Bytes clean = kvtest::jpeg({app1}, 320, 240);
    // Opens new data on the same object without Close in between, and the answers then come from
    // the new bytes.
    ASSERT_EQ(info.Open(clean.data(), u32(clean.size())), 0);
    EXPECT_TRUE(info.IsExif(&w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

// Pins the reduction of fractions: 6/8 has the common divisor 2 and gives 3/4. The sign ends up on
// the numerator, so 6/-8 gives -3/4, zero becomes 0/1, and a zero denominator returns -1 but still
// writes 0/1.
TEST(CExifMetaInfo, Yakubun) {
    struct Case {
        int n, d, rn, rd, result;
    } cases[] = {
        {6, 8, 3, 4, 0},
        {5, 0, 0, 1, -1},
        {8, 4, 2, 1, 0},
        {7, 13, 7, 13, 0},
        {2147483647, 2147483646, 2147483647, 2147483646, 0},  // coprime: Euclid ends at once
        {2147483646, 1073741823, 2, 1, 0},
        {0, 5, 0, 1, 0},
        {-6, 8, -3, 4, 0},
        {6, -8, -3, 4, 0},
    };
    CExifMetaInfo info;
    for (auto& c : cases) {
        // Starting from 99 shows that both outputs are written in each row, the failing one
        // included.
        int n = 99, d = 99;
        EXPECT_EQ(info.Yakubun(c.n, c.d, &n, &d), c.result) << c.n << "/" << c.d;
        EXPECT_EQ(n, c.rn) << c.n << "/" << c.d;
        EXPECT_EQ(d, c.rd) << c.n << "/" << c.d;
    }
}

// Gives each test a new folder of its own and removes it afterwards, so files and links from one
// test cannot affect another.
class DebugCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kvimagefile-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // remove_all deletes symbolic links themselves and does not go into their targets, so the link
    // back to this folder does no harm.
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(DebugCopy, ReplacesThePreviousCopyPrivately) {
    // The second copy is shorter, so writing over the old file without cutting it would leave 9,
    // 8, 3.
    const u8 first[3] = {1, 2, 3}, second[2] = {9, 8};
    kvimagefile_detail::writeDebugCopy(dir.c_str(), first, 3);
    kvimagefile_detail::writeDebugCopy(dir.c_str(), second, 2);
    std::string path = dir + "/raw.jpg";
    EXPECT_EQ(readFile(path), (Bytes{9, 8}));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugCopy, NeverFollowsAPlantedLinkAndSkipsAMissingFolder) {
    std::string victim = dir + "/victim";
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, dir + "/raw.jpg");
    const u8 data[4] = {'J', 'P', 'E', 'G'};
    kvimagefile_detail::writeDebugCopy(dir.c_str(), data, 4);
    EXPECT_EQ(readFile(victim), (Bytes{'k', 'e', 'e', 'p'}));
    // The link itself has to be gone, not merely left unused, while its target keeps its content.
    EXPECT_FALSE(fs::is_symlink(dir + "/raw.jpg"));

    fs::create_symlink(dir, dir + "/linked");  // the folder itself must not be a link
    // The link leads back to the same folder, so a write through it would create raw.jpg here; the
    // old one is removed first to make that visible.
    fs::remove(dir + "/raw.jpg");
    kvimagefile_detail::writeDebugCopy((dir + "/linked").c_str(), data, 4);
    EXPECT_FALSE(fs::exists(dir + "/raw.jpg"));
    kvimagefile_detail::writeDebugCopy((dir + "/missing").c_str(), data, 4);
    // The writer must not create the folder either.
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

}  // namespace
