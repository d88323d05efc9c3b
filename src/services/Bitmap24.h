// SPDX-License-Identifier: GPL-2.0-or-later
// A 24-bit picture in blue-green-red byte order, rows top-down, each row
// padded to a multiple of four bytes. Application code that draws on it holds
// its lock while doing so.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace kolmo {

class Bitmap24 {
public:
    Bitmap24() = default;
    Bitmap24(int width, int height) { SetSize(width, height); }

    // Bytes per row for a width: width * 3 rounded up to a multiple of 4.
    static int StrideFor(int width) { return (width * 3 + 3) & ~3; }

    // Resizes; the content is undefined afterwards (zero when newly grown).
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }

    std::uint8_t* Bits() { return pixels_.data(); }
    const std::uint8_t* Bits() const { return pixels_.data(); }
    std::uint8_t* ScanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* ScanLine(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * stride_;
    }

    // The canvas lock.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    std::recursive_mutex& Mutex() { return lock_; }

private:
    static constexpr std::size_t kPadding = 64;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::recursive_mutex lock_;
};

}  // namespace kolmo
