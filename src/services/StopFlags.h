// SPDX-License-Identifier: GPL-2.0-or-later
// The process-wide "stop everything" that a front end sets when it is asked
// to end (a signal), and the media libraries' interrupt callback that reports
// it. Every layer that opens or reads media asks it: the probe, the engine's
// runs (which add their own stop, see engine/run/StopFlags.h).
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

namespace kolmo {

// Asks every opening, probe and run of the process to stop. Async-signal-safe.
void RequestGlobalStop() noexcept;
bool GlobalStopRequested() noexcept;
// Takes a global stop back (a front end that goes on after it, tests).
void ClearGlobalStop() noexcept;

// An interrupt callback that reports the global stop only.
AVIOInterruptCB GlobalStopInterrupt();
// What the callback says now.
bool Interrupted(const AVIOInterruptCB& interrupt);

}  // namespace kolmo
