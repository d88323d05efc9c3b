// SPDX-License-Identifier: GPL-2.0-or-later
#include "effects/ToneTables.h"

#include <algorithm>
#include <cmath>

#include "services/Bitmap24.h"

namespace kolmo {

namespace {

// Turns tone settings into lookup tables and runs pictures through them in place. Building does
// the floating-point work once per setting, and applying then needs only integer lookups. The
// adjustment mixes a pixel's three bytes with their grey before the level table, while exposure
// maps each byte on its own.
int Clamp255(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, 255)); }

// std::nearbyint rounds halves to even in the default rounding mode.
long long RoundEven(double v) { return static_cast<long long>(std::nearbyint(v)); }

template <typename PerByte>
void ForEachByte(Bitmap24& picture, PerByte perByte) {
    const int rowBytes = picture.Width() * 3;
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* p = picture.ScanLine(y);
        for (int i = 0; i < rowBytes; ++i) p[i] = perByte(p[i]);
    }
}

}  // namespace

TAdjustTables TAdjustTables::Build(int brightness, int contrast, int saturation) {
    TAdjustTables t;
    t.Brightness = brightness;
    t.Contrast = contrast;
    t.Saturation = saturation;
    // At 100 the cosine below would be practically zero and the gain would explode; 99 holds it at
    // about 63.7.
    const int c = contrast == 100 ? 99 : contrast;
    // The two constants differ in their last digits; both are kept as they are.
    const double k = c > 0 ? 1.0 / std::cos(c * 0.015707963267948967) : std::cos(c * 0.015708);
    std::array<int, 256> contrastLevel{};
    for (int i = 0; i < 256; ++i) contrastLevel[i] = Clamp255(RoundEven((i - 170) * k + 170));
    for (int j = 0; j < 256; ++j) {
        // Brightness 256 gives back j exactly; 128 takes j = 201 to 101.
        const int e = Clamp255((brightness * (j - 1) + 256) / 256);
        t.Level[j] = static_cast<std::uint8_t>(contrastLevel[e]);
    }
    // At saturation 256 the weight is n + 1 and the grey share -1, which cancel to n; at 0 only
    // the mean m / 3 remains.
    for (int n = 0; n < 256; ++n) t.Weight[n] = ((n + 1) * saturation) >> 8;
    for (int m = 0; m < 766; ++m) t.Grey[m] = m / 3 - t.Weight[m / 3];
    return t;
}

void TAdjustTables::Apply(Bitmap24& picture) const {
    const int* weight = Weight.data();
    const int* grey = Grey.data();
    const std::uint8_t* level = Level.data();
    // Saturation above 256 drives sums out of range: at 512 the bytes 255, 0, 0 give 425, -85,
    // -85, so the index is clamped before the lookup.
    auto out = [level](int q) { return level[q < 0 ? 0 : (q > 255 ? 255 : q)]; };
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* p = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x, p += 3) {
            // Read the pixel first: the writes could otherwise alias the tables.
            const int b0 = p[0], b1 = p[1], b2 = p[2];
            const int g = grey[b0 + b1 + b2];
            p[0] = out(g + weight[b0]);
            p[1] = out(g + weight[b1]);
            p[2] = out(g + weight[b2]);
        }
    }
}

TExposureTable TExposureTable::Build(int exposure) {
    TExposureTable t;
    t.Exposure = exposure;
    for (int i = 0; i < 256; ++i) {
        const double power = (i / -128.0) * (exposure / 128.0);
        const long long k = RoundEven((1 - std::exp(power)) * 256);
        const long long rest = 255 - i;
        // Exposure 128 at i = 128 gives k = 162 and a lift of 80, so level 208. For negative
        // exposure k is negated first, so the shift drops the fraction from a non-negative product
        // in both branches.
        const long long level = exposure >= 0 ? i + ((k * rest) >> 8) : i - (((-k) * rest) >> 8);
        t.Level[i] = static_cast<std::uint8_t>(Clamp255(level));
    }
    return t;
}

void TExposureTable::Apply(Bitmap24& picture) const {
    const std::array<std::uint8_t, 256> level = Level;  // a local copy no write can alias
    ForEachByte(picture, [&level](std::uint8_t v) { return level[v]; });
}

}  // namespace kolmo
