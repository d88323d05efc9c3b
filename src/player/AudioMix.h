// SPDX-License-Identifier: GPL-2.0-or-later
// Puts n bytes of signed 16-bit samples into the device's buffer at a volume
// of 0..128 (128: unchanged); mute writes silence.
#pragma once

#include <cstdint>

namespace kolmo {

void MixAudio(std::uint8_t* dst, const std::uint8_t* src, int bytes, int volume, bool mute);

}  // namespace kolmo
