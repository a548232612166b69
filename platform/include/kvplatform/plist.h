#pragma once
// Property lists: read XML and binary, write XML atomically (temporary file, then rename).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kvplatform/export.h"

namespace kvp {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;
using PlistData = std::vector<uint8_t>;
struct PlistDate { double secondsSince2001 = 0; };

class KVP_API PlistValue {
public:
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, PlistData, PlistDate,
                                 PlistArray, PlistDict>;
    PlistValue() = default;
    PlistValue(bool v) : v_(v) {}
    PlistValue(int v) : v_(int64_t(v)) {}
    PlistValue(int64_t v) : v_(v) {}
    PlistValue(double v) : v_(v) {}
    PlistValue(const char* v) : v_(std::string(v)) {}
    PlistValue(std::string v) : v_(std::move(v)) {}
    PlistValue(PlistData v) : v_(std::move(v)) {}
    PlistValue(PlistDate v) : v_(v) {}
    PlistValue(PlistArray v) : v_(std::move(v)) {}
    PlistValue(PlistDict v) : v_(std::move(v)) {}

    const Storage& storage() const { return v_; }
    Storage& storage() { return v_; }
    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    template <class T> bool is() const { return std::holds_alternative<T>(v_); }
    template <class T> const T* get() const { return std::get_if<T>(&v_); }
    template <class T> T* get() { return std::get_if<T>(&v_); }
    // Dictionary member, or null when this is no dictionary or has no such key.
    const PlistValue* find(const std::string& key) const;
    bool operator==(const PlistValue& o) const;

private:
    Storage v_;
};

// Parse XML or binary property-list bytes. nullopt with a reason in *error on bad input
// (including lists nested too deeply or, in binary form, shared so often that they would
// unfold into an unreasonable number of values).
KVP_API std::optional<PlistValue> parsePlist(const void* data, size_t size, std::string* error = nullptr);
KVP_API std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error = nullptr);
// Null values inside arrays and dictionaries are left out (a property list has no null);
// a null value on its own gives "".
KVP_API std::string toXmlPlist(const PlistValue& value);
// Writes XML to a temporary file in the same folder, flushes it, then renames it over path,
// so a reader sees either the old file or the new one, never a part.
// The file gets mode 0644, or the old file's mode without write access for others.
KVP_API bool writePlistFileAtomic(const std::string& path, const PlistValue& value, std::string* error = nullptr);

// For tests of interrupted writes: called after each chunk written to the temporary file
// (written < total) and once more after it is flushed, just before the rename
// (written == total). An empty hook removes it.
using PlistWriteHook = std::function<void(const std::string& tempPath, size_t written, size_t total)>;
KVP_API void setPlistWriteHook(PlistWriteHook hook);

}  // namespace kvp
