// Dataset unpacking: well-formed datasets land in the records; truncated, over-long and
// count-lying datasets fail without reading past the bytes or touching the record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datasets.h"
#include "ptp_bytes.h"

using namespace kpl;
using kpltest::PtpBytes;
using kpltest::val;

// C linkage keeps the symbol name unmangled, so the definition can sit in a C source. A plain C++
// declaration would look for a mangled name and fail to link.
extern "C" int kplRecordsCompileAsC(void);

namespace {

// Exact-size heap copy, so a read past the end is caught by the address sanitizer.
std::unique_ptr<uint8_t[]> exact(const std::vector<uint8_t>& v) {
    // An empty vector still gets one byte of storage, while the callers pass the vector's own
    // size, 0, alongside the pointer.
    auto p = std::make_unique<uint8_t[]>(v.size() ? v.size() : 1);
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!v.empty()) std::memcpy(p.get(), v.data(), v.size());
    return p;
}

// Taking the array by reference keeps sizeof field at 256 and rejects other lengths at compile
// time. With a plain pointer parameter, sizeof would be the pointer's size and the search would
// stop after a few bytes.
bool terminated(const char (&field)[256]) { return memchr(field, 0, sizeof field) != nullptr; }

}  // namespace

TEST(PtpRecords, HeaderCompilesAsC) { EXPECT_EQ(kplRecordsCompileAsC(), 3870); }

// The first byte counts 16-bit units, so the reader moves on by 1 + 2 * count bytes: 7 for a count
// of 3, 9 for 4, 1 for 0. Neither the mode nor an early zero unit changes that distance. DropLast
// gives up the last counted unit whatever it holds, so "ABCD" without a terminator becomes "ABC",
// while "AB" with its counted zero comes out whole.
TEST(PtpString, DecodesPerLibrary) {
    struct Case {
        std::vector<uint8_t> bytes;
        StringMode mode;
        const char* text;
        size_t advance;
    } cases[] = {
        {{3, 'A', 0, 'B', 0, 0, 0}, StringMode::KeepAll, "AB", 7},
        {{3, 'A', 0, 'B', 0, 0, 0}, StringMode::DropLast, "AB", 7},
        {{0}, StringMode::KeepAll, "", 1},
        {{0}, StringMode::DropLast, "", 1},
        {{4, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, StringMode::KeepAll, "ABCD", 9},
        {{4, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, StringMode::DropLast, "ABC", 9},
        {{3, 'A', 0, 0, 0, 'C', 0}, StringMode::KeepAll, "A", 7},  // stops at the first zero
        {{2, 0x41, 0x30, 0, 0}, StringMode::KeepAll, "A", 5},       // keeps the low byte
    };
    for (const Case& c : cases) {
        auto data = exact(c.bytes);
        char dst[256];
        // The fill makes any byte that the decoder leaves alone show up in the zero check at the
        // end of the loop.
        std::memset(dst, 'x', sizeof dst);
        const uint8_t* next = ptpBytesToString(dst, sizeof dst, data.get(), data.get() + c.bytes.size(), c.mode);
        ASSERT_NE(next, nullptr);
        EXPECT_STREQ(dst, c.text);
        EXPECT_EQ(size_t(next - data.get()), c.advance);
        // Starting at the text's length covers the terminator and the rest of the field, so no
        // earlier content of the destination may survive behind a short string.
        for (size_t i = strlen(c.text); i < sizeof dst; ++i) ASSERT_EQ(dst[i], 0) << "not zero-filled at " << i;
    }
}

TEST(PtpString, TruncatedStringFails) {
    // The inputs lack, in turn, the count byte itself, one byte of the last unit (6 bytes where a
    // count of 3 needs 7), both bytes of the only unit, and nearly all of the 511 bytes that a
    // count of 255 asks for.
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, {3, 'A', 0, 'B', 0, 0}, {1}, {255, 'A', 0}}) {
        auto data = exact(bytes);
        char dst[256] = "keep";
        EXPECT_EQ(ptpBytesToString(dst, sizeof dst, data.get(), data.get() + bytes.size(), StringMode::KeepAll),
                  nullptr);
    }
}

TEST(PtpString, TextFillingItsFieldStaysTerminated) {
    // 255 units without a zero unit: the IP library keeps them all; the field still ends in 0.
    PtpBytes d;
    d.units(std::string(255, 'Z'));
    auto data = exact(d.b);
    char dst[256];
    std::memset(dst, 'x', sizeof dst);
    ASSERT_NE(ptpBytesToString(dst, sizeof dst, data.get(), data.get() + d.size(), StringMode::KeepAll), nullptr);
    // 255 characters and the terminator fill the 256 bytes exactly, so this is the longest text a
    // count byte can describe and nothing is cut.
    EXPECT_EQ(strlen(dst), 255u);
    // A smaller destination cuts the text to leave room for the terminator.
    char small[8];
    // Seven characters and the terminator fill these 8 bytes. Cutting is not a failure: the call
    // still returns a position, unlike the truncated input above, which gives null.
    std::memset(small, 'x', sizeof small);
    ASSERT_NE(ptpBytesToString(small, sizeof small, data.get(), data.get() + d.size(), StringMode::KeepAll), nullptr);
    EXPECT_STREQ(small, "ZZZZZZZ");
}

// The encoder counts the terminating zero as a unit, so "AB" takes 1 + 2 * 3 = 7 bytes and an
// empty string takes 3, not the single zero byte that the decoder also accepts. The longest text
// is therefore 254 characters, 511 bytes with a count of 255. A result of 0 means the text was
// refused.
TEST(PtpString, Encodes) {
    // The size matters to the 255-character case: with its terminator that text would need 1 + 2 *
    // 256 = 513 bytes, which fits in 514. The refusal must therefore come from the count byte and
    // not from the area.
    uint8_t buf[514];
    ASSERT_EQ(encodePtpString("AB", buf, sizeof buf), 7u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 7), (std::vector<uint8_t>{3, 'A', 0, 'B', 0, 0, 0}));
    EXPECT_EQ(encodePtpString("", buf, sizeof buf), 3u);
    EXPECT_EQ(encodePtpString(std::string(254, 'a').c_str(), buf, sizeof buf), 511u);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(encodePtpString(std::string(255, 'a').c_str(), buf, sizeof buf), 0u) << "does not fit the count byte";
    EXPECT_EQ(encodePtpString("AB", buf, 6), 0u) << "does not fit the area";
}

// Values are read in little-endian order and widened to int32_t by the sign of their type: the
// bytes 00 80 give -32768 as INT16 and 32768 as UINT16. Types without a fixed width, here the
// string type and 7, report size 0 and value 0, so a size of 0 must not be taken for a readable
// value.
TEST(PtpValues, WidenByType) {
    struct Case {
        KPL_PTP_DATA_TYPE type;
        std::vector<uint8_t> bytes;
        uint32_t size;
        int32_t value;
    } cases[] = {
        {KPL_PTP_DATA_TYPE_INT8, {0xFF}, 1, -1},
        {KPL_PTP_DATA_TYPE_UINT8, {0xFF}, 1, 255},
        {KPL_PTP_DATA_TYPE_INT16, {0x00, 0x80}, 2, -32768},
        {KPL_PTP_DATA_TYPE_UINT16, {0x00, 0x80}, 2, 32768},
        {KPL_PTP_DATA_TYPE_INT32, {0xFE, 0xFF, 0xFF, 0xFF}, 4, -2},
        {KPL_PTP_DATA_TYPE_UINT32, {0x78, 0x56, 0x34, 0x12}, 4, 0x12345678},
        {KPL_PTP_DATA_TYPE_STR, {0x12}, 0, 0},
        {7, {0x12}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getDataSize(c.type), c.size) << c.type;
        EXPECT_EQ(getIntData(c.bytes.data(), c.type), c.value) << c.type;
    }
    // The value is cut to the width of the type and then widened again: 0x1FF as INT8 keeps 0xFF
    // and becomes -1. The bytes are not swapped here, since 0x12345 as UINT16 gives 0x2345. An
    // unsigned 32-bit value travels in an int32_t, so -5 keeps its bit pattern, and type 0 gives
    // 0.
    EXPECT_EQ(changeEndian(KPL_PTP_DATA_TYPE_INT8, 0x1FF), -1);
    EXPECT_EQ(changeEndian(KPL_PTP_DATA_TYPE_UINT16, 0x12345), 0x2345);
    EXPECT_EQ(changeEndian(KPL_PTP_DATA_TYPE_INT16, 0xFFFF), -1);
    EXPECT_EQ(changeEndian(KPL_PTP_DATA_TYPE_UINT32, -5), -5);
    EXPECT_EQ(changeEndian(0, 77), 0);
}

TEST(DeviceInfoDataset, Unpacks) {
    PtpBytes d = kpltest::deviceInfoDataset();
    auto data = exact(d.b);
    auto rec = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    ASSERT_EQ(arrangeDevInfoData(data.get(), d.size(), rec.get(), StringMode::KeepAll), 0u);
    EXPECT_EQ(val(rec->StandardVersion), 100);
    EXPECT_EQ(val(rec->VendorExtensionID), 6u);
    EXPECT_STREQ(rec->VendorExtensionDesc, "vendor ext");
    EXPECT_EQ(val(rec->OperationsSupported.Count), 3u);
    EXPECT_EQ(val(rec->OperationsSupported.Codes[2]), 0x1003);
    EXPECT_EQ(val(rec->EventsSupported.Codes[1]), 0x4003);
    EXPECT_EQ(val(rec->ImageFormats.Count), 2u);
    EXPECT_STREQ(rec->Manufacturer, "Korv");
    EXPECT_STREQ(rec->Model, "KV-13");
    EXPECT_STREQ(rec->DeviceVersion, "1.02");
    EXPECT_STREQ(rec->SerialNumber, "SN0042");
}

// The record has room for 256 codes, so 44 of the 300 are dropped, but their 88 bytes must still
// be stepped over. Otherwise the event list and the strings behind them would be read from the
// wrong offset. The last code kept is 0x1001 + 255 = 0x1100.
TEST(DeviceInfoDataset, LongCodeListKeeps256AndStaysInStep) {
    PtpBytes d = kpltest::deviceInfoDataset(300);
    auto data = exact(d.b);
    auto rec = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    ASSERT_EQ(arrangeDevInfoData(data.get(), d.size(), rec.get(), StringMode::DropLast), 0u);
    EXPECT_EQ(val(rec->OperationsSupported.Count), 256u);
    EXPECT_EQ(val(rec->OperationsSupported.Codes[255]), 0x1001 + 255);
    EXPECT_EQ(val(rec->EventsSupported.Count), 2u);
    EXPECT_STREQ(rec->Manufacturer, "Korv");
    EXPECT_STREQ(rec->SerialNumber, "SN0042");
}

TEST(DeviceInfoDataset, NullRecord) {
    PtpBytes d = kpltest::deviceInfoDataset();
    // The dataset is well formed, so only the null record can cause this failure, and it has a
    // result of its own, apart from kDatasetMalformed.
    EXPECT_EQ(arrangeDevInfoData(d.b.data(), d.size(), nullptr, StringMode::KeepAll), kDatasetBadArg);
}

// Every proper prefix of a dataset is truncated: each must fail and leave the record as it was.
template <class Rec, class Unpack>
void expectEveryTruncationFails(const std::vector<uint8_t>& full, Unpack unpack) {
    // The loop stops short of the full length, which would succeed. A dataset passed here must
    // have no bytes that the unpacker ignores at its end, because a prefix that is still complete
    // would return 0 and fail the test. An ASSERT leaves only this helper, so the caller goes on
    // to the next record type.
    for (size_t n = 0; n < full.size(); ++n) {
        auto data = exact(std::vector<uint8_t>(full.begin(), full.begin() + n));
        auto rec = std::make_unique<Rec>();
        // A nonzero pattern is used so that clearing the record before a failure is noticed as
        // well. An unpacker has to finish reading the dataset before it changes the caller's
        // record.
        std::memset(rec.get(), 0x5A, sizeof(Rec));
        ASSERT_NE(unpack(data.get(), n, rec.get()), 0u) << "prefix of " << n << " bytes";
        const uint8_t* p = reinterpret_cast<const uint8_t*>(rec.get());
        for (size_t i = 0; i < sizeof(Rec); ++i) ASSERT_EQ(p[i], 0x5A) << "record written at " << i;
    }
}

// The lambdas bind the string mode, so one helper can drive three unpackers through the same three
// arguments. The record type is named explicitly because the template cannot deduce it from a
// generic lambda.
TEST(Datasets, TruncatedDatasetsFailAndLeaveTheRecord) {
    expectEveryTruncationFails<_KPL_PTP_DEVICE_INFO>(kpltest::deviceInfoDataset().b, [](auto d, size_t n, auto r) {
        return arrangeDevInfoData(d, n, r, StringMode::KeepAll);
    });
    expectEveryTruncationFails<_KPL_PTP_STORAGE_INFO>(kpltest::storageInfoDataset().b, [](auto d, size_t n, auto r) {
        return arrangeStorageInfoData(d, n, r, StringMode::KeepAll);
    });
    expectEveryTruncationFails<_KPL_PTP_OBJECT_INFO>(kpltest::objectInfoDataset().b, [](auto d, size_t n, auto r) {
        return arrangeObjectInfoData(d, n, r, StringMode::DropLast);
    });
}

TEST(Datasets, CountsLongerThanTheDataFail) {
    // A code list that claims more codes than follow.
    PtpBytes d;
    // At two bytes a code, the count 0x40000000 claims 0x80000000 bytes where only 2 follow. The
    // count has to be checked against the bytes left before it is trusted for reading.
    d.u16(100).u32(6).u16(100).str("").u16(0).u32(0x40000000).u16(0x1001);
    auto data = exact(d.b);
    auto rec = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    EXPECT_EQ(arrangeDevInfoData(data.get(), d.size(), rec.get(), StringMode::KeepAll), kDatasetMalformed);
    // A string count byte beyond the data.
    PtpBytes s;
    // The count byte 200 asks for 400 bytes of text, and a single unit of 2 bytes follows. All the
    // fixed fields before it are complete, so the string alone makes the dataset malformed.
    s.u16(4).u16(2).u16(0).u64(1).u64(1).u32(1).u8(200).u16('A');
    auto sdata = exact(s.b);
    _KPL_PTP_STORAGE_INFO srec;
    EXPECT_EQ(arrangeStorageInfoData(sdata.get(), s.size(), &srec, StringMode::KeepAll), kDatasetMalformed);
}

TEST(Datasets, StorageAndObjectInfoUnpack) {
    PtpBytes s = kpltest::storageInfoDataset();
    auto sdata = exact(s.b);
    _KPL_PTP_STORAGE_INFO st;
    // The record is not initialised, so the test must stop here on failure and not go on to
    // compare indeterminate fields.
    ASSERT_EQ(arrangeStorageInfoData(sdata.get(), s.size(), &st, StringMode::DropLast), 0u);
    EXPECT_EQ(val(st.StorageType), 4);
    // Eight different bytes reveal a wrong byte order or swapped halves. The free space below has
    // only its upper half set, so a reader that kept 32 bits would return 0.
    EXPECT_EQ(val(st.MaxCapacity), 0x1122334455667788ull);
    EXPECT_EQ(val(st.FreeSpaceInBytes), 0x0000000100000000ull);
    EXPECT_EQ(val(st.FreeSpaceInImages), 999u);
    EXPECT_STREQ(st.StorageDescription, "SD1");
    EXPECT_STREQ(st.VolumeLabel, "LABEL");

    PtpBytes o = kpltest::objectInfoDataset();
    auto odata = exact(o.b);
    _KPL_PTP_OBJECT_INFO oi;
    // With the record filled beforehand, the empty Keywords text can only pass if the unpacker
    // wrote its zero. A record that happened to be zeroed would hide a field that was never
    // stored.
    std::memset(&oi, 0x5A, sizeof oi);
    ASSERT_EQ(arrangeObjectInfoData(odata.get(), o.size(), &oi, StringMode::KeepAll), 0u);
    EXPECT_EQ(val(oi.StorageID), 0x00010001u);
    EXPECT_EQ(val(oi.ObjectCompressedSize), 123456u);
    EXPECT_EQ(val(oi.ThumbFormat), 0x3808);
    EXPECT_EQ(val(oi.ImagePixWidth), 6000u);
    EXPECT_EQ(val(oi.SequenceNumber), 7u);
    EXPECT_STREQ(oi.Filename, "KV_0001.JPG");
    EXPECT_STREQ(oi.CaptureDate, "20260101T120000");
    EXPECT_TRUE(terminated(oi.Keywords));
    EXPECT_STREQ(oi.Keywords, "");
}

namespace {
// Builds an integer property description for property 0x5005 with GetSet 1. defCur holds the
// default value followed by the current one, and the caller must encode both in the width of type,
// as nothing here checks it: for INT16, {0xFE, 0xFF, 0x02, 0x00} means default -2 and current 2.
// The tail is whatever the form byte calls for, and stays empty for form 0.
PtpBytes intDesc(uint16_t type, std::vector<uint8_t> defCur, uint8_t form, std::vector<uint8_t> tail = {}) {
    PtpBytes d;
    d.u16(0x5005).u16(type).u8(1).raw(defCur).u8(form).raw(tail);
    return d;
}
}  // namespace

TEST(PropDescInt, ValuesWidenByType) {
    struct Case {
        uint16_t type;
        int32_t def, cur;
    } cases[] = {{KPL_PTP_DATA_TYPE_INT8, -1, 5}, {KPL_PTP_DATA_TYPE_UINT8, 255, 5}};
    for (const Case& c : cases) {
        // Both types get the same two bytes, so only the type code decides whether the default
        // 0xFF reads as -1 or 255. The current value 5 is the same either way.
        PtpBytes d = intDesc(c.type, {0xFF, 0x05}, 0);
        auto data = exact(d.b);
        _KPL_PTP_DEVICE_PROP_DESC_INT desc{};
        desc.MinimumValue = 77;  // an unused form's fields keep the caller's values
        ASSERT_EQ(arrangePropDescIntData(data.get(), d.size(), &desc), 0u);
        EXPECT_EQ(val(desc.DevicePropertyCode), 0x5005);
        EXPECT_EQ(val(desc.DataType), c.type);
        EXPECT_EQ(val(desc.GetSet), 1u);
        EXPECT_EQ(val(desc.FactoryDefaultValue), c.def);
        EXPECT_EQ(val(desc.CurrentValue), c.cur);
        EXPECT_EQ(val(desc.FormFlag), 0u);
        EXPECT_EQ(val(desc.MinimumValue), 77);
    }
}

TEST(PropDescInt, RangeAndEnumeration) {
    // The tail of form 1 is minimum, maximum and step in that order, each in the property's own
    // width: 00 80 is -32768, FF 7F is 32767 and 01 00 is 1.
    PtpBytes range = intDesc(KPL_PTP_DATA_TYPE_INT16, {0xFE, 0xFF, 0x02, 0x00}, 1, {0x00, 0x80, 0xFF, 0x7F, 1, 0});
    auto rdata = exact(range.b);
    _KPL_PTP_DEVICE_PROP_DESC_INT desc{};
    ASSERT_EQ(arrangePropDescIntData(rdata.get(), range.size(), &desc), 0u);
    EXPECT_EQ(val(desc.FactoryDefaultValue), -2);
    EXPECT_EQ(val(desc.MinimumValue), -32768);
    EXPECT_EQ(val(desc.MaximumValue), 32767);
    EXPECT_EQ(val(desc.StepSize), 1);

    // 40 values; the caller has 16 slots, or none. Form 3 reads as an enumeration too.
    for (uint8_t form : {uint8_t(2), uint8_t(3)}) {
        // Only the low 16 bits of the caller's count are taken as capacity, so 0x10004 means 4
        // slots, not 65540.
        for (uint32_t slots : {16u, 0u, 0x10000u + 4u}) {
            PtpBytes e = intDesc(KPL_PTP_DATA_TYPE_UINT8, {1, 2}, form);
            e.u16(40);
            for (int i = 0; i < 40; ++i) e.u8(uint8_t(100 + i));
            auto edata = exact(e.b);
            // The array always has 16 entries, whatever capacity is announced, so entries past the
            // announced count stay valid to inspect and must keep -7.
            std::vector<int32_t> values(16, -7);
            _KPL_PTP_DEVICE_PROP_DESC_INT d{};
            // NumberOfValues works in both directions: going in it is the capacity of pValues,
            // coming back it is the number of values stored. A caller that reuses the description
            // has to set it again.
            d.NumberOfValues = slots;
            d.pValues = values.data();
            ASSERT_EQ(arrangePropDescIntData(edata.get(), e.size(), &d), 0u);
            // The smaller of capacity and the 40 values sent: 16, 0 and 4 for the three
            // capacities. The caller is not told through this field that more values existed.
            const uint32_t kept = (slots & 0xFFFF) < 40 ? (slots & 0xFFFF) : 40;
            EXPECT_EQ(val(d.NumberOfValues), kept);
            for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(values[i], i < kept ? int32_t(100 + i) : -7);
        }
    }
}

TEST(PropDescInt, StrTypeReadsValuesAsZero) {
    // The string type has size 0 for the integer reader, so its two values take no bytes and the
    // form byte follows GetSet directly. They are still stored as 0, which is why CurrentValue
    // loses the 9 set below.
    PtpBytes d = intDesc(KPL_PTP_DATA_TYPE_STR, {}, 0);
    auto data = exact(d.b);
    _KPL_PTP_DEVICE_PROP_DESC_INT desc{};
    desc.CurrentValue = 9;
    ASSERT_EQ(arrangePropDescIntData(data.get(), d.size(), &desc), 0u);
    EXPECT_EQ(val(desc.FactoryDefaultValue), 0);
    EXPECT_EQ(val(desc.CurrentValue), 0);
}

TEST(PropDescInt, BadDatasetsFailAndLeaveTheCallersArray) {
    // Enumeration count beyond the bytes; missing range values; missing current value.
    PtpBytes lying = intDesc(KPL_PTP_DATA_TYPE_UINT16, {1, 0, 2, 0}, 2);
    // The count claims 1000 values of 2 bytes, and one value follows. That value, 5, is complete
    // but must not reach the caller's array.
    lying.u16(1000).u16(5);
    // The range has its minimum and maximum but no step: 4 bytes where three UINT16 values need 6.
    PtpBytes shortRange = intDesc(KPL_PTP_DATA_TYPE_UINT16, {1, 0, 2, 0}, 1, {0, 0, 9, 0});
    PtpBytes noCurrent;
    // The data ends after the 4-byte default, so neither the current value nor the form byte is
    // there.
    noCurrent.u16(0x5005).u16(KPL_PTP_DATA_TYPE_UINT32).u8(1).u32(1);
    for (const PtpBytes* d : {&lying, &shortRange, &noCurrent}) {
        auto data = exact(d->b);
        std::vector<int32_t> values(4, -7);
        _KPL_PTP_DEVICE_PROP_DESC_INT desc{};
        desc.NumberOfValues = 4;
        desc.pValues = values.data();
        EXPECT_EQ(arrangePropDescIntData(data.get(), d->size(), &desc), kDatasetMalformed);
        // On failure the capacity and the array are as the caller left them, so the same
        // description can be used for another attempt. The unpacker must therefore check the whole
        // enumeration before it stores a count or a value.
        EXPECT_EQ(val(desc.NumberOfValues), 4u);
        EXPECT_EQ(values, std::vector<int32_t>(4, -7));
    }
    // Slots to fill but no array.
    PtpBytes e = intDesc(KPL_PTP_DATA_TYPE_UINT8, {1, 2}, 2);
    e.u16(1).u8(3);
    // The braces leave pValues null, and the data is well formed, so the result has to be
    // kDatasetBadArg and not kDatasetMalformed. The null array matters only with slots to fill:
    // the form 0 and range tests also leave pValues null, with a capacity of 0, and succeed.
    _KPL_PTP_DEVICE_PROP_DESC_INT desc{};
    desc.NumberOfValues = 1;
    EXPECT_EQ(arrangePropDescIntData(e.b.data(), e.size(), &desc), kDatasetBadArg);
}

TEST(PropDescStr, EnumerationRangeAndOtherForms) {
    PtpBytes e;
    e.u16(0xD201).u16(0xFFFF).u8(1).str("def").str("cur").u8(2).u16(3).str("one").str("two").str("three");
    auto edata = exact(e.b);
    // Each slot is a whole 256-byte text field, and the caller owns them. With two slots for three
    // strings, "three" is dropped and the count comes back as 2.
    char slots[2][256];
    std::memset(slots, 'x', sizeof slots);
    auto desc = std::make_unique<_KPL_PTP_DEVICE_PROP_DESC_STR>();
    desc->NumberOfValues = 2;
    desc->pValues = slots;
    ASSERT_EQ(arrangePropDescStrData(edata.get(), e.size(), desc.get(), StringMode::DropLast), 0u);
    EXPECT_EQ(val(desc->DataType), 0xFFFFu);
    EXPECT_STREQ(desc->FactoryDefaultValue, "def");
    EXPECT_STREQ(desc->CurrentValue, "cur");
    EXPECT_EQ(val(desc->NumberOfValues), 2u);
    EXPECT_STREQ(slots[0], "one");
    EXPECT_STREQ(slots[1], "two");

    PtpBytes r;
    r.u16(0xD201).u16(0xFFFF).u8(0).str("a").str("b").u8(1).str("lo").str("hi").str("1");
    auto rdata = exact(r.b);
    // The description is used again with its earlier count and slots still set; a range leaves
    // them aside and fills its three text fields.
    ASSERT_EQ(arrangePropDescStrData(rdata.get(), r.size(), desc.get(), StringMode::KeepAll), 0u);
    EXPECT_STREQ(desc->MinimumValue, "lo");
    EXPECT_STREQ(desc->MaximumValue, "hi");
    EXPECT_STREQ(desc->StepSize, "1");

    // Form 3: nothing more is read (trailing garbage is ignored).
    PtpBytes o;
    // Read as a string count, 250 would ask for 500 bytes and the call would fail, so success
    // shows that the byte was left alone. This differs from the integer unpacker, which takes form
    // 3 as an enumeration.
    o.u16(0xD201).u16(0xFFFF).u8(0).str("a").str("b").u8(3).u8(250);
    auto odata = exact(o.b);
    ASSERT_EQ(arrangePropDescStrData(odata.get(), o.size(), desc.get(), StringMode::KeepAll), 0u);
    EXPECT_EQ(val(desc->FormFlag), 3u);
}

TEST(PropDescStr, WrongTypeAndBadData) {
    PtpBytes w;
    // Apart from its type this is a complete description, with two UINT16 values and form 0, so
    // the refusal rests on the type code alone and is reported apart from malformed data.
    w.u16(0xD201).u16(KPL_PTP_DATA_TYPE_UINT16).u8(0).u16(1).u16(2).u8(0);
    auto desc = std::make_unique<_KPL_PTP_DEVICE_PROP_DESC_STR>();
    EXPECT_EQ(arrangePropDescStrData(w.b.data(), w.size(), desc.get(), StringMode::KeepAll), kDatasetWrongType);

    PtpBytes lying;
    // The enumeration announces 500 strings and holds one. Although "x" is complete and four slots
    // are free, the first slot must stay empty and the capacity must stay 4.
    lying.u16(0xD201).u16(0xFFFF).u8(0).str("a").str("b").u8(2).u16(500).str("x");
    auto data = exact(lying.b);
    char slots[4][256] = {};
    desc->NumberOfValues = 4;
    desc->pValues = slots;
    EXPECT_EQ(arrangePropDescStrData(data.get(), lying.size(), desc.get(), StringMode::KeepAll), kDatasetMalformed);
    EXPECT_EQ(val(desc->NumberOfValues), 4u);
    EXPECT_STREQ(slots[0], "");
}
