#pragma once
// Real image files for captured objects: baseline JPEGs with an Exif APP1, and RAW files that
// carry such a JPEG at the offset and length their header gives.
#include <cstdint>
#include <string>
#include <vector>

#include "kvcommon/raw_file.h"

namespace camsim {

struct ExifInfo {
    std::string make;
    std::string model;
    std::string dateTime;      // "YYYY:MM:DD hh:mm:ss"
    std::string cardPath;      // the image's path on the card, parts separated by backslashes
    uint32_t frameNumber = 0;
    uint16_t frameKind = 0;    // MakerNote 0x1100
};

// Maker-note tags the session bundle reads.
inline constexpr uint16_t kTagFrameKind = 0x1100;
inline constexpr uint16_t kTagFrameNumber = 0x1438;
inline constexpr uint16_t kTagCardPath = 0x1439;
inline constexpr char kMakerNoteId[8] = {'K', 'V', 'M', 'A', 'K', 'E', 'R', 0};

// RAW header: embedded JPEG offset and length, big-endian, at these bytes.
using kvcommon::kRawJpegLengthAt;
using kvcommon::kRawJpegOffsetAt;
inline constexpr size_t kRawHeaderSize = 256;

// A JPEG of a test pattern that varies with `seed`; with `exif` it carries the Exif APP1.
std::vector<uint8_t> makeJpeg(uint32_t width, uint32_t height, uint32_t seed, const ExifInfo* exif);
// The Exif APP1 payload ("Exif\0\0" and the TIFF structure).
std::vector<uint8_t> makeExifPayload(const ExifInfo& exif);
// A RAW file: header, the embedded JPEG, then pattern sensor data.
std::vector<uint8_t> makeRaw(uint32_t width, uint32_t height, uint32_t seed, const ExifInfo& exif);

}  // namespace camsim
