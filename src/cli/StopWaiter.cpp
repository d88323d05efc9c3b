#include "cli/StopWaiter.h"

#include <cstdio>
#include <cstdlib>

#include "engine/open/PrintableName.h"

namespace kolmo {

TStopWaitResult WaitForWork(TStopSignals& stopSignals, const TStopWaitCalls& calls) {
    constexpr std::chrono::milliseconds kLook{200};
    bool stopping = false;
    while (!calls.Ended()) {
        const TStopSignals::Event event = stopping ? stopSignals.WaitFor(kLook) : stopSignals.WaitFor(std::chrono::milliseconds(-1));
        if (event == TStopSignals::Event::Signal) {
            if (stopping) return TStopWaitResult::StoppedAgain;
            stopping = true;
            calls.Stop();
        }
        if (stopping && calls.Stuck()) return TStopWaitResult::Stuck;
    }
    return stopping ? TStopWaitResult::Stopped : TStopWaitResult::Ended;
}

void EndIfAbandoned(TStopWaitResult result, const std::function<std::vector<std::string>()>& removeUnfinished,
                    int exitCode) {
    if (result != TStopWaitResult::StoppedAgain && result != TStopWaitResult::Stuck) return;
    std::fputs(result == TStopWaitResult::Stuck
                   ? "\nThe conversion does not stop (a call into the media libraries does not return): ending now.\n"
                   : "\nStopped again: ending now, without waiting for the conversion.\n",
               stderr);
    for (const std::string& file : removeUnfinished())
        std::fprintf(stderr, "Removed the unfinished output %s\n", PrintableName(file).c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

}  // namespace kolmo
