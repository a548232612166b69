// The members the two method layers share across directions; each direction's file defines its
// kernels, includes this and instantiates its classes.
#pragma once

#include "color_math.h"
#include "imagefile/color_converter.h"

template <class Family>
i16 Image_Arithmetic<Family>::setup(const Image_YCC* band, i32 column, i32 row, i32& rows) {
    // The coefficients are 16.16 fixed point, 65536 being 1. They are stored once all three pass,
    // and a refusal here comes before Family::setup takes any rows off rowsLeft. A null band is
    // left for Family::setup to refuse.
    if (band) {
        i32 fixed[3];
        for (int i = 0; i < 3; ++i) {
            fixed[i] = band->coefficients[i].fixed();
            if (fixed[i] < 0 || fixed[i] > 65536) return IF_ZeroDenominator;
        }
        // Towards RGB the green coefficient is the divisor; towards YCbCr it is 1 - kr and 1 - kb,
        // zero when either coefficient is 1.
        const bool noDivisor =
            Image_TowardsRGB<Family> ? fixed[1] == 0 : fixed[0] == 65536 || fixed[2] == 65536;
        if (noDivisor) return IF_ZeroDenominator;
        kr = fixed[0];
        kg = fixed[1];
        kb = fixed[2];
    }
    return Family::setup(band, column, row, rows);
}

template <class Family>
auto Image_Arithmetic<Family>::kernel() const -> Kernel {
    return Kernel(kr, kg, kb);
}

template <class Family>
i32 Image_Lookup<Family>::isAvail(const Image_Rational coefficients[3]) {
    return coefficients && Kernel::tablesMade() && color::isBT601(coefficients);
}

template <class Family>
auto Image_Lookup<Family>::kernel() const -> Kernel {
    return Kernel();
}
