#pragma once
// Helpers of the host-link tests: hex to bytes, and the host stand-in's values turned into the
// application's elements and back, so each side's bytes come from its own codec.
#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvhost/codec.h"
#include "kvtether/AgLuaTableMarshalling.h"
#include "kvtether/AgRCMessageAccumulator.h"

namespace hosttest {

// "03 00 00 00 ..." (spaces and line breaks ignored).
inline std::vector<uint8_t> bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (v < 0 || v > 15) throw std::invalid_argument("not hex: " + hex);
        // -1 marks that no half byte is pending: for "6F" the 6 is held here, then 6 << 4 | 15
        // gives 111.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    // A digit left without its partner is refused, so a mistyped literal cannot lose half a byte
    // silently.
    if (high >= 0) throw std::invalid_argument("odd hex: " + hex);
    return out;
}

inline std::string hexOf(const std::vector<uint8_t>& b) {
    return kvhost::hex(b.data(), b.size());
}

// Both operands are std types, so argument-dependent lookup does not find this operator; a caller
// needs hosttest's names in scope.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::unique_ptr<AgLuaTE> toApp(const kvhost::Value& v) {
    using K = kvhost::Value::Kind;
    switch (v.kind) {
        case K::Nil:
            return std::make_unique<AgLuaTENil>();
        case K::Number:
            return std::make_unique<AgLuaTENumber>(v.number);
        case K::String:
            return std::make_unique<AgLuaTEString>(v.text);
        case K::Data:
            return std::make_unique<AgLuaTEData>(v.bytes.data(), int32_t(v.bytes.size()));
        case K::Table: {
            auto t = std::make_unique<AgLuaTETable>();
            for (const auto& [key, value] : v.pairs) t->setValue(toApp(key), toApp(value));
            return t;
        }
    }
    // Reached just for a kind outside the enumeration.
    return nullptr;
}

inline kvhost::Value fromApp(const AgLuaTE& e) {
    switch (e.tag()) {
        case kAgLuaTENumber:
            return kvhost::Value::num(e.numberValue());
        case kAgLuaTEString:
            return kvhost::Value::str(e.stringValue());
        case kAgLuaTEData: {
            const auto& d = static_cast<const AgLuaTEData&>(e);
            // The bytes are copied, so the value may outlive the element.
            return kvhost::Value::data(std::vector<uint8_t>(d.bytes(), d.bytes() + d.length()));
        }
        case kAgLuaTETable: {
            kvhost::Value t = kvhost::Value::table();
            for (const auto& [key, value] : static_cast<const AgLuaTETable&>(e).pairs())
                t.pairs.push_back({fromApp(*key), fromApp(*value)});
            return t;
        }
        // Nil ends here, and so does a tag without a case above.
        default:
            return kvhost::Value::nil();
    }
}

// The message must have both its name and its data element, since both are dereferenced unchecked.
inline kvhost::Message fromApp(const CRCMessage& m) {
    return {uint32_t(m.messageId), m.nameElement->stringValue(), fromApp(*m.dataElement)};
}

// The application's encoding of one element.
inline std::vector<uint8_t> appBytes(const AgLuaTE& e) {
    AgNSDataWriteStreamBuf out(0);
    e.writeToStreamBuf(out);
    return out.data();
}

// The application's reading of bytes as one element (null for an unknown tag).
inline std::unique_ptr<AgLuaTE> appRead(const std::vector<uint8_t>& b) {
    // Bytes that follow the first element are not reported to the caller.
    AgNSDataReadStreamBuf in(b.data(), b.size());
    return AgLuaTE::readElementFromStreamBuf(in);
}

// S, N and T keep nested literals short: T({{S("x"), N(1)}}) is the table {"x" = 1}.
inline kvhost::Value S(std::string s) {
    return kvhost::Value::str(std::move(s));
}
inline kvhost::Value N(double d) {
    return kvhost::Value::num(d);
}
inline kvhost::Value T(std::vector<kvhost::Pair> p = {}) {
    return kvhost::Value::table(std::move(p));
}

}  // namespace hosttest
