// SPDX-License-Identifier: GPL-2.0-or-later
// The length an input's header states, with one cross-check against its
// streams' own records.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace kolmo {

// Seconds the input says it lasts; 0 when it does not say (or only guesses
// from its bit rate). Where every stream records its own length (Matroska's
// DURATION tags) and the container states more than twice the longest of
// them, the container's time scale is damaged and the streams' lengths hold.
double StatedSeconds(const AVFormatContext* input);

// A Matroska DURATION tag ("HH:MM:SS.nnnnnnnnn") in seconds; 0 when it is none.
double TaggedSeconds(const char* text);

}  // namespace kolmo
