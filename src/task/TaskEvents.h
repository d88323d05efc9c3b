// SPDX-License-Identifier: GPL-2.0-or-later
// The records the task component hands to its events.
#pragma once

#include <cstdint>
#include <string>

#include "services/Bitmap24.h"

namespace kolmo {

struct TProgressInfo {
    std::int32_t TaskIndex = 0;
    std::int32_t FileIndex = 0;
    std::int32_t FrameNumber = 0;
    std::int32_t FPS = 0;
    float Quality = 0;
    float BitRate = 0;
    std::int64_t CurrentSize = 0;      // bytes
    std::int64_t CurrentDuration = 0;  // microseconds
    std::int64_t TotalDuration = 0;    // microseconds
};
using PProgressInfo = TProgressInfo*;

// TaskIndex -1: every task of the run has terminated.
struct TTerminateInfo {
    std::int32_t TaskIndex = 0;
    bool Finished = false;
    bool ExceptionRaised = false;
    std::string ExceptionMsg;
};

struct THookInfo {
    std::int32_t TaskIndex = 0;
    Bitmap24* Bitmap = nullptr;  // the current picture; changes go into the output when Update
    std::int32_t FrameNumber = 0;
    std::int64_t PTS = 0;  // microseconds
    bool Update = true;
    bool StopHook = false;
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
    std::int32_t TaskIndex = 0;
    Bitmap24* Bitmap = nullptr;
    std::int32_t FrameNumber = 0;
    std::int64_t PTS = 0;  // microseconds
};

}  // namespace kolmo
