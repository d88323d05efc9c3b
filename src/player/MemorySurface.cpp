// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/MemorySurface.h"

#include <chrono>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "services/FrameToBitmap.h"

namespace kolmo {

// Stands in for a screen by recording what is drawn. ShowPicture copies the pixels into a frame of
// its own, stores it with its rectangle and time under lock_, then wakes the waiters. The readers
// take the same lock and hand out copies, so a result stays valid while drawing goes on. Without a
// fixed size, Width and Height are 0 until SetMode succeeds.
MemorySurface::MemorySurface(int fixedWidth, int fixedHeight)
    : fixedWidth_(fixedWidth), fixedHeight_(fixedHeight) {
    width_ = fixedWidth;
    height_ = fixedHeight;
}

bool MemorySurface::SetMode(int width, int height) {
    std::lock_guard<std::mutex> guard(lock_);
    // Both must be positive to count as fixed: 640 by 0 takes the size asked for. A fixed surface
    // accepts any request, even 0 by 0.
    if (fixedWidth_ > 0 && fixedHeight_ > 0) {
        width_ = fixedWidth_;
        height_ = fixedHeight_;
    } else {
        if (width <= 0 || height <= 0) return false;
        width_ = width;
        height_ = height;
    }
    return true;
}

int MemorySurface::Width() const {
    std::lock_guard<std::mutex> guard(lock_);
    return width_;
}

int MemorySurface::Height() const {
    std::lock_guard<std::mutex> guard(lock_);
    return height_;
}

void MemorySurface::ShowPicture(const SurfacePicture& picture, const SurfaceRect& rect) {
    if (picture.Width <= 0 || picture.Height <= 0) return;
    // The copy is made before locking, so readers don't wait for the pixels, and a failed
    // allocation leaves the history untouched.
    AVFramePtr copy = makeFrame();
    if (!copy) return;
    // av_frame_get_buffer works out the planes from these three fields, so they must be set first.
    copy->format = picture.Format;
    copy->width = picture.Width;
    copy->height = picture.Height;
    if (av_frame_get_buffer(copy.get(), 0) < 0) return;
    av_image_copy(copy->data, copy->linesize, const_cast<const std::uint8_t**>(picture.Data),
                  picture.Linesize, picture.Format, picture.Width, picture.Height);
    {
        std::lock_guard<std::mutex> guard(lock_);
        last_ = std::move(copy);
        lastRect_ = rect;
        shownTimes_.push_back(picture.PTS);
    }
    changed_.notify_all();
}

void MemorySurface::Clear() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++clearCount_;
    }
    changed_.notify_all();
}

int MemorySurface::ShownCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(shownTimes_.size());
}

std::vector<double> MemorySurface::ShownTimes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shownTimes_;
}

SurfaceRect MemorySurface::LastRect() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastRect_;
}

int MemorySurface::ClearCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clearCount_;
}

bool MemorySurface::LastPicture(Bitmap24& out) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!last_) return false;
    // The converter ends with this call, so its rows are copied into the caller's bitmap.
    TFrameToBitmap converter;
    if (!converter.Convert(last_.get()) || !converter.Bitmap()) return false;
    const Bitmap24& bitmap = *converter.Bitmap();
    out.SetSize(bitmap.Width(), bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        std::copy(bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Stride(), out.ScanLine(y));
    return true;
}

void MemorySurface::ResetHistory() {
    std::lock_guard<std::mutex> guard(lock_);
    shownTimes_.clear();
    last_.reset();
    clearCount_ = 0;
}

bool MemorySurface::WaitFor(const std::function<bool(const MemorySurface&)>& done,
                            int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Called without lock_, because done uses the getters, which take that non-recursive lock
    // themselves. Testing before the deadline gives even a timeout of 0 one check.
    while (!done(*this)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> guard(lock_);
        // A picture arriving between the test and this wait notifies nobody; the 20 ms limit makes
        // the loop look again anyway.
        changed_.wait_for(guard, std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace kolmo
