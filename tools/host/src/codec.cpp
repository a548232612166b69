/*
 * Turns values into wire bytes and back, and renders both as text for transcripts. Encoding
 * recurses through put(), which sorts each table's pairs with keyBefore(). Decoding recurses
 * through value() on a Cursor that carries the position, the bytes left and the first error. The
 * decoder checks key order with that same keyBefore(), so what it accepts encodes again to the
 * same bytes. A change to the order or to a payload's layout must therefore be made on both sides.
 */
#include "kvhost/codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvhost {

Value Value::num(double d) {
    Value v;
    v.kind = Kind::Number;
    v.number = d;
    return v;
}

Value Value::str(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

Value Value::data(std::vector<uint8_t> b) {
    Value v;
    v.kind = Kind::Data;
    v.bytes = std::move(b);
    return v;
}

Value Value::table(std::vector<Pair> p) {
    Value v;
    v.kind = Kind::Table;
    v.pairs = std::move(p);
    return v;
}

// Returns the first match in stored order. A value that is not a table normally has no pairs and
// gives null. The pointer goes into pairs, so it is good only while that vector is unchanged.
const Value* Value::find(const std::string& key) const {
    for (const auto& kv : pairs)
        if (kv.first.kind == Kind::String && kv.first.text == key) return &kv.second;
    return nullptr;
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::Kind::Nil:
            return true;
        case Value::Kind::Number:
            // Compares bits, not numbers: 0.0 and -0.0 differ, and a NaN equals a NaN of the same
            // bits, which == on doubles would deny.
            return std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
        case Value::Kind::String:
            return a.text == b.text;
        case Value::Kind::Data:
            return a.bytes == b.bytes;
        case Value::Kind::Table:
            return a.pairs == b.pairs;
    }
    return false;
}

// A strict order: equal keys are before each other in neither direction, which is how the decoder
// notices a repeat. Data and table keys fall through to false, so the stable sort leaves them as
// they stood.
bool keyBefore(const Value& a, const Value& b) {
    if (a.kind != b.kind) return int32_t(a.kind) < int32_t(b.kind);
    if (a.kind == Value::Kind::Number) return a.number < b.number;
    if (a.kind == Value::Kind::String) {
        // memcmp compares as unsigned bytes.
        size_t common = std::min(a.text.size(), b.text.size());
        // On an equal common part the shorter text goes first: "ab" comes before "abc".
        int c = std::memcmp(a.text.data(), b.text.data(), common);
        return c < 0 || (c == 0 && a.text.size() < b.text.size());
    }
    return false;
}

// --- encoding ---

namespace {

// Shifting gives little-endian bytes whatever the machine's own order: 0x01020304 goes out as 04
// 03 02 01.
void le32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
    out.insert(out.end(), b, b + 4);
}

void put(std::vector<uint8_t>& out, const Value& v, bool asGiven) {
    le32(out, uint32_t(v.kind));
    switch (v.kind) {
        case Value::Kind::Nil:
            break;
        case Value::Kind::Number: {
            uint64_t u;
            std::memcpy(&u, &v.number, 8);
            le32(out, uint32_t(u));
            le32(out, uint32_t(u >> 32));
            break;
        }
        case Value::Kind::String:
            // The length counts the closing NUL: "ok" is written as n = 3, then 'o', 'k', 0. The
            // text must hold no NUL of its own, or value() refuses the result.
            le32(out, uint32_t(v.text.size() + 1));
            out.insert(out.end(), v.text.begin(), v.text.end());
            out.push_back(0);
            break;
        case Value::Kind::Data:
            le32(out, uint32_t(v.bytes.size()));
            out.insert(out.end(), v.bytes.begin(), v.bytes.end());
            break;
        case Value::Kind::Table: {
            // Pointers are sorted in place of pairs, which spares copying whole subtrees and
            // leaves the caller's table as it was.
            std::vector<const Pair*> order;
            for (const auto& kv : v.pairs) order.push_back(&kv);
            if (!asGiven)
                std::stable_sort(order.begin(), order.end(),
                                 [](auto* x, auto* y) { return keyBefore(x->first, y->first); });
            le32(out, uint32_t(order.size()));
            for (auto* kv : order) {
                put(out, kv->first, asGiven);
                put(out, kv->second, asGiven);
            }
            break;
        }
    }
}

}  // namespace

std::vector<uint8_t> encode(const Value& v, bool asGiven) {
    std::vector<uint8_t> out;
    put(out, v, asGiven);
    return out;
}

std::vector<uint8_t> encodeFrame(const Message& m) {
    std::vector<uint8_t> name = encode(Value::str(m.name));
    std::vector<uint8_t> data = encode(m.data);
    std::vector<uint8_t> out;
    // The length covers the id but not itself. For the name "ok" and nil data: 4 for the id, 11
    // for the name, 4 for the data, so the field says 19 and the frame has 23 bytes.
    le32(out, uint32_t(4 + name.size() + data.size()));
    le32(out, m.id);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// --- strict decoding ---

namespace {

struct Cursor {
    const uint8_t* p;
    size_t left;
    std::string error;

    // Keeps the first error, the one nearest the cause, and returns false so that callers can
    // return it directly.
    bool fail(std::string e) {
        if (error.empty()) error = std::move(e);
        return false;
    }
    bool take(size_t n, const uint8_t** out, const char* what) {
        // Compares with the bytes left before moving p, so a huge n cannot carry the pointer past
        // the input. A failed take leaves the position unchanged.
        if (n > left)
            return fail(std::string(what) + ": needs " + std::to_string(n) + " bytes, " +
                        std::to_string(left) + " left");
        *out = p;
        p += n;
        left -= n;
        return true;
    }
    bool u32(uint32_t& v, const char* what) {
        const uint8_t* b;
        if (!take(4, &b, what)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool length(size_t& n, const char* what) {
        uint32_t u;
        if (!u32(u, what)) return false;
        // Lengths are signed on the wire, so a field of FF FF FF FF is reported as -1 and not read
        // as 4294967295.
        if (int32_t(u) < 0)
            return fail(std::string(what) + ": negative length " + std::to_string(int32_t(u)));
        n = u;
        return true;
    }
};

// Reads one value and leaves the cursor just after it; whether bytes may follow is for the caller
// to judge. On failure v may hold a partly filled table.
bool value(Cursor& c, Value& v, int depth) {
    uint32_t tag;
    if (!c.u32(tag, "tag")) return false;
    const uint8_t* b;
    switch (tag) {
        case 1:
            v = Value::nil();
            return true;
        case 2: {
            if (!c.take(8, &b, "number")) return false;
            uint64_t u = 0;
            for (int i = 0; i < 8; ++i) u |= uint64_t(b[i]) << (8 * i);
            double d;
            std::memcpy(&d, &u, 8);
            v = Value::num(d);
            return true;
        }
        case 3: {
            size_t n;
            if (!c.length(n, "string length") || !c.take(n, &b, "string")) return false;
            // Settled first, because b + n - 1 and n - 1 below need at least one byte.
            if (n == 0) return c.fail("string without its NUL (n = 0)");
            // memchr finds the first NUL, so one comparison covers both faults: no NUL gives null,
            // and an inner NUL gives an earlier address than the last byte.
            const void* nul = std::memchr(b, 0, n);
            if (nul != b + n - 1)
                return c.fail("string of " + std::to_string(n) + " bytes whose NUL is not its last byte");
            v = Value::str(std::string(reinterpret_cast<const char*>(b), n - 1));
            return true;
        }
        case 4: {
            size_t n;
            if (!c.length(n, "data length") || !c.take(n, &b, "data")) return false;
            v = Value::data(std::vector<uint8_t>(b, b + n));
            return true;
        }
        case 5: {
            // The outermost table is read at depth 0 and the deepest allowed at depth 31, which
            // makes 32 tables. The limit bounds the recursion that nested input can cause.
            if (depth >= kMaxDepth) return c.fail("tables nested deeper than " + std::to_string(kMaxDepth));
            size_t count;
            if (!c.length(count, "table count")) return false;
            // A pair takes at least 8 bytes.
            if (count > c.left / 8)
                return c.fail("table count " + std::to_string(count) + " past the bytes left");
            v = Value::table();
            // The check above ties this allocation to the input's size: with 20 bytes left, a
            // count above 2 has already failed. Sizing the vector once also keeps the references
            // to key and prev valid in the loop.
            v.pairs.resize(count);
            for (size_t i = 0; i < count; ++i) {
                Value& key = v.pairs[i].first;
                if (!value(c, key, depth + 1)) return false;
                // A NaN compares false with every number, so it has no place in the key order and
                // would upset the sort in put().
                if (key.kind == Value::Kind::Number && std::isnan(key.number)) return c.fail("NaN key");
                if (i > 0) {
                    const Value& prev = v.pairs[i - 1].first;
                    // Two data keys or two table keys in a row are taken in any order, repeats
                    // included. Other neighbours must strictly rise, so the number keys 1, 1 are
                    // refused.
                    bool unordered = prev.kind == key.kind &&
                                     (key.kind == Value::Kind::Data || key.kind == Value::Kind::Table);
                    if (!unordered && !keyBefore(prev, key))
                        return c.fail("key " + describe(key) + " not after " + describe(prev));
                }
                if (!value(c, v.pairs[i].second, depth + 1)) return false;
            }
            return true;
        }
        default:
            return c.fail("unknown tag " + std::to_string(tag));
    }
}

}  // namespace

// On failure out may already be partly written. The error text is set only on failure, so a
// caller's string keeps its old content on success.
bool decodeValue(const uint8_t* p, size_t n, Value& out, std::string* error) {
    Cursor c{p, n, {}};
    bool ok = value(c, out, 0);
    if (ok && c.left != 0) ok = c.fail(std::to_string(c.left) + " bytes after the value");
    if (!ok && error) *error = c.error;
    return ok;
}

bool decodeFrame(const uint8_t* p, size_t n, Message& out, std::string* error) {
    Cursor c{p, n, {}};
    uint32_t length, id;
    bool ok = c.u32(length, "frame length");
    // c.left no longer counts the length field here, so the two numbers must match exactly: a
    // short frame and one with bytes after it both fail before anything else is read.
    if (ok && length != c.left)
        ok = c.fail("frame length " + std::to_string(length) + " but " + std::to_string(c.left) +
                    " bytes follow");
    ok = ok && c.u32(id, "id");
    Value name;
    ok = ok && value(c, name, 0);
    if (ok && name.kind != Value::Kind::String) ok = c.fail("name is not a string");
    // The data is decoded straight into out.data, which can therefore change even when the frame
    // is refused. The id and name are set only once everything has passed.
    ok = ok && value(c, out.data, 0);
    if (ok && c.left != 0) ok = c.fail(std::to_string(c.left) + " bytes left in the frame");
    if (ok) {
        out.id = id;
        out.name = name.text;
    } else if (error) {
        *error = c.error;
    }
    return ok;
}

// --- readable forms ---

std::string describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Nil:
            return "nil";
        case Value::Kind::Number: {
            char buf[64];
            // to_chars writes the shortest text that reads back as the same double, independent of
            // the locale: 1.0 becomes "1".
            auto r = std::to_chars(buf, buf + sizeof buf, v.number);
            return std::string(buf, r.ptr);
        }
        case Value::Kind::String: {
            std::string s = "\"";
            // Quotes and backslashes are escaped and control characters become \x codes, so a tab
            // shows as \x09 and an entry stays on one line. Bytes from 0x80 up pass unchanged,
            // which leaves UTF-8 text readable.
            for (unsigned char ch : v.text) {
                if (ch == '"' || ch == '\\') {
                    s += '\\';
                    s += char(ch);
                } else if (ch < 0x20 || ch == 0x7F) {
                    char e[8];
                    std::snprintf(e, sizeof e, "\\x%02X", ch);
                    s += e;
                } else {
                    s += char(ch);
                }
            }
            return s + "\"";
        }
        case Value::Kind::Data:
            return "<data " + std::to_string(v.bytes.size()) + ">";
        case Value::Kind::Table: {
            std::string s = "{";
            for (size_t i = 0; i < v.pairs.size(); ++i) {
                if (i) s += ", ";
                s += describe(v.pairs[i].first) + " = " + describe(v.pairs[i].second);
            }
            return s + "}";
        }
    }
    return "?";
}

std::string describe(const Message& m) {
    return "#" + std::to_string(m.id) + " " + m.name + " " + describe(m.data);
}

std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Two digits and a space a byte, one space more than is used: 3 bytes make 8 characters.
    s.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

}  // namespace kvhost
