// String tables: "key" = "text"; entries with C-style comments. A bad entry costs only its
// own line: the parser reports it and goes on after the next line break.
#include "kvplatform/strings.h"

#include <cstdlib>
#include <mutex>

#include "files_io.h"
#include "kvplatform/bundle.h"

namespace kvp {

namespace {

// Looks up user-visible text by key in per-language ".strings" files under the main bundle's
// resources. localizedString picks the language from LANG, gets each table through a process-wide
// cache guarded by a mutex, and falls back to English and then to the key itself. A cache miss
// reads the file and runs the parser over it, which skips bad entries, so a damaged file still
// yields its good ones.
constexpr size_t kMaxTableBytes = 16u << 20;

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // string is rejected without reading past it.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogates and values past U+10FFFF. The bytes C0 80 give len 2
        // and cp 0, which is below kMin[2] = 0x80.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

class Parser {
public:
    explicit Parser(const std::string& text) : t_(text) {
        if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) i_ = 3;  // byte-order mark
    }

    // Skips blanks and comments; false on a comment that never ends.
    bool skipSpace() {
        while (i_ < t_.size()) {
            const char c = t_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i_;
            } else if (t_.compare(i_, 2, "//") == 0) {
                size_t end = t_.find('\n', i_);
                i_ = end == std::string::npos ? t_.size() : end;
            } else if (t_.compare(i_, 2, "/*") == 0) {
                size_t end = t_.find("*/", i_ + 2);
                if (end == std::string::npos) {
                    i_ = t_.size();
                    return false;
                }
                i_ = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    bool atEnd() const { return i_ >= t_.size(); }

    // A quoted string on one line.
    bool quoted(std::string* out) {
        // On failure the position may be anywhere in the string and out may hold part of it; parse
        // recovers from the entry's start instead.
        if (i_ >= t_.size() || t_[i_] != '"') return false;
        ++i_;
        out->clear();
        while (i_ < t_.size()) {
            const char c = t_[i_++];
            // The check runs on the unescaped text, so invalid bytes make the whole entry bad.
            if (c == '"') return validUtf8(*out);
            if (c == '\n' || c == '\0') return false;
            if (c == '\\') {
                if (i_ >= t_.size()) return false;
                const char e = t_[i_++];
                if (e == '"' || e == '\\')
                    *out += e;
                else if (e == 'n')
                    *out += '\n';
                else
                    return false;
            } else {
                *out += c;
            }
        }
        return false;
    }

    bool expect(char c) {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    size_t pos() const { return i_; }

    // Resumes on the line after the one where a bad entry began.
    void resumeAfterLineOf(size_t start) {
        size_t end = t_.find('\n', start);
        i_ = end == std::string::npos ? t_.size() : end + 1;
    }

    // Blanks and comments inside an entry, which must stay on its line.
    bool skipInline() {
        // A line break was crossed if the first one at or after the old position lies before the
        // new one. With "a" ending at 3, a break at 3 and = at 4, nl is 3 and i_ is 4, so the
        // entry is bad.
        const size_t before = i_;
        if (!skipSpace()) return false;
        const size_t nl = t_.find('\n', before);
        return nl == std::string::npos || nl >= i_;
    }

private:
    // Held by reference: the text must outlive the parser.
    const std::string& t_;
    size_t i_ = 0;
};

std::string languageFromEnvironment() {
    const char* lang = std::getenv("LANG");
    std::string code;
    if (lang) {
        for (const char* p = lang; *p && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p) {
            const char c = *p;
            // Letters only, because the code becomes part of a file name. "de_DE.UTF-8" gives
            // "de", and "C.UTF-8" gives "c", which ends up as "en".
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return "en";
            code += char(c | 0x20);
        }
    }
    if (code.empty() || code.size() > 8 || code == "c" || code == "posix") return "en";
    return code;
}

std::mutex gCacheMutex;
// Tables by file, loaded once; a missing file is remembered too.
std::map<std::string, std::optional<StringTable>>& cache() {
    static auto* tables = new std::map<std::string, std::optional<StringTable>>();
    return *tables;
}

// The pointer stays good after the lock is released, since map nodes don't move and entries are
// neither erased nor replaced here.
const StringTable* cachedTable(const std::string& path) {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto& tables = cache();
    auto it = tables.find(path);
    // Loading under the lock keeps two threads from reading the same file twice, but makes other
    // lookups wait meanwhile.
    if (it == tables.end()) it = tables.emplace(path, StringTable::load(path)).first;
    return it->second ? &*it->second : nullptr;
}

}  // namespace

StringTable StringTable::parse(const std::string& text, int* badLines) {
    StringTable table;
    int bad = 0;
    Parser p(text);
    while (true) {
        if (!p.skipSpace()) {
            ++bad;  // an unterminated comment swallows the rest
            break;
        }
        if (p.atEnd()) break;
        const size_t start = p.pos();
        std::string key, value;
        const bool ok = p.quoted(&key) && p.skipInline() && p.expect('=') && p.skipInline() &&
                        p.quoted(&value) && p.skipInline() && p.expect(';');
        if (!ok) {
            ++bad;
            // Always moves past start, so the loop makes progress. Later entries on the same line
            // are lost with the bad one and not counted.
            p.resumeAfterLineOf(start);
            continue;
        }
        // For a duplicate key the last entry wins.
        table.entries_.insert_or_assign(std::move(key), std::move(value));
    }
    if (badLines) *badLines = bad;
    return table;
}

// Empty only when the read fails; bad entries are dropped without a count.
std::optional<StringTable> StringTable::load(const std::string& path) {
    auto text = files::readSmallFile(path, kMaxTableBytes, nullptr);
    if (!text) return std::nullopt;
    return parse(*text);
}

std::string StringTable::lookup(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? key : it->second;
}

// Tells a missing key from one whose text equals the key, which lookup cannot.
bool StringTable::contains(const std::string& key) const { return entries_.count(key) != 0; }

std::string localizedString(const std::string& key) {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return key;
    const std::string lang = languageFromEnvironment();
    for (const std::string& code : {lang, std::string("en")}) {
        if (const StringTable* t = cachedTable(bundle->resourcesPath() + "/" + code + ".strings")) {
            if (t->contains(key)) return t->lookup(key);
        }
        // When the language is already English, the same table isn't searched twice.
        if (code == "en") break;
    }
    return key;
}

}  // namespace kvp
