/*
 * Converts between file URLs and local paths, and accepts a path as an overlay only if it is a
 * regular file within the size limit. overlayFile decodes its text with urlPath and then asks the
 * file system; a refusal at either stage is an empty string. fileURL goes the other way, and
 * urlPath turns its result back into the same absolute path.
 */
#include "kvliveview/OverlayFile.h"

#include <sys/stat.h>

namespace overlayfile {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string urlPath(const std::string& text) {
    std::string encoded;
    if (text.rfind("file://", 0) == 0)
        encoded = text.substr(7);
    else if (text.rfind("file:", 0) == 0)
        encoded = text.substr(5);
    else
        return {};
    std::string path;
    path.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '\0') return {};
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, while "%4" at the end is
        // refused.
        if (i + 2 >= encoded.size()) return {};
        const int hi = hexValue(encoded[i + 1]), lo = hexValue(encoded[i + 2]);
        // An encoded NUL is refused like a plain one, since stat would read the path only up to
        // it.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return {};
        path.push_back(char(hi * 16 + lo));
        i += 2;
    }
    if (path.empty() || path[0] != '/') return {};
    return path;
}

std::string overlayFile(const std::string& text) {
    std::string path = urlPath(text);
    if (path.empty()) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxOverlayBytes) return {};
    return path;
}

std::string fileURL(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Unsigned, so that bytes above 127 index kHex within 0 to 15.
    for (unsigned char c : path) {
        if (unreserved(c)) {
            url.push_back(char(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

}  // namespace overlayfile
