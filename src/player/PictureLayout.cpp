// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/PictureLayout.h"

#include <cmath>

namespace kolmo {

// Settles the aspect ratio first, then fits by height, and refits by width when that comes out too
// wide.
SurfaceRect PlacePicture(int displayWidth, int displayHeight, int pictureWidth, int pictureHeight,
                         AVRational sampleAspect, float aspectSetting) {
    double aspect;
    if (aspectSetting < 0 && displayWidth > 0 && displayHeight > 0) {
        aspect = static_cast<double>(displayWidth) / displayHeight;
    } else if (aspectSetting > 0) {
        aspect = aspectSetting;
    } else {
        double sar = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
        aspect = pictureHeight > 0 ? sar * pictureWidth / pictureHeight : 1.0;
    }
    // A picture width of 0 yields aspect 0, which would collapse the rectangle to zero width.
    if (aspect <= 0) aspect = 1.0;
    int height = displayHeight;
    // Rounded down to even: 4:3 in a 640x640 area gives 853, then 852; that exceeds 640, so the
    // height is refitted to 480.
    int width = static_cast<int>(std::lround(height * aspect)) & ~1;
    if (width > displayWidth) {
        width = displayWidth;
        height = static_cast<int>(std::lround(width / aspect)) & ~1;
    }
    SurfaceRect rect;
    rect.X = (displayWidth - width) / 2;
    rect.Y = (displayHeight - height) / 2;
    rect.Width = width;
    rect.Height = height;
    return rect;
}

}  // namespace kolmo
