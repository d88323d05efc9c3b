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
            if (stopping) return TStopWaitResult::GiveUp;  // a second Ctrl-C
            stopping = true;
            calls.Stop();
        }
        if (stopping && calls.Stuck()) return TStopWaitResult::GiveUp;
    }
    return stopping ? TStopWaitResult::Stopped : TStopWaitResult::Ended;
}

void GiveUpWork(const std::vector<std::string>& removedFiles, int exitCode) {
    std::fputs("\nEnding now, without waiting any longer for the conversion to stop.\n", stderr);
    for (const std::string& file : removedFiles)
        std::fprintf(stderr, "Removed the unfinished output %s\n", PrintableName(file).c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

}  // namespace kolmo
