// Frame-rate adaptation: how many output frames one decoded picture becomes.
#pragma once

#include <cstdint>

namespace kolmo {

struct TVideoSyncDecision {
    int Frames = 1;  // 0 drops the picture, more than 1 duplicates it
};

// syncIpts: the picture's input position in encoder time-base units.
// syncOpts: the output stream's next frame position, updated where the method
// says so. method: -1 automatic, 0 pass timestamps through, 1 constant frame
// rate, 2 variable frame rate. variableFrameRateFormat: the output format
// accepts a variable frame rate.
TVideoSyncDecision DecideVideoFrames(double syncIpts, std::int64_t& syncOpts, int method,
                                     bool variableFrameRateFormat);

}  // namespace kolmo
