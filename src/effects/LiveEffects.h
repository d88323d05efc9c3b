// SPDX-License-Identifier: GPL-2.0-or-later
// The watermark dialog's live choices, handed to its preview's frame hook.
// The dialog stores a copy on every change (GUI thread); the hook, on the
// player's video thread, reads that copy and never the dialog's widgets.
#pragma once

#include <mutex>
#include <utility>

#include "app/options/EffectSettings.h"
#include "effects/PicturePipeline.h"

namespace kolmo {

class Bitmap24;

class TLiveEffects {
public:
    // The crop margins stay those of the record the dialog opened.
    explicit TLiveEffects(const TlvFilesRecord& job)
        : top_(job.CropTop), left_(job.CropLeft), bottom_(job.CropBottom), right_(job.CropRight) {}

    // GUI thread: the values to draw from the next picture on.
    void Store(const TEffectChoice& values);
    // Video thread: the effects and watermarks at their places on this
    // picture, then the crop frame.
    void Draw(Bitmap24& picture);
    // The size of the newest picture drawn (0 x 0 before the first).
    std::pair<int, int> PictureSize() const;

private:
    mutable std::mutex lock_;  // values_ and the picture size
    TEffectChoice values_;
    int width_ = 0, height_ = 0;
    const int top_, left_, bottom_, right_;
    TPicturePipeline pipeline_;  // video thread only
};

}  // namespace kolmo
