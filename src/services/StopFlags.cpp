// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/StopFlags.h"

#include <atomic>

namespace kolmo {

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> globalStop{false};
// Stops the build where the atomic would need a lock: a handler that interrupted the lock's holder
// would wait for it forever.
static_assert(std::atomic<bool>::is_always_lock_free);

int globalStopOnly(void*) { return GlobalStopRequested() ? 1 : 0; }

}  // namespace

void RequestGlobalStop() noexcept { globalStop.store(true); }
bool GlobalStopRequested() noexcept { return globalStop.load(); }
void ClearGlobalStop() noexcept { globalStop.store(false); }

AVIOInterruptCB GlobalStopInterrupt() { return AVIOInterruptCB{&globalStopOnly, nullptr}; }

bool Interrupted(const AVIOInterruptCB& interrupt) {
    // A callback left null means nothing can ask for a stop; testing it first keeps it from being
    // called.
    return interrupt.callback && interrupt.callback(interrupt.opaque) != 0;
}

}  // namespace kolmo
