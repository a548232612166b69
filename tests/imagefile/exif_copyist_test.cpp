// The copyists: strips and entropy-coded data copied as stored, tags taken over through the
// entry tables (compared with exiftool's view of source and copy), thumbnails kept or dropped,
// APP2 segments replaced, and sources that lie about their own extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// A tag that both source builders put into IFD0 as a LONG and that the copies are expected to
// leave behind. exiftool has a name for it, so its absence from a copy appears in the lists of
// differences as IFD0:CameraLabel.
constexpr u16 kPrivateTag = 0xC7A1;

// The bytes of every strip of an IFD, in table order.
Bytes stripsOf(const Bytes& tiff, u32 ifdOffset, u32 base = 0) {
    // Strip offsets count from the TIFF header, so whatever precedes `base` is cut off first and
    // the offsets can then index r.bytes directly.
    Reading r(Bytes(tiff.begin() + base, tiff.end()));
    TIFF_Storage storage(r.stream);
    TIFF_Subfile ifd(storage);
    // The order of the conditions matters: the storage has to be open before its first IFD offset
    // means anything. An `ifdOffset` of 0 selects the first IFD, and a failure here or below gives
    // an empty result.
    if (storage.open() || ifd.read(ifdOffset ? ifdOffset : storage.firstIFDOffset())) return {};
    const u32 n = ifd.countAt(0x0111);
    std::vector<u32> offsets(n), counts(n);
    // Both entries are read into u32 whatever their stored type, so SHORT and LONG tables go
    // through the same code.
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
        // A line such as `"IFD0:Make": "Korva",` gives the key IFD0:Make. The search for the colon
        // starts at the key's closing quote, which passes over the colon between group and tag.
        // Lines without a quoted key, such as the brackets around the object, are skipped.
        const size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1), colon = line.find(':', q2);
        if (q1 == std::string::npos || q2 == std::string::npos || colon == std::string::npos) continue;
        const std::string key = line.substr(q1 + 1, q2 - q1 - 1);
        // The temporary file's name and dates and the tool's own entries differ between two files
        // with equal metadata, so they would drown the real differences.
        if (key == "SourceFile" || key.rfind("System:", 0) == 0 || key.rfind("ExifTool:", 0) == 0) continue;
        if (key.find("Offset") != std::string::npos) continue;  // StripOffsets, ThumbnailOffset
        std::string value = line.substr(colon + 1);
        // The last property of the JSON object has no comma. Dropping it elsewhere lets a value
        // compare equal when its tag is last in one file and not in the other.
        if (!value.empty() && value.back() == ',') value.pop_back();
        view[key] = value;
    }
    return view;
}

// The keys whose values differ or that only one side has.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    // The result has a fixed order: first the keys of `a` that are changed or missing in `b`,
    // sorted, then the keys found in `b` alone. That is why the tests expect CameraLabel, lost
    // from the source, before Artist, new in the copy, although Artist sorts first.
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
    // The source is big-endian with SHORT byte counts, while the destinations below are
    // little-endian with types of their own. A copy that took over raw entry bytes instead of
    // converting values would fail here.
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
        // The strips are 5 bytes of 0x30, 6 of 0x31 and 7 of 0x32, 18 bytes in all. Lengths and
        // contents both differ, so a swapped, shortened or repeated strip changes the joined data.
        Bytes strip(5 + i, u8(0x30 + i));
        ASSERT_EQ(source.allocate(u32(strip.size()), at), 0);
        ASSERT_EQ(source.movePosition(at), 0);
        ASSERT_EQ(source.writeByte(u32(strip.size()), strip.data()), 0);
        offsets.push_back(at);
        data.insert(data.end(), strip.begin(), strip.end());
    }
    const u16 counts[3] = {5, 6, 7};
    // The offsets are known once the strips have been allocated, so the values go in after the IFD
    // was written. `from` itself is handed to the copyist later and carries them; the source is
    // not opened again from its bytes.
    ASSERT_EQ(from.atPut(0x0111, offsets.data()), 0);
    ASSERT_EQ(from.atPut(0x0117, counts), 0);

    // One destination IFD and the status expected from copying the three source strips into it.
    // `offsetsType` serves for the byte counts as well, and an `offsetsCount` of 0 asks for an IFD
    // without strip entries.
    struct Case {
        const char* name;
        u16 offsetsType;
        u32 offsetsCount, countsCount;
        u32 padding;  // bytes in the destination before the strips
        i16 status;
    };
    // A SHORT offset reaches 65535 at most, so 70000 bytes of padding push the strips out of its
    // range and give 1202. With no padding the same types succeed. A destination whose offsets or
    // counts do not number three, like the source's, gives 1206.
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
        // 131072 bytes leave room for the 70000 bytes of padding, so that case fails on the
        // offset's type and not on a full stream.
        out.initialize(1u << 17);
        TIFF_Storage destination(out);
        ASSERT_EQ(destination.createAs(TIFF_II), 0);
        TIFF_Subfile to(destination);
        if (c.offsetsCount) {
            ASSERT_EQ(to.add(0x0111, c.offsetsType, c.offsetsCount), 0);
            ASSERT_EQ(to.add(0x0117, c.offsetsType, c.countsCount), 0);
        } else {
            // An unrelated entry gives the IFD something to write while tags 0x0111 and 0x0117
            // stay absent.
            ASSERT_EQ(to.add(0x0100, TIFF_LONG, 1), 0);
        }
        ASSERT_EQ(to.write(), 0);
        u32 at = 0;
        if (c.padding) {
            ASSERT_EQ(destination.allocate(c.padding, at), 0);
        }
        ASSERT_EQ(TIFF_Copyist(from, to).copy(), c.status);
        if (c.status) continue;
        // The copy sets the destination's strip entries in the IFD object, so the IFD is written a
        // second time. It is then linked as the first IFD, because stripsOf opens the finished
        // bytes from the header on.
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
    // The last count grows from 7 to 700 while the strip's data stays as it was. The exact error
    // depends on the stream, so the test asks for a failure and not for one code.
    const u16 tooLong[3] = {5, 6, 700};
    ASSERT_EQ(from.atPut(0x0117, tooLong), 0);
    EXPECT_NE(TIFF_Copyist(from, to).copy(), 0);
}

// ---- Exif_UncompCopyist

Written uncompSource(bool gps, bool thumbnail, u16 order = TIFF_II) {
    // Builds the TIFF that the uncompressed tests copy: a 48 x 40 image with strips, on request a
    // GPS IFD and a 16 x 12 thumbnail. Entries are added before writeSubfiles and receive their
    // values after it. The thumbnail goes in before the image, which puts the image data at the
    // end of the file.
    const auto image = picture(48, 40, 7);
    const auto thumb = picture(16, 12, 80);
    return writtenBy<Exif_UncompRGBWriter>(
        [&](Exif_UncompRGBWriter& w) -> i16 {
            // ASCII counts include the closing NUL: "Korva" needs 6, and "R98" below needs 4.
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

// A copy of a file through a copyist opened on its reader: `steps` between openOn and close.
template <class Reader, class Copyist, class Steps>
Written copyWith(const Bytes& sourceFile, Steps steps, i16* openError = nullptr) {
    // Opens the source, runs one copyist over it and returns the bytes with the first error met.
    // If the source itself does not open, `file` stays empty and `openError` is left untouched.
    // Otherwise the bytes come back even after an error, so callers check `status` first.
    Reading r(sourceFile);
    Reader reader(r.stream);
    Written out;
    if ((out.status = reader.open())) return out;
    MemoStream stream;
    stream.initialize(1u << 20);
    {
        // The copyist lives in a block of its own, so it is closed and destroyed before the bytes
        // are taken from the stream.
        Copyist copyist(stream);
        out.status = copyist.openOn(reader);
        // Lets a test tell a refusal by openOn from an error in a later step, which `status` alone
        // would not show.
        if (openError) *openError = out.status;
        if (!out.status) out.status = steps(copyist);
        // close runs even when openOn or a step failed, and its own result counts when nothing
        // failed before it. An earlier error is therefore not covered up by the one close may add.
        const i16 closed = copyist.close();
        if (!out.status) out.status = closed;
    }
    out.file = bytesOf(stream);
    return out;
}

// A whole uncompressed copy; `change` runs between openOn and copySubfiles.
template <class Change>
Written uncompCopy(const Bytes& sourceFile, Change change, i16* openError = nullptr) {
    return copyWith<Exif_UncompReader, Exif_UncompCopyist>(
        sourceFile,
        [&](Exif_UncompCopyist& c) -> i16 {
            // `change` gets the copyist while its IFDs can still take new entries. Its error ends
            // the copy before any source data is carried over.
            if (i16 e = change(c)) return e;
            if (i16 e = c.copySubfiles()) return e;
            if (i16 e = c.copyThumbnail()) return e;
            return c.copyImage();
        },
        openError);
}

TEST(Exif_UncompCopyist, CopiesStripsAndKnownTagsOnly) {
    // One source per byte order, because the copy is expected to keep the order it finds and not
    // settle on a fixed one.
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
        // The next IFD after the first is IFD1, so this compares the thumbnail's strips. Strips
        // are compared by content, since their offsets may differ between the two files.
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
        // The listed messages are accepted because the source is built that way: its GPS IFD holds
        // nothing but tag 0x0000, and it has an interoperability IFD inside a TIFF. Any other
        // message fails the test.
        EXPECT_EQ(validationFaults(copy.file, "uc_v.tif",
                                   {"Missing required TIFF GPS tag 0x001b GPSProcessingMethod",
                                    "InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF"}),
                  std::vector<std::string>{});
    }
}

// Every step before openOn gives 1001, as does openOn on a reader not open or a second openOn.
template <class Copyist, class Reader>
void refusesUntilOpen(Copyist& c, Reader& open, Reader& unopened) {
    // Leaves `c` open on `open`, so the caller goes on from there and has to close it. The
    // unopened reader comes before the good one to show that a refused openOn does not use up the
    // copyist.
    EXPECT_EQ(c.copySubfiles(), 1001);
    EXPECT_EQ(c.copyThumbnail(), 1001);
    EXPECT_EQ(c.copyImage(), 1001);
    EXPECT_EQ(c.close(), 1001);
    EXPECT_EQ(c.openOn(unopened), 1001);
    ASSERT_EQ(c.openOn(open), 0);
    EXPECT_EQ(c.openOn(open), 1001);
}

TEST(Exif_UncompCopyist, EdgeCases) {
    // No thumbnail: no IFD1. A caller's GPS entry on a source without GPS data: a GPS IFD and its
    // pointer.
    const Written source = uncompSource(false, false);
    ASSERT_EQ(source.status, 0);
    const Written copy = uncompCopy(source.file, [](Exif_UncompCopyist& c) -> i16 {
        const u8 version[4] = {2, 3, 0, 0};
        // The source was built without GPS entries, so this entry is the one reason for the copy
        // to have a GPS IFD.
        if (i16 e = c.gpsIFD->add(0x0000, TIFF_BYTE, 4)) return e;
        return c.gpsIFD->atPut(0x0000, version);
    });
    ASSERT_EQ(copy.status, 0);
    Reading r(copy.file);
    Exif_UncompReader reader(r.stream);
    ASSERT_EQ(reader.open(), 0);
    EXPECT_EQ(reader.ifd1(), nullptr);
    // An offset of 0 ends the chain of IFDs; any other value would send a reader after an IFD1
    // that the copy does not have.
    EXPECT_EQ(reader.ifd0()->nextIFDOffset(), 0u);
    ASSERT_NE(reader.gpsIFD(), nullptr);
    u8 version[4] = {};
    ASSERT_EQ(reader.gpsIFD()->valueAt(0x0000, version), 0);
    EXPECT_EQ(version[1], 3);

    // A source whose GPS pointer names an empty GPS IFD: the copy's pointer is 0, not the
    // source's offset.
    const Written emptyGPS = writtenBy<Exif_UncompRGBWriter>([](Exif_UncompRGBWriter& w) -> i16 {
        const auto image = picture(8, 8, 0);
        // Called without adding any GPS entry, which leaves a pointer in IFD0 to a GPS IFD with
        // nothing in it.
        if (i16 e = w.writeGPSSubfiles()) return e;
        return w.writeAll(image.get(), nullptr);
    });
    ASSERT_EQ(emptyGPS.status, 0);
    const Written noGPS = uncompCopy(emptyGPS.file, [](Exif_UncompCopyist&) -> i16 { return 0; });
    ASSERT_EQ(noGPS.status, 0);
    kvtest::Opened withPointer(emptyGPS.file), copied(noGPS.file);
    // Starts at 1 and then holds the source's nonzero offset, so the 0 expected at the end has to
    // be read from the copy.
    u32 pointer = 1;
    ASSERT_EQ(withPointer.ifd.intValueAt(0x8825, &pointer), 0);
    EXPECT_NE(pointer, 0u);
    ASSERT_EQ(copied.ifd.intValueAt(0x8825, &pointer), 0);
    EXPECT_EQ(pointer, 0u);

    // A source cut inside its image strips: its IFDs read, the strip copy fails in its stream.
    const Written full = uncompSource(true, true);
    // The image data is written last, so the 100 missing bytes come out of its strips while
    // headers and IFDs stay whole.
    const Bytes cut(full.file.begin(), full.file.end() - 100);
    // -1 would remain if the source's reader had refused the file, so the check for 0 also proves
    // that openOn was reached.
    i16 opened = -1;
    const Written truncated = uncompCopy(cut, [](Exif_UncompCopyist&) -> i16 { return 0; }, &opened);
    EXPECT_EQ(opened, 0);
    EXPECT_NE(truncated.status, 0);

    // The refusals of a closed copyist, and openOn after close: one copyist, one copy.
    Reading again(full.file);
    Exif_UncompReader open(again.stream);
    ASSERT_EQ(open.open(), 0);
    MemoStream out;
    out.initialize(1u << 20);
    Exif_UncompCopyist c(out);
    // Shares the stream with the opened reader but is not opened itself: the copyist has to look
    // at the reader's state, not at whether the stream is usable.
    Exif_UncompReader closed(again.stream);
    refusesUntilOpen(c, open, closed);
    EXPECT_EQ(c.close(), 0);
    EXPECT_EQ(c.openOn(open), 1001);  // one copyist, one copy
}

// ---- The compressed copyists

u16 be16(const Bytes& b, size_t at) { return u16(b[at] << 8 | b[at + 1]); }

// Where the segment with `marker` begins, or the file's size.
size_t segmentAt(const Bytes& f, u8 marker) {
    // Starts behind the two bytes of SOI. A segment's length counts its own two bytes but not the
    // marker, so a segment at 2 with length 100 is followed by one at 2 + 2 + 100 = 104. The walk
    // stops at SOS, because entropy-coded data has no segment lengths to follow.
    for (size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF;) {
        if (f[at + 1] == marker) return at;
        if (f[at + 1] == 0xDA) break;
        at += 2 + be16(f, at + 2);
    }
    return f.size();
}
// The markers in file order, with SOS as the last entry if the walk gets that far. Comparing two
// lists shows lost, added and reordered segments.
std::vector<u8> markers(const Bytes& f) {
    std::vector<u8> out;
    for (size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF;) {
        out.push_back(f[at + 1]);
        if (f[at + 1] == 0xDA) break;
        at += 2 + be16(f, at + 2);
    }
    return out;
}
// Runs to the end of the file, so a comparison covers the scan header, the coded data, EOI and
// anything left behind it. Without an SOS the result is empty.
Bytes fromSOS(const Bytes& f) { return Bytes(f.begin() + segmentAt(f, 0xDA), f.end()); }

// What a JPEG source should contain. The defaults give a JPEG thumbnail and one APP2 segment.
struct CompSourceOptions {
    // 0 leaves the thumbnail out, 1 stores it as uncompressed strips, and 4 and 5 store it as
    // JPEG.
    u16 thumbnailKind = 4;
    u32 description = 0;  // bytes of ImageDescription in IFD0
    // Takes precedence over `thumbnailKind` when set. The image is borrowed and has to live until
    // compSource returns.
    const Image_YCC* jpegThumbnail = nullptr;
    int app2 = 1;
};

Written compSource(const CompSourceOptions& o) {
    const auto image = picture(64, 48, 3);
    const auto thumb = picture(32, 24, 70);
    const Bytes app2(40, 0x5A);
    return writtenBy<Exif_CompWriter>([&](Exif_CompWriter& w) -> i16 {
        // Every APP2 segment has the same 40 bytes of payload and is registered before the IFDs
        // are written.
        for (int i = 0; i < o.app2; ++i)
            if (i16 e = w.setAPP2(app2.data(), u32(app2.size()))) return e;
        if (i16 e = w.imageIFD->add(0x010F, TIFF_ASCII, 6)) return e;
        if (i16 e = w.imageIFD->add(kPrivateTag, TIFF_LONG, 1)) return e;
        if (o.description)
            if (i16 e = w.imageIFD->add(0x010E, TIFF_ASCII, o.description)) return e;
        if (i16 e = w.gpsIFD->add(0x0000, TIFF_BYTE, 4)) return e;
        if (i16 e = w.interopIFD->add(0x0001, TIFF_ASCII, 4)) return e;
        // Gives the thumbnail an Exif IFD of its own, so the copy test can see whether that IFD
        // under IFD1 is carried over too.
        if (i16 e = w.thumbnailExifIFD->add(0xA001, TIFF_SHORT, 1)) return e;
        if (i16 e = w.writeSubfiles(image.get())) return e;
        const u32 secret = 1;
        const u8 version[4] = {2, 3, 0, 0};
        const u16 srgb = 1;
        if (i16 e = w.imageIFD->atPut(0x010F, "Korva")) return e;
        if (i16 e = w.imageIFD->atPut(kPrivateTag, &secret)) return e;
        if (o.description) {
            // `o.description` counts the closing NUL, so the text is one character shorter: 20000
            // bytes hold 19999 letters.
            const std::string text(o.description - 1, 'd');
            if (i16 e = w.imageIFD->atPut(0x010E, text.c_str())) return e;
        }
        if (i16 e = w.gpsIFD->atPut(0x0000, version)) return e;
        if (i16 e = w.interopIFD->atPut(0x0001, "R98")) return e;
        if (i16 e = w.thumbnailExifIFD->atPut(0xA001, &srgb)) return e;
        if (o.jpegThumbnail) {
            if (i16 e = w.writeCompThumbnail(o.jpegThumbnail)) return e;
        } else if (o.thumbnailKind) {
            if (i16 e = w.writeThumbnail(thumb.get(), o.thumbnailKind)) return e;
        }
        return w.writeRGB(image.get());
    });
}

// A JFIF APP0 segment put in front of the Exif APP1.
Bytes withJFIF(const Bytes& f) {
    // The length 16 covers itself and 14 bytes of payload, so the segment takes 18 bytes with its
    // marker. Offsets inside the Exif data count from its TIFF header and stay valid when the APP1
    // moves back by 18.
    const Bytes app0 = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
    Bytes out(f.begin(), f.begin() + 2);
    out.insert(out.end(), app0.begin(), app0.end());
    out.insert(out.end(), f.begin() + 2, f.end());
    return out;
}

template <class Copyist, class Steps>
Written compCopy(const Bytes& sourceFile, Steps steps) {
    return copyWith<Exif_CompReader, Copyist>(sourceFile, steps);
}

// The order the full copyist is driven in: IFDs, then thumbnail, then image data. The first error
// ends it.
i16 plainCopy(Exif_CompCopyist& c) {
    if (i16 e = c.copySubfiles()) return e;
    if (i16 e = c.copyThumbnail()) return e;
    return c.copyImage();
}

// The thumbnail's JPEG stream as stored, with its length taken from tag 0x0202 of IFD1. A file
// that does not open, or has no IFD1 or no such tag, gives an empty result, so a comparison of two
// files is backed up by decoding the bytes as well.
Bytes thumbnailBytes(const Bytes& file) {
    Reading r(file);
    Exif_CompReader reader(r.stream);
    u32 length = 0;
    if (reader.open() || !reader.ifd1() || reader.ifd1()->intValueAt(0x0202, &length)) return {};
    Bytes out(length);
    if (reader.getCompThumbnail(out.data(), length)) return {};
    return out;
}

TEST(Exif_CompCopyist, CopiesTagsThumbnailAndImageData) {
    struct Case {
        const char* name;
        u16 kind;
        bool jfif;
    };
    for (const Case c : {Case{"jpeg", 4, false}, Case{"jpeg_jfif", 5, true}, Case{"strips", 1, false},
                         Case{"none", 0, false}}) {
        SCOPED_TRACE(c.name);
        CompSourceOptions o;
        o.thumbnailKind = c.kind;
        Written source = compSource(o);
        ASSERT_EQ(source.status, 0);
        if (c.jfif) source.file = withJFIF(source.file);
        const Written copy = compCopy<Exif_CompCopyist>(source.file, [](Exif_CompCopyist& cp) -> i16 {
            if (i16 e = cp.imageIFD->add(0x013B, TIFF_ASCII, 5)) return e;
            if (i16 e = cp.imageIFD->atPut(0x013B, "Test")) return e;
            return plainCopy(cp);
        });
        ASSERT_EQ(copy.status, 0);
        // Equal bytes from SOS on show that the image was carried over and not decoded and
        // compressed again.
        EXPECT_EQ(fromSOS(copy.file), fromSOS(source.file));
        EXPECT_EQ(markers(copy.file), markers(source.file));
        EXPECT_EQ(djpeg(copy.file, std::string("cc_") + c.name).errors, "");
        EXPECT_EQ(differences(exifView(source.file, "cc_src.jpg"), exifView(copy.file, "cc_copy.jpg")),
                  (std::vector<std::string>{"IFD0:CameraLabel", "IFD0:Artist"}));
        std::vector<std::string> known = {// the source's APP2 payload is the test's own bytes
                                          "[minor] Unknown APP2 segment"};
        if (c.kind == 1) {
            // exiftool's rules for JPEG files want a JPEG thumbnail in IFD1; this source carries the
            // uncompressed strip thumbnail that the writer's kind 1 makes, and the copy keeps it
            known.insert(known.end(), {"is not allowed in JPEG", "Invalid value for IFD1 tag 0x0103 Compression",
                                       "Missing required JPEG IFD1 tag 0x0201", "Missing required JPEG IFD1 tag 0x0202"});
        }
        EXPECT_EQ(validationFaults(copy.file, std::string("cc_v_") + c.name, known), std::vector<std::string>{});
        if (c.kind >= 4) {
            const Bytes thumb = thumbnailBytes(copy.file);
            EXPECT_EQ(thumb, thumbnailBytes(source.file));
            EXPECT_EQ(djpeg(thumb, "cc_thumb").errors, "");
        }
        Reading r(copy.file);
        Exif_CompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        Image_RGB* thumb = nullptr;
        ASSERT_EQ(reader.readThumbnail(thumb), 0);
        // readThumbnail hands over an image that the caller must delete. For a source without a
        // thumbnail it succeeds and leaves the pointer null.
        std::unique_ptr<Image_RGB> owned(thumb);
        EXPECT_EQ(thumb != nullptr, c.kind != 0);
        // Uncompressed strips have to give back the exact pixels of the picture; JPEG thumbnails
        // lose detail, so for those the stored bytes are compared above.
        if (c.kind == 1) {
            EXPECT_EQ(kvtest::rowsOf(*thumb), kvtest::rowsOf(*picture(32, 24, 70)));
        }
        ASSERT_NE(reader.gpsIFD(), nullptr);
        ASSERT_NE(reader.interopIFD(), nullptr);
        EXPECT_EQ(reader.ifd1ExifIFD() != nullptr, c.kind != 0);
    }
}

// A source whose APP1 holds a description and a JPEG thumbnail of noise, about 60 KiB in all.
Written nearlyFullSource() {
    // Static, so the noise is made once and outlives the options that point to it; an empty
    // `yPlane` marks the first call.
    static Image_YCC noise(2, 1);
    if (!noise.yPlane) {
        noise.create(224, 160);
        // Fills 224 * 160 * 2 = 71680 bytes from `yPlane` on, twice the 35840 luminance samples.
        // That relies on the chroma planes following in the same block. Noise hardly compresses,
        // which keeps the JPEG large.
        pictures::randomBytes(noise.yPlane, 224 * 160 * 2, 11);
    }
    CompSourceOptions o;
    o.description = 20000;
    o.jpegThumbnail = &noise;
    return compSource(o);
}

TEST(Exif_CompCopyist, ThumbnailDroppedToKeepAPP1Under64KiB) {
    const Written source = nearlyFullSource();
    ASSERT_EQ(source.status, 0);
    ASSERT_GT(thumbnailBytes(source.file).size(), 20000u);
    // In this source the APP1 follows SOI directly, so its marker is at 2 and its length at 4. The
    // segment ends at 4 + length.
    const u32 sourceAPP1 = be16(source.file, 4);
    // Adds an Artist of 40001 bytes. With the description of 20000 and a thumbnail of more than
    // 20000 that passes 80000, beyond the 65535 a segment length can express; without the
    // thumbnail there is room again. The parameter is the writers' base class, so both copyists
    // can be passed.
    auto grow = [](Exif_Writer& w) -> i16 {
        const std::string artist(40000, 'a');
        if (i16 e = w.imageIFD->add(0x013B, TIFF_ASCII, u32(artist.size() + 1))) return e;
        return w.imageIFD->atPut(0x013B, artist.c_str());
    };
    const Written copy = compCopy<Exif_CompCopyist>(source.file, [&](Exif_CompCopyist& c) -> i16 {
        if (i16 e = grow(c)) return e;
        return plainCopy(c);
    });
    ASSERT_EQ(copy.status, 0);
    // No IFD1, and the copy ends at the source's EOI: nothing of the dropped thumbnail after it.
    Reading r(copy.file);
    Exif_CompReader reader(r.stream);
    ASSERT_EQ(reader.open(), 0);
    EXPECT_EQ(reader.ifd1(), nullptr);
    EXPECT_EQ(reader.ifd0()->nextIFDOffset(), 0u);
    EXPECT_EQ(fromSOS(copy.file), fromSOS(source.file));
    const size_t app2 = segmentAt(copy.file, 0xE2);
    EXPECT_EQ(app2, 4 + size_t(be16(copy.file, 4)));  // the next segment right after APP1
    // From the APP2 on, source and copy have to be equally long. Leftover thumbnail bytes at the
    // end would make the copy longer.
    EXPECT_EQ(copy.file.size() - app2, source.file.size() - (4 + sourceAPP1));
    EXPECT_EQ(djpeg(copy.file, "cc_dropped").errors, "");

    // The reduced copyist drops it too, with 1007.
    const Written ex = compCopy<Exif_CompCopyistEx>(source.file, [&](Exif_CompCopyistEx& c) -> i16 {
        if (i16 e = grow(c)) return e;
        if (i16 e = c.copyCompThumbnail()) return e;
        return c.copyImage();
    });
    EXPECT_EQ(ex.status, 1007);
}

TEST(Exif_CompCopyist, LyingSourcesAndClosedCopyists) {
    CompSourceOptions o;
    o.thumbnailKind = 4;
    const Written source = compSource(o);
    ASSERT_EQ(source.status, 0);
    // The thumbnail's offset pointed past the source's end.
    Bytes lying = source.file;
    {
        Reading r(lying);
        Exif_CompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        const auto* e = reader.ifd1()->search(0x0201);
        ASSERT_NE(e, nullptr);
        // The entry's value field: IFD1 offset + 2 + 12 i + 8, counted from the TIFF header.
        u32 index = 0;
        while (reader.ifd1()->indexAt(index)->tag != 0x0201) ++index;
        // With the TIFF header at 12, IFD1 at 100 and the entry at index 3, the field is at 12 +
        // 100 + 2 + 36 + 8 = 158: 2 bytes of entry count, 12 per entry, then 8 for tag, type and
        // count.
        const size_t field = reader.tiffHeaderOffset() + reader.ifd1()->ifdOffset() + 2 + 12 * index + 8;
        // The file's size, read as an offset from the TIFF header, which itself lies inside the
        // file, points beyond the last byte. The bytes are copied in the host's order, so the host
        // has to be little-endian too.
        const u32 past = u32(lying.size());
        std::memcpy(lying.data() + field, &past, 4);  // the source is little-endian
    }
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex);
        const Written copy = ex ? compCopy<Exif_CompCopyistEx>(lying, [](Exif_CompCopyistEx& c) { return c.copyCompThumbnail(); })
                                : compCopy<Exif_CompCopyist>(lying, [](Exif_CompCopyist& c) {
                                      if (i16 e = c.copySubfiles()) return e;
                                      return c.copyThumbnail();
                                  });
        EXPECT_NE(copy.status, 0);
    }
    // A segment of the source that runs past its end, after the APP1.
    const size_t dqt = segmentAt(source.file, 0xDB);
    Bytes cut = source.file;
    // Sets the high byte of the length, which makes it at least 0xFF00 = 65280 whatever the low
    // byte holds.
    cut[dqt + 2] = 0xFF;  // a DQT length far beyond the file
    {
        Reading r(cut);
        Exif_CompReader reader(r.stream);
        EXPECT_NE(reader.open(), 0);  // the reader refuses it first
    }

    Reading r(source.file);
    Exif_CompReader reader(r.stream);
    ASSERT_EQ(reader.open(), 0);
    MemoStream out;
    out.initialize(1u << 20);
    Exif_CompCopyistEx c(out);
    // Checked here because refusesUntilOpen is shared with the uncompressed copyist and does not
    // call this step.
    EXPECT_EQ(c.copyCompThumbnail(), 1001);
    Exif_CompReader unopened(r.stream);
    refusesUntilOpen(c, reader, unopened);
    const u8 byte = 0;
    // One byte too many: a segment length of 65535 includes its own 2 bytes, which leaves 65533
    // for the payload.
    Bytes big(65534);
    EXPECT_EQ(c.setAPP2(&byte, 0), 1000);
    EXPECT_EQ(c.setAPP2(big.data(), 65534), 1000);
    // The two refused calls above do not count towards the limit, since 512 more are still
    // accepted.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(c.setAPP2(&byte, 1), 0);
    EXPECT_EQ(c.setAPP2(&byte, 1), 1000);  // the 513th
    EXPECT_EQ(c.close(), 0);
}

TEST(Exif_CompCopyistEx, DefaultsReducedTagsAndReplacedAPP2) {
    CompSourceOptions o;
    o.thumbnailKind = 5;
    Written source = compSource(o);
    ASSERT_EQ(source.status, 0);
    // The source loses ComponentsConfiguration and PixelYDimension: their tags become others.
    {
        Reading r(source.file);
        Exif_CompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        TIFF_Subfile* exif = reader.exifIFD();
        for (u32 i = 0; i < exif->entryCount(); ++i) {
            const u16 tag = exif->indexAt(i)->tag;
            // Changing the tag number alone hides an entry from lookups while the IFD keeps its
            // size and its offsets. 0 marks entries to leave as they are.
            const u16 other = tag == 0x9101 ? 0x9109 : tag == 0xA003 ? 0xA004 : 0;
            if (!other) continue;
            const size_t at = reader.tiffHeaderOffset() + exif->ifdOffset() + 2 + 12 * i;
            // Low byte first, as the source is little-endian.
            source.file[at] = u8(other), source.file[at + 1] = u8(other >> 8);
        }
    }
    const Bytes first(100, 0x31), second(200, 0x32);
    // This copyist is driven without copySubfiles: copyCompThumbnail follows directly on the APP2
    // calls, and copyImage comes last.
    const Written copy = compCopy<Exif_CompCopyistEx>(source.file, [&](Exif_CompCopyistEx& c) -> i16 {
        if (i16 e = c.setAPP2(first.data(), u32(first.size()))) return e;
        if (i16 e = c.setAPP2(second.data(), u32(second.size()))) return e;
        if (i16 e = c.copyCompThumbnail()) return e;
        return c.copyImage();
    });
    ASSERT_EQ(copy.status, 0);
    // Exactly the two payloads, in order, right after the APP1; the source's own APP2 is gone.
    const std::vector<u8> m = markers(copy.file);
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], 0xE1);
    EXPECT_EQ(m[1], 0xE2);
    EXPECT_EQ(m[2], 0xE2);
    EXPECT_EQ(std::count(m.begin(), m.end(), 0xE2), 2);
    const size_t app2 = segmentAt(copy.file, 0xE2);
    // The payload starts 4 bytes into the segment, after marker and length, and ends 100 bytes
    // later at 104.
    EXPECT_EQ(Bytes(copy.file.begin() + app2 + 4, copy.file.begin() + app2 + 104), first);
    EXPECT_EQ(fromSOS(copy.file), fromSOS(source.file));
    EXPECT_EQ(djpeg(copy.file, "cx").errors, "");
    EXPECT_EQ(thumbnailBytes(copy.file), thumbnailBytes(source.file));

    Reading r(copy.file);
    Exif_CompReader reader(r.stream);
    ASSERT_EQ(reader.open(), 0);
    u8 components[4] = {}, version[4] = {};
    ASSERT_EQ(reader.exifIFD()->valueAt(0x9101, components), 0);
    // The source no longer has this tag, so the value is the copyist's default: Y, Cb, Cr and an
    // unused fourth place.
    EXPECT_EQ(Bytes(components, components + 4), (Bytes{1, 2, 3, 0}));
    ASSERT_EQ(reader.exifIFD()->valueAt(0x9000, version), 0);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{'0', '2', '3', '0'}));
    u32 height = 0, width = 0;
    // The source's height entry was renamed above, so 48 cannot have been taken over from it.
    ASSERT_EQ(reader.exifIFD()->intValueAt(0xA003, &height), 0);
    ASSERT_EQ(reader.exifIFD()->intValueAt(0xA002, &width), 0);
    EXPECT_EQ(height, 48u);
    EXPECT_EQ(width, 64u);
    // The reduced set: Make and the private tag are not carried; GPS and Interoperability are not
    // copied by this class.
    EXPECT_EQ(reader.ifd0()->search(0x010F), nullptr);
    EXPECT_EQ(reader.ifd0()->search(kPrivateTag), nullptr);
    EXPECT_EQ(reader.gpsIFD(), nullptr);
    u32 compression = 0;
    ASSERT_NE(reader.ifd1(), nullptr);
    ASSERT_EQ(reader.ifd1()->intValueAt(0x0103, &compression), 0);
    // 6 is the TIFF code for a JPEG-compressed thumbnail.
    EXPECT_EQ(compression, 6u);
    EXPECT_EQ(validationFaults(copy.file, "cx_v", {"[minor] Unknown APP2 segment"}), std::vector<std::string>{});
}

}  // namespace
