// SPDX-License-Identifier: GPL-2.0-or-later
// Floating-point samples a damaged input decoded into numbers that are not
// numbers (NaN, infinities) or far beyond full scale. Some encoders refuse
// them, others search for a quantisation without end: they are silenced or
// limited before they reach the encoder.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace kolmo {

// Beyond this, a sample is damage: 48 dB above full scale.
inline constexpr double kLoudestSample = 256.0;

// Silences samples that are not numbers and limits the others to
// +-kLoudestSample, in a writable frame of floating-point samples (other
// formats are left alone). Returns how many samples it changed.
long long GuardSamples(AVFrame* frame);

}  // namespace kolmo
