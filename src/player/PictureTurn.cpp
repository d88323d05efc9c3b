#include "player/PictureTurn.h"

#include <algorithm>
#include <cstdint>

#include "services/DisplayRotation.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

namespace kolmo {

namespace {

// One plane of width x height samples. Where each sample of the turned plane
// comes from, for a clockwise turn:
//   90:  out(x, y) = in(y, height - 1 - x)
//   180: out(x, y) = in(width - 1 - x, height - 1 - y)
//   270: out(x, y) = in(width - 1 - y, x)
// The turned plane is filled in square tiles, so the scattered reads of a
// quarter turn stay within a few cache lines.
void turnPlane(const std::uint8_t* in, int inStride, int width, int height, std::uint8_t* out,
               int outStride, int rotation) {
    const int outWidth = SwapsSides(rotation) ? height : width;
    const int outHeight = SwapsSides(rotation) ? width : height;
    constexpr int kTile = 32;
    for (int ty = 0; ty < outHeight; ty += kTile)
        for (int tx = 0; tx < outWidth; tx += kTile)
            for (int y = ty; y < std::min(ty + kTile, outHeight); ++y) {
                std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * outStride;
                for (int x = tx; x < std::min(tx + kTile, outWidth); ++x) {
                    int sx = x, sy = y;
                    if (rotation == 90) {
                        sx = y;
                        sy = height - 1 - x;
                    } else if (rotation == 180) {
                        sx = width - 1 - x;
                        sy = height - 1 - y;
                    } else if (rotation == 270) {
                        sx = width - 1 - y;
                        sy = x;
                    }
                    row[x] = in[static_cast<std::ptrdiff_t>(sy) * inStride + sx];
                }
            }
}

bool oneBytePlanar(const AVPixFmtDescriptor* desc) {
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    for (int c = 0; c < desc->nb_components; ++c)
        if (desc->comp[c].depth != 8 || desc->comp[c].step != 1) return false;
    return true;
}

}  // namespace

PictureSize TurnedSize(int width, int height, int rotation) {
    return SwapsSides(rotation) ? PictureSize{height, width} : PictureSize{width, height};
}

AVRational TurnedAspect(AVRational sampleAspect, int rotation) {
    if (!SwapsSides(rotation) || sampleAspect.num <= 0 || sampleAspect.den <= 0) return sampleAspect;
    return AVRational{sampleAspect.den, sampleAspect.num};
}

bool TurnPicture(const AVFrame* in, AVFrame* out, int rotation) {
    if (in->format != out->format) return false;
    const PictureSize turned = TurnedSize(in->width, in->height, rotation);
    if (out->width != turned.Width || out->height != turned.Height) return false;
    const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    if (!oneBytePlanar(desc)) return false;
    // A quarter turn of subsampled chroma needs the same subsampling on both axes.
    if (SwapsSides(rotation) && desc->log2_chroma_w != desc->log2_chroma_h) return false;
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(in->format));
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(in->width, desc->log2_chroma_w) : in->width;
        const int h = chroma ? AV_CEIL_RSHIFT(in->height, desc->log2_chroma_h) : in->height;
        turnPlane(in->data[p], in->linesize[p], w, h, out->data[p], out->linesize[p], rotation);
    }
    return true;
}

}  // namespace kolmo
