// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/Bitmap24.h"

namespace kolmo {

void Bitmap24::SetSize(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width);
    // Vectorised scalers read and write a little past the last row.
    pixels_.resize(static_cast<std::size_t>(stride_) * height_ + kPadding);
}

}  // namespace kolmo
