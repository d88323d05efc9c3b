// SPDX-License-Identifier: GPL-2.0-or-later
// A picture laid over a frame: the watermark image (BMP, or PNG with its
// alpha channel) and the rendered watermark text. Pixels are stored as blue,
// green, red and a straight (not premultiplied) alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolmo {

class Bitmap24;

struct TOverlay {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;  // Width * Height * 4 bytes, rows top-down

    bool Empty() const { return Width <= 0 || Height <= 0; }
    std::uint8_t* Pixel(int x, int y) { return Pixels.data() + (static_cast<std::size_t>(y) * Width + x) * 4; }
    const std::uint8_t* Pixel(int x, int y) const {
        return Pixels.data() + (static_cast<std::size_t>(y) * Width + x) * 4;
    }
};

// Reads an image file through the media libraries' image decoders (BMP, PNG,
// JPEG, GIF, TIFF ...; the first picture of an animation). False with a
// message naming the file when it is missing or not an image.
bool LoadOverlay(const std::string& path, TOverlay& overlay, std::string& error);

enum class TBlendStyle {
    Alpha,     // style 1: ((256 - A) x frame + A x image) >> 8
    Multiply,  // style 2: frame x image / 255
};

// Blends the overlay into the frame with its top-left corner at (x, y);
// whatever falls outside the frame is left out. alpha (0..255, or 256 to let
// opaque pixels replace the frame) is the overlay's weight in the alpha style; an overlay pixel's own alpha scales
// its weight in either style (opaque pixels keep the formulas exactly).
void BlendOverlay(Bitmap24& frame, const TOverlay& overlay, int x, int y, int alpha, TBlendStyle style);

}  // namespace kolmo
