// SPDX-License-Identifier: GPL-2.0-or-later
// A VideoSurface in memory, for tests and headless use: it keeps a copy of
// the last picture shown, the rectangle it went into, and the times of every
// picture shown so far. Safe to read from any thread while the player draws.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "player/VideoSurface.h"
#include "services/AVPtr.h"
#include "services/Bitmap24.h"

namespace kolmo {

class MemorySurface : public VideoSurface {
public:
    // fixedWidth/fixedHeight > 0: the surface keeps that size whatever is asked
    // (like a panel of the window); 0: it takes the size asked for.
    explicit MemorySurface(int fixedWidth = 0, int fixedHeight = 0);

    bool SetMode(int width, int height) override;
    int Width() const override;
    int Height() const override;
    void ShowPicture(const SurfacePicture& picture, const SurfaceRect& rect) override;
    void Clear() override;

    // What has been shown.
    int ShownCount() const;
    std::vector<double> ShownTimes() const;
    SurfaceRect LastRect() const;
    int ClearCount() const;
    // The last picture as a 24-bit bitmap at its own size; false before the first.
    bool LastPicture(Bitmap24& out) const;
    // Forgets what was shown (the size stays).
    void ResetHistory();

    // Waits until done() holds (checked after every picture) or the timeout ends.
    bool WaitFor(const std::function<bool(const MemorySurface&)>& done, int timeoutMs) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    int fixedWidth_;
    int fixedHeight_;
    int width_ = 0;
    int height_ = 0;
    int clearCount_ = 0;
    std::vector<double> shownTimes_;
    SurfaceRect lastRect_;
    AVFramePtr last_;  // copy of the last picture
};

}  // namespace kolmo
