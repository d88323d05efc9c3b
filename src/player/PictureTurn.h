// Turning decoded pictures upright: phone videos store the picture sideways
// and say, in the stream, how far a player must turn it (DisplayRotation).
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace kolmo {

struct PictureSize {
    int Width = 0;
    int Height = 0;
};

// The size of a width x height picture once turned clockwise by rotation
// degrees (0, 90, 180 or 270).
PictureSize TurnedSize(int width, int height, int rotation);

// The sample aspect of the turned picture: a quarter turn swaps the shape of
// the pixels too.
AVRational TurnedAspect(AVRational sampleAspect, int rotation);

// Writes in, turned clockwise by rotation degrees, into out. Both are planar
// pictures with one byte a sample (YUV 4:2:0 and the like) of the same
// format; out has the turned size and is writable. False for other formats
// or sizes that do not match.
bool TurnPicture(const AVFrame* in, AVFrame* out, int rotation);

}  // namespace kolmo
