#pragma once
// Unpacking of PTP datasets into the interface records, and the small codecs around them.
// Every reader takes the end of the bytes actually received and gives up (null or an error
// code) rather than read past it.
#include <cstddef>
#include <cstdint>

#include "kpl/kpl.h"

namespace kpl {

// The two libraries decode PTP strings slightly differently: the USB library drops the last
// unit (the string's terminator), the IP library keeps every unit.
enum class StringMode { KeepAll, DropLast };

// Results of the unpackers.
inline constexpr uint32_t kDatasetOk = 0;
inline constexpr uint32_t kDatasetBadArg = 0x81;
inline constexpr uint32_t kDatasetMalformed = 0xFFFF;
inline constexpr uint32_t kDatasetWrongType = 0x201B;  // kept as the response code

// Little-endian readers; each returns the position past what it read, or null when the
// bytes before `end` do not hold it.
const uint8_t* ptpBytesToUint8(uint8_t* dst, const uint8_t* src, const uint8_t* end);
const uint8_t* ptpBytesToUint16AndChangeEndian(uint16_t* dst, const uint8_t* src, const uint8_t* end);
const uint8_t* ptpBytesToUint32AndChangeEndian(uint32_t* dst, const uint8_t* src, const uint8_t* end);
const uint8_t* ptpBytesToUint64AndChangeEndian(uint64_t* dst, const uint8_t* src, const uint8_t* end);

// Decodes one PTP string into dst (dstSize bytes, at least 1): the low byte of each unit, up
// to the first zero, at most dstSize - 1 characters; the rest of dst is zero-filled, so the
// text is always terminated.
const uint8_t* ptpBytesToString(char* dst, size_t dstSize, const uint8_t* src, const uint8_t* end,
                                StringMode mode);

uint32_t getDataSize(KPL_PTP_DATA_TYPE type);
// Reads getDataSize(type) bytes at src (the caller has checked they are there).
int32_t getIntData(const uint8_t* src, KPL_PTP_DATA_TYPE type);
int32_t changeEndian(KPL_PTP_DATA_TYPE type, int32_t value);

// Widens each byte of a NUL-terminated text to one UTF-16LE unit and appends a zero unit;
// byteCount becomes 2 x (characters + 1). dst must hold that many bytes.
void ascii2UnicodeAndChangeEndian(const uint8_t* text, uint8_t* dst, uint32_t* byteCount, bool unused);
// Copies the low byte of each of n units; no terminator. 0, or 0x81 for a null pointer.
uint32_t wcstombs(char* dst, const uint16_t* src, uint32_t n);

// Encodes text as a PTP string into dst (capacity bytes). Returns bytes written, or 0 when
// the text does not fit the count byte (254 characters at most) or the capacity.
uint32_t encodePtpString(const char* text, uint8_t* dst, uint32_t capacity);

// Dataset unpackers: 0, kDatasetBadArg for a null record (or a null value array with slots
// to fill), kDatasetMalformed when the bytes are truncated or a count runs past them. On any
// failure the caller's record is left as it was.
uint32_t arrangeDevInfoData(const uint8_t* data, size_t len, _KPL_PTP_DEVICE_INFO* out, StringMode mode);
uint32_t arrangeStorageInfoData(const uint8_t* data, size_t len, _KPL_PTP_STORAGE_INFO* out, StringMode mode);
uint32_t arrangeObjectInfoData(const uint8_t* data, size_t len, _KPL_PTP_OBJECT_INFO* out, StringMode mode);
uint32_t arrangePropDescIntData(const uint8_t* data, size_t len, _KPL_PTP_DEVICE_PROP_DESC_INT* out);
// Also kDatasetWrongType when the dataset's type is not STR.
uint32_t arrangePropDescStrData(const uint8_t* data, size_t len, _KPL_PTP_DEVICE_PROP_DESC_STR* out,
                                StringMode mode);

}  // namespace kpl
