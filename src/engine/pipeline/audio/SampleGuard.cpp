// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/audio/SampleGuard.h"

#include <cmath>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace kolmo {

namespace {

// Repairs floating-point samples in place and counts the repairs. GuardSamples turns other formats
// away, walks the planes and hands each to guard, which sets NaN to 0 and limits the rest to
// kLoudestSample on either side. The sum lets the caller tell whether anything was changed.
template <typename T>
long long guard(T* samples, int count) {
    long long changed = 0;
    for (int i = 0; i < count; ++i) {
        T& s = samples[i];
        // NaN needs its own test, as it fails every comparison below. Infinities pass on to the
        // limit and become 256 or -256.
        if (std::isnan(s)) {
            s = 0;
        } else if (s > kLoudestSample || s < -kLoudestSample) {
            s = s > 0 ? static_cast<T>(kLoudestSample) : static_cast<T>(-kLoudestSample);
        } else {
            continue;
        }
        ++changed;
    }
    return changed;
}

}  // namespace

long long GuardSamples(AVFrame* frame) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL) return 0;
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    // Counts values, not sample times: 1024 interleaved stereo samples make 2048.
    const int perPlane = planar ? frame->nb_samples : frame->nb_samples * channels;
    long long changed = 0;
    for (int p = 0; p < planes; ++p) {
        if (packed == AV_SAMPLE_FMT_FLT)
            changed += guard(reinterpret_cast<float*>(frame->extended_data[p]), perPlane);
        else
            changed += guard(reinterpret_cast<double*>(frame->extended_data[p]), perPlane);
    }
    return changed;
}

}  // namespace kolmo
