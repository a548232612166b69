/*
 * Checks the TIFF storage, directory and entry table code, from the eight-byte header up to
 * defaults taken from a table. Inputs to be read are put together with the Tiff builder, wrapped
 * in a Buffer and opened by a TIFF_Storage, after which a TIFF_Subfile reads the directory at a
 * given offset. Tests that store something put a MemoStream under the storage and call createAs
 * where the others call open. The round trip adds entries, writes the directory, puts the values,
 * writes again and then reopens the bytes through a FileStream. Refused calls are compared with
 * exact error codes, so a different reason for refusing counts as a failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_builders.h"
#include "imagefile/exif_tables.h"
#include "imagefile/tiff.h"

using kvtest::Bytes;
using kvtest::Tiff;

namespace {

// A stream over a byte vector the test keeps.
struct Buffer {
    // The length comes from bytes and not from b, which has been moved from by then. The members
    // are declared in the order this needs: bytes, then length, then the stream that is given
    // pointers to both and is destroyed before them.
    explicit Buffer(Bytes b) : bytes(std::move(b)), length(u32(bytes.size())) { stream.open(bytes.data(), &length, false); }
    Bytes bytes;
    u32 length;
    FileStream stream;
};

// Each case spoils one thing in the header or the first directory. The last one claims 5 entries
// at offset 8, which takes 2 + 5 * 12 = 62 bytes, while the data ends 6 bytes after that offset.
TEST(TIFF_Storage, OpenRefusesWhatIsNoTIFFHeader) {
    auto header = [](std::initializer_list<uint8_t> b) { return Bytes(b); };
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"seven bytes", header({'I', 'I', 42, 0, 8, 0, 0})},
        {"bad order mark", header({'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"magic 43", header({'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"first IFD at 4", header({'I', 'I', 42, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"first IFD past the end", header({'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0})},
        {"entries past the end", header({'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 0, 0, 0, 0})},
    };
    for (auto& c : cases) {
        Buffer b(c.bytes);
        TIFF_Storage s(b.stream);
        EXPECT_EQ(s.open(), IF_NotTIFF) << c.name;
        // A refused open leaves the storage as if it had not been opened: no byte order, and reads
        // answer IF_WrongState. The test does not look at v, which has no value then.
        EXPECT_EQ(s.byteOrder(), 0) << c.name;
        u16 v;
        EXPECT_EQ(s.readShort(1, &v), IF_WrongState) << c.name;
    }
}

TEST(TIFF_Storage, StateRules) {
    Tiff t(false);
    t.setFirst(t.ifd({t.S(0x100, {1})}));
    Buffer b(t.bytes);
    TIFF_Storage s(b.stream);
    ASSERT_EQ(s.open(), 0);
    // A storage is opened or created once; after a successful open both calls are refused.
    EXPECT_EQ(s.open(), IF_WrongState);
    EXPECT_EQ(s.createAs(0), IF_WrongState);

    MemoStream m;
    m.initialize(64);
    TIFF_Storage w(m);
    // An unknown byte order is refused without using up the storage: allocate still reports the
    // wrong state, and the createAs that follows succeeds.
    EXPECT_EQ(w.createAs(0x1234), IF_OutOfRange);
    u32 off;
    EXPECT_EQ(w.allocate(4, off), IF_WrongState);
    ASSERT_EQ(w.createAs(0), 0);
    EXPECT_EQ(w.byteOrder(), TIFF_II);
}

TEST(TIFF_Subfile, BigEndianValuesReadInMachineOrder) {
    Tiff t(true);
    // The bytes within each value differ, so a missed swap shows: 0x0102 would come out as 0x0201
    // and 0x01020304 as 0x04030201.
    uint32_t ifd = t.ifd({t.S(0x0112, {0x0102}), t.R(0x011A, 1, 2), t.L(0x0201, {0x01020304}), t.S(0x0102, {8, 9, 10})});
    t.setFirst(ifd);
    Buffer b(t.bytes);
    TIFF_Storage s(b.stream);
    ASSERT_EQ(s.open(), 0);
    TIFF_Subfile sub(s);
    ASSERT_EQ(sub.read(s.firstIFDOffset()), 0);
    u16 v = 0;
    ASSERT_EQ(sub.valueAt(0x0112, &v), 0);
    EXPECT_EQ(v, 0x0102);
    TIFF_Rational r{};
    ASSERT_EQ(sub.valueAt(0x011A, &r), 0);
    EXPECT_EQ(r.numerator, 1u);
    EXPECT_EQ(r.denominator, 2u);
    u32 l = 0;
    ASSERT_EQ(sub.intValueAt(0x0201, &l), 0);
    EXPECT_EQ(l, 0x01020304u);
    u32 three[3] = {};
    // Three SHORTs take 6 bytes, more than the 4 an entry can hold, so they lie elsewhere in the
    // file and are reached by offset. intValueAt widens them to u32, so the target needs 12 bytes.
    ASSERT_EQ(sub.intValueAt(0x0102, three), 0);
    EXPECT_EQ(three[0], 8u);
    EXPECT_EQ(three[1], 9u);
    EXPECT_EQ(three[2], 10u);
    // A rational is no integer, which is a different answer from a tag that is absent.
    EXPECT_EQ(sub.intValueAt(0x011A, three), IF_WrongType);
    EXPECT_EQ(sub.valueAt(0x9999, three), IF_NoEntry);
}

TEST(TIFF_Subfile, ReadDropsUnknownTypesSortsAndKeepsTheNextOffset) {
    Tiff t(false);
    // The tags are listed out of order, and the one with type 13 stands between good ones. Four
    // entries go in and three have to remain, sorted by tag.
    uint32_t ifd = t.ifd({t.S(0x0110, {3}), t.Raw(0x0111, 13, 1, 77), t.S(0x010F, {2}), t.S(0x0100, {1})}, 0x1234);
    t.setFirst(ifd);
    Buffer b(t.bytes);
    TIFF_Storage s(b.stream);
    ASSERT_EQ(s.open(), 0);
    TIFF_Subfile sub(s);
    ASSERT_EQ(sub.read(ifd), 0);
    ASSERT_EQ(sub.entryCount(), 3);
    EXPECT_EQ(sub.indexAt(0)->tag, 0x0100);
    EXPECT_EQ(sub.indexAt(1)->tag, 0x010F);
    EXPECT_EQ(sub.indexAt(2)->tag, 0x0110);
    EXPECT_EQ(sub.search(0x0111), nullptr);
    EXPECT_EQ(sub.nextIFDOffset(), 0x1234u);
    u16 v;
    ASSERT_EQ(sub.valueAt(0x010F, &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(sub.read(ifd), IF_WrongState);  // read once only
}

TEST(TIFF_Subfile, LyingDirectoriesAndValuesAreRefused) {
    Tiff t(false);
    // The byte sizes are meant to overflow 32-bit arithmetic: 0xFFFFFFFF * 4 is 0x3FFFFFFFC,
    // 0xFFFFFFF0 + 100 wraps to 0x54, and 0x20000000 * 8 is 2^32, which wraps to 0. The last entry
    // stays small: 10 + 40 * 2 = 90.
    uint32_t ifd = t.ifd({
        t.Raw(0x0001, TIFF_LONG, 0xFFFFFFFFu, 16),        // count whose byte size passes 32 bits
        t.Raw(0x0002, TIFF_ASCII, 100, 0xFFFFFFF0u),      // offset + length wraps in 32 bits
        t.Raw(0x0003, TIFF_RATIONAL, 0x20000000u, 8),     // 4 GiB of rationals
        t.Raw(0x0004, TIFF_SHORT, 40, 10),                // runs past the end
    });
    t.setFirst(ifd);
    Buffer b(t.bytes);
    TIFF_Storage s(b.stream);
    ASSERT_EQ(s.open(), 0);
    TIFF_Subfile sub(s);
    // Reading the directory succeeds although its entries lie; the range of a value is checked
    // when the value is fetched.
    ASSERT_EQ(sub.read(ifd), 0);
    std::vector<u8> small(64);
    // The buffer of 64 bytes is smaller than the smallest claim, the 80 bytes of tag 4, so the
    // check has to come before the copying.
    for (u16 tag : {1, 2, 3, 4}) EXPECT_EQ(sub.valueAt(tag, small.data()), IF_OutOfRange) << tag;
    EXPECT_EQ(sub.sizeAt(1), 0xFFFFFFFFu);  // saturates instead of wrapping

    // A directory whose count runs past the data, or beyond 2048 entries.
    for (uint16_t count : {uint16_t(3), uint16_t(2049)}) {
        Tiff u(false);
        u.bytes.resize(8);
        u.setFirst(8);
        u.put16(count);
        // After the count there is room for two entries and the next offset, 28 bytes. Three
        // entries alone need 36, so count 3 runs out of data; 2049 is refused for the number
        // itself, with another code.
        u.bytes.resize(u.bytes.size() + 12 * 2 + 4);
        Buffer ub(u.bytes);
        TIFF_Storage us(ub.stream);
        // open checks the first directory against the data and would refuse this one before read
        // could. createAs goes round that check.
        us.createAs(TIFF_II);
        TIFF_Subfile usub(us);
        EXPECT_EQ(usub.read(8), count > 2048 ? IF_NotTIFF : IF_OutOfRange);
        // After a failed read the subfile is empty, with no entries and offset 0, and not half
        // filled.
        EXPECT_EQ(usub.entryCount(), 0);
        EXPECT_EQ(usub.ifdOffset(), 0u);
    }
}

TEST(TIFF_Subfile, AddChecksInOrder) {
    MemoStream m;
    m.initialize(1 << 16);
    TIFF_Storage s(m);
    ASSERT_EQ(s.createAs(0), 0);
    TIFF_Subfile sub(s);
    EXPECT_EQ(sub.add(0x0100, TIFF_SHORT, 1), 0);
    EXPECT_EQ(sub.add(0x0100, TIFF_SHORT, 1), IF_EntryExists);
    EXPECT_EQ(sub.add(0x0101, 0, 1), IF_WrongType);
    EXPECT_EQ(sub.add(0x0101, 13, 1), IF_WrongType);
    EXPECT_EQ(sub.add(0x0101, TIFF_SHORT, 0), IF_WrongCount);

    TIFF_Subfile full(s);
    for (u32 i = 0; i < 2048; ++i) ASSERT_EQ(full.add(u16(i), TIFF_BYTE, 1), 0) << i;
    // Tag 5000 is new, since the loop used 0 to 2047, so the refusal comes from the limit of 2048
    // entries and not from a duplicate.
    EXPECT_EQ(full.add(u16(5000), TIFF_BYTE, 1), IF_NoMemory);

    ASSERT_EQ(sub.write(), 0);
    // The first write fixes the size of the directory, so entries have to be added before it.
    EXPECT_EQ(sub.add(0x0200, TIFF_SHORT, 1), IF_WrongState);
}

// Writes an IFD in two phases and reads the file back in both byte orders.
TEST(TIFF_Subfile, WriteReservesValuesBehindTheDirectoryAndRewritesInPlace) {
    for (u16 order : {TIFF_II, TIFF_MM}) {
        MemoStream m;
        m.initialize(4096);
        TIFF_Storage s(m);
        ASSERT_EQ(s.createAs(order), 0);
        const u8 odd = 0;
        s.tail();
        s.writeByte(1, &odd);  // the stream now ends at an odd offset (9)
        TIFF_Subfile sub(s);
        ASSERT_EQ(sub.add(0x010F, TIFF_ASCII, 20), 0);
        ASSERT_EQ(sub.add(0x0100, TIFF_SHORT, 1), 0);
        ASSERT_EQ(sub.add(0x011A, TIFF_RATIONAL, 1), 0);
        ASSERT_EQ(sub.write(), 0);
        // The IFD moves from 9 to 10, because TIFF wants directories at even offsets.
        EXPECT_EQ(sub.ifdOffset(), 10u);
        const TIFF_DirectoryEntry* text = sub.search(0x010F);
        ASSERT_NE(text->value, 0u);
        EXPECT_EQ(text->value % 2, 0u);
        // The count takes 2 bytes, three entries 36 and the next offset 4, so the directory ends
        // at 10 + 2 + 36 + 4 = 52. The text may not start before that.
        EXPECT_GE(text->value, 10u + 2 + 3 * 12 + 4);

        // The array has the full 20 bytes the entry was added with, since atPut gets no length and
        // goes by the count in the entry.
        char make[20] = "Korvalux camera";
        const u16 width = 0x0A0B;
        const TIFF_Rational res = {300, 1};
        ASSERT_EQ(sub.atPut(0x010F, make), 0);
        ASSERT_EQ(sub.atPut(0x0100, &width), 0);
        ASSERT_EQ(sub.atPut(0x011A, &res), 0);
        ASSERT_EQ(sub.write(), 0);
        // The header has to point at the directory before the file is opened again: back finds the
        // IFD through it.
        ASSERT_EQ(s.setFirstIFDOffset(sub.ifdOffset()), 0);

        u32 len = m.size();
        FileStream f;
        f.open(m.buffer, &len, false);
        TIFF_Storage back(f);
        ASSERT_EQ(back.open(), 0);
        EXPECT_EQ(back.byteOrder(), order);
        TIFF_Subfile rd(back);
        ASSERT_EQ(rd.read(back.firstIFDOffset()), 0);
        EXPECT_EQ(rd.search(0x010F)->value, text->value);
        char got[20] = {};
        ASSERT_EQ(rd.valueAt(0x010F, got), 0);
        EXPECT_STREQ(got, make);
        u16 w = 0;
        ASSERT_EQ(rd.valueAt(0x0100, &w), 0);
        EXPECT_EQ(w, width);
        TIFF_Rational r{};
        ASSERT_EQ(rd.valueAt(0x011A, &r), 0);
        EXPECT_EQ(r.numerator, 300u);
        EXPECT_EQ(r.denominator, 1u);
    }
}

TEST(TIFF_Subfile, CopyEntriesCopiesStructureAndValues) {
    // The source is big-endian and the target little-endian, so values must be converted on the
    // way. Orientation 6 is stored as 00 06; copied byte for byte it would read back as 0x0600,
    // which is 1536.
    Tiff t(true);
    uint32_t ifd = t.ifd({t.A(0x010F, "Korvalux"), t.S(0x0112, {6}), t.R(0x011A, 72, 1), t.S(0x9999, {1})});
    t.setFirst(ifd);
    Buffer b(t.bytes);
    TIFF_Storage src(b.stream);
    ASSERT_EQ(src.open(), 0);
    TIFF_Subfile in(src);
    ASSERT_EQ(in.read(ifd), 0);

    MemoStream m;
    m.initialize(4096);
    TIFF_Storage dst(m);
    ASSERT_EQ(dst.createAs(TIFF_II), 0);
    TIFF_Subfile out(dst);
    ASSERT_EQ(out.copyEntries(in, Exif_CompEntries), 0);
    EXPECT_EQ(out.search(0x9999), nullptr);  // not in the table
    char make[16] = {};
    ASSERT_EQ(out.valueAt(0x010F, make), 0);
    EXPECT_STREQ(make, "Korvalux");
    u16 orientation = 0;
    ASSERT_EQ(out.valueAt(0x0112, &orientation), 0);
    EXPECT_EQ(orientation, 6);
}

TEST(TIFF_Entry, GetPutAndTableLookups) {
    Tiff t(false);
    uint32_t ifd = t.ifd({t.A(0x010F, "KV"), t.S(0x0128, {3}), t.L(0x8769, {100}), t.S(0x0100, {640})});
    t.setFirst(ifd);
    Buffer b(t.bytes);
    TIFF_Storage s(b.stream);
    ASSERT_EQ(s.open(), 0);
    TIFF_Subfile sub(s);
    ASSERT_EQ(sub.read(ifd), 0);

    u16 orientation = 0;
    EXPECT_EQ(Exif_CompEntries->get(0x0112, &orientation, sub), 0);  // default
    EXPECT_EQ(orientation, 1);
    TIFF_Rational r;
    EXPECT_EQ(Exif_CompEntries->get(0x011A, &r, sub), IF_NoEntry);  // no default
    // A tag the table gives no answer for is IF_OutOfRange, as opposed to IF_NoEntry for a known
    // tag the directory lacks. The row for 0x9003 is in Exif_ExifIFDEntries.
    EXPECT_EQ(Exif_CompEntries->get(0x9003, nullptr, sub), IF_OutOfRange);
    const TIFF_Entry* row = Exif_ExifIFDEntries->find(0x9003);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->baseType(), TIFF_ASCII);
    EXPECT_TRUE(row->variable());

    u32 exif = 0;
    EXPECT_EQ(Exif_CompEntries->get(0x8769, &exif, sub), 0);
    EXPECT_EQ(exif, 100u);
    u32 width = 0;  // SHORT delivered through a SHORT|LONG row
    EXPECT_EQ(TIFF_Reader::theBasicTags->get(0x0100, &width, sub), 0);
    EXPECT_EQ(width, 640u);
    char text[8];
    EXPECT_EQ(Exif_CompEntries->get(0x010F, text, sub), IF_WrongCount);  // exact count 1 wanted
    // With its closing zero "KV" takes 3 bytes: room for 8 is enough, room for 2 is refused.
    EXPECT_EQ(Exif_CompEntries->get(0x010F, text, 8, sub), 0);
    EXPECT_STREQ(text, "KV");
    EXPECT_EQ(Exif_CompEntries->get(0x010F, text, 2, sub), IF_WrongCount);
    EXPECT_EQ(Exif_CompEntries->get(0x0128, nullptr, sub), 0);  // checks only

    // Storing needs a writable stream: a new IFD.
    MemoStream m;
    m.initialize(1024);
    TIFF_Storage ws(m);
    ASSERT_EQ(ws.createAs(0), 0);
    TIFF_Subfile w(ws);
    // The count of 12 fits "Korvalux KV" exactly, 11 characters and the closing zero.
    ASSERT_EQ(w.add(0x010F, TIFF_ASCII, 12), 0);
    ASSERT_EQ(w.add(0x0100, TIFF_LONG, 1), 0);
    EXPECT_EQ(Exif_CompEntries->put(0x010F, "Korvalux KV", w), 0);  // variable count: any count
    const u32 v = 7;
    EXPECT_EQ(TIFF_Reader::theBasicTags->put(0x0100, &v, w), IF_WrongType);  // type 0 cannot store
    // Same entry and same value as the refused put above, so the difference lies in the table row.
    EXPECT_EQ(TIFF_Writer::theRequiredTags->put(0x0100, &v, w), 0);
    // put fills entries that exist and does not add one: 0x0112 was not added to w.
    EXPECT_EQ(Exif_CompEntries->put(0x0112, &v, w), IF_NoEntry);
}

TEST(TIFF_Subfile, GetAllDeliversDefaultsOrEmptiesTheRow) {
    Tiff t(false);
    uint32_t ifd = t.ifd({t.S(0x0112, {8})});
    t.setFirst(ifd);
    Buffer b(t.bytes);
    TIFF_Storage s(b.stream);
    ASSERT_EQ(s.open(), 0);
    TIFF_Subfile sub(s);
    ASSERT_EQ(sub.read(ifd), 0);

    TIFF_Rational res{};
    u16 unit = 0, orientation = 0;
    // A row with count 0 closes the list. The directory holds 0x0112 alone, so the other two
    // values have to come from the table of defaults.
    TIFF_Entry requests[] = {
        {0x0112, TIFF_SHORT, 1, &orientation},
        {0x011A, TIFF_RATIONAL, 1, &res},
        {0x0128, TIFF_SHORT, 1, &unit},
        {0, 0, 0, nullptr},
    };
    ASSERT_EQ(sub.getAll(requests, Exif_CompMandatoryEntries), 0);
    EXPECT_EQ(orientation, 8);
    // The default resolution is 720000 / 10000 = 72.
    EXPECT_EQ(res.numerator, 720000u);
    EXPECT_EQ(res.denominator, 10000u);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(requests[1].count, 1u);

    TIFF_Entry again[] = {{0x011A, TIFF_RATIONAL, 1, &res}, {0, 0, 0, nullptr}};
    ASSERT_EQ(sub.getAll(again, nullptr), 0);
    // Without a table of defaults a missing tag is no error. The call returns 0 and sets the count
    // of the row to 0, so callers have to look at the count before they use the value.
    EXPECT_EQ(again[0].count, 0u);
}

TEST(EntryTables, SizesAndDefaults) {
    // Counts up to the closing row with count 0, which is not included. A table with 0 rows
    // consists of that closing row.
    auto rows = [](const TIFF_Entry* t) {
        int n = 0;
        while (t[n].count != 0) ++n;
        return n;
    };
    EXPECT_EQ(rows(Exif_CompEntries), 19);
    EXPECT_EQ(rows(Exif_UncompRGBEntries), 27);
    EXPECT_EQ(rows(Exif_UncompYCCEntries), 30);
    EXPECT_EQ(rows(Exif_CompThumbnailEntries), 22);
    EXPECT_EQ(rows(Exif_ExifIFDEntries), 60);
    EXPECT_EQ(rows(Exif_CompMandatoryEntries), 3);
    EXPECT_EQ(rows(Exif_YCCMandatoryEntries), 0);
    EXPECT_EQ(rows(Exif_ExifIFDMandatoryEntries), 3);
    EXPECT_EQ(rows(GPS_Entries), 31);
    EXPECT_EQ(rows(Exif_InterOperabilityIFDEntries), 5);
    EXPECT_EQ(rows(TIFF_Writer::theRequiredTags), 10);
    EXPECT_EQ(rows(TIFF_Reader::theBasicTags), 12);

    EXPECT_EQ(TIFF_TransferFunctionDefault[0], 0);
    EXPECT_EQ(TIFF_TransferFunctionDefault[1], 0);
    EXPECT_EQ(TIFF_TransferFunctionDefault[2], 2);
    EXPECT_EQ(TIFF_TransferFunctionDefault[254], 64971);
    EXPECT_EQ(TIFF_TransferFunctionDefault[255], 65535);
    // The curve may not fall anywhere, which catches a wrong value among the entries not compared
    // one by one.
    for (int i = 1; i < 256; ++i) EXPECT_LE(TIFF_TransferFunctionDefault[i - 1], TIFF_TransferFunctionDefault[i]);

    const auto* refYCC = static_cast<const TIFF_Rational*>(Exif_UncompYCCEntries->find(0x0214)->data);
    const auto* refRGB = static_cast<const TIFF_Rational*>(Exif_UncompRGBEntries->find(0x0214)->data);
    // The values come in pairs of black and white, so index 2 is the black point of the second
    // component: 128 for chroma, which is centred there, and 0 for green.
    EXPECT_EQ(refYCC[2].numerator, 128u);
    EXPECT_EQ(refRGB[2].numerator, 0u);
    // The version is four characters compared without a closing zero, hence memcmp and not a
    // string comparison.
    EXPECT_EQ(std::memcmp(Exif_ExifIFDEntries->find(0xA000)->data, "0100", 4), 0);
    EXPECT_EQ(std::memcmp(Exif_Version, "0230", 4), 0);
}

}  // namespace
