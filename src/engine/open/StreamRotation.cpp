// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/open/StreamRotation.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/FFmpegException.h"

namespace kolmo {

// Carries a non-zero rotation to the target stream in two forms, the matrix and a tag; with
// rotation 0 the target is left untouched.
void KeepRotation(const AVStream* from, AVStream* to) {
    const int rotation = DisplayRotation(from);
    if (rotation == 0) return;
    constexpr std::size_t kMatrixSize = 9 * sizeof(std::int32_t);
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Without a full matrix only the tag is written.
    if (matrix && size >= kMatrixSize) {
        // The new buffer belongs to the target stream, so it is not freed here.
        std::uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, kMatrixSize);
        if (!copy) throw FFmpegException("av_mallocz fail");
        std::memcpy(copy, matrix, kMatrixSize);
    }
    av_dict_set(&to->metadata, "rotate", std::to_string(rotation).c_str(), 0);
}

}  // namespace kolmo
