// SPDX-License-Identifier: GPL-2.0-or-later
// The concrete media probe. Besides what every probe answers it knows the
// file's primary stream (the first video stream, else the first audio
// stream) and where that stream starts.
#pragma once

#include <cstdint>

#include "probe/CustomAVProbe.h"

namespace kolmo {

class TAVProbe : public TCustomAVProbe {
public:
    TAVProbe();
    ~TAVProbe() override;

    // The first video stream, else the first audio stream; -1 when neither
    // exists or no file is open.
    std::int32_t PrimaryStream() const { return primaryStream_; }
    // Where the primary stream starts, in microseconds; the container's start
    // without a primary stream; 0 when unknown.
    std::int64_t PrimaryStartTime() const { return primaryStartTime_; }

protected:
    void Refresh() override;

private:
    std::int32_t primaryStream_ = -1;
    std::int64_t primaryStartTime_ = 0;
};

}  // namespace kolmo
