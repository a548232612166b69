// Captured images are real files: outside tools read the JPEG's Exif and decode a RAW's
// embedded JPEG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "camsim/codec.h"
#include "camsim/imagegen.h"

using namespace camsim;

namespace {

// Generates images in memory and checks them two ways: written to scratch files for exiftool and
// djpeg to read, and walked directly as TIFF structures to reach the maker note. The expected
// values come from one shared sample record. Scratch names carry the process id, so test processes
// running side by side do not overwrite each other's files, and they fall back to /tmp when HOME
// is unset. The tests remove their files at the end.
std::string scratch(const std::string& name) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/camsim_" + std::to_string(::getpid()) + "_" + name;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& b) {
    std::string path = scratch(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // an outside tool opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
}

// Runs a command whose arguments are our own scratch paths; gives its output and status.
std::string run(const std::string& cmd, int* status) {
    std::string out;
    // Captures standard output only, so callers wanting error text add 2>&1. The command passes
    // through a shell, which is why callers quote the path; a tool that is not installed shows up
    // as a nonzero status.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) { *status = -1; return out; }
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

ExifInfo sample() {
    ExifInfo ex;
    ex.make = "Korv";
    ex.model = "ZRM9A";
    ex.dateTime = "2026:03:15 10:11:12";
    ex.cardPath = "\\DCIM\\100ZRM9A\\KV000042.JPG";
    ex.frameNumber = 42;
    ex.frameKind = 6;
    return ex;
}

// Low byte first: 2A 00 gives 42.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Finds an IFD entry; gives its type, count and the offset of its value (inline or pointed).
bool findTag(const std::vector<uint8_t>& t, size_t base, size_t ifd, uint16_t tag, uint16_t& type, uint32_t& count,
             size_t& at) {
    if (ifd + 2 > t.size()) return false;
    size_t n = le16(&t[ifd]);
    // Entries are 12 bytes each after the 2-byte count; the second condition stops at an entry
    // that would run past the buffer, whatever the count claims.
    for (size_t i = 0; i < n && ifd + 2 + 12 * (i + 1) <= t.size(); ++i) {
        const uint8_t* e = &t[ifd + 2 + 12 * i];
        if (le16(e) != tag) continue;
        type = le16(e + 2);
        count = getLE32(e + 4);
        // TIFF type 3 is a 2-byte SHORT and type 4 a 4-byte LONG; the rest count as single bytes,
        // which fits ASCII and UNDEFINED.
        size_t unit = type == 3 ? 2 : type == 4 ? 4 : 1;
        // Values of up to 4 bytes sit in the entry itself, so one LONG is inline, while a 20-byte
        // date is reached through an offset counted from base.
        at = size_t(count) * unit <= 4 ? size_t(e + 8 - t.data()) : base + getLE32(e + 8);
        // A value overrunning the buffer also gives false, although the outputs have been set by
        // then.
        return at + size_t(count) * unit <= t.size();
    }
    return false;
}

}  // namespace

TEST(CamsimImages, ExiftoolReadsTheJpegsExif) {
    ExifInfo ex = sample();
    std::string path = writeFile("a.jpg", makeJpeg(64, 48, 3, &ex));
    int status = 0;
    // Three -s options print bare values, one per line in the order asked, so the output can be
    // compared exactly.
    std::string out = run("exiftool -s -s -s -Model -DateTimeOriginal -ImageWidth '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "ZRM9A\n2026:03:15 10:11:12\n64\n");
    // Decodes the picture and throws it away; the status is what counts, and the captured error
    // text explains a failure.
    out = run("djpeg -outfile /dev/null '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::remove(path.c_str());
}

TEST(CamsimImages, MakerNoteCarriesFrameNumberCardPathAndKind) {
    std::vector<uint8_t> app1 = makeExifPayload(sample());
    ASSERT_GT(app1.size(), 6u);
    // The payload opens with the 6-byte Exif identifier, and TIFF offsets count from the byte
    // after it.
    std::vector<uint8_t> tiff(app1.begin() + 6, app1.end());
    // "I" marks little-endian data, which le16 and getLE32 rely on.
    ASSERT_EQ(tiff[0], 'I');
    size_t ifd0 = getLE32(&tiff[4]);
    uint16_t type;
    uint32_t count;
    // Every search overwrites these three, and a missing tag leaves them unset, so the lookups are
    // ASSERTs.
    size_t at;
    ASSERT_TRUE(findTag(tiff, 0, ifd0, 0x8769, type, count, at));
    size_t exif = getLE32(&tiff[at]);
    ASSERT_TRUE(findTag(tiff, 0, exif, 0x9003, type, count, at));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tiff[at])), "2026:03:15 10:11:12");
    // 19 characters plus the terminating NUL.
    EXPECT_EQ(count, 20u);
    ASSERT_TRUE(findTag(tiff, 0, exif, 0x927C, type, count, at));
    std::vector<uint8_t> mn(tiff.begin() + long(at), tiff.begin() + long(at + count));
    ASSERT_GE(mn.size(), 12u);
    size_t mnIfd = getLE32(&mn[8]);  // offsets count from the maker note's first byte
    ASSERT_TRUE(findTag(mn, 0, mnIfd, kTagFrameNumber, type, count, at));
    EXPECT_EQ(type, 4);
    EXPECT_EQ(getLE32(&mn[at]), 42u);
    ASSERT_TRUE(findTag(mn, 0, mnIfd, kTagCardPath, type, count, at));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mn[at])), "\\DCIM\\100ZRM9A\\KV000042.JPG");
    ASSERT_TRUE(findTag(mn, 0, mnIfd, kTagFrameKind, type, count, at));
    EXPECT_EQ(le16(&mn[at]), 6);
}

TEST(CamsimImages, RawEmbedsAJpegAtItsHeaderOffsets) {
    std::vector<uint8_t> raw = makeRaw(64, 48, 5, sample());
    ASSERT_GT(raw.size(), kRawJpegLengthAt + 4);
    // The RAW header stores these fields high byte first, unlike the TIFF data above.
    auto be32 = [&](size_t at) {
        return uint32_t(raw[at]) << 24 | uint32_t(raw[at + 1]) << 16 | uint32_t(raw[at + 2]) << 8 | raw[at + 3];
    };
    uint32_t off = be32(kRawJpegOffsetAt), len = be32(kRawJpegLengthAt);
    // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10 and
    // pass.
    ASSERT_LE(uint64_t(off) + len, raw.size());
    std::vector<uint8_t> jpeg(raw.begin() + off, raw.begin() + off + len);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // The end-of-image marker must be the last two bytes, so the header's length has to be exact.
    EXPECT_EQ(jpeg[len - 2], 0xFF);
    EXPECT_EQ(jpeg[len - 1], 0xD9);
    std::string path = writeFile("raw_embedded.jpg", jpeg);
    int status = 0;
    std::string out = run("djpeg -outfile /dev/null '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    out = run("exiftool -s -s -s -DateTimeOriginal '" + path + "'", &status);
    EXPECT_EQ(out, "2026:03:15 10:11:12\n");
    std::remove(path.c_str());
}
