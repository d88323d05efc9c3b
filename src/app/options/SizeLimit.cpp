// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/SizeLimit.h"

#include <algorithm>
#include <cmath>

namespace kolmo {

namespace {

// Scales a source size by one factor for both sides, then rounds each side down to an even number;
// a source without a usable size gets the limit itself.
int evenAtLeastTwo(int v) { return std::max(2, v / 2 * 2); }

}  // namespace

TFrameSize FitInside(TFrameSize source, TFrameSize limit) {
    if (source.Width <= 0 || source.Height <= 0) return {evenAtLeastTwo(limit.Width), evenAtLeastTwo(limit.Height)};
    if (source.Width <= limit.Width && source.Height <= limit.Height)
        return {evenAtLeastTwo(source.Width), evenAtLeastTwo(source.Height)};
    // The tighter side decides: 1920x800 under 1280x720 takes 0.667, not 0.9, giving 1280x533,
    // then 1280x532.
    const double scale = std::min(static_cast<double>(limit.Width) / source.Width,
                                  static_cast<double>(limit.Height) / source.Height);
    const auto side = [scale](int v, int most) {
        return evenAtLeastTwo(std::min(most, static_cast<int>(std::lround(v * scale))));
    };
    return {side(source.Width, limit.Width), side(source.Height, limit.Height)};
}

}  // namespace kolmo
