// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/StallMeter.h"

#include <algorithm>

namespace kolmo {

TStallMeter::TStallMeter(int intervalMs) {
    // Qt's default coarse timer may shift its ticks by some 5 percent, which would blur the gaps.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TStallMeter::tick);
    clock_.start();
    timer_.start(intervalMs);
}

void TStallMeter::tick() {
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - lastTick_);
    lastTick_ = now;
}

// No tick runs during a stall, so the gap still open is counted too.
qint64 TStallMeter::LongestGapMs() const { return std::max(longest_, clock_.elapsed() - lastTick_); }

}  // namespace kolmo
