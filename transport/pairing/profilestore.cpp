/*
 * Reads and writes single values in a property-list file of sections and keys, and works out where
 * that file lies. Both getters go through lookUp, which loads the file, and then convert what they
 * find with integerOf or textOf; a missing or unconvertible value becomes the caller's default.
 * The writer loads the whole tree, changes one entry and replaces the file. Exceptions are caught
 * in the public functions and turned into their failure results.
 */
#include "profilestore.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <kvplatform/bundle.h>
#include <kvplatform/log.h>
#include <kvplatform/plist.h>

namespace {

const char* const kLog = "KPL profile";

int saturate(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// A text's integer reading: leading blanks, a sign and the digits that follow; 0 without any.
int integerOfText(const std::string& s) {
    errno = 0;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    // strtoll stops at the limits of long long when the digits overflow, so a huge number still
    // ends up as INT_MAX or INT_MIN here.
    return saturate(v);
}

// Numbers, booleans and texts have an integer reading; other kinds give nullopt, and the caller
// then uses its default. A text without digits reads as 0 and still counts as found.
std::optional<int> integerOf(const kvp::PlistValue& v) {
    if (auto i = v.get<int64_t>()) return saturate(*i);
    if (auto d = v.get<double>()) {
        if (std::isnan(*d)) return 0;
        // Converting a double outside the range of int is undefined, so the limits are tested
        // before the cast. The cast drops the fraction: 2.9 becomes 2.
        if (*d >= double(INT_MAX)) return INT_MAX;
        if (*d <= double(INT_MIN)) return INT_MIN;
        return int(*d);
    }
    if (auto b = v.get<bool>()) return *b ? 1 : 0;
    if (auto s = v.get<std::string>()) return integerOfText(*s);
    return std::nullopt;
}

// Unlike integerOf, this has no reading for reals and booleans; they lead to the default text.
std::optional<std::string> textOf(const kvp::PlistValue& v) {
    if (auto s = v.get<std::string>()) return *s;
    if (auto i = v.get<int64_t>()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*i));
        return std::string(buf);
    }
    return std::nullopt;
}

// The key's value in the section, when the file, the section and the key are there.
std::optional<kvp::PlistValue> lookUp(const char* section, const char* key, const char* path) {
    if (!section || !key || !path) return std::nullopt;
    std::optional<kvp::PlistValue> root = kvp::readPlistFile(path);
    if (!root) return std::nullopt;
    const kvp::PlistValue* sec = root->find(section);
    if (!sec || !sec->is<kvp::PlistDict>()) return std::nullopt;
    const kvp::PlistValue* val = sec->find(key);
    if (!val) return std::nullopt;
    // Returned as a copy, because val points into root, which ends with this call.
    return *val;
}

// Copies as much of text as fits, ending on a whole UTF-8 character, and terminates it.
void copyText(char* out, size_t size, const std::string& text) {
    if (!out || size == 0) return;
    // One byte is held back for the NUL. With size 3 and the bytes 61 C3 A9, n starts at 2; byte 2
    // is a continuation byte, so n drops to 1 and just "a" is copied.
    size_t n = std::min(text.size(), size - 1);
    if (n < text.size()) {
        // Do not leave half a character at the cut.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

namespace kpl {

bool GetPlistFilePath(char* path, size_t size) {
    try {
        if (!path || size == 0) return false;
        path[0] = '\0';
        std::shared_ptr<kvp::Bundle> app = kvp::Bundle::mainBundle();
        if (!app) return false;
        std::string folder = app->path();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        size_t slash = folder.rfind('/');
        // "/Apps/X.app" gives "/Apps", "/X.app" gives an empty folder so that the format below
        // yields "/KPLPTP.plist", and a path without a slash gives ".".
        folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string() : folder.substr(0, slash);
        kvp::systemLog(kLog, "folder %s", folder.c_str());
        // A cut path would name another file: it fits whole or not at all.
        int n = std::snprintf(path, size, "%s/KPLPTP.plist", folder.c_str());
        // snprintf returns the length the full text needs without its NUL, so n equal to size is
        // already too long.
        if (n < 0 || size_t(n) >= size) {
            path[0] = '\0';
            return false;
        }
        return true;
    } catch (...) {
        if (path && size) path[0] = '\0';
        return false;
    }
}

bool GetPrivateProfileInt(const char* section, const char* key, int* value, int defaultValue, const char* path) {
    try {
        std::optional<int> found;
        if (auto v = lookUp(section, key, path)) found = integerOf(*v);
        // A null value pointer is allowed; the result then just tells whether the key has an
        // integer reading.
        if (value) *value = found.value_or(defaultValue);
        return found.has_value();
    } catch (...) {
        if (value) *value = defaultValue;
        return false;
    }
}

void GetPrivateProfileString(const char* section, const char* key, char* text, size_t size, const char* defaultText,
                             const char* path) {
    try {
        std::optional<std::string> found;
        if (auto v = lookUp(section, key, path)) found = textOf(*v);
        copyText(text, size, found ? *found : std::string(defaultText ? defaultText : ""));
    } catch (...) {
        // After an exception the text is empty, not the default.
        copyText(text, size, std::string());
    }
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    try {
        if (!section || !key || !value || !path) return false;
        std::optional<kvp::PlistValue> root = kvp::readPlistFile(path);
        if (!root || !root->is<kvp::PlistDict>()) return false;
        // A reference into root, so the change below lands in the tree that is written back.
        auto& top = *root->get<kvp::PlistDict>();
        auto sec = top.find(section);
        // Looked up with find, since operator[] on the top level would create the missing section.
        if (sec == top.end() || !sec->second.is<kvp::PlistDict>()) return false;
        (*sec->second.get<kvp::PlistDict>())[key] = kvp::PlistValue(std::string(value));
        std::string error;
        if (!kvp::writePlistFileAtomic(path, *root, &error)) {
            kvp::systemLog(kLog, "could not write %s: %s", path, error.c_str());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kpl
