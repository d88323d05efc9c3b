// SPDX-License-Identifier: GPL-2.0-or-later
// Converts decoded pictures into a Bitmap24, reusing its buffers and scaler
// from one picture to the next.
#pragma once

#include <cstdint>
#include <memory>

#include "services/AVPtr.h"
#include "services/Bitmap24.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kolmo {

class TFrameToBitmap {
public:
    TFrameToBitmap() = default;
    TFrameToBitmap(const TFrameToBitmap&) = delete;
    TFrameToBitmap& operator=(const TFrameToBitmap&) = delete;

    // Puts the picture (planes and line sizes in the library's layout) into
    // the bitmap at width x height. False when no scaler can be made for the
    // source format; callers log "Cannot initialize the toRGB conversion context".
    bool Convert(const std::uint8_t* const data[], const int linesize[], AVPixelFormat format,
                 int height, int width);
    bool Convert(const AVFrame* frame) {
        return Convert(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format),
                       frame->height, frame->width);
    }

    // Writes the bitmap back into a picture of the same size in the given
    // format (the way back after a hook changed the bitmap). False when no
    // scaler can be made; callers log "Cannot initialize the fromRGB
    // conversion context".
    bool ConvertBack(std::uint8_t* const data[], const int linesize[], AVPixelFormat format);
    bool ConvertBack(AVFrame* frame) {
        return ConvertBack(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format));
    }

    // The bitmap; made on first use and owned by the converter.
    Bitmap24* Bitmap() { return bitmap_.get(); }

    // Frees the bitmap, buffer and scaler.
    void Reset();

private:
    std::unique_ptr<Bitmap24> bitmap_;
    AVMemPtr buffer_;
    int bufferSize_ = 0;
    SwsContextPtr scaler_;
    SwsContextPtr backScaler_;
};

}  // namespace kolmo
