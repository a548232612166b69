#pragma once
// The host stand-in's own codec for the host protocol, written apart from the application's so
// that neither is checked against itself.
//
// Wire: little-endian, no padding. A value is a 4-byte tag and its payload: 1 nil; 2 number
// (8-byte double); 3 string (i32 n, then n bytes: the text and its NUL); 4 data (i32 n, then
// n bytes); 5 table (i32 count, then each key and value, keys in wire order). A frame is u32
// length (the bytes after it), u32 id, a string value (the name) and the data value.
//
// Decoding is strict, as the host expects the application to write: the frame's elements
// fill its length exactly; every string's NUL is its last byte and its only one; lengths and
// counts are not negative; keys are in wire order without repeats; no tag is unknown; no NaN
// key; tables nest at most kMaxDepth deep.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvhost {

inline constexpr int kMaxDepth = 32;
inline constexpr uint32_t kMaxFrameLength = 16u * 1024 * 1024;

struct Pair;

struct Value {
    enum class Kind : int32_t { Nil = 1, Number = 2, String = 3, Data = 4, Table = 5 };

    Kind kind = Kind::Nil;
    double number = 0;
    std::string text;
    std::vector<uint8_t> bytes;
    std::vector<Pair> pairs;  // a table's pairs

    static Value nil();
    static Value num(double d);
    static Value str(std::string s);
    static Value data(std::vector<uint8_t> b);
    static Value table();
    static Value table(std::vector<Pair> p);

    // The value under a text key, or null.
    const Value* find(const std::string& key) const;
};

// One key and its value.
struct Pair {
    Value first;
    Value second;
};

// Same kind and payload; table pairs compared in order.
bool operator==(const Value& a, const Value& b);
inline bool operator!=(const Value& a, const Value& b) {
    return !(a == b);
}
inline Value Value::nil() {
    return {};
}
inline Value Value::table() {
    return table({});
}
inline bool operator==(const Pair& a, const Pair& b) {
    return a.first == b.first && a.second == b.second;
}

// Wire order of keys: by kind (nil, number, string, data, table), numbers by value, strings by
// unsigned bytes with a prefix first. Data and table keys are not ordered among themselves.
bool keyBefore(const Value& a, const Value& b);

// Encodes the value; table pairs go out in wire order (a stable sort) unless asGiven.
std::vector<uint8_t> encode(const Value& v, bool asGiven = false);

struct Message {
    uint32_t id = 0;
    std::string name;
    Value data;
};

std::vector<uint8_t> encodeFrame(const Message& m);

// Decodes the n bytes as exactly one value.
bool decodeValue(const uint8_t* p, size_t n, Value& out, std::string* error = nullptr);
// Decodes one frame (from its length field) that spans exactly the n bytes.
bool decodeFrame(const uint8_t* p, size_t n, Message& out, std::string* error = nullptr);

// Readable forms for transcripts and failure messages.
std::string describe(const Value& v);
std::string describe(const Message& m);
std::string hex(const uint8_t* p, size_t n);

}  // namespace kvhost
