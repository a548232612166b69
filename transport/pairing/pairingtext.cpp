/*
 * Turns the bytes of pairing messages into lines and values, and picks the name the computer gives
 * the camera. A received message goes through decodeShiftJis, then splitLines, and valueAfter
 * takes the value out of a line. The functions keep no state between calls, and a failed
 * conversion or match comes back as nullopt.
 */
#include "pairingtext.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kpl::pairing {

std::optional<std::string> decodeShiftJis(const uint8_t* data, size_t size) {
    if (size == 0) return std::string();
    if (!data) return std::nullopt;
    iconv_t cd = ::iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // A Shift-JIS character never takes more than three UTF-8 bytes.
    out.resize(size * 3 + 4);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    size_t inLeft = size;
    char* o = out.data();
    size_t outLeft = out.size();
    size_t r = ::iconv(cd, &in, &inLeft, &o, &outLeft);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    // iconv lowered outLeft by the bytes it wrote, so the difference is the text's real length.
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<std::string> splitLines(const std::string& text, bool keepUnterminated) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) break;
        size_t end = nl;
        // The test against start keeps an empty line from looking at the character before it.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    if (keepUnterminated && start < text.size()) {
        std::string last = text.substr(start);
        if (!last.empty() && last.back() == '\r') last.pop_back();
        lines.push_back(std::move(last));
    }
    return lines;
}

std::optional<std::string> valueAfter(const std::string& line, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) != 0) return std::nullopt;
    // Searched from the start of the line, so later colons stay in the value; blanks are not
    // trimmed.
    size_t colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return line.substr(colon + 1);
}

std::string computerName(const char* hostName, const std::tm& now) {
    if (hostName) {
        // Looks at 25 bytes at most: a longer name gives 25 and is rejected like one of exactly
        // 25.
        const size_t n = strnlen(hostName, 25);
        bool ok = n >= 1 && n <= 24;
        bool allDigits = true;
        for (size_t i = 0; ok && i < n; ++i) {
            const char c = hostName[i];
            const bool digit = c >= '0' && c <= '9';
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            ok = digit || letter || c == '-' || c == '.';
            allDigits = allDigits && digit;
        }
        if (ok && hostName[n - 1] != '-' && hostName[n - 1] != '.' && !allDigits) return std::string(hostName, n);
    }
    char buf[64];
    // Nothing is padded: tm_year 100, tm_mon 0, day 5 at 9:07 gives "PC20001597".
    std::snprintf(buf, sizeof buf, "PC%ld%ld%ld%ld%ld", long(now.tm_year) + 1900, long(now.tm_mon) + 1,
                  long(now.tm_mday), long(now.tm_hour), long(now.tm_min));
    return buf;
}

}  // namespace kpl::pairing
