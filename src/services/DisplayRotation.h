// SPDX-License-Identifier: GPL-2.0-or-later
// The display rotation phone videos carry: a display matrix on the stream,
// or on older files a "rotate" tag. The one rule every part of the program
// uses to show, convert and measure such a picture upright.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace kolmo {

// Clockwise degrees a player turns the stream's pictures by to show them
// upright, rounded to the nearest quarter turn: 0, 90, 180 or 270.
int DisplayRotation(const AVStream* stream);

// Width and height as shown are swapped for a quarter turn.
inline bool SwapsSides(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace kolmo
