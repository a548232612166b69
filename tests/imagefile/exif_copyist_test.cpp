// The copyists: strips and entropy-coded data copied as stored, tags taken over through the
// entry tables (compared with exiftool's view of source and copy), thumbnails kept or dropped,
// APP2 segments replaced, and sources that lie about their own extent.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "imagefile/exif_copyist.h"
#include "imagefile/exif_tables.h"
#include "imagefile/exif_writers.h"
#include "picture_fixtures.h"
#include "writer_helpers.h"

using kvtest::Bytes;
using namespace wtest;

namespace {

constexpr u16 kPrivateTag = 0xC7A1;

// The bytes of every strip of an IFD, in table order.
Bytes stripsOf(const Bytes& tiff, u32 ifdOffset, u32 base = 0) {
    Reading r(Bytes(tiff.begin() + base, tiff.end()));
    TIFF_Storage storage(r.stream);
    TIFF_Subfile ifd(storage);
    if (storage.open() || ifd.read(ifdOffset ? ifdOffset : storage.firstIFDOffset())) return {};
    const u32 n = ifd.countAt(0x0111);
    std::vector<u32> offsets(n), counts(n);
    if (ifd.intValueAt(0x0111, offsets.data()) || ifd.intValueAt(0x0117, counts.data())) return {};
    Bytes out;
    for (u32 i = 0; i < n; ++i) out.insert(out.end(), r.bytes.begin() + offsets[i], r.bytes.begin() + offsets[i] + counts[i]);
    return out;
}

// exiftool -j -G1 -a as "group:tag" -> value text, without the file's own facts and the
// positions that a copy lays out anew.
std::map<std::string, std::string> exifView(const Bytes& file, const std::string& name) {
    TempFile f(file, name);
    const Output o = capture("exiftool -j -G1 -a " + f.path);
    std::map<std::string, std::string> view;
    std::istringstream lines(o.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1), colon = line.find(':', q2);
        if (q1 == std::string::npos || q2 == std::string::npos || colon == std::string::npos) continue;
        const std::string key = line.substr(q1 + 1, q2 - q1 - 1);
        if (key == "SourceFile" || key.rfind("System:", 0) == 0 || key.rfind("ExifTool:", 0) == 0) continue;
        if (key.find("Offset") != std::string::npos) continue;  // StripOffsets, ThumbnailOffset
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.back() == ',') value.pop_back();
        view[key] = value;
    }
    return view;
}

// The keys whose values differ or that only one side has.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out.push_back(k);
    for (const auto& [k, v] : b)
        if (!a.count(k)) out.push_back(k);
    return out;
}

// ---- TIFF_Copyist

TEST(TIFF_Copyist, StripCountsTypesAndRefusals) {
    // A source IFD with 3 strips of 5, 6 and 7 bytes.
    MemoStream in;
    in.initialize(4096);
    TIFF_Storage source(in);
    ASSERT_EQ(source.createAs(TIFF_MM), 0);
    TIFF_Subfile from(source);
    ASSERT_EQ(from.add(0x0111, TIFF_LONG, 3), 0);
    ASSERT_EQ(from.add(0x0117, TIFF_SHORT, 3), 0);
    ASSERT_EQ(from.write(), 0);
    Bytes data;
    std::vector<u32> offsets;
    for (u32 i = 0; i < 3; ++i) {
        u32 at = 0;
        Bytes strip(5 + i, u8(0x30 + i));
        ASSERT_EQ(source.allocate(u32(strip.size()), at), 0);
        ASSERT_EQ(source.movePosition(at), 0);
        ASSERT_EQ(source.writeByte(u32(strip.size()), strip.data()), 0);
        offsets.push_back(at);
        data.insert(data.end(), strip.begin(), strip.end());
    }
    const u16 counts[3] = {5, 6, 7};
    ASSERT_EQ(from.atPut(0x0111, offsets.data()), 0);
    ASSERT_EQ(from.atPut(0x0117, counts), 0);

    struct Case {
        const char* name;
        u16 offsetsType;
        u32 offsetsCount, countsCount;
        u32 padding;  // bytes in the destination before the strips
        i16 status;
    };
    const Case cases[] = {
        {"long", TIFF_LONG, 3, 3, 0, 0},
        {"short", TIFF_SHORT, 3, 3, 0, 0},
        {"short_too_far", TIFF_SHORT, 3, 3, 70000, 1202},
        {"two_against_three", TIFF_LONG, 2, 2, 0, 1206},
        {"counts_differ", TIFF_LONG, 3, 2, 0, 1206},
        {"no_strip_entries", 0, 0, 0, 0, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoStream out;
        out.initialize(1u << 17);
        TIFF_Storage destination(out);
        ASSERT_EQ(destination.createAs(TIFF_II), 0);
        TIFF_Subfile to(destination);
        if (c.offsetsCount) {
            ASSERT_EQ(to.add(0x0111, c.offsetsType, c.offsetsCount), 0);
            ASSERT_EQ(to.add(0x0117, c.offsetsType, c.countsCount), 0);
        } else {
            ASSERT_EQ(to.add(0x0100, TIFF_LONG, 1), 0);
        }
        ASSERT_EQ(to.write(), 0);
        u32 at = 0;
        if (c.padding) ASSERT_EQ(destination.allocate(c.padding, at), 0);
        ASSERT_EQ(TIFF_Copyist(from, to).copy(), c.status);
        if (c.status) continue;
        ASSERT_EQ(to.write(), 0);
        ASSERT_EQ(destination.setFirstIFDOffset(to.ifdOffset()), 0);
        EXPECT_EQ(stripsOf(bytesOf(out), to.ifdOffset()), data);
    }
    // A source without strips, and one whose strip runs past its end.
    MemoStream out;
    out.initialize(4096);
    TIFF_Storage destination(out);
    ASSERT_EQ(destination.createAs(TIFF_II), 0);
    TIFF_Subfile to(destination);
    ASSERT_EQ(to.add(0x0111, TIFF_LONG, 3), 0);
    ASSERT_EQ(to.add(0x0117, TIFF_LONG, 3), 0);
    TIFF_Subfile empty(source);
    EXPECT_EQ(TIFF_Copyist(empty, to).copy(), 1203);
    const u16 tooLong[3] = {5, 6, 700};
    ASSERT_EQ(from.atPut(0x0117, tooLong), 0);
    EXPECT_NE(TIFF_Copyist(from, to).copy(), 0);
}

// ---- Exif_UncompCopyist

Written uncompSource(bool gps, bool thumbnail, u16 order = TIFF_II) {
    const auto image = picture(48, 40, 7);
    const auto thumb = picture(16, 12, 80);
    return writtenBy<Exif_UncompRGBWriter>(
        [&](Exif_UncompRGBWriter& w) -> i16 {
            if (i16 e = w.imageIFD->add(0x010F, TIFF_ASCII, 6)) return e;
            if (i16 e = w.imageIFD->add(kPrivateTag, TIFF_LONG, 1)) return e;
            if (gps)
                if (i16 e = w.gpsIFD->add(0x0000, TIFF_BYTE, 4)) return e;
            if (i16 e = w.interopIFD->add(0x0001, TIFF_ASCII, 4)) return e;
            if (i16 e = w.writeSubfiles(image.get())) return e;
            const u32 secret = 12345;
            const u8 version[4] = {2, 3, 0, 0};
            if (i16 e = w.imageIFD->atPut(0x010F, "Korva")) return e;
            if (i16 e = w.imageIFD->atPut(kPrivateTag, &secret)) return e;
            if (gps)
                if (i16 e = w.gpsIFD->atPut(0x0000, version)) return e;
            if (i16 e = w.interopIFD->atPut(0x0001, "R98")) return e;
            if (thumbnail)
                if (i16 e = w.writeThumbnail(thumb.get(), 1)) return e;
            return w.writeRGB(image.get());
        },
        order);
}

// A copy through Exif_UncompCopyist; `change` runs between openOn and copySubfiles.
template <class Change>
Written uncompCopy(const Bytes& sourceFile, Change change, i16* openError = nullptr) {
    Reading r(sourceFile);
    Exif_UncompReader reader(r.stream);
    Written out;
    if ((out.status = reader.open())) return out;
    MemoStream stream;
    stream.initialize(1u << 20);
    {
        Exif_UncompCopyist copyist(stream);
        out.status = copyist.openOn(reader);
        if (openError) *openError = out.status;
        if (!out.status) out.status = change(copyist);
        if (!out.status) out.status = copyist.copySubfiles();
        if (!out.status) out.status = copyist.copyThumbnail();
        if (!out.status) out.status = copyist.copyImage();
        const i16 closed = copyist.close();
        if (!out.status) out.status = closed;
    }
    out.file = bytesOf(stream);
    return out;
}

TEST(Exif_UncompCopyist, CopiesStripsAndKnownTagsOnly) {
    for (const u16 order : {TIFF_II, TIFF_MM}) {
        SCOPED_TRACE(order);
        const Written source = uncompSource(true, true, order);
        ASSERT_EQ(source.status, 0);
        const Written copy = uncompCopy(source.file, [](Exif_UncompCopyist& c) -> i16 {
            if (i16 e = c.imageIFD->add(0x013B, TIFF_ASCII, 5)) return e;  // Artist
            return c.imageIFD->atPut(0x013B, "Test");
        });
        ASSERT_EQ(copy.status, 0);
        EXPECT_EQ(copy.file[0], source.file[0]);  // the byte order kept
        EXPECT_EQ(stripsOf(copy.file, 0), stripsOf(source.file, 0));
        kvtest::Opened s(source.file), c(copy.file);
        ASSERT_EQ(c.opened, 0);
        EXPECT_EQ(stripsOf(copy.file, c.ifd.nextIFDOffset()), stripsOf(source.file, s.ifd.nextIFDOffset()));
        EXPECT_EQ(c.ifd.search(kPrivateTag), nullptr);
        // The caller's Artist came in; the private tag (exiftool names 0xC7A1 CameraLabel) stayed out.
        EXPECT_EQ(differences(exifView(source.file, "uc_src.tif"), exifView(copy.file, "uc_copy.tif")),
                  (std::vector<std::string>{"IFD0:CameraLabel", "IFD0:Artist"}));
        Reading r(copy.file);
        Exif_UncompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        ASSERT_NE(reader.gpsIFD(), nullptr);
        EXPECT_EQ(reader.gpsIFD()->countAt(0x0000), 4u);
        ASSERT_NE(reader.interopIFD(), nullptr);
        EXPECT_EQ(validationFaults(copy.file, "uc_v.tif",
                                   {"Missing required TIFF GPS tag 0x001b GPSProcessingMethod",
                                    "InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF"}),
                  std::vector<std::string>{});
    }
}

}  // namespace
