// SPDX-License-Identifier: GPL-2.0-or-later
// Scheduling priority of worker threads.
#pragma once

namespace kolmo {

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies a priority to the calling thread: idle becomes SCHED_IDLE, the
// lower ones a higher nice value. Raising a thread above normal needs
// privileges a desktop user does not have, so those stay at normal.
// Returns false when the system refused.
bool SetCurrentThreadPriority(TThreadPriority priority);

}  // namespace kolmo
