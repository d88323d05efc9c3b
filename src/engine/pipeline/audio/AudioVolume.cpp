// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/audio/AudioVolume.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo {

namespace {

// Multiplies decoded samples by volume / 256 where they lie, with one loop per sample type.
// ApplyVolume finds the planes and the count in each, then picks the helper by the packed form of
// the format, so planar and interleaved data share the code. Integers are centred on zero, scaled
// in a wider type, rounded and clamped, while floating-point samples are only multiplied.
template <typename T, typename Wide>
void scaleInt(std::uint8_t* data, int count, int volume, Wide lo, Wide hi, Wide bias) {
    T* s = reinterpret_cast<T*>(data);
    for (int i = 0; i < count; ++i) {
        const Wide centred = static_cast<Wide>(s[i]) - bias;
        // Adding 128 rounds to the nearest step. An unsigned 8-bit 200 at volume 512 is centred to
        // 72, scaled to 144, clamped to 127 and stored as 255.
        const Wide v = (centred * volume + 128) >> 8;
        s[i] = static_cast<T>(std::clamp(v, lo, hi) + bias);
    }
}

template <typename T>
void scaleFloat(std::uint8_t* data, int count, int volume) {
    T* s = reinterpret_cast<T*>(data);
    const T factor = static_cast<T>(volume) / static_cast<T>(256);
    for (int i = 0; i < count; ++i) s[i] *= factor;
}

}  // namespace

void ApplyVolume(AVFrame* frame, int volume) {
    if (volume == 256 || !frame || frame->nb_samples <= 0) return;
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int planes = planar ? channels : 1;
    // Interleaved data is one plane that holds the samples of all channels.
    const int perPlane = planar ? frame->nb_samples : frame->nb_samples * channels;
    for (int p = 0; p < planes; ++p) {
        std::uint8_t* d = frame->extended_data[p];
        switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_U8:
                scaleInt<std::uint8_t, int>(d, perPlane, volume, -128, 127, 128);
                break;
            case AV_SAMPLE_FMT_S16:
                scaleInt<std::int16_t, int>(d, perPlane, volume, -32768, 32767, 0);
                break;
            case AV_SAMPLE_FMT_S32:
                // The product of a 32-bit sample and the volume does not fit 32 bits, hence the
                // 64-bit type.
                scaleInt<std::int32_t, std::int64_t>(d, perPlane, volume, INT32_MIN, INT32_MAX, 0);
                break;
            case AV_SAMPLE_FMT_S64:
                // 64-bit samples cannot be widened; scale without rounding headroom.
                for (int i = 0; i < perPlane; ++i) {
                    auto* s = reinterpret_cast<std::int64_t*>(d);
                    s[i] = static_cast<std::int64_t>(static_cast<long double>(s[i]) * volume / 256);
                }
                break;
            case AV_SAMPLE_FMT_FLT:
                scaleFloat<float>(d, perPlane, volume);
                break;
            case AV_SAMPLE_FMT_DBL:
                scaleFloat<double>(d, perPlane, volume);
                break;
            // Other formats keep their samples.
            default:
                break;
        }
    }
}

}  // namespace kolmo
