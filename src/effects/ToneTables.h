// SPDX-License-Identifier: GPL-2.0-or-later
// The level tables of the picture adjustments (brightness, contrast,
// saturation) and of the exposure, and their application to a picture.
// Building a table costs far more than a picture's worth of lookups is
// worth rebuilding, so callers keep tables while the setting stays the same.
#pragma once

#include <array>
#include <cstdint>

namespace kolmo {

class Bitmap24;

// Saturation first (256 keeps colours, 0 gives grey), then brightness
// (256 keeps levels), then contrast around level 170.
struct TAdjustTables {
    int Brightness = 0, Contrast = 0, Saturation = 0;  // what they were built for
    std::array<std::uint8_t, 256> Level{};  // brightness then contrast
    std::array<int, 256> Weight{};          // a byte's share kept by the saturation
    std::array<int, 766> Grey{};            // the grey share, by the sum of a pixel's bytes

    static TAdjustTables Build(int brightness, int contrast, int saturation);
    bool BuiltFor(int brightness, int contrast, int saturation) const {
        return Brightness == brightness && Contrast == contrast && Saturation == saturation;
    }
    void Apply(Bitmap24& picture) const;
};

// Positive values lift dark and middle levels toward white, negative ones
// push them toward black; 0 and 255 never change.
struct TExposureTable {
    int Exposure = 0;
    std::array<std::uint8_t, 256> Level{};

    static TExposureTable Build(int exposure);
    void Apply(Bitmap24& picture) const;
};

}  // namespace kolmo
