/*
 * Turns containers into little-endian bytes and back, and does the same for the fields inside
 * their payloads. Writer appends to a buffer and returns itself, so calls chain. Reader moves a
 * position through its bytes and returns false, without moving, when too few are left. Integer
 * types are numbered 1 to 6 by rising width, the odd ones signed, and typed, typeSize and
 * normalise must agree on that.
 */
#include "camsim/codec.h"

namespace camsim {

const char* describe(DecodeError e) {
    switch (e) {
    case DecodeError::None: return "ok";
    case DecodeError::Short: return "container shorter than its header";
    case DecodeError::BadLength: return "length field does not match the bytes received";
    case DecodeError::BadType: return "unknown container type";
    case DecodeError::TooManyParams: return "more than five parameters";
    case DecodeError::Unaligned: return "parameter area is not a whole number of words";
    }
    return "?";
}

// The length field must equal the bytes received before anything else is read. On Short and
// BadLength out is left alone; after that it is reset and partly filled even when an error
// follows, so look at the result first.
DecodeError decodeContainer(const uint8_t* b, size_t size, Container& out) {
    if (b == nullptr || size < kHeaderSize) return DecodeError::Short;
    uint32_t length = getLE32(b);
    if (length != size || length < kHeaderSize || length > kMaxContainer) return DecodeError::BadLength;
    uint16_t type = uint16_t(b[4] | b[5] << 8);
    out = Container{};
    out.type = type;
    out.code = uint16_t(b[6] | b[7] << 8);
    out.transaction = getLE32(b + 8);
    size_t payload = size - kHeaderSize;
    switch (type) {
    case kCommand:
    case kResponse:
    case kEvent:
        // Both tests come before any parameter is stored: a payload of 8 bytes gives two
        // parameters, one of 10 is Unaligned.
        if (payload % 4 != 0) return DecodeError::Unaligned;
        if (payload / 4 > kMaxParams) return DecodeError::TooManyParams;
        for (size_t i = 0; i < payload / 4; ++i) out.params.push_back(getLE32(b + kHeaderSize + 4 * i));
        return DecodeError::None;
    case kData:
        out.data.assign(b + kHeaderSize, b + size);
        return DecodeError::None;
    default:
        return DecodeError::BadType;
    }
}

std::vector<uint8_t> encodeContainer(const Container& c) {
    Writer w;
    // The type decides whether data or params is sent, and the other is ignored. A command with
    // two parameters has a length of 12 + 8 = 20.
    size_t payload = c.type == kData ? c.data.size() : 4 * c.params.size();
    w.u32(uint32_t(kHeaderSize + payload)).u16(c.type).u16(c.code).u32(c.transaction);
    if (c.type == kData) w.bytes(c.data);
    else for (uint32_t p : c.params) w.u32(p);
    return w.take();
}

Container makeCommand(uint16_t code, uint32_t tid, std::vector<uint32_t> params) {
    Container c; c.type = kCommand; c.code = code; c.transaction = tid; c.params = std::move(params);
    return c;
}
Container makeResponse(uint16_t code, uint32_t tid, std::vector<uint32_t> params) {
    Container c; c.type = kResponse; c.code = code; c.transaction = tid; c.params = std::move(params);
    return c;
}
Container makeData(uint16_t code, uint32_t tid, std::vector<uint8_t> data) {
    Container c; c.type = kData; c.code = code; c.transaction = tid; c.data = std::move(data);
    return c;
}

Writer& Writer::u8(uint8_t v) { buf_.push_back(v); return *this; }
Writer& Writer::u16(uint16_t v) { buf_.push_back(uint8_t(v)); buf_.push_back(uint8_t(v >> 8)); return *this; }
Writer& Writer::u32(uint32_t v) { u16(uint16_t(v)); return u16(uint16_t(v >> 16)); }
Writer& Writer::u64(uint64_t v) { u32(uint32_t(v)); return u32(uint32_t(v >> 32)); }
Writer& Writer::bytes(const std::vector<uint8_t>& b) { buf_.insert(buf_.end(), b.begin(), b.end()); return *this; }
// An empty text is a single 0 byte. Otherwise the count byte includes the terminator, so the text
// is cut at 254 characters to keep the count within 255. "AB" becomes 03, 41 00, 42 00, 00 00.
Writer& Writer::str(const std::string& s) {
    if (s.empty()) return u8(0);
    size_t n = s.size() > 254 ? 254 : s.size();
    u8(uint8_t(n + 1));
    for (size_t i = 0; i < n; ++i) u16(uint8_t(s[i]));
    return u16(0);
}
// The count still includes a terminator but none is written, so a reader that follows the count
// takes the next two bytes of the stream for it.
Writer& Writer::strUnterminated(const std::string& s) {
    if (s.empty()) return u8(0);
    size_t n = s.size() > 254 ? 254 : s.size();
    u8(uint8_t(n + 1));
    for (size_t i = 0; i < n; ++i) u16(uint8_t(s[i]));
    return *this;
}
Writer& Writer::u16array(const std::vector<uint16_t>& v) {
    u32(uint32_t(v.size()));
    for (uint16_t x : v) u16(x);
    return *this;
}
Writer& Writer::u32array(const std::vector<uint32_t>& v) {
    u32(uint32_t(v.size()));
    for (uint32_t x : v) u32(x);
    return *this;
}
// Keeps the low bytes of v, so signed and unsigned types of one width share a case: -1 in two
// bytes is FF FF. A type that is no integer writes nothing.
Writer& Writer::typed(uint16_t type, int64_t v) {
    switch (typeSize(type)) {
    case 1: return u8(uint8_t(v));
    case 2: return u16(uint16_t(v));
    case 4: return u32(uint32_t(v));
    default: return *this;
    }
}

bool Reader::u8(uint8_t& v) {
    if (left() < 1) return false;
    v = p_[pos_++];
    return true;
}
bool Reader::u16(uint16_t& v) {
    if (left() < 2) return false;
    v = uint16_t(p_[pos_] | p_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
}
bool Reader::u32(uint32_t& v) {
    if (left() < 4) return false;
    v = getLE32(p_ + pos_);
    pos_ += 4;
    return true;
}
bool Reader::u64(uint64_t& v) {
    if (left() < 8) return false;
    v = uint64_t(getLE32(p_ + pos_)) | uint64_t(getLE32(p_ + pos_ + 4)) << 32;
    pos_ += 8;
    return true;
}
// All counted units must be present before the position moves. The text ends at the first unit
// whose low byte is 0, yet the position passes the whole count, so the next field is still found.
bool Reader::str(std::string& s) {
    if (left() < 1) return false;
    size_t n = p_[pos_];
    if (left() < 1 + 2 * n) return false;
    s.clear();
    for (size_t i = 0; i < n; ++i) {
        uint8_t lo = p_[pos_ + 1 + 2 * i];
        if (lo == 0) break;
        s.push_back(char(lo));
    }
    pos_ += 1 + 2 * n;
    return true;
}
// Widens by the type's sign: the byte FF is -1 as type 1 and 255 as type 2.
bool Reader::typed(uint16_t type, int64_t& v) {
    switch (type) {
    case 1: { uint8_t x; if (!u8(x)) return false; v = int8_t(x); return true; }
    case 2: { uint8_t x; if (!u8(x)) return false; v = x; return true; }
    case 3: { uint16_t x; if (!u16(x)) return false; v = int16_t(x); return true; }
    case 4: { uint16_t x; if (!u16(x)) return false; v = x; return true; }
    case 5: { uint32_t x; if (!u32(x)) return false; v = int32_t(x); return true; }
    case 6: { uint32_t x; if (!u32(x)) return false; v = x; return true; }
    default: return false;
    }
}
bool Reader::skip(size_t n) {
    if (left() < n) return false;
    pos_ += n;
    return true;
}

size_t typeSize(uint16_t type) {
    switch (type) {
    case 1: case 2: return 1;
    case 3: case 4: return 2;
    case 5: case 6: return 4;
    default: return 0;
    }
}
bool isIntegerType(uint16_t type) { return typeSize(type) != 0; }

// Wraps v into the type's range, so 200 as type 1 becomes -56. The description loader compares the
// result with its input to find values that do not fit.
int64_t normalise(uint16_t type, int64_t v) {
    switch (type) {
    case 1: return int8_t(v);
    case 2: return uint8_t(v);
    case 3: return int16_t(v);
    case 4: return uint16_t(v);
    case 5: return int32_t(v);
    case 6: return uint32_t(v);
    default: return v;
    }
}

}  // namespace camsim
