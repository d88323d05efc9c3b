// How a call into the media libraries learns that it should give up: the
// run's own stop request, or the process-wide "stop everything" that a front
// end sets from a signal handler.
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

namespace kolmo {

class RunControl;

// Asks every run of the process to stop. Async-signal-safe.
void RequestGlobalStop() noexcept;
bool GlobalStopRequested() noexcept;
// Takes a global stop back (a front end that goes on after it, tests).
void ClearGlobalStop() noexcept;

// The libraries' interrupt callback for inputs of run: it reports a stop of
// run (none: only the global one). run must outlive the files opened with it.
AVIOInterruptCB StopInterrupt(const RunControl* run);
// What the callback says now.
bool Interrupted(const AVIOInterruptCB& interrupt);

}  // namespace kolmo
