// SPDX-License-Identifier: GPL-2.0-or-later
// The picture shown for files without video: the most recent sound as one
// white trace per channel on black, steadied on a rising zero crossing.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kolmo {

class WaveformRing {
public:
    static constexpr int kSize = 0x20000;  // samples (all channels interleaved)

    // Appends signed 16-bit interleaved samples (audio thread).
    void Append(const std::int16_t* samples, int count);
    void Clear();

    // Draws into a BGR24 picture of width x height (stride bytes a row).
    // delaySamples: sample frames between the newest in the ring and what
    // is being heard. While paused the start chosen last time is kept.
    void Draw(std::uint8_t* bgr, int stride, int width, int height, int channels,
              int delaySamples, bool paused);

private:
    std::int16_t at(int index) const { return ring_[((index % kSize) + kSize) % kSize]; }

    std::mutex lock_;
    std::vector<std::int16_t> ring_ = std::vector<std::int16_t>(kSize, 0);
    int writeIndex_ = 0;
    int lastStart_ = 0;
};

}  // namespace kolmo
