// SPDX-License-Identifier: GPL-2.0-or-later
// Measures how long the GUI thread goes without serving its timers: a timer
// ticks every 10 ms, and the longest gap between two ticks (or between the
// start and the first tick) is kept.
//
//   TStallMeter meter;            // starts ticking
//   window.AddFiles(paths);       // the work that should not stall the window
//   meter.LongestGapMs();         // about 10 when nothing stalled
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace kolmo {

class TStallMeter : public QObject {
public:
    explicit TStallMeter(int intervalMs = 10);
    // The longest gap so far, in milliseconds, counting the time since the
    // last tick as well.
    qint64 LongestGapMs() const;
    qint64 ElapsedMs() const { return clock_.elapsed(); }

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0;
    qint64 longest_ = 0;
};

}  // namespace kolmo
