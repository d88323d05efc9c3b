// SPDX-License-Identifier: GPL-2.0-or-later
// How a call into the media libraries learns that a run should give up: the
// run's own stop request, or the process-wide stop (services/StopFlags.h).
#pragma once

#include "services/StopFlags.h"

namespace kolmo {

class RunControl;

// The libraries' interrupt callback for inputs of run: it reports a stop of
// run (none: only the global one). run must outlive the files opened with it.
AVIOInterruptCB StopInterrupt(const RunControl* run);

}  // namespace kolmo
