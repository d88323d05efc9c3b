#include "engine/run/StopFlags.h"

#include <atomic>

#include "engine/run/RunControl.h"

namespace kolmo {

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> globalStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

int stopOf(void* opaque) {
    const auto* run = static_cast<const RunControl*>(opaque);
    return GlobalStopRequested() || (run && run->StopRequested()) ? 1 : 0;
}

}  // namespace

void RequestGlobalStop() noexcept { globalStop.store(true); }
bool GlobalStopRequested() noexcept { return globalStop.load(); }
void ClearGlobalStop() noexcept { globalStop.store(false); }

AVIOInterruptCB StopInterrupt(const RunControl* run) {
    return AVIOInterruptCB{&stopOf, const_cast<RunControl*>(run)};
}

bool Interrupted(const AVIOInterruptCB& interrupt) {
    return interrupt.callback && interrupt.callback(interrupt.opaque) != 0;
}

}  // namespace kolmo
