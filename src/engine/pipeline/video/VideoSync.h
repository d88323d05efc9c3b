// SPDX-License-Identifier: GPL-2.0-or-later
// Frame-rate adaptation: how many output frames one decoded picture becomes.
#pragma once

#include <cstdint>
#include <limits>

namespace kolmo {

struct TVideoSyncDecision {
    int Frames = 1;  // 0 drops the picture, more than 1 duplicates it
    // The picture is further from the output position than maxGap allows:
    // its timestamp jumped. It is passed on once; the caller measures later
    // pictures from here.
    bool Discontinuity = false;
};

// syncIpts: the picture's input position in encoder time-base units.
// syncOpts: the output stream's next frame position, updated where the method
// says so. method: -1 automatic, 0 pass timestamps through, 1 constant frame
// rate, 2 variable frame rate. variableFrameRateFormat: the output format
// accepts a variable frame rate. maxGap: the largest distance, in frames,
// that duplicating or dropping may bridge.
TVideoSyncDecision DecideVideoFrames(double syncIpts, std::int64_t& syncOpts, int method,
                                     bool variableFrameRateFormat,
                                     double maxGap = std::numeric_limits<double>::infinity());

}  // namespace kolmo
