// SPDX-License-Identifier: GPL-2.0-or-later
// What the player draws into. The desktop application implements it with a
// widget; tests and headless use take MemorySurface.
//
// The player's play thread negotiates the size (SetMode), shows each picture
// into a rectangle of the surface and clears it; Width and Height may also be
// asked from the thread that opens the file. Implementations that hand the
// picture to another thread copy it before ShowPicture returns.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kolmo {

// A picture to show: YUV 4:2:0 (AV_PIX_FMT_YUV420P, three planes) or RGB
// (AV_PIX_FMT_BGR24, one plane). The planes stay valid only during the call.
struct SurfacePicture {
    AVPixelFormat Format = AV_PIX_FMT_YUV420P;
    int Width = 0;
    int Height = 0;
    const std::uint8_t* Data[4] = {};
    int Linesize[4] = {};
    double PTS = 0.0;  // seconds, stream time (for hosts that show it)
};

struct SurfaceRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

class VideoSurface {
public:
    virtual ~VideoSurface() = default;

    // Asks for a drawing area of width x height. The surface may grant
    // another size (a widget keeps its own); Width() and Height() tell what
    // it has. False when the surface cannot be used at all.
    virtual bool SetMode(int width, int height) = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // Shows the picture scaled into the rectangle; the rest of the area is
    // left as it is.
    virtual void ShowPicture(const SurfacePicture& picture, const SurfaceRect& rect) = 0;
    // Paints the whole area black.
    virtual void Clear() = 0;
};

}  // namespace kolmo
