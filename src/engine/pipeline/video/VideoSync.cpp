// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/video/VideoSync.h"

#include <algorithm>
#include <cmath>

namespace kolmo {

// Compares the picture's input position with the next output position and turns the difference
// into a frame count, moving syncOpts only for passed-through or late variable-rate pictures.
TVideoSyncDecision DecideVideoFrames(double syncIpts, std::int64_t& syncOpts, int method,
                                     bool variableFrameRateFormat, double maxGap) {
    TVideoSyncDecision d;
    if (method == 0) {
        syncOpts = std::llround(syncIpts);
        return d;
    }
    const double vdelta = syncIpts - static_cast<double>(syncOpts);
    if (!(std::fabs(vdelta) <= maxGap)) {  // also a position that is not a number
        d.Discontinuity = true;
    } else if (vdelta < -1.1) {
        d.Frames = 0;
    } else if (method == 2 || (method < 0 && variableFrameRateFormat)) {
        if (vdelta <= -0.6)
            d.Frames = 0;
        else if (vdelta > 0.6)
            syncOpts = std::llround(syncIpts);  // late pictures jump ahead, never duplicated
    } else if (vdelta > 1.1) {
        // A lead of 2.4 frames gives 2 copies, while 1.2 rounds to 1; the cap keeps a huge lead
        // within int.
        d.Frames = static_cast<int>(std::min<long long>(std::llround(vdelta), std::numeric_limits<int>::max()));
    }
    return d;
}

}  // namespace kolmo
