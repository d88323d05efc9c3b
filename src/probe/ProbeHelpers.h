// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers shared by the probe's source files.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "services/StringFormat.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace kolmo::probe_detail {

inline std::int32_t ClampInt32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// A time base that can be divided by: a zero denominator becomes the
// numerator, and 1 when that is zero too.
inline AVRational UsableTimeBase(AVRational tb) {
    if (tb.den == 0) tb.den = tb.num != 0 ? tb.num : 1;
    return tb;
}

// A stream time in microseconds.
inline std::int64_t ToMicroseconds(std::int64_t t, AVRational timeBase) {
    return av_rescale_q(t, UsableTimeBase(timeBase), AV_TIME_BASE_Q);
}

// "%d.%.6d" of a time in microseconds, with the sign in front of both parts.
inline std::string SecondsText(std::int64_t us) {
    const std::uint64_t magnitude =
        us < 0 ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
    return StrFormat("%s%llu.%.6llu", us < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000000),
                  static_cast<unsigned long long>(magnitude % 1000000));
}

}  // namespace kolmo::probe_detail
