#pragma once
// Localised strings: key -> text tables in Contents/Resources/<language>.strings (UTF-8, one
// "key" = "text"; a line, with \" \\ \n escapes and // or /* */ comments). A missing key
// shows the key.
#include <map>
#include <optional>
#include <string>

#include "kvplatform/export.h"

namespace kvp {

class KVP_API StringTable {
public:
    // Parses a table; bad lines are skipped and reported through *badLines when given.
    static StringTable parse(const std::string& text, int* badLines = nullptr);
    static std::optional<StringTable> load(const std::string& path);

    // The text for key, or the key itself when the table has none.
    std::string lookup(const std::string& key) const;
    bool contains(const std::string& key) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, std::string> entries_;
};

// Looks key up in the main bundle's table for the user's language ($LANG, falling back to
// "en"); the key itself when there is no table or no entry.
KVP_API std::string localizedString(const std::string& key);

}  // namespace kvp
