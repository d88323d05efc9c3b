// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/PixelShape.h"

#include <cmath>
#include <numeric>

namespace kolmo {

// Turns numerator and denominator pairs or measured floats into small fractions. Reduced hands
// terms still above 1,000,000,000 after division to NearestRatio, whose own terms stay within
// 1,000,000, so the calls back and forth end.
TRatio Reduced(long long num, long long den) {
    if (num <= 0 || den <= 0) return {};
    const long long g = std::gcd(num, den);
    num /= g;
    den /= g;
    if (num > 1'000'000'000 || den > 1'000'000'000) return NearestRatio(static_cast<double>(num) / den);
    return {static_cast<int>(num), static_cast<int>(den)};
}

TRatio NearestRatio(double value) {
    if (!(value > 0) || !std::isfinite(value)) return {};
    // Continued fraction convergents until one is close enough.
    long long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double rest = value;
    for (int step = 0; step < 40; ++step) {
        const double whole = std::floor(rest);
        const long long a = static_cast<long long>(whole);
        const long long h = a * h1 + h0, k = a * k1 + k0;
        if (h > 1'000'000 || k > 1'000'000) break;
        h0 = h1, h1 = h, k0 = k1, k1 = k;
        // An exact whole remainder must stop the loop here, as the next line would divide by zero.
        // 1.42222 runs through 1/1, 3/2, 7/5, 10/7 and 27/19 to 64/45.
        if (std::fabs(static_cast<double>(h1) / k1 - value) <= value * 1e-6 || rest == whole) break;
        rest = 1.0 / (rest - whole);
    }
    return k1 > 0 && h1 > 0 ? Reduced(h1, k1) : TRatio{};
}

TRatio PixelShapeFor(TRatio display, int width, int height) {
    return Reduced(static_cast<long long>(display.Num) * height, static_cast<long long>(display.Den) * width);
}

}  // namespace kolmo
