// SPDX-License-Identifier: GPL-2.0-or-later
// Where a picture goes in the display area: as large as fits at its aspect,
// centred.
#pragma once

#include "player/VideoSurface.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace kolmo {

// aspectSetting: above 0 that display aspect, 0 the picture's own (sample
// aspect x width / height), below 0 fill the area.
SurfaceRect PlacePicture(int displayWidth, int displayHeight, int pictureWidth, int pictureHeight,
                         AVRational sampleAspect, float aspectSetting);

}  // namespace kolmo
