// The display rotation phone videos carry: a display matrix on the stream,
// or on older files a "rotate" tag.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace kolmo {

// Clockwise degrees a player turns the stream's pictures by to show them
// upright, rounded to 0, 90, 180 or 270.
int StreamRotation(const AVStream* stream);

// Width and height as shown: swapped for a quarter turn.
inline bool SwapsSides(int rotation) { return rotation == 90 || rotation == 270; }

// A stream copy keeps the rotation: the display matrix goes along, and a
// "rotate" tag for containers that store no matrix (Matroska).
void KeepRotation(const AVStream* from, AVStream* to);

}  // namespace kolmo
