// SPDX-License-Identifier: GPL-2.0-or-later
// Frame geometry of the four zoom modes: how a source picture of SW x SH is
// fitted into the profile's W x H, expressed as the engine's frame size,
// aspect, crop bands and a filter chain ("pad=").
//
// Shapes are compared as the pictures are shown: a source whose pixels are
// not square (an anamorphic DVD picture) is measured by its width times its
// pixel shape, in pixels of the frame. The engine scales the kept part to
// FrameSize; AspectRatio is how that picture is shown, so the engine writes
// the frame's pixel shape whatever bars the chain adds.
#pragma once

#include <string>

#include "app/options/PixelShape.h"

namespace kolmo {

struct TCrop {
    int Top = 0, Bottom = 0, Left = 0, Right = 0;
    bool Any() const { return Top > 0 || Bottom > 0 || Left > 0 || Right > 0; }
};

struct TZoomInput {
    int SourceWidth = 0, SourceHeight = 0;  // SW x SH, as the picture is shown (upright)
    int Width = 0, Height = 0;              // W x H, the profile's frame size
    TCrop JobCrop;                          // the job record's margins, source pixels
    std::string Zoom;                       // "full", "lbox", "pan" or "center"
};

struct TPixelShapes {
    TRatio Source;  // the upright source's pixels
    TRatio Frame;   // the frame's pixels, as it is shown
};

struct TZoomResult {
    std::string FrameSize;    // "WxH", empty: not set
    std::string AspectRatio;  // "W:H", empty: not set
    TCrop OutputCrop;         // the engine's crop bands
    bool SetsCrop = false;    // OutputCrop is meant for the engine
    std::string Filters;      // empty: none
};

TZoomResult ComputeZoom(const TZoomInput& in, const TPixelShapes& pixels = {});

// Why the job's crop cannot apply to a picture of width x height (it leaves
// nothing of it); empty when it can.
std::string CropProblem(int width, int height, const TCrop& crop);

// The bars of the letterbox rule: padV(r) = 2 x ((H - even(trunc(SH / r))) div 4)
// and padH(r) = 2 x ((W - even(trunc(SW / r))) div 4), never below 0; SW is
// measured in the frame's pixels.
int PadVertical(const TZoomInput& in, double ratio);
int PadHorizontal(const TZoomInput& in, double ratio);

}  // namespace kolmo
