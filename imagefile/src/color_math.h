// Integer helpers of the colour converters.
#pragma once

#include "imagefile/image.h"

namespace color {

// s / 2^n rounded to nearest with ties to even, the rule for every colour value and chroma sum.
constexpr i32 roundedShift(i32 s, int n) {
    return (s + (1 << (n - 1)) - 1 + ((s >> n) & 1)) >> n;
}

constexpr u8 clampByte(i32 v) {
    return v < 0 ? u8(0) : v > 255 ? u8(255) : u8(v);
}

// Truncating division by a divisor that stays the same for a whole line, done as a multiplication:
// with 2^l >= d and m = floor(2^(31 + l) / d) + 1, floor(n * m / 2^(31 + l)) = floor(n / d) for
// every n below 2^31, and n * m fits 64 bits. The converters' numerators stay below 2^27.
class Divisor {
public:
    explicit Divisor(u32 d) {
        int l = 0;
        while ((u64(1) << l) < d) ++l;
        shift_ = 31 + l;
        multiplier_ = (u64(1) << shift_) / d + 1;
    }
    // n below 2^31.
    u32 quotient(u32 n) const { return u32((u64(n) * multiplier_) >> shift_); }
    // Below 2^32 for every divisor.
    u64 multiplier() const { return multiplier_; }
    int shift() const { return shift_; }
    // Towards zero, as C++ divides; n above -2^31.
    i32 quotient(i32 n) const {
        const u32 sign = u32(n >> 31);
        const u32 magnitude = (u32(n) ^ sign) - sign;
        return i32((quotient(magnitude) ^ sign) - sign);
    }

private:
    u64 multiplier_ = 0;
    int shift_ = 31;
};

// The coefficients the tables are made for, also when written with other terms (598/2000).
inline bool isBT601(const Image_Rational coefficients[3]) {
    return coefficients[0] == Image_BT601[0] && coefficients[1] == Image_BT601[1] &&
           coefficients[2] == Image_BT601[2];
}

}  // namespace color
