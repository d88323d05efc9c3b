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

}  // namespace kolmo::testsupport
