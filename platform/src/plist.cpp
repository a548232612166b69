// Property lists over libplist. libplist parses recursively and unfolds shared objects of a
// binary list into copies, so before handing it outside bytes we check the nesting depth
// (both forms) and how many values a binary list unfolds into: a crafted file must give an
// error, not a stack overflow or an endless parse.
#include "kvplatform/plist.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "files_io.h"

namespace kvp {

namespace {

// Also keeps every accepted size within 32 bits, which the uint32_t casts in parsePlist need.
constexpr size_t kMaxPlistBytes = 256u << 20;   // far above any settings file
constexpr int kMaxDepth = 256;
constexpr uint64_t kMaxBinaryValues = 1u << 20;
constexpr size_t kWriteChunk = 64 * 1024;

bool setError(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// ---- checks before libplist sees the bytes ----

// Depth of element nesting in XML text. Comments, processing instructions, declarations and
// CDATA are skipped; a confused count can only refuse a strange file, never pass a deep one,
// since every container needs an opening tag.
bool checkXmlDepth(const char* p, size_t n, std::string* error) {
    int depth = 0;
    size_t i = 0;
    auto skipPast = [&](const char* end) {
        const size_t len = std::strlen(end);
        while (i + len <= n && std::memcmp(p + i, end, len) != 0) ++i;
        i = (i + len <= n) ? i + len : n;
    };
    while (i < n) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA must be tested before the general "<!" case, which would stop at the
        // first '>' inside them and count tags in the rest of their text.
        if (i + 4 <= n && std::memcmp(p + i, "<!--", 4) == 0) {
            i += 4;
            skipPast("-->");
        } else if (i + 9 <= n && std::memcmp(p + i, "<![CDATA[", 9) == 0) {
            i += 9;
            skipPast("]]>");
        } else if (i + 1 < n && (p[i + 1] == '?' || p[i + 1] == '!')) {
            i += 2;
            skipPast(">");
        } else if (i + 1 < n && p[i + 1] == '/') {
            i += 2;
            skipPast(">");
            if (depth > 0) --depth;
        } else {
            // An opening tag; quoted attribute values may hold '>'.
            ++i;
            char quote = 0;
            bool selfClosing = false;
            while (i < n) {
                char c = p[i++];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    // i already stands past the '>', so the character before it is p[i - 2]: for
                    // "<a/>" i is 4 and p[2] is the slash.
                    selfClosing = i >= 2 && p[i - 2] == '/';
                    break;
                }
            }
            // A self-closing tag skips the increment. The limit works out at 258 open elements,
            // and the 259th is refused.
            if (!selfClosing && ++depth > kMaxDepth + 2) {  // plist and a leaf element
                return setError(error, "property list nested too deeply");
            }
        }
    }
    return true;
}

uint64_t readBigEndian(const uint8_t* p, size_t size) {
    uint64_t v = 0;
    for (size_t k = 0; k < size; ++k) v = (v << 8) | p[k];
    return v;
}

// Walks the object graph of a binary list from its top object without recursion: refuses
// references out of range, cycles, too deep a nesting and too many values once unfolded.
bool checkBinary(const uint8_t* d, size_t n, std::string* error) {
    const std::string bad = "malformed binary property list";
    // An 8-byte header and a 32-byte trailer are the least a list can have; the trailer pointer
    // below relies on this.
    if (n < 8 + 32) return setError(error, bad + " (too short)");
    const uint8_t* trailer = d + n - 32;
    const size_t offsetSize = trailer[6];
    const size_t refSize = trailer[7];
    const uint64_t numObjects = readBigEndian(trailer + 8, 8);
    const uint64_t top = readBigEndian(trailer + 16, 8);
    const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return setError(error, bad + " (bad trailer)");
    // This bounds tableOffset, so the subtraction in the next check cannot wrap; the two must stay
    // in this order.
    if (tableOffset < 8 || tableOffset > n - 32) return setError(error, bad + " (bad offset table)");
    // Dividing the room left avoids an overflow in numObjects * offsetSize. With n = 100, a table
    // at 60 and 1-byte offsets, at most 8 objects pass. It also bounds the vectors sized by
    // numObjects below.
    if (numObjects == 0 || numObjects > (n - 32 - tableOffset) / offsetSize || top >= numObjects)
        return setError(error, bad + " (bad object count)");

    // The caller must have checked obj < numObjects, or the read leaves the table. Objects must
    // start after the header and before the table.
    auto objectOffset = [&](uint64_t obj, uint64_t* off) {
        *off = readBigEndian(d + tableOffset + obj * offsetSize, offsetSize);
        return *off >= 8 && *off < tableOffset;
    };
    // The references of a container object; false when they do not fit.
    struct Refs { uint64_t start = 0, count = 0; };
    auto containerRefs = [&](uint64_t off, Refs* refs) {
        const uint8_t marker = d[off];
        const uint8_t type = marker >> 4;
        refs->count = 0;
        // Other types hold no references and leave count at zero, so the walk treats them as
        // leaves.
        if (type != 0xA && type != 0xC && type != 0xD) return true;
        uint64_t count = marker & 0x0F;
        uint64_t pos = off + 1;
        // A low nibble of 15 means the count follows as an integer object, whose own low nibble
        // gives its size as a power of two: marker 0x11 is followed by 2 bytes.
        if (count == 0x0F) {
            if (pos >= tableOffset) return false;
            const uint8_t intMarker = d[pos];
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
            const size_t intSize = size_t(1) << (intMarker & 0x0F);
            if (pos + 1 + intSize > tableOffset) return false;
            count = readBigEndian(d + pos + 1, intSize);
            pos += 1 + intSize;
        }
        // A dictionary has a key and a value reference for each entry; the count is checked before
        // doubling so that it cannot wrap.
        if (type == 0xD) {
            if (count > UINT64_MAX / 2) return false;
            count *= 2;
        }
        if (count > (tableOffset - pos) / refSize) return false;
        refs->start = pos;
        refs->count = count;
        return true;
    };

    // An object is open while its frame is on the stack, so meeting an open child means a cycle. A
    // done child is not walked again: its stored total is added, which keeps the work in step with
    // the number of references, not of unfolded values.
    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state(numObjects, kNew);
    std::vector<uint64_t> values(numObjects, 0);  // values once unfolded, saturated
    struct Frame { uint64_t obj; Refs refs; uint64_t next; uint64_t sum; };
    std::vector<Frame> stack;

    // A sum of 1 counts the object itself. The push may move the stack's storage, so a Frame
    // reference taken before this call must not be used after it.
    auto enter = [&](uint64_t obj) {
        uint64_t off;
        if (!objectOffset(obj, &off)) return setError(error, bad + " (object outside the file)");
        Refs refs;
        if (!containerRefs(off, &refs)) return setError(error, bad + " (bad container)");
        if (stack.size() >= size_t(kMaxDepth)) return setError(error, "property list nested too deeply");
        state[obj] = kOpen;
        stack.push_back({obj, refs, 0, 1});
        return true;
    };
    if (!enter(top)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        // The frame's total is stored for later references, then added to its parent. Say the top
        // array refers twice to an array of three leaves: the inner total is 1 + 3 = 4, and the
        // top goes 1, 5, 9.
        if (f.next == f.refs.count) {
            state[f.obj] = kDone;
            values[f.obj] = f.sum;
            const uint64_t sum = f.sum;
            stack.pop_back();
            // Capping one above the limit keeps the sum from wrapping yet still shows the excess.
            if (!stack.empty()) stack.back().sum = std::min(kMaxBinaryValues + 1, stack.back().sum + sum);
            if (sum > kMaxBinaryValues) return setError(error, "property list unfolds into too many values");
            continue;
        }
        const uint64_t child = readBigEndian(d + f.refs.start + f.next * refSize, refSize);
        // Advanced before enter(), which can invalidate f.
        ++f.next;
        if (child >= numObjects) return setError(error, bad + " (reference out of range)");
        if (state[child] == kOpen) return setError(error, bad + " (reference cycle)");
        if (state[child] == kDone) {
            f.sum = std::min(kMaxBinaryValues + 1, f.sum + values[child]);
            if (f.sum > kMaxBinaryValues) return setError(error, "property list unfolds into too many values");
            continue;
        }
        if (!enter(child)) return false;
    }
    return true;
}

// ---- libplist nodes to values and back ----

std::optional<PlistValue> fromNode(plist_t node, int depth, std::string* error) {
    // The root is at depth 0, so level 256 is still converted and 257 is refused; this bounds the
    // recursion here whatever the earlier checks counted.
    if (depth > kMaxDepth) {
        setError(error, "property list nested too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // libplist keeps signed integers in two's complement.
        return PlistValue(static_cast<int64_t>(u));
    }
    // A UID turns into a plain integer, so a list read and written again holds an integer in its
    // place.
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return PlistValue(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
        double r = 0;
        plist_get_real_val(node, &r);
        return PlistValue(r);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        if (plist_get_node_type(node) == PLIST_KEY)
            plist_get_key_val(node, &s);
        else
            plist_get_string_val(node, &s);
        std::string v = s ? s : "";
        std::free(s);
        return PlistValue(std::move(v));
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        PlistData v;
        if (p && len) v.assign(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + len);
        return PlistValue(std::move(v));
    }
    case PLIST_DATE: {  // libplist counts from 2001 as we do
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return PlistValue(PlistDate{double(sec) + double(usec) / 1e6});
    }
    case PLIST_ARRAY: {
        PlistArray arr;
        const uint32_t count = plist_array_get_size(node);
        arr.reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
            plist_t item = plist_array_get_item(node, k);
            if (!item) {
                setError(error, "malformed property list array");
                return std::nullopt;
            }
            auto v = fromNode(item, depth + 1, error);
            if (!v) return std::nullopt;
            arr.push_back(std::move(*v));
        }
        return PlistValue(std::move(arr));
    }
    case PLIST_DICT: {
        PlistDict dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return PlistValue(std::move(dict));
        while (true) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (!val) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            std::free(key);
            auto v = fromNode(val, depth + 1, error);
            if (!v) {
                std::free(it);
                return std::nullopt;
            }
            // Should a key come twice, the later value replaces the earlier.
            dict.insert_or_assign(std::move(k), std::move(*v));
        }
        std::free(it);
        return PlistValue(std::move(dict));
    }
    default:
        setError(error, "unsupported value in property list");
        return std::nullopt;
    }
}

// Builds a tree the caller frees through its root, since a child added to an array or dictionary
// belongs to it. An empty value gives null; containers leave such children out, so later array
// items move down one place.
plist_t toNode(const PlistValue& value) {
    struct Visitor {
        plist_t operator()(std::monostate) const { return nullptr; }
        plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
        plist_t operator()(int64_t i) const { return plist_new_uint(static_cast<uint64_t>(i)); }
        plist_t operator()(double r) const { return plist_new_real(r); }
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(const PlistData& d) const {
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        plist_t operator()(const PlistDate& t) const {
            // libplist holds seconds and microseconds in 32 bits: 1933 to 2069.
            double s = t.secondsSince2001;
            if (!std::isfinite(s)) s = 0;
            s = std::clamp(s, double(INT32_MIN), double(INT32_MAX));
            // Rounding down keeps the microseconds from going negative: -1.25 becomes -2 seconds
            // and 750000 microseconds.
            double whole = std::floor(s);
            int64_t usec = std::llround((s - whole) * 1e6);
            int64_t sec = int64_t(whole);
            // Rounding can reach a full second: 5.9999999 gives 5 seconds and 1000000
            // microseconds, carried to 6 and 0.
            if (usec >= 1000000) {
                usec -= 1000000;
                ++sec;
            }
            if (sec > INT32_MAX) {
                sec = INT32_MAX;
                usec = 0;
            }
            return plist_new_date(int32_t(sec), int32_t(usec));
        }
        plist_t operator()(const PlistArray& a) const {
            plist_t node = plist_new_array();
            for (const auto& item : a) {
                if (plist_t child = toNode(item)) plist_array_append_item(node, child);
            }
            return node;
        }
        plist_t operator()(const PlistDict& m) const {
            plist_t node = plist_new_dict();
            for (const auto& [k, v] : m) {
                if (plist_t child = toNode(v)) plist_dict_set_item(node, k.c_str(), child);
            }
            return node;
        }
    };
    return std::visit(Visitor{}, value.storage());
}

std::mutex gHookMutex;
PlistWriteHook gWriteHook;

// The hook is copied under the lock and called without it, so a hook that calls setPlistWriteHook
// does not deadlock.
void callHook(const std::string& temp, size_t written, size_t total) {
    PlistWriteHook hook;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        hook = gWriteHook;
    }
    if (hook) hook(temp, written, total);
}

// The hook is told of progress after each write but the last; writePlistFileAtomic reports the end
// itself, after fsync. For 150000 bytes written in full chunks, the calls come at 65536 and 131072
// here, and at 150000 there.
bool writeAll(int fd, const std::string& temp, const std::string& data, std::string* error) {
    size_t done = 0;
    while (done < data.size()) {
        const size_t want = std::min(kWriteChunk, data.size() - done);
        ssize_t n = ::write(fd, data.data() + done, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return setError(error, temp + ": " + files::errnoText(errno));
        }
        done += size_t(n);
        if (done < data.size()) callHook(temp, done, data.size());
    }
    return true;
}

}  // namespace

// Null means either that this value is no dictionary or that the key is absent. The pointer leads
// into this value, so it lasts no longer than the dictionary entry does.
const PlistValue* PlistValue::find(const std::string& key) const {
    const auto* dict = get<PlistDict>();
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

bool PlistValue::operator==(const PlistValue& o) const {
    // Values of different types are never equal, so integer 1 differs from real 1.0. std::get
    // below relies on this check, as it would throw on a mismatch.
    if (v_.index() != o.v_.index()) return false;
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(o.v_);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, PlistDate>) {
                return a.secondsSince2001 == b.secondsSince2001;
            } else {
                return a == b;
            }
        },
        v_);
}

// Without the "bplist00" header, bytes are taken for XML. The check suited to the form runs first,
// and libplist parses only what passed it. fromNode copies the values out, so the tree is freed
// whether or not the conversion succeeds.
std::optional<PlistValue> parsePlist(const void* data, size_t size, std::string* error) {
    if (!data || size == 0) {
        setError(error, "empty property list");
        return std::nullopt;
    }
    if (size > kMaxPlistBytes) {
        setError(error, "property list too large");
        return std::nullopt;
    }
    const char* p = static_cast<const char*>(data);
    const bool binary = size >= 8 && std::memcmp(p, "bplist00", 8) == 0;
    if (binary ? !checkBinary(reinterpret_cast<const uint8_t*>(p), size, error)
               : !checkXmlDepth(p, size, error)) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(p, uint32_t(size), &root);
    else
        plist_from_xml(p, uint32_t(size), &root);
    if (!root) {
        setError(error, binary ? "malformed binary property list" : "not a property list");
        return std::nullopt;
    }
    auto v = fromNode(root, 0, error);
    plist_free(root);
    return v;
}

std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error) {
    std::string why;
    auto bytes = files::readSmallFile(path, kMaxPlistBytes, &why);
    if (!bytes) {
        setError(error, why);
        return std::nullopt;
    }
    auto v = parsePlist(bytes->data(), bytes->size(), &why);
    if (!v) setError(error, path + ": " + why);
    return v;
}

std::string toXmlPlist(const PlistValue& value) {
    plist_t root = toNode(value);
    if (!root) return "";
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    plist_free(root);
    std::string out = xml ? std::string(xml, len) : std::string();
    if (xml) plist_to_xml_free(xml);
    return out;
}

// The data goes to a temporary file, is synced and closed, and only then renamed over path, so
// readers find the old file or the whole new one. A failure up to and including the rename removes
// the temporary file and leaves path as it was.
bool writePlistFileAtomic(const std::string& path, const PlistValue& value, std::string* error) {
    if (path.empty()) return setError(error, "no file name");
    const std::string xml = toXmlPlist(value);
    if (xml.empty()) return setError(error, path + ": nothing to write");

    const size_t slash = path.rfind('/');
    // Gives "." for "a.plist", "/" for "/a.plist" and "/x" for "/x/a.plist". The temporary file
    // shares this directory because rename does not work across file systems.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return setError(error, path + ": no file name");

    // An existing regular file passes its mode on, less write access for others: 0666 becomes
    // 0664.
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777 & ~mode_t(S_IWOTH);

    std::string temp = dir + "/." + base + ".XXXXXX";
    // mkostemp replaces the X's within temp, so temp holds the real name from here on. It creates
    // the file with mode 0600, hence the fchmod below.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return setError(error, path + ": cannot create a temporary file: " + files::errnoText(errno));

    // fd is -1 once close has been called, so a later failure does not close the number twice,
    // when another thread may already own it.
    auto fail = [&](const std::string& why) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return setError(error, path + ": " + why);
    };
    if (::fchmod(fd, mode) != 0) return fail(files::errnoText(errno));
    std::string why;
    if (!writeAll(fd, temp, xml, &why)) return fail(why);
    // Syncing before the rename keeps a crash from leaving path pointing to data that never
    // reached the disk.
    if (::fsync(fd) != 0) return fail(files::errnoText(errno));
    callHook(temp, xml.size(), xml.size());
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(files::errnoText(errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(files::errnoText(errno));
    // Make the rename itself durable; the data is already safe, so a failure here is no error.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// A write in progress picks up the change at its next report, as callHook reads the hook afresh
// each time; an empty hook turns reports off.
void setPlistWriteHook(PlistWriteHook hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gWriteHook = std::move(hook);
}

}  // namespace kvp
