// SPDX-License-Identifier: GPL-2.0-or-later
// The frame a video profile encodes into: the profile's size, or the
// source's rounded once to what the encoders take; a size taken as a limit
// fitted to the picture as it is shown; and the shape the frame's pixels are
// shown with: square, except on discs (DVD, SVCD, VCD frames are shown 4:3
// or 16:9 whatever their pixel counts) and in a frame that keeps the
// source's size, which keeps its pixels too.
#pragma once

#include <string>

#include "app/options/OptionBuilder.h"
#include "app/options/PixelShape.h"

namespace kolmo {

class TProfileChoices;

struct TDiscTarget {
    const char* Format;  // the profile's "Format"
    int Type, Norm;      // the engine's target type (1 VCD, 2 SVCD, 3 DVD) and norm (1 PAL, 2 NTSC)
    const char* Wide;    // the frame size shown 16:9, or nullptr: always 4:3
    int BufferBits;      // its players' video buffer
};

// The disc the profile writes, or nullptr.
const TDiscTarget* DiscTargetOf(const TProfileChoices& choices);
// How the disc's frame is shown: 16:9 for its wide size, else 4:3.
TRatio DiscDisplay(const TDiscTarget& disc, const TProfileChoices& choices);

struct TFrameChoice {
    int Width = 0, Height = 0;
    TRatio Pixel;         // the frame's pixel shape
    bool Limit = false;   // fitted to the picture: no bars, no cut
    std::string Refusal;  // why no frame can be made; then nothing else is set
};

// videoCodec is the output's encoder (H.263 takes only its own sizes).
TFrameChoice ChooseFrame(const TlvFilesRecord& job, const TProfileChoices& choices, const std::string& videoCodec,
                         const TSourceFacts& source, const TAskDefaultSize& askDefaultSize);

}  // namespace kolmo
