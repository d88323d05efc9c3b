// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/TimeText.h"

#include <algorithm>
#include <limits>

namespace kolmo {

// Converts microseconds to display text and to slider milliseconds. Durations round to the nearest
// second but positions are cut to the millisecond, so 1,500,000 gives "0:00:02" and
// "00:00:01.500".
QString DurationText(std::int64_t us) {
    const std::int64_t s = (us + 500000) / 1000000;
    return QString("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}

QString PositionText(std::int64_t us) {
    if (us < 0) us = 0;
    const std::int64_t ms = us / 1000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(ms / 3600000),
                             static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                             static_cast<long long>(ms % 1000));
}

int SliderValue(std::int64_t us) {
    // Clamped before the cast: past about 24.8 days the milliseconds no longer fit an int.
    return static_cast<int>(std::clamp<std::int64_t>(us / 1000, 0, std::numeric_limits<int>::max()));
}

// Widened before multiplying, as one hour, 3,600,000 ms, times 1000 overflows an int.
std::int64_t SliderTime(int value) { return std::int64_t{value} * 1000; }

}  // namespace kolmo
