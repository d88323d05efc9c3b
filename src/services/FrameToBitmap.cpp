#include "services/FrameToBitmap.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kolmo {

namespace {
constexpr int kBufferAlign = 32;
}

bool TFrameToBitmap::Convert(const std::uint8_t* const data[], const int linesize[],
                             AVPixelFormat format, int height, int width) {
    if (width <= 0 || height <= 0) return false;
    if (!bitmap_) bitmap_ = std::make_unique<Bitmap24>();
    if (bitmap_->Width() != width || bitmap_->Height() != height) bitmap_->SetSize(width, height);

    const bool needsConversion = format != AV_PIX_FMT_BGR24 || (width & 1) || (height & 1) ||
                                 linesize[0] != bitmap_->Stride();
    const std::uint8_t* src = data[0];
    int srcLinesize = linesize[0];

    if (needsConversion) {
        std::uint8_t* planes[4] = {};
        int lines[4] = {};
        const int size = av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, kBufferAlign);
        if (size <= 0) return false;
        if (size > bufferSize_) {
            buffer_.reset(av_malloc(size));
            bufferSize_ = buffer_ ? size : 0;
            if (!buffer_) return false;
        }
        av_image_fill_arrays(planes, lines, static_cast<std::uint8_t*>(buffer_.get()),
                             AV_PIX_FMT_BGR24, width, height, kBufferAlign);
        // The cached context is reused while the source stays the same, else replaced.
        scaler_.reset(sws_getCachedContext(scaler_.release(), width, height, format, width,
                                           height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                           nullptr, nullptr));
        if (!scaler_) return false;
        sws_scale(scaler_.get(), data, linesize, 0, height, planes, lines);
        src = planes[0];
        srcLinesize = lines[0];
    }

    const int rowBytes = std::min(srcLinesize, bitmap_->Stride());
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap_->ScanLine(y), src + static_cast<std::ptrdiff_t>(y) * srcLinesize,
                    rowBytes);
    return true;
}

void TFrameToBitmap::Reset() {
    bitmap_.reset();
    buffer_.reset();
    bufferSize_ = 0;
    scaler_.reset();
}

}  // namespace kolmo
