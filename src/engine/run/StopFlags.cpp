// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/run/StopFlags.h"

#include "engine/run/RunControl.h"

namespace kolmo {

namespace {

int stopOf(void* opaque) {
    const auto* run = static_cast<const RunControl*>(opaque);
    return GlobalStopRequested() || (run && run->StopRequested()) ? 1 : 0;
}

}  // namespace

AVIOInterruptCB StopInterrupt(const RunControl* run) {
    // const is cast away only because the callback's opaque field is a plain void pointer; stopOf
    // puts it back before reading.
    return AVIOInterruptCB{&stopOf, const_cast<RunControl*>(run)};
}

}  // namespace kolmo
