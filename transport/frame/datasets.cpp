/*
 * Turns received PTP datasets into fixed-size structs, and text into PTP strings. The arrange
 * functions run a Reader over the bytes, field by field in wire order; its steps rest on the
 * ptpBytesTo functions, which return the next position, or null when too few bytes are left. Null
 * sticks, so a run of reads needs just one check at its end. Results are built in a local struct
 * and copied out only on success, so a failed call leaves the caller's struct as it was. Numbers
 * are little-endian, and strings keep just the low byte of each 16-bit unit.
 */
#include "datasets.h"

#include <cstring>
#include <vector>

namespace kpl {

namespace {

// Compares n with the bytes that remain instead of moving src, so a large count cannot carry the
// pointer past the end. A null src gives false, which lets a failed read feed the next one.
bool has(const uint8_t* src, const uint8_t* end, size_t n) {
    return src != nullptr && end != nullptr && src <= end && static_cast<size_t>(end - src) >= n;
}

// A cursor over received bytes that stops for good at the first shortfall.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    StringMode mode;

    bool ok() const { return p != nullptr; }
    template <class T>
    void num(T* dst);
    void str(char (&dst)[256]) {
        if (p) p = ptpBytesToString(dst, sizeof dst, p, end, mode);
    }
    // A u32 count followed by that many u16 codes; keeps the first 256, skips the rest.
    void codes(_KPL_PTP_CODE_ARRAY* dst) {
        uint32_t n = 0;
        num(&n);
        if (!p) return;
        // Dividing the bytes left avoids overflow in doubling n. With 5 bytes left 2 codes fit, so
        // a count of 3 fails.
        if (static_cast<size_t>(end - p) / 2 < n) {
            p = nullptr;
            return;
        }
        uint32_t kept = n < 256 ? n : 256;
        for (uint32_t i = 0; i < kept; ++i) {
            uint16_t c = 0;
            ptpBytesToUint16AndChangeEndian(&c, p + 2 * i, end);
            dst->Codes[i] = c;
        }
        dst->Count = kept;
        // Moves by the count received, not the count kept: 300 codes store 256 but pass 600 bytes,
        // so the next field starts in the right place.
        p += 2 * static_cast<size_t>(n);
    }
    // One value of `size` bytes widened by type.
    void value(int32_t* dst, KPL_PTP_DATA_TYPE type) {
        uint32_t s = getDataSize(type);
        if (!p) return;
        if (!has(p, end, s)) {
            p = nullptr;
            return;
        }
        *dst = getIntData(p, type);
        p += s;
    }
};

template <class T>
void Reader::num(T* dst) {
    if (!p) return;
    if constexpr (sizeof(T) == 1) {
        p = ptpBytesToUint8(reinterpret_cast<uint8_t*>(dst), p, end);
    } else if constexpr (sizeof(T) == 2) {
        p = ptpBytesToUint16AndChangeEndian(reinterpret_cast<uint16_t*>(dst), p, end);
    } else if constexpr (sizeof(T) == 4) {
        p = ptpBytesToUint32AndChangeEndian(reinterpret_cast<uint32_t*>(dst), p, end);
    } else {
        p = ptpBytesToUint64AndChangeEndian(reinterpret_cast<uint64_t*>(dst), p, end);
    }
}

// Packed fields cannot be bound to references or pointers: read through a local.
#define readInto(T, r, field)  \
    do {                       \
        T v_{};                \
        (r).num(&v_);          \
        if ((r).ok()) field = v_; \
    } while (0)

}  // namespace

const uint8_t* ptpBytesToUint8(uint8_t* dst, const uint8_t* src, const uint8_t* end) {
    if (!has(src, end, 1)) return nullptr;
    *dst = src[0];
    return src + 1;
}

// Built from single bytes, so neither the host's byte order nor the alignment of src matters: 34
// 12 gives 0x1234.
const uint8_t* ptpBytesToUint16AndChangeEndian(uint16_t* dst, const uint8_t* src, const uint8_t* end) {
    if (!has(src, end, 2)) return nullptr;
    *dst = static_cast<uint16_t>(src[0] | (src[1] << 8));
    return src + 2;
}

const uint8_t* ptpBytesToUint32AndChangeEndian(uint32_t* dst, const uint8_t* src, const uint8_t* end) {
    if (!has(src, end, 4)) return nullptr;
    *dst = static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 | static_cast<uint32_t>(src[2]) << 16 |
           static_cast<uint32_t>(src[3]) << 24;
    return src + 4;
}

// The low half comes first. Both halves go through locals, so with 4 to 7 bytes left *dst is not
// touched.
const uint8_t* ptpBytesToUint64AndChangeEndian(uint64_t* dst, const uint8_t* src, const uint8_t* end) {
    uint32_t lo = 0, hi = 0;
    const uint8_t* p = ptpBytesToUint32AndChangeEndian(&lo, src, end);
    if (p) p = ptpBytesToUint32AndChangeEndian(&hi, p, end);
    if (!p) return nullptr;
    *dst = static_cast<uint64_t>(hi) << 32 | lo;
    return p;
}

// A string is a count byte followed by that many 16-bit units, so 03 41 00 42 00 00 00 gives "AB"
// and moves 7 bytes. The full declared length must be present, and the result points past it even
// when dstSize or an early zero cuts the text short.
const uint8_t* ptpBytesToString(char* dst, size_t dstSize, const uint8_t* src, const uint8_t* end,
                                StringMode mode) {
    if (dst == nullptr || dstSize == 0 || !has(src, end, 1)) return nullptr;
    const size_t n = src[0];
    if (!has(src + 1, end, 2 * n)) return nullptr;
    // DropLast leaves out the final unit whatever its value; the n > 0 test keeps an empty string
    // from wrapping to a huge count.
    const size_t kept = (mode == StringMode::DropLast && n > 0) ? n - 1 : n;
    size_t out = 0;
    for (size_t i = 0; i < kept && out + 1 < dstSize; ++i) {
        char c = static_cast<char>(src[1 + 2 * i]);
        if (c == '\0') break;
        dst[out++] = c;
    }
    std::memset(dst + out, 0, dstSize - out);
    return src + 1 + 2 * n;
}

uint32_t getDataSize(KPL_PTP_DATA_TYPE type) {
    switch (type) {
        case KPL_PTP_DATA_TYPE_INT8:
        case KPL_PTP_DATA_TYPE_UINT8: return 1;
        case KPL_PTP_DATA_TYPE_INT16:
        case KPL_PTP_DATA_TYPE_UINT16: return 2;
        case KPL_PTP_DATA_TYPE_INT32:
        case KPL_PTP_DATA_TYPE_UINT32: return 4;
        default: return 0;
    }
}

// The caller must have checked that the bytes are there, as Reader::value does. Signed types
// extend their sign, so FF is -1 as INT8 and 255 as UINT8; a UINT32 above 0x7FFFFFFF comes out
// negative in the int32_t.
int32_t getIntData(const uint8_t* src, KPL_PTP_DATA_TYPE type) {
    switch (type) {
        case KPL_PTP_DATA_TYPE_INT8: return static_cast<int8_t>(src[0]);
        case KPL_PTP_DATA_TYPE_UINT8: return src[0];
        case KPL_PTP_DATA_TYPE_INT16: return static_cast<int16_t>(src[0] | (src[1] << 8));
        case KPL_PTP_DATA_TYPE_UINT16: return static_cast<uint16_t>(src[0] | (src[1] << 8));
        case KPL_PTP_DATA_TYPE_INT32:
        case KPL_PTP_DATA_TYPE_UINT32: {
            uint32_t v = 0;
            ptpBytesToUint32AndChangeEndian(&v, src, src + 4);
            return static_cast<int32_t>(v);
        }
        default: return 0;
    }
}

// Swaps no bytes: it cuts the value to the type's width and widens it again by sign. 0x1FF becomes
// -1 as INT8 and 255 as UINT8.
int32_t changeEndian(KPL_PTP_DATA_TYPE type, int32_t value) {
    switch (type) {
        case KPL_PTP_DATA_TYPE_INT8: return static_cast<int8_t>(value & 0xFF);
        case KPL_PTP_DATA_TYPE_UINT8: return value & 0xFF;
        case KPL_PTP_DATA_TYPE_INT16: return static_cast<int16_t>(value & 0xFFFF);
        case KPL_PTP_DATA_TYPE_UINT16: return value & 0xFFFF;
        case KPL_PTP_DATA_TYPE_INT32:
        case KPL_PTP_DATA_TYPE_UINT32: return value;
        default: return 0;
    }
}

// Writes 2 * (length + 1) bytes, zero unit included, with no limit of its own, so dst must have
// that room; encodePtpString checks it first. "AB" gives 41 00 42 00 00 00 and a byte count of 6.
void ascii2UnicodeAndChangeEndian(const uint8_t* text, uint8_t* dst, uint32_t* byteCount, bool) {
    uint32_t n = 0;
    for (; text[n] != 0; ++n) {
        dst[2 * n] = text[n];
        dst[2 * n + 1] = 0;
    }
    dst[2 * n] = 0;
    dst[2 * n + 1] = 0;
    *byteCount = 2 * (n + 1);
}

uint32_t wcstombs(char* dst, const uint16_t* src, uint32_t n) {
    if (dst == nullptr || src == nullptr) return 0x81;
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
    return 0;
}

uint32_t encodePtpString(const char* text, uint8_t* dst, uint32_t capacity) {
    if (text == nullptr || dst == nullptr) return 0;
    // The count byte includes the terminator, so 254 characters is the most it can hold (254 + 1 =
    // 255). Stopping strnlen at 255 is enough to tell a longer text.
    const size_t chars = strnlen(text, 255);
    if (chars > 254) return 0;
    // "AB" needs 1 + 2 * 3 = 7 bytes. The size is checked before the first write, so a refused
    // text leaves dst untouched.
    const uint32_t total = 1 + 2 * static_cast<uint32_t>(chars + 1);
    if (total > capacity) return 0;
    dst[0] = static_cast<uint8_t>(chars + 1);
    uint32_t bytes = 0;
    ascii2UnicodeAndChangeEndian(reinterpret_cast<const uint8_t*>(text), dst + 1, &bytes, false);
    return 1 + bytes;
}

// The order of the reads is the layout of the dataset, so it must not change. The shortest input
// that passes is 35 bytes: 10 of numbers, 20 for five zero counts and 5 for five empty strings.
uint32_t arrangeDevInfoData(const uint8_t* data, size_t len, _KPL_PTP_DEVICE_INFO* out, StringMode mode) {
    if (out == nullptr) return kDatasetBadArg;
    if (data == nullptr) return kDatasetMalformed;
    _KPL_PTP_DEVICE_INFO t;
    std::memset(&t, 0, sizeof t);
    Reader r{data, data + len, mode};
    readInto(uint16_t, r, t.StandardVersion);
    readInto(uint32_t, r, t.VendorExtensionID);
    readInto(uint16_t, r, t.VendorExtensionVersion);
    r.str(t.VendorExtensionDesc);
    readInto(uint16_t, r, t.FunctionalMode);
    r.codes(&t.OperationsSupported);
    r.codes(&t.EventsSupported);
    r.codes(&t.DevicePropertiesSupported);
    r.codes(&t.CaptureFormats);
    r.codes(&t.ImageFormats);
    r.str(t.Manufacturer);
    r.str(t.Model);
    r.str(t.DeviceVersion);
    r.str(t.SerialNumber);
    if (!r.ok()) return kDatasetMalformed;
    std::memcpy(out, &t, sizeof t);
    return kDatasetOk;
}

// Needs at least 28 bytes: 26 of numbers and a count byte for each of the two strings. Bytes after
// the last field are ignored.
uint32_t arrangeStorageInfoData(const uint8_t* data, size_t len, _KPL_PTP_STORAGE_INFO* out, StringMode mode) {
    if (out == nullptr) return kDatasetBadArg;
    if (data == nullptr) return kDatasetMalformed;
    _KPL_PTP_STORAGE_INFO t;
    std::memset(&t, 0, sizeof t);
    Reader r{data, data + len, mode};
    readInto(uint16_t, r, t.StorageType);
    readInto(uint16_t, r, t.FilesystemType);
    readInto(uint16_t, r, t.AccessCapability);
    readInto(uint64_t, r, t.MaxCapacity);
    readInto(uint64_t, r, t.FreeSpaceInBytes);
    readInto(uint32_t, r, t.FreeSpaceInImages);
    r.str(t.StorageDescription);
    r.str(t.VolumeLabel);
    if (!r.ok()) return kDatasetMalformed;
    std::memcpy(out, &t, sizeof t);
    return kDatasetOk;
}

// Here the numbers take 52 bytes and the four strings at least 4, so anything under 56 is
// malformed.
uint32_t arrangeObjectInfoData(const uint8_t* data, size_t len, _KPL_PTP_OBJECT_INFO* out, StringMode mode) {
    if (out == nullptr) return kDatasetBadArg;
    if (data == nullptr) return kDatasetMalformed;
    _KPL_PTP_OBJECT_INFO t;
    std::memset(&t, 0, sizeof t);
    Reader r{data, data + len, mode};
    readInto(uint32_t, r, t.StorageID);
    readInto(uint16_t, r, t.ObjectFormat);
    readInto(uint16_t, r, t.ProtectionStatus);
    readInto(uint32_t, r, t.ObjectCompressedSize);
    readInto(uint16_t, r, t.ThumbFormat);
    readInto(uint32_t, r, t.ThumbCompressedSize);
    readInto(uint32_t, r, t.ThumbPixWidth);
    readInto(uint32_t, r, t.ThumbPixHeight);
    readInto(uint32_t, r, t.ImagePixWidth);
    readInto(uint32_t, r, t.ImagePixHeight);
    readInto(uint32_t, r, t.ImageBitDepth);
    readInto(uint32_t, r, t.ParentObject);
    readInto(uint16_t, r, t.AssociationType);
    readInto(uint32_t, r, t.AssociationDesc);
    readInto(uint32_t, r, t.SequenceNumber);
    r.str(t.Filename);
    r.str(t.CaptureDate);
    r.str(t.ModificationDate);
    r.str(t.Keywords);
    if (!r.ok()) return kDatasetMalformed;
    std::memcpy(out, &t, sizeof t);
    return kDatasetOk;
}

// out is input too: before the call the low 16 bits of NumberOfValues say how many slots pValues
// has. After a list it holds the count stored, so set it again before reusing the struct for a
// longer one.
uint32_t arrangePropDescIntData(const uint8_t* data, size_t len, _KPL_PTP_DEVICE_PROP_DESC_INT* out) {
    if (out == nullptr) return kDatasetBadArg;
    if (data == nullptr) return kDatasetMalformed;
    _KPL_PTP_DEVICE_PROP_DESC_INT t;
    std::memcpy(&t, out, sizeof t);  // fields of an unused form keep the caller's values
    Reader r{data, data + len, StringMode::KeepAll};
    uint16_t type = 0;
    uint8_t getSet = 0, form = 0;
    readInto(uint16_t, r, t.DevicePropertyCode);
    r.num(&type);
    r.num(&getSet);
    t.DataType = type;
    t.GetSet = getSet;
    int32_t v = 0;
    r.value(&v, type);
    t.FactoryDefaultValue = v;
    r.value(&v, type);
    t.CurrentValue = v;
    r.num(&form);
    t.FormFlag = form;
    if (!r.ok()) return kDatasetMalformed;
    if (form == KPL_PTP_PROP_FORM_NONE) {
        // nothing more
    } else if (form == KPL_PTP_PROP_FORM_RANGE) {
        r.value(&v, type);
        t.MinimumValue = v;
        r.value(&v, type);
        t.MaximumValue = v;
        r.value(&v, type);
        t.StepSize = v;
        if (!r.ok()) return kDatasetMalformed;
    } else {
        // Any form other than none and range is read as a list here, while arrangePropDescStrData
        // reads one only for the enum form.
        uint16_t count = 0;
        r.num(&count);
        if (!r.ok()) return kDatasetMalformed;
        const uint32_t s = getDataSize(type);
        if (static_cast<size_t>(r.end - r.p) < static_cast<size_t>(count) * s) return kDatasetMalformed;
        const uint32_t slots = out->NumberOfValues & 0xFFFF;
        // 10 values for 4 slots store the first 4; with no slots nothing is stored and pValues may
        // be null.
        const uint32_t kept = count < slots ? count : slots;
        if (kept > 0 && out->pValues == nullptr) return kDatasetBadArg;
        std::vector<int32_t> values(kept);
        for (uint32_t i = 0; i < kept; ++i) r.value(&values[i], type);
        for (uint32_t i = 0; i < kept; ++i) out->pValues[i] = values[i];
        t.NumberOfValues = kept;
    }
    std::memcpy(out, &t, sizeof t);
    return kDatasetOk;
}

uint32_t arrangePropDescStrData(const uint8_t* data, size_t len, _KPL_PTP_DEVICE_PROP_DESC_STR* out,
                                StringMode mode) {
    if (out == nullptr) return kDatasetBadArg;
    if (data == nullptr) return kDatasetMalformed;
    _KPL_PTP_DEVICE_PROP_DESC_STR t;
    std::memcpy(&t, out, sizeof t);
    Reader r{data, data + len, mode};
    uint16_t type = 0;
    uint8_t getSet = 0, form = 0;
    readInto(uint16_t, r, t.DevicePropertyCode);
    r.num(&type);
    // Checked before the type is compared, so that data cut short is reported as malformed and not
    // as the wrong type.
    if (!r.ok()) return kDatasetMalformed;
    if (type != KPL_PTP_DATA_TYPE_STR) return kDatasetWrongType;
    t.DataType = KPL_PTP_DATA_TYPE_STR;
    r.num(&getSet);
    t.GetSet = getSet;
    r.str(t.FactoryDefaultValue);
    r.str(t.CurrentValue);
    r.num(&form);
    t.FormFlag = form;
    if (!r.ok()) return kDatasetMalformed;
    std::vector<char> texts;
    uint32_t kept = 0;
    if (form == KPL_PTP_PROP_FORM_ENUM) {
        uint16_t count = 0;
        r.num(&count);
        if (!r.ok()) return kDatasetMalformed;
        const uint32_t slots = out->NumberOfValues & 0xFFFF;
        kept = count < slots ? count : slots;
        if (kept > 0 && out->pValues == nullptr) return kDatasetBadArg;
        // Each text gets a slot of 256 bytes, zero-filled past its end, and pValues must have room
        // for the same layout.
        texts.resize(static_cast<size_t>(kept) * 256);
        char skip[256];
        // Texts beyond the caller's slots are still parsed, into skip, so a shortfall among them
        // fails the call too.
        for (uint32_t i = 0; i < count && r.ok(); ++i) {
            char* dst = i < kept ? &texts[static_cast<size_t>(i) * 256] : skip;
            r.p = ptpBytesToString(dst, 256, r.p, r.end, mode);
        }
        if (!r.ok()) return kDatasetMalformed;
        t.NumberOfValues = kept;
    } else if (form == KPL_PTP_PROP_FORM_RANGE) {
        r.str(t.MinimumValue);
        r.str(t.MaximumValue);
        r.str(t.StepSize);
        if (!r.ok()) return kDatasetMalformed;
    }
    if (kept > 0) std::memcpy(out->pValues, texts.data(), texts.size());
    std::memcpy(out, &t, sizeof t);
    return kDatasetOk;
}

}  // namespace kpl
