// Error numbers of the image-file library. Every fallible operation returns one; 0 is success.
#pragma once

#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

inline constexpr i16 IF_NoError = 0;
inline constexpr i16 IF_OutOfRange = 1000;        // end of data, argument out of range
inline constexpr i16 IF_WrongState = 1001;        // used before open, opened twice, extended after binding
inline constexpr i16 IF_NoMemory = 1002;          // no memory or no room (stream capacity, 2048 entries)
inline constexpr i16 IF_Unsupported = 1003;       // layout the reader does not handle; neither JPEG nor Exif TIFF
inline constexpr i16 IF_ZeroDenominator = 1004;
inline constexpr i16 IF_ThumbnailTooLong = 1007;  // no APP1 segment can hold it
inline constexpr i16 IF_NoExif = 1100;
inline constexpr i16 IF_NoExifInJPEG = 1102;
inline constexpr i16 IF_NoExifInTIFF = 1103;
inline constexpr i16 IF_NotTIFF = 1200;
inline constexpr i16 IF_BadPhotometric = 1201;
inline constexpr i16 IF_UnsupportedLayout = 1202;
inline constexpr i16 IF_NoEntry = 1203;
inline constexpr i16 IF_EntryExists = 1204;
inline constexpr i16 IF_WrongType = 1205;
inline constexpr i16 IF_WrongCount = 1206;
inline constexpr i16 IF_NotJPEG = 1300;
inline constexpr i16 IF_BadSegment = 1301;
inline constexpr i16 IF_BadData = 1302;
inline constexpr i16 IF_BadHuffman = 1303;
inline constexpr i16 IF_BadRestart = 1304;
inline constexpr i16 IF_EndOfStream = 1305;
