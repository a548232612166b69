#pragma once
// The RAW file's header: where its embedded JPEG lies. The session bundle, the tether service
// and the camera simulator read and write it from here.
#include <cstddef>
#include <cstdint>

namespace kvcommon {

// The embedded JPEG's offset and length, big-endian, at these bytes of the file.
inline constexpr size_t kRawJpegOffsetAt = 84;
inline constexpr size_t kRawJpegLengthAt = 88;
// The bytes of the header a reader needs to find the embedded JPEG.
inline constexpr size_t kRawHeaderNeeded = kRawJpegLengthAt + 4;

// The embedded JPEG's place in a RAW file of `fileSize` bytes whose first kRawHeaderNeeded bytes
// are `header`; false when the pair is empty or does not lie inside the file.
inline bool RawJpegPlace(const uint8_t* header, uint64_t fileSize, uint64_t* offset, uint64_t* length) {
    if (!header || fileSize < kRawHeaderNeeded) return false;
    auto be32 = [&](size_t at) {
        return uint64_t(header[at]) << 24 | uint64_t(header[at + 1]) << 16 | uint64_t(header[at + 2]) << 8 |
               uint64_t(header[at + 3]);
    };
    const uint64_t o = be32(kRawJpegOffsetAt), n = be32(kRawJpegLengthAt);
    if (n == 0 || o > fileSize || n > fileSize - o) return false;
    *offset = o;
    *length = n;
    return true;
}

}  // namespace kvcommon
