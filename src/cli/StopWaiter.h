// How the command-line programs wait for their work once Ctrl-C may come:
// the first stop signal asks the work to stop and waits for it to finish its
// output; a second one, or work that stops making progress after the request
// (a call into the media libraries that does not return), gives it up.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli/StopSignals.h"

namespace kolmo {

struct TStopWaitCalls {
    std::function<bool()> Ended;  // the work is over
    std::function<void()> Stop;   // asks it to stop, without waiting
    std::function<bool()> Stuck;  // it was asked to stop and shows no progress since
};

enum class TStopWaitResult { Ended, Stopped, GiveUp };

// Waits until the work has ended (Ended, or Stopped after a stop request);
// GiveUp when it has to be abandoned.
TStopWaitResult WaitForWork(TStopSignals& stopSignals, const TStopWaitCalls& calls);

// Ends the program at once, for work that was given up: names the removed
// unfinished files and exits with exitCode, leaving the stuck threads behind.
[[noreturn]] void GiveUpWork(const std::vector<std::string>& removedFiles, int exitCode);

}  // namespace kolmo
