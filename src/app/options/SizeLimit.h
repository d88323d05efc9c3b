// SPDX-License-Identifier: GPL-2.0-or-later
// A frame size taken as a limit ("up to 720p"), as the profiles for today's
// phones, tablets, TVs and browsers take theirs: those players show any size
// and shape, so a picture is never made larger than it is, and a picture of
// another shape is made to fit inside keeping its shape rather than padded
// with bars. Device profiles keep their fixed sizes, which their players need.
#pragma once

namespace kolmo {

struct TFrameSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TFrameSize&) const = default;
};

// The size a source picture of width x height gets under the limit: its own
// when it fits, else scaled down to fit inside keeping its shape; both sides
// even (the encoders' 4:2:0 pictures need that) and at least 2.
TFrameSize FitInside(TFrameSize source, TFrameSize limit);

}  // namespace kolmo
