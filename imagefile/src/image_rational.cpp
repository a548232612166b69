/*
 * Reduces unsigned fractions to lowest terms, converts them to 16.16 fixed point and compares them
 * through their reduced forms.
 */
#include "imagefile/image_rational.h"

#include <cstdint>

Image_Rational Image_Rational::reduce() const {
    if (numerator == 0 || denominator == 0) return *this;
    u32 a = numerator, b = denominator;
    while (b != 0) {
        u32 r = a % b;
        a = b;
        b = r;
    }
    if (a == 1) return *this;
    return {numerator / a, denominator / a};
}

i32 Image_Rational::fixed() const {
    if (denominator == 0) return 0;
    // Adding 0.5 before the cast rounds to nearest: 2/3 gives 43690.67 + 0.5, cut to 43691.
    double v = double(numerator) * 65536.0 / double(denominator) + 0.5;
    // Values from a file can exceed the 16.16 range; converting those would be undefined.
    if (v >= double(INT32_MAX)) return INT32_MAX;
    return i32(v);
}

bool operator==(const Image_Rational& a, const Image_Rational& b) {
    Image_Rational ra = a.reduce(), rb = b.reduce();
    return ra.numerator == rb.numerator && ra.denominator == rb.denominator;
}
