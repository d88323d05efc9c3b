// SPDX-License-Identifier: GPL-2.0-or-later
// How the command-line programs wait for their work once Ctrl-C may come:
// the first stop signal asks the work to stop and waits for it to finish its
// output; a second one, or work that stops making progress after the request
// (a call into the media libraries that does not return), gives it up.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "services/StopSignals.h"

namespace kolmo {

struct TStopWaitCalls {
    std::function<bool()> Ended;  // the work is over
    std::function<void()> Stop;   // asks it to stop, without waiting
    std::function<bool()> Stuck;  // asked to stop, or in its clean-up, it shows no progress
};

// StoppedAgain: a second stop signal came; Stuck: the work shows no progress
// since it was asked to stop; Hung: it shows none in its clean-up after its
// end. Each way the work is to be abandoned.
enum class TStopWaitResult { Ended, Stopped, StoppedAgain, Stuck, Hung };

// Waits until the work has ended (Ended, or Stopped after a stop request),
// or until it has to be abandoned (StoppedAgain, Stuck).
TStopWaitResult WaitForWork(TStopSignals& stopSignals, const TStopWaitCalls& calls);

// For work to be abandoned: ends the program at once, saying why, removing
// the unfinished files (removeUnfinished returns them) and leaving the stuck
// threads behind. Does nothing for work that has ended.
void EndIfAbandoned(TStopWaitResult result, const std::function<std::vector<std::string>()>& removeUnfinished,
                    int exitCode);

}  // namespace kolmo
