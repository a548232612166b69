#pragma once
// The simulator's own PTP container and dataset codec. It is deliberately separate from the
// transport's code so that tests of the transport against the simulator are not circular.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

enum ContainerType : uint16_t { kCommand = 1, kData = 2, kResponse = 3, kEvent = 4 };

inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kMaxParams = 5;
// Largest container the simulator accepts from a peer.
inline constexpr uint32_t kMaxContainer = 64u * 1024u * 1024u;

struct Container {
    uint16_t type = 0;
    uint16_t code = 0;
    uint32_t transaction = 0;
    std::vector<uint32_t> params;  // command and response containers
    std::vector<uint8_t> data;     // data containers
};

enum class DecodeError { None, Short, BadLength, BadType, TooManyParams, Unaligned };
const char* describe(DecodeError e);

// Decodes one whole container from exactly `size` bytes (the length field must equal `size`).
DecodeError decodeContainer(const uint8_t* bytes, size_t size, Container& out);
std::vector<uint8_t> encodeContainer(const Container& c);

Container makeCommand(uint16_t code, uint32_t transaction, std::vector<uint32_t> params = {});
Container makeResponse(uint16_t code, uint32_t transaction, std::vector<uint32_t> params = {});
Container makeData(uint16_t code, uint32_t transaction, std::vector<uint8_t> data);

// Little-endian PTP dataset writer.
class Writer {
public:
    Writer& u8(uint8_t v);
    Writer& u16(uint16_t v);
    Writer& u32(uint32_t v);
    Writer& u64(uint64_t v);
    Writer& bytes(const std::vector<uint8_t>& b);
    // PTP string: count byte (units incl. the terminating zero), UTF-16LE units. Texts of 255
    // characters or more are cut to 254 so the count fits.
    Writer& str(const std::string& s);
    // A malformed PTP string: the count and the characters without the terminating zero unit.
    Writer& strUnterminated(const std::string& s);
    Writer& u16array(const std::vector<uint16_t>& v);
    Writer& u32array(const std::vector<uint32_t>& v);
    // An integer of a PTP data type (1..6; 0xFFFF is not an integer type).
    Writer& typed(uint16_t type, int64_t v);
    std::vector<uint8_t> take() { return std::move(buf_); }
    const std::vector<uint8_t>& buffer() const { return buf_; }

private:
    std::vector<uint8_t> buf_;
};

// Bounds-checked little-endian reader: every read fails (returns false) instead of reading past
// the end, and leaves the position unchanged then.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool u8(uint8_t& v);
    bool u16(uint16_t& v);
    bool u32(uint32_t& v);
    bool u64(uint64_t& v);
    // PTP string; units keep their low byte (the simulator's texts are ASCII).
    bool str(std::string& s);
    bool typed(uint16_t type, int64_t& v);
    bool skip(size_t n);
    size_t pos() const { return pos_; }
    size_t left() const { return n_ - pos_; }
    const uint8_t* here() const { return p_ + pos_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// Size in bytes of an integer PTP type, 0 for any other type.
size_t typeSize(uint16_t type);
bool isIntegerType(uint16_t type);
// Clamps a value into the range of an integer PTP type the way the wire carries it.
int64_t normalise(uint16_t type, int64_t v);

inline void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace camsim
