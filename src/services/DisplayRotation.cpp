// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/DisplayRotation.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/display.h>
}

namespace kolmo {

namespace {

constexpr std::size_t kMatrixSize = 9 * sizeof(std::int32_t);

// The "rotate" tag as a number; NaN when absent or not wholly a number.
double rotateTag(const AVStream* stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
    if (!tag || !*tag->value) return NAN;
    char* end = nullptr;
    const double value = std::strtod(tag->value, &end);
    return end && *end == '\0' ? value : NAN;
}

}  // namespace

int DisplayRotation(const AVStream* stream) {
    double clockwise = NAN;
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The library states the matrix's turn counter-clockwise.
    if (matrix && size >= kMatrixSize)
        clockwise = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(clockwise)) clockwise = rotateTag(stream);
    if (!std::isfinite(clockwise)) return 0;
    const long long quarters = std::llround(clockwise / 90.0) % 4;
    return static_cast<int>((quarters + 4) % 4 * 90);
}

}  // namespace kolmo
