/*
 * Writes trees of elements (nil, number, string, data, table) as tagged little-endian bytes and
 * reads them back. An element starts with a 32-bit tag. Writing recurses through writeToStreamBuf,
 * while AgLuaElementReader does the reading and calls itself for the keys and values of a table.
 * Both sides work on a std::streambuf and throw AgLuaException; the iostream wrappers also turn
 * failures into stream state. The two buffer classes at the end let the same code write to a
 * growing vector and read from bytes in memory.
 */
#include "kvtether/AgLuaTableMarshalling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

namespace {

constexpr size_t kReadStep = 64 * 1024;  // what a run is read in while the source says nothing

void putBytes(std::streambuf& out, const void* p, size_t n) {
    if (n > 0 && out.sputn(static_cast<const char*>(p), std::streamsize(n)) != std::streamsize(n))
        throw AgLuaException::streamError();
}

// Goes through unsigned shifts, so the low byte comes first on any machine: 258 is written as 02
// 01 00 00.
void putI32(std::streambuf& out, int32_t v) {
    uint32_t u = uint32_t(v);
    uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    putBytes(out, b, 4);
}

// Copies the bit pattern instead of converting the value, so NaNs, infinities and negative zero
// keep their bits.
void putDouble(std::streambuf& out, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
    putBytes(out, b, 8);
}

// Lengths and pair counts are signed 32-bit on the wire. A larger one is refused here, because the
// cast would turn it into a wrong or negative number.
int32_t checkedLength(size_t n) {
    if (n > size_t(INT32_MAX))
        throw AgLuaException::formatError("an element longer than 2 GiB cannot be written");
    return int32_t(n);
}

}  // namespace

// Reads one element within what the source delivers; see the header for the rules.
class AgLuaElementReader {
public:
    explicit AgLuaElementReader(std::streambuf& in) : in_(in) {}

    // An unknown tag gives null, not an exception: its length is unknown, so nothing after it can
    // be skipped. Callers must check for null and give up on the rest of the input.
    std::unique_ptr<AgLuaTE> element(int depth) {
        int32_t tag = i32();
        switch (tag) {
            case kAgLuaTENil:
                return std::make_unique<AgLuaTENil>();
            case kAgLuaTENumber: {
                uint8_t b[8];
                bytes(b, 8);
                uint64_t u = 0;
                for (int i = 0; i < 8; ++i) u |= uint64_t(b[i]) << (8 * i);
                double d;
                std::memcpy(&d, &u, 8);
                return std::make_unique<AgLuaTENumber>(d);
            }
            case kAgLuaTEString: {
                int32_t n = i32();
                // A string written here has a length of at least 1, for its NUL. Zero or less is
                // still accepted as an empty text, with no further bytes consumed.
                if (n <= 0) return std::make_unique<AgLuaTEString>("");
                std::vector<uint8_t> text = run(size_t(n));
                // The text ends at the first NUL, but all n bytes are consumed, so the source
                // stands at the next element. With n = 5 and the bytes "ab", NUL, "cd", the result
                // is "ab".
                auto nul = std::find(text.begin(), text.end(), uint8_t(0));
                if (nul == text.end())
                    throw AgLuaException::formatError("a string of " + std::to_string(n) +
                                                      " bytes holds no NUL");
                return std::make_unique<AgLuaTEString>(std::string(text.begin(), nul));
            }
            case kAgLuaTEData: {
                int32_t n = i32();
                if (n < 0)
                    throw AgLuaException::formatError("a data element of negative length " +
                                                      std::to_string(n));
                return std::make_unique<AgLuaTEData>(run(size_t(n)));
            }
            case kAgLuaTETable:
                // The outermost table has depth 1, and the tables inside it 2. The limit bounds
                // the recursion that nested input can cause.
                return table(depth + 1);
            default:
                return nullptr;
        }
    }

private:
    std::unique_ptr<AgLuaTE> table(int depth) {
        if (depth > kAgLuaMaxTableDepth)
            throw AgLuaException::formatError("tables nested deeper than " +
                                              std::to_string(kAgLuaMaxTableDepth));
        auto t = std::make_unique<AgLuaTETable>();
        // A negative count runs the loop zero times and gives an empty table.
        int32_t count = i32();
        // Each pair takes at least 8 bytes, so a count the source cannot back ends in the
        // stream error after no more pairs than there are bytes.
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<AgLuaTE> key = element(depth);
            if (!key) throw AgLuaException::formatError("an unknown tag in a table key");
            // NaN is neither less than nor greater than any number, so as a key it would seem
            // equal to every number key and break the map's order.
            if (key->tag() == kAgLuaTENumber && std::isnan(key->numberValue()))
                throw AgLuaException::formatError("a NaN table key");
            std::unique_ptr<AgLuaTE> value = element(depth);
            if (!value) throw AgLuaException::formatError("an unknown tag in a table value");
            // A repeated key keeps the key first stored and takes the new value.
            auto it = t->map_.find(*key);
            if (it != t->map_.end())
                it->second = std::move(value);
            else
                t->map_.emplace(std::move(key), std::move(value));
        }
        return t;
    }

    void bytes(void* dst, size_t n) {
        if (in_.sgetn(static_cast<char*>(dst), std::streamsize(n)) != std::streamsize(n))
            throw AgLuaException::streamError();
    }

    int32_t i32() {
        uint8_t b[4];
        bytes(b, 4);
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }

    // n bytes, taken as the source yields them: the buffer never grows past what arrived.
    std::vector<uint8_t> run(size_t n) {
        std::vector<uint8_t> out;
        size_t got = 0;
        while (got < n) {
            std::streamsize avail = in_.in_avail();
            // A length is only a claim until the bytes arrive. For n = 100000 with 300 bytes
            // available the first step is 300; if the source then reports nothing available, the
            // next is 65536. A false length thus ends in a stream error after one step too many,
            // not after a huge allocation.
            size_t step = std::min(n - got, avail > 0 ? size_t(avail) : kReadStep);
            out.resize(got + step);
            std::streamsize r = in_.sgetn(reinterpret_cast<char*>(out.data() + got), std::streamsize(step));
            if (r != std::streamsize(step)) throw AgLuaException::streamError();
            got += step;
        }
        return out;
    }

    std::streambuf& in_;
};

// --- AgLuaTE ---

void AgLuaTE::writeToStream(std::ostream& out) const {
    std::streambuf* sb = out.rdbuf();
    if (!sb) {
        out.setstate(std::ios_base::badbit);
        return;
    }
    try {
        // Elements go out piece by piece, so a failure can leave part of the tree written. An
        // element too long to write also shows up only as badbit.
        writeToStreamBuf(*sb);
    } catch (const AgLuaException&) {
        out.setstate(std::ios_base::badbit);
    }
}

std::unique_ptr<AgLuaTE> AgLuaTE::readElement(std::istream& in) {
    std::streambuf* sb = in.rdbuf();
    if (!sb) throw AgLuaException::streamError();
    try {
        return readElementFromStreamBuf(*sb);
    } catch (const AgLuaException& e) {
        // Only a source that ran short marks the stream. A format error leaves the state bits
        // alone and reaches the caller through the exception alone.
        if (e.isStreamError()) in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
        throw;
    }
}

std::unique_ptr<AgLuaTE> AgLuaTE::readElementFromStreamBuf(std::streambuf& in) {
    return AgLuaElementReader(in).element(0);
}

// --- the kinds ---

void AgLuaTENil::writeToStreamBuf(std::streambuf& out) const {
    putI32(out, kAgLuaTENil);
}

void AgLuaTENumber::writeToStreamBuf(std::streambuf& out) const {
    putI32(out, kAgLuaTENumber);
    putDouble(out, value_);
}

// Plain comparison makes 0.0 and -0.0 equivalent, so they are one and the same key.
bool AgLuaTENumber::lessThanSameKind(const AgLuaTE& other) const {
    return value_ < other.numberValue();
}

// Going through c_str() cuts the text at its first NUL. The stored text therefore holds none, and
// what is written reads back unchanged.
AgLuaTEString::AgLuaTEString(const std::string& text) : AgLuaTE(kAgLuaTEString), text_(text.c_str()) {}

AgLuaTEString::AgLuaTEString(const char* text) : AgLuaTE(kAgLuaTEString), text_(text ? text : "") {}

void AgLuaTEString::writeToStreamBuf(std::streambuf& out) const {
    putI32(out, kAgLuaTEString);
    // The length counts the closing NUL: "abc" goes out with length 4, followed by 61 62 63 00.
    putI32(out, checkedLength(text_.size() + 1));
    putBytes(out, text_.c_str(), text_.size() + 1);
}

bool AgLuaTEString::lessThanSameKind(const AgLuaTE& other) const {
    // Unsigned bytes over the common length, then the shorter first.
    const std::string& b = static_cast<const AgLuaTEString&>(other).text_;
    // Comparing as uint8_t keeps the order the same whether char is signed or not: byte C3 sorts
    // after "z".
    return std::lexicographical_compare(text_.begin(), text_.end(), b.begin(), b.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
}

AgLuaTEData::AgLuaTEData(const void* bytes, int32_t length) : AgLuaTE(kAgLuaTEData) {
    // Bad arguments leave as the int -1, as does exhausted memory below, so a caller has to catch
    // int besides AgLuaException. A null pointer with length 0 is valid and gives an empty
    // element.
    if (length < 0 || (length > 0 && !bytes)) throw -1;
    try {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        bytes_.assign(p, p + length);
    } catch (const std::bad_alloc&) {
        throw -1;
    }
}

AgLuaTEData::AgLuaTEData(std::vector<uint8_t>&& bytes) : AgLuaTE(kAgLuaTEData), bytes_(std::move(bytes)) {}

void AgLuaTEData::writeToStreamBuf(std::streambuf& out) const {
    putI32(out, kAgLuaTEData);
    putI32(out, checkedLength(bytes_.size()));
    putBytes(out, bytes_.data(), bytes_.size());
}

// The copy has a buffer of its own and so, as a key, counts as different from the original.
std::unique_ptr<AgLuaTE> AgLuaTEData::clone() const {
    return std::make_unique<AgLuaTEData>(bytes_.data(), length());
}

bool AgLuaTEData::lessThanSameKind(const AgLuaTE& other) const {
    // Empty buffers have no address of their own: the element's address stands in.
    auto where = [](const AgLuaTEData& d) -> const void* {
        return d.bytes_.empty() ? static_cast<const void*>(&d) : d.bytes_.data();
    };
    // Data elements are ordered by address, not content: two with equal bytes are two separate
    // keys. std::less is needed because plain < gives no guaranteed order for unrelated pointers.
    return std::less<const void*>()(where(*this), where(static_cast<const AgLuaTEData&>(other)));
}

void AgLuaTETable::setValue(std::unique_ptr<AgLuaTE> key, std::unique_ptr<AgLuaTE> value) {
    if (!key || !value) return;
    auto it = map_.find(*key);
    // Erasing first makes the new key object replace the old one as well, whereas the reader keeps
    // the old key. A nil element is stored like any other value; it does not remove the entry.
    if (it != map_.end()) map_.erase(it);
    map_.emplace(std::move(key), std::move(value));
}

void AgLuaTETable::setValue(const char* key, std::unique_ptr<AgLuaTE> value) {
    setValue(std::make_unique<AgLuaTEString>(key), std::move(value));
}

// The table keeps ownership: the pointer is good until that key is set again or the table is
// destroyed. Null means the key is absent.
AgLuaTE* AgLuaTETable::getValue(const char* key) const {
    auto it = map_.find(AgLuaTEString(key));
    return it == map_.end() ? nullptr : it->second.get();
}

void AgLuaTETable::writeToStreamBuf(std::streambuf& out) const {
    putI32(out, kAgLuaTETable);
    putI32(out, checkedLength(map_.size()));
    for (const auto& [key, value] : map_) {
        key->writeToStreamBuf(out);
        value->writeToStreamBuf(out);
    }
}

// Copies deeply, through the clone of each kind. The end position is only a hint, so copied data
// or table keys, which sort by their new addresses, still land in the right place.
std::unique_ptr<AgLuaTE> AgLuaTETable::clone() const {
    auto copy = std::make_unique<AgLuaTETable>();
    // The keys are distinct and come in order: each goes in at the end.
    for (const auto& [key, value] : map_) copy->map_.emplace_hint(copy->map_.end(), key->clone(), value->clone());
    return copy;
}

bool AgLuaTETable::lessThanSameKind(const AgLuaTE& other) const {
    return std::less<const void*>()(this, &other);
}

// --- stream buffers ---

std::streamsize AgNSDataWriteStreamBuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    data_.insert(data_.end(), reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
    return n;
}

// With no put area set up, single characters arrive here. An eof argument means there is nothing
// to store, and the answer must differ from eof to count as success.
AgNSDataWriteStreamBuf::int_type AgNSDataWriteStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    data_.push_back(uint8_t(traits_type::to_char_type(c)));
    return c;
}

// The bytes are not copied and must outlive the reading. The cast is there only because setg takes
// char*; nothing is written through it. Null data becomes an empty source whatever the length
// says.
void AgNSDataReadStreamBuf::attachData(const uint8_t* data, size_t length) {
    static const char kNone = 0;
    char* begin = const_cast<char*>(data ? reinterpret_cast<const char*>(data) : &kNone);
    setg(begin, begin, begin + (data ? length : 0));
}

size_t AgNSDataReadStreamBuf::read(char* dst, size_t n) {
    size_t k = std::min(n, size_t(egptr() - gptr()));
    if (k > 0) {
        std::memcpy(dst, gptr(), k);
        // setg moves the position because gbump takes an int, which a large k would overflow.
        setg(eback(), gptr() + k, egptr());
    }
    return k;
}

AgNSDataReadStreamBuf::pos_type AgNSDataReadStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                               std::ios_base::openmode which) {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    // Any direction other than beg and cur counts from the end: with length 10, an offset of -4
    // gives position 6. seekpos then checks the range.
    off_type base = dir == std::ios_base::beg   ? 0
                    : dir == std::ios_base::cur ? off_type(position())
                                                : off_type(length());
    return seekpos(pos_type(base + off), which);
}

AgNSDataReadStreamBuf::pos_type AgNSDataReadStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    off_type p = off_type(pos);
    // The position just past the last byte is allowed. A refused seek leaves the current position
    // as it was.
    if (!(which & std::ios_base::in) || p < 0 || size_t(p) > length()) return pos_type(off_type(-1));
    setg(eback(), eback() + p, egptr());
    return pos;
}
