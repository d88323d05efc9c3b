// SPDX-License-Identifier: GPL-2.0-or-later
// What the trim and crop previews draw on every picture: the file's effects
// and watermarks, then the green frame of its stored crop. Made from a copy
// of the job record's values when the dialog opens, so the player's video
// thread never reads the list row; Draw is called from that thread only.
#pragma once

#include "app/options/EffectSettings.h"
#include "effects/PicturePipeline.h"

namespace kolmo {

class Bitmap24;

class TPreviewEffects {
public:
    explicit TPreviewEffects(const TlvFilesRecord& job)
        : settings_(TEffectSettings::FromRecord(job)),
          top_(job.CropTop), left_(job.CropLeft), bottom_(job.CropBottom), right_(job.CropRight) {}

    void Draw(Bitmap24& picture);

private:
    const TEffectSettings settings_;
    const int top_, left_, bottom_, right_;
    TPicturePipeline pipeline_;
};

}  // namespace kolmo
