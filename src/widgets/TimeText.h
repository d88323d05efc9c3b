// SPDX-License-Identifier: GPL-2.0-or-later
// Times as the windows show them, and the position sliders' scale.
#pragma once

#include <QString>

#include <cstdint>

namespace kolmo {

// "1:02:06": a duration rounded to whole seconds; hours unpadded.
QString DurationText(std::int64_t microseconds);
// "00:01:01.500": a position with milliseconds.
QString PositionText(std::int64_t microseconds);
// The position sliders count milliseconds, so the handle, the time shown and
// the picture agree to within a picture.
int SliderValue(std::int64_t microseconds);
std::int64_t SliderTime(int value);

}  // namespace kolmo
