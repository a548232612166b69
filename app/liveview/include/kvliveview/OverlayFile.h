#pragma once
// The overlay picture's text: the absolute string of a file: URL, its path percent-encoded. The
// pane and the live view read the picture only through overlayFile.
#include <cstdint>
#include <string>

namespace overlayfile {

inline constexpr uint64_t kMaxOverlayBytes = uint64_t(64) << 20;

// The decoded path of a file: URL ("file://" or "file:" and an absolute path); empty for any
// other text, a bad or NUL escape, or a relative path.
std::string urlPath(const std::string& text);
// The path of a file: URL that names a regular file of at most 64 MiB; empty for anything else.
std::string overlayFile(const std::string& text);
// "file://" and the absolute path, each byte outside the unreserved characters and "/" as %XX.
std::string fileURL(const std::string& path);

}  // namespace overlayfile
