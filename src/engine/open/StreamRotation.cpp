#include "engine/open/StreamRotation.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/FFmpegException.h"

extern "C" {
#include <libavutil/display.h>
}

namespace kolmo {

namespace {

constexpr std::size_t kMatrixSize = 9 * sizeof(std::int32_t);

const std::uint8_t* displayMatrix(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return size >= kMatrixSize ? data : nullptr;
}

}  // namespace

int StreamRotation(const AVStream* stream) {
    double clockwise = 0.0;
    if (const std::uint8_t* matrix = displayMatrix(stream)) {
        // The library gives the matrix's turn counter-clockwise.
        clockwise = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    } else if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        clockwise = std::strtod(tag->value, nullptr);
    }
    if (!std::isfinite(clockwise)) return 0;
    const long quarter = std::lround(clockwise / 90.0);
    return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

void KeepRotation(const AVStream* from, AVStream* to) {
    const int rotation = StreamRotation(from);
    if (rotation == 0) return;
    if (const std::uint8_t* matrix = displayMatrix(from)) {
        std::uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, kMatrixSize);
        if (!copy) throw FFmpegException("av_mallocz fail");
        std::memcpy(copy, matrix, kMatrixSize);
    }
    av_dict_set(&to->metadata, "rotate", std::to_string(rotation).c_str(), 0);
}

}  // namespace kolmo
