// SPDX-License-Identifier: GPL-2.0-or-later
#include "effects/CropFrame.h"

#include <algorithm>

#include "app/batch/JobRecord.h"
#include "services/Bitmap24.h"

namespace kolmo {

namespace {

// Paints the frame as four filled strips, each clipped to the picture on its own. Margins are
// first turned into corner coordinates, and the record overload just passes its four margins on.
constexpr int kLineWidth = 2;

void FillRect(Bitmap24& picture, int x0, int y0, int x1, int y1) {
    // After clipping, a strip wholly outside has an end at or before its start, so the loops write
    // nothing.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, picture.Width());
    y1 = std::min(y1, picture.Height());
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* p = picture.ScanLine(y) + static_cast<std::size_t>(x0) * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
            p[0] = 0;    // blue
            p[1] = 128;  // green
            p[2] = 0;    // red
        }
    }
}

}  // namespace

void DrawCropFrame(Bitmap24& picture, int top, int left, int bottom, int right) {
    const int x0 = left, y0 = top;
    // Ends are exclusive: width 640 with right 10 gives 630, so the right line covers columns 628
    // and 629.
    const int x1 = picture.Width() - right, y1 = picture.Height() - bottom;
    if (x1 <= x0 || y1 <= y0) return;
    FillRect(picture, x0, y0, x1, y0 + kLineWidth);  // top
    FillRect(picture, x0, y1 - kLineWidth, x1, y1);  // bottom
    FillRect(picture, x0, y0, x0 + kLineWidth, y1);  // left
    FillRect(picture, x1 - kLineWidth, y0, x1, y1);  // right
}

void DrawCropFrame(Bitmap24& picture, const TlvFilesRecord& job) {
    DrawCropFrame(picture, job.CropTop, job.CropLeft, job.CropBottom, job.CropRight);
}

}  // namespace kolmo
