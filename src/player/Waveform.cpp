// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/Waveform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kolmo {

// Keeps the latest interleaved samples in a ring and paints them as one trace per channel. Append
// overwrites the oldest samples; Draw counts back from the write index to the sound being heard,
// moves the start to a steep fall through zero and remembers it for paused redraws. One mutex
// covers the ring and its indices, so Append waits while Draw paints.
void WaveformRing::Append(const std::int16_t* samples, int count) {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < count; ++i) {
        ring_[writeIndex_] = samples[i];
        writeIndex_ = (writeIndex_ + 1) % kSize;
    }
}

void WaveformRing::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    std::fill(ring_.begin(), ring_.end(), 0);
    writeIndex_ = 0;
    lastStart_ = 0;
}

void WaveformRing::Draw(std::uint8_t* bgr, int stride, int width, int height, int channels,
                        int delaySamples, bool paused) {
    if (width <= 0 || height <= 0) return;
    channels = std::max(1, channels);
    std::lock_guard<std::mutex> guard(lock_);
    if (!paused) {
        // In sample frames, at least one width and at most the whole ring. A delay of 3528 at
        // width 640 in stereo gives 4808 frames, or 9616 samples back.
        const int delay = std::clamp(delaySamples + 2 * width, width, kSize / channels);
        int start = ((writeIndex_ - delay * channels) % kSize + kSize) % kSize;
        // Steady the trace: among the last 1000 positions, the steepest fall
        // across a sign change.
        int bestScore = -0x8000;
        int best = start;
        for (int i = 0; i < 1000; i += channels) {
            // May become negative; at() wraps it. Steps of whole frames keep the channel order.
            const int idx = start - i;
            const int a = at(idx + 4 * channels);
            const int b = at(idx + 5 * channels);
            if ((a < 0) == (b < 0) || a == 0 || b == 0) continue;
            const int score = at(idx) - at(idx + 9 * channels);
            if (score > bestScore) {
                bestScore = score;
                best = idx;
            }
        }
        lastStart_ = ((best % kSize) + kSize) % kSize;
    }

    for (int y = 0; y < height; ++y) std::memset(bgr + static_cast<std::ptrdiff_t>(y) * stride, 0, width * 3);
    auto plot = [&](int x, int y) {
        if (x < 0 || x >= width || y < 0 || y >= height) return;
        std::memset(bgr + static_cast<std::ptrdiff_t>(y) * stride + x * 3, 255, 3);
    };
    const int band = height / channels;
    const int scale = band * 9 / 20;
    for (int ch = 0; ch < channels; ++ch) {
        const int centre = ch * band + band / 2;
        int index = lastStart_ + ch;
        for (int x = 0; x < width; ++x) {
            const int s = at(index);
            // For height 480 and two channels, band is 240 and scale 108, so a sample of 16384
            // gives 54 rows, drawn downwards from the centre.
            const int y = (s * scale) >> 15;
            if (y >= 0)
                for (int k = 0; k < y; ++k) plot(x, centre + k);
            else
                for (int k = 0; k < -y; ++k) plot(x, centre - k - 1);
            index += channels;
        }
    }
    for (int ch = 1; ch < channels; ++ch)
        for (int x = 0; x < width; ++x) plot(x, ch * band);
}

}  // namespace kolmo
