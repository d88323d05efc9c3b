// SPDX-License-Identifier: GPL-2.0-or-later
#include "effects/Overlay.h"

#include <algorithm>

#include "services/Bitmap24.h"

namespace kolmo {

namespace {

// One channel of one pixel; opaque pixels follow the two formulas exactly.
inline std::uint8_t Mix(int frame, int image, int alpha, int pixelAlpha, TBlendStyle style) {
    if (style == TBlendStyle::Alpha) {
        // An alpha of 128 on a pixel whose own alpha is 128 gives a weight of 64.
        const int weight = pixelAlpha == 255 ? alpha : alpha * pixelAlpha / 255;
        // Dividing by 256 is why alpha 256 replaces the frame exactly, while 255 still leaves it a
        // 1/256 share.
        return static_cast<std::uint8_t>(((256 - weight) * frame + weight * image) >> 8);
    }
    const int multiplied = frame * image / 255;
    if (pixelAlpha == 255) return static_cast<std::uint8_t>(multiplied);
    // Frame 200 and image 128 multiply to 100; pixel alpha 128 then brings the result back up to
    // 149.
    return static_cast<std::uint8_t>((multiplied * pixelAlpha + frame * (255 - pixelAlpha)) / 255);
}

}  // namespace

void BlendOverlay(Bitmap24& frame, const TOverlay& overlay, int x, int y, int alpha, TBlendStyle style) {
    // The overlay's rows and columns that land inside the frame.
    const int firstCol = std::max(0, -x), firstRow = std::max(0, -y);
    // At x = 600 in a 640-wide frame, a 100-wide overlay stops at column 40. Without overlap the
    // end is not above the start, and nothing is drawn.
    const int endCol = std::min(overlay.Width, frame.Width() - x);
    const int endRow = std::min(overlay.Height, frame.Height() - y);
    for (int r = firstRow; r < endRow; ++r) {
        std::uint8_t* out = frame.ScanLine(y + r) + static_cast<std::size_t>(x + firstCol) * 3;
        for (int c = firstCol; c < endCol; ++c, out += 3) {
            const std::uint8_t* in = overlay.Pixel(c, r);
            if (in[3] == 0) continue;
            for (int b = 0; b < 3; ++b) out[b] = Mix(out[b], in[b], alpha, in[3], style);
        }
    }
}

}  // namespace kolmo
