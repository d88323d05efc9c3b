// SPDX-License-Identifier: GPL-2.0-or-later
// How fast a running conversion goes and where it is heading, from its
// progress reports: pictures a second, times real time, the time left and
// the size the output will come to, with the texts the windows show.
//
//   const TTaskRate rate = RateOf(progress);
//   SpeedText(rate)        // "25 fps, 3.2x real time"
//   RemainingText(rate)    // "0:42"
//   ExpectedSizeText(rate) // "about 4.6 MB"
#pragma once

#include <cstdint>
#include <string>

#include "app/batch/BatchTypes.h"

namespace kolmo {

struct TTaskRate {
    int Fps = 0;                      // pictures a second; 0 when not known
    double Speed = 0;                 // seconds of the file per second of work; 0 until known
    std::int64_t RemainingUs = -1;    // work left, microseconds; -1 when not known
    std::int64_t ExpectedBytes = -1;  // the output's size at the end; -1 when not known
};

// The speed needs a second of work since the task's first report; the size
// a twentieth of the file (or three seconds of it) converted and 16 KiB written.
TTaskRate RateOf(const TTaskProgress& progress);

// Each empty while its value is not known.
std::string SpeedText(const TTaskRate& rate);
std::string RemainingText(const TTaskRate& rate);
std::string ExpectedSizeText(const TTaskRate& rate);
// "820 kB", "4.6 MB", "1.2 GB" (powers of 1000).
std::string ByteSizeText(std::int64_t bytes);

}  // namespace kolmo
