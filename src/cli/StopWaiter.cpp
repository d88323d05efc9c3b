// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/StopWaiter.h"

#include <cstdio>
#include <cstdlib>

#include "engine/open/PrintableName.h"

namespace kolmo {

TStopWaitResult WaitForWork(TStopSignals& stopSignals, const TStopWaitCalls& calls) {
    // With no signal and no Done, Ended and Stuck are asked about five times a second.
    constexpr std::chrono::milliseconds kLook{200};
    bool stopping = false;
    while (!calls.Ended()) {
        if (stopSignals.WaitFor(kLook) == TStopSignals::Event::Signal) {
            // Checked before stopping is set, so the first signal calls Stop and the second gives
            // up without calling it again.
            if (stopping) return TStopWaitResult::StoppedAgain;
            stopping = true;
            calls.Stop();
        }
        // Asked to stop, or past its end, the work hangs in its clean-up.
        if (calls.Stuck()) return stopping ? TStopWaitResult::Stuck : TStopWaitResult::Hung;
    }
    return stopping ? TStopWaitResult::Stopped : TStopWaitResult::Ended;
}

void EndIfAbandoned(TStopWaitResult result, const std::function<std::vector<std::string>()>& removeUnfinished,
                    int exitCode) {
    // Past this line the function does not return: the results left are StoppedAgain, Stuck and
    // Hung.
    if (result == TStopWaitResult::Ended || result == TStopWaitResult::Stopped) return;
    std::fputs(result == TStopWaitResult::Stuck
                   ? "\nThe conversion does not stop (a call into the media libraries does not return): ending now.\n"
               : result == TStopWaitResult::Hung
                   ? "\nThe conversion does not end (a call into the media libraries does not return): ending now.\n"
                   : "\nStopped again: ending now, without waiting for the conversion.\n",
               stderr);
    for (const std::string& file : removeUnfinished())
        std::fprintf(stderr, "Removed the unfinished output %s\n", PrintableName(file).c_str());
    // _Exit runs no destructors or atexit handlers, which could wait for a stuck thread, and it
    // need not flush the streams, so both are flushed by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

}  // namespace kolmo
