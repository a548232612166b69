// The debug copy of every JPEG handed to the Exif tag reader, kept while its folder exists.
#pragma once

#include "imagefile/errors.h"

namespace kvimagefile_detail {
inline constexpr const char* kDebugFolder = "/tmp/kvdbg";
inline constexpr const char* kDebugFileName = "raw.jpg";

// Replaces folder/raw.jpg with the bytes; does nothing when the folder is missing or unsafe.
void writeDebugCopy(const char* folder, const u8* data, u32 length);
}  // namespace kvimagefile_detail
