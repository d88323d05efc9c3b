// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/PreviewEffects.h"

#include "effects/CropFrame.h"

namespace kolmo {

// Effects go on first and the crop frame last, so no effect alters it.
void TPreviewEffects::Draw(Bitmap24& picture) {
    pipeline_.Apply(picture, settings_);
    DrawCropFrame(picture, top_, left_, bottom_, right_);
}

}  // namespace kolmo
