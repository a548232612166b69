#pragma once
// The values exchanged with the host: one class per kind under AgLuaTE, their byte encoding
// (little-endian, no padding), the order of table keys, deep copies, and reading a value back.
//
// Reading never goes past what the source delivers: a run of bytes is taken as the source
// yields it, so a length or count that the source cannot back fails with the stream error and
// allocates no more than the bytes that were there. Input that breaks the format (an unknown
// tag inside a table, a string whose bytes hold no NUL, a negative data length, a NaN key,
// tables nested deeper than kAgLuaMaxTableDepth) fails with a format error naming the rule.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

enum AgLuaTETag : int32_t {
    kAgLuaTENil = 1,
    kAgLuaTENumber = 2,
    kAgLuaTEString = 3,
    kAgLuaTEData = 4,
    kAgLuaTETable = 5,
};

// A table directly inside the data element is at depth 1.
inline constexpr int kAgLuaMaxTableDepth = 32;

// Raised by reading and writing. The stream error has "Stream Error" as name and reason.
class AgLuaException : public std::exception {
public:
    AgLuaException(std::string name, std::string reason)
        : name_(std::move(name)), reason_(std::move(reason)) {}
    static AgLuaException streamError() { return {kStreamError, kStreamError}; }
    static AgLuaException formatError(std::string reason) { return {"Format Error", std::move(reason)}; }

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    bool isStreamError() const { return name_ == kStreamError; }
    const char* what() const noexcept override { return reason_.c_str(); }

    static constexpr const char* kStreamError = "Stream Error";

private:
    std::string name_;
    std::string reason_;
};

class AgLuaTE {
public:
    explicit AgLuaTE(int32_t tag) : tag_(tag) {}
    AgLuaTE(const AgLuaTE&) = delete;
    AgLuaTE& operator=(const AgLuaTE&) = delete;

    int32_t tag() const { return tag_; }

    // The order of table keys: by tag first (nil, number, string, data, table), then within
    // the kind.
    bool lessThan(const AgLuaTE& other) const {
        if (tag_ != other.tag_) return tag_ < other.tag_;
        return lessThanSameKind(other);
    }
    virtual ~AgLuaTE() = default;
    // Appends the encoding; a failed put leaves the stream bad.
    virtual void writeToStream(std::ostream& out) const;
    // Appends the encoding; a failed put raises the stream error.
    virtual void writeToStreamBuf(std::streambuf& out) const = 0;
    virtual std::string stringValue() const { return {}; }
    virtual double numberValue() const { return 0.0; }
    virtual std::unique_ptr<AgLuaTE> clone() const = 0;

    // One element, owned by the caller, or null for an unknown tag (nothing more is read).
    static std::unique_ptr<AgLuaTE> readElement(std::istream& in);
    static std::unique_ptr<AgLuaTE> readElementFromStreamBuf(std::streambuf& in);

private:
    virtual bool lessThanSameKind(const AgLuaTE& other) const = 0;
    const int32_t tag_;
};

// The comparison of the table's map; also finds a key given as a plain element.
struct ltalte {
    using is_transparent = void;
    bool operator()(const AgLuaTE& a, const AgLuaTE& b) const { return a.lessThan(b); }
    bool operator()(const std::unique_ptr<AgLuaTE>& a, const std::unique_ptr<AgLuaTE>& b) const {
        return a->lessThan(*b);
    }
    bool operator()(const std::unique_ptr<AgLuaTE>& a, const AgLuaTE& b) const { return a->lessThan(b); }
    bool operator()(const AgLuaTE& a, const std::unique_ptr<AgLuaTE>& b) const { return a.lessThan(*b); }
};

class AgLuaTENil final : public AgLuaTE {
public:
    AgLuaTENil() : AgLuaTE(kAgLuaTENil) {}
    void writeToStreamBuf(std::streambuf& out) const override;
    std::unique_ptr<AgLuaTE> clone() const override { return std::make_unique<AgLuaTENil>(); }

private:
    bool lessThanSameKind(const AgLuaTE&) const override { return false; }
};

class AgLuaTENumber final : public AgLuaTE {
public:
    explicit AgLuaTENumber(double value) : AgLuaTE(kAgLuaTENumber), value_(value) {}
    void writeToStreamBuf(std::streambuf& out) const override;
    double numberValue() const override { return value_; }
    std::unique_ptr<AgLuaTE> clone() const override { return std::make_unique<AgLuaTENumber>(value_); }

private:
    bool lessThanSameKind(const AgLuaTE& other) const override;
    double value_;
};

// UTF-8 text without NUL: a text given with a NUL ends there.
class AgLuaTEString final : public AgLuaTE {
public:
    explicit AgLuaTEString(const std::string& text);
    explicit AgLuaTEString(const char* text);
    void writeToStreamBuf(std::streambuf& out) const override;
    std::string stringValue() const override { return text_; }
    std::unique_ptr<AgLuaTE> clone() const override { return std::make_unique<AgLuaTEString>(text_); }

private:
    bool lessThanSameKind(const AgLuaTE& other) const override;
    std::string text_;
};

class AgLuaTEData final : public AgLuaTE {
public:
    // Copies the bytes; a buffer that cannot be had (or a negative length) throws the integer -1.
    AgLuaTEData(const void* bytes, int32_t length);
    explicit AgLuaTEData(std::vector<uint8_t>&& bytes);
    void writeToStreamBuf(std::streambuf& out) const override;
    std::unique_ptr<AgLuaTE> clone() const override;
    const uint8_t* bytes() const { return bytes_.data(); }
    int32_t length() const { return int32_t(bytes_.size()); }

private:
    // Distinct data keys are never equal: they order by where their buffers are.
    bool lessThanSameKind(const AgLuaTE& other) const override;
    std::vector<uint8_t> bytes_;
};

class AgLuaTETable final : public AgLuaTE {
public:
    using Map = std::map<std::unique_ptr<AgLuaTE>, std::unique_ptr<AgLuaTE>, ltalte>;

    AgLuaTETable() : AgLuaTE(kAgLuaTETable) {}
    // Replaces a pair with an equal key (old key and value deleted), then stores the new pair.
    void setValue(std::unique_ptr<AgLuaTE> key, std::unique_ptr<AgLuaTE> value);
    void setValue(const char* key, std::unique_ptr<AgLuaTE> value);
    // The value under the text key, still owned by the table, or null.
    AgLuaTE* getValue(const char* key) const;
    AgLuaTE* getValue(const std::string& key) const { return getValue(key.c_str()); }

    void writeToStreamBuf(std::streambuf& out) const override;
    std::unique_ptr<AgLuaTE> clone() const override;
    // The pairs in key order.
    const Map& pairs() const { return map_; }

private:
    friend class AgLuaElementReader;
    bool lessThanSameKind(const AgLuaTE& other) const override;
    Map map_;
};

// A stream buffer that appends every put to a growable byte buffer of its own.
class AgNSDataWriteStreamBuf : public std::streambuf {
public:
    explicit AgNSDataWriteStreamBuf(size_t initialCapacity) { data_.reserve(initialCapacity); }
    ~AgNSDataWriteStreamBuf() override = default;
    std::vector<uint8_t>& data() { return data_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    std::vector<uint8_t> data_;
};

// A stream buffer that reads a run of bytes the caller keeps alive, from position 0 up to its
// length and never past it.
class AgNSDataReadStreamBuf : public std::streambuf {
public:
    AgNSDataReadStreamBuf() = default;
    AgNSDataReadStreamBuf(const uint8_t* data, size_t length) { attachData(data, length); }
    ~AgNSDataReadStreamBuf() override = default;

    // Reads another run of bytes from its start.
    void attachData(const uint8_t* data, size_t length);
    // Copies as many of the n bytes as remain and advances by that count.
    size_t read(char* dst, size_t n);
    size_t position() const { return size_t(gptr() - eback()); }
    size_t length() const { return size_t(egptr() - eback()); }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        return std::streamsize(read(s, size_t(n)));
    }
};
