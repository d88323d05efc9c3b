// SPDX-License-Identifier: GPL-2.0-or-later
// Reads one picture of a file's first video stream, for tests that compare
// what a conversion shows with what its source showed.
//
//   TPicture p = readPicture(file, 2.0);   // the picture shown at 2 s
//   p.at(10, 5)                            // {r, g, b}
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kolmo {
class Bitmap24;
}

namespace kolmo::testsupport {

struct TPicture {
    int width = 0;
    int height = 0;
    double seconds = 0;         // the picture's own time, from the file's start
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows packed, top-down

    std::array<uint8_t, 3> at(int x, int y) const {
        const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

// The first picture whose time (counted from the file's start) is at or
// after seconds. Throws std::runtime_error when there is none.
TPicture readPicture(const std::filesystem::path& path, double seconds);

// The same picture as the conversion hook sees pictures: 24 bits, blue,
// green, red.
void ReadBitmap(const std::filesystem::path& path, double seconds, Bitmap24& picture);

// The mean of one colour byte (0 blue, 1 green, 2 red; -1 all three) over a
// rectangle of a bitmap.
double MeanLevel(const Bitmap24& picture, int x, int y, int width, int height, int channel = -1);

}  // namespace kolmo::testsupport
