// SPDX-License-Identifier: GPL-2.0-or-later
// Volume change of decoded audio: 256 leaves the samples unchanged.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace kolmo {

// Scales every sample of the frame by volume / 256 in place. Integer samples
// are rounded and clamped to their range (a 16-bit sample s becomes
// clamp((s * volume + 128) >> 8)); floating-point samples are scaled.
void ApplyVolume(AVFrame* frame, int volume);

}  // namespace kolmo
