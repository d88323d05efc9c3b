// SPDX-License-Identifier: GPL-2.0-or-later
// The channel layout an audio encoder will take. Encoders refuse layouts
// they cannot code (libmp3lame takes at most two channels, libopus takes
// 5.1 but not 5.1(side)); the nearest one they take is chosen instead, and
// the audio path remaps or downmixes the decoded sound to it.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace kolmo {

// The layout nearest to wanted (a native-order layout) that the encoder of
// settings takes: wanted itself when taken; else one with as many channels
// and as many of the same positions as can be (a side pair may stand for
// a back pair), else the most channels below, else the fewest above.
// Encoders that list their layouts are answered from the list; the others
// by opening a scratch encoder with the same settings, silently. When no
// layout opens (the encoder refuses for another reason), wanted.
AVChannelLayout NearestEncoderLayout(const AVCodecContext& settings, const AVChannelLayout& wanted);

// The layout as messages name it ("5.1(side)", "stereo").
std::string LayoutName(const AVChannelLayout& layout);

}  // namespace kolmo
