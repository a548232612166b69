#pragma once
// Builds PTP data the way a camera sends it (little-endian, PTP strings, arrays).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kpltest {

// A copy of a packed record's field: test macros bind references, which a packed field cannot
// safely take.
template <class T>
T val(T v) {
    return v;
}

struct PtpBytes {
    std::vector<uint8_t> b;

    PtpBytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    PtpBytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    PtpBytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    PtpBytes& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    // A well-formed PTP string (count includes the zero unit; empty text: count 0).
    PtpBytes& str(const std::string& s) {
        if (s.empty()) return u8(0);
        u8(uint8_t(s.size() + 1));
        for (char c : s) u16(uint8_t(c));
        return u16(0);
    }
    // A PTP string of exactly these units, as given (no zero unit added).
    PtpBytes& units(const std::string& s) {
        u8(uint8_t(s.size()));
        for (char c : s) u16(uint8_t(c));
        return *this;
    }
    PtpBytes& codes(uint32_t n, uint16_t first) {
        u32(n);
        for (uint32_t i = 0; i < n; ++i) u16(uint16_t(first + i));
        return *this;
    }
    PtpBytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    size_t size() const { return b.size(); }
};

inline PtpBytes deviceInfoDataset(uint32_t numOps = 3) {
    PtpBytes d;
    d.u16(100).u32(0x00000006).u16(100).str("vendor ext").u16(0);
    d.codes(numOps, 0x1001).codes(2, 0x4002).codes(2, 0x5001).codes(1, 0x3801).codes(2, 0x3000);
    d.str("Korv").str("KV-13").str("1.02").str("SN0042");
    return d;
}

inline PtpBytes storageInfoDataset() {
    PtpBytes d;
    d.u16(4).u16(2).u16(0).u64(0x1122334455667788ull).u64(0x0000000100000000ull).u32(999);
    d.str("SD1").str("LABEL");
    return d;
}

inline PtpBytes objectInfoDataset() {
    PtpBytes d;
    d.u32(0x00010001).u16(0x3801).u16(0).u32(123456).u16(0x3808).u32(4000).u32(160).u32(120);
    d.u32(6000).u32(4000).u32(24).u32(0).u16(0).u32(0).u32(7);
    d.str("KV_0001.JPG").str("20260101T120000").str("").str("");
    return d;
}

}  // namespace kpltest
