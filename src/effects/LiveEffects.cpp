// SPDX-License-Identifier: GPL-2.0-or-later
#include "effects/LiveEffects.h"

#include "effects/CropFrame.h"
#include "services/Bitmap24.h"

namespace kolmo {

void TLiveEffects::Store(const TEffectChoice& values) {
    std::lock_guard lock(lock_);
    values_ = values;
}

void TLiveEffects::Draw(Bitmap24& picture) {
    TEffectChoice values;
    {
        std::lock_guard lock(lock_);
        values = values_;
        width_ = picture.Width();
        height_ = picture.Height();
    }
    pipeline_.Apply(picture, values.PlacedOn(picture.Width(), picture.Height()));
    // Drawn one pixel inside the margins, so the frame stays clear of the picture's edge.
    DrawCropFrame(picture, top_ + 1, left_ + 1, bottom_ + 2, right_ + 2);
}

std::pair<int, int> TLiveEffects::PictureSize() const {
    std::lock_guard lock(lock_);
    return {width_, height_};
}

}  // namespace kolmo
