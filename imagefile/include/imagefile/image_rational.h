// An unsigned rational as TIFF stores it.
#pragma once

#include "imagefile/errors.h"

struct Image_Rational {
    u32 numerator;
    u32 denominator;

    Image_Rational reduce() const;
    i32 fixed() const;  // 16.16 fixed point, rounded
};

bool operator==(const Image_Rational& a, const Image_Rational& b);
