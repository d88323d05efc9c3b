// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/FrameToBitmap.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kolmo {

namespace {
// Row lengths in the buffer are rounded up to this. The size calculation and the plane layout must
// use the same value.
constexpr int kBufferAlign = 32;
// Vectorised scalers write a little past the end of the last row.
constexpr int kBufferPadding = 64;
}

bool TFrameToBitmap::Convert(const std::uint8_t* const data[], const int linesize[],
                             AVPixelFormat format, int height, int width) {
    if (width <= 0 || height <= 0) return false;
    if (!bitmap_) bitmap_ = std::make_unique<Bitmap24>();
    if (bitmap_->Width() != width || bitmap_->Height() != height) bitmap_->SetSize(width, height);

    // Only an even-sized BGR24 picture whose line size equals the bitmap's stride is copied
    // straight from the source; anything else goes through the scaler into buffer_ first.
    const bool needsConversion = format != AV_PIX_FMT_BGR24 || (width & 1) || (height & 1) ||
                                 linesize[0] != bitmap_->Stride();
    const std::uint8_t* src = data[0];
    int srcLinesize = linesize[0];

    if (needsConversion) {
        std::uint8_t* planes[4] = {};
        int lines[4] = {};
        const int size = av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, kBufferAlign);
        if (size <= 0) return false;
        // The buffer only grows, so smaller pictures reuse it. bufferSize_ leaves out the padding,
        // to compare directly with size.
        if (size > bufferSize_) {
            buffer_.reset(av_malloc(size + kBufferPadding));
            // Zero after a failed allocation makes the next call try again.
            bufferSize_ = buffer_ ? size : 0;
            if (!buffer_) return false;
        }
        // This only computes pointers and line sizes into buffer_ and copies nothing. A width of
        // 101 needs 303 bytes, so lines[0] is 320.
        av_image_fill_arrays(planes, lines, static_cast<std::uint8_t*>(buffer_.get()),
                             AV_PIX_FMT_BGR24, width, height, kBufferAlign);
        // The cached context is reused while the source stays the same, else replaced.
        scaler_.reset(sws_getCachedContext(scaler_.release(), width, height, format, width,
                                           height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                           nullptr, nullptr));
        // The old context was given up with release() because sws_getCachedContext frees it itself
        // when the parameters differ; keeping it owned would free it twice.
        if (!scaler_) return false;
        sws_scale(scaler_.get(), data, linesize, 0, height, planes, lines);
        src = planes[0];
        srcLinesize = lines[0];
    }

    // The two strides may differ in their row padding, so the shorter one bounds each copy and
    // neither row is overrun.
    const int rowBytes = std::min(srcLinesize, bitmap_->Stride());
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap_->ScanLine(y), src + static_cast<std::ptrdiff_t>(y) * srcLinesize,
                    rowBytes);
    return true;
}

bool TFrameToBitmap::ConvertBack(std::uint8_t* const data[], const int linesize[],
                                 AVPixelFormat format) {
    // Needs a bitmap from an earlier Convert. The size is taken from it, so the target planes must
    // have room for that width and height.
    if (!bitmap_ || bitmap_->Empty()) return false;
    const int width = bitmap_->Width();
    const int height = bitmap_->Height();
    if (format == AV_PIX_FMT_BGR24) {
        const int rowBytes = std::min(linesize[0], bitmap_->Stride());
        for (int y = 0; y < height; ++y)
            std::memcpy(data[0] + static_cast<std::ptrdiff_t>(y) * linesize[0],
                        bitmap_->ScanLine(y), rowBytes);
        return true;
    }
    // A context of its own for this direction: sharing scaler_ would change the parameters at each
    // turn and rebuild the context every time.
    backScaler_.reset(sws_getCachedContext(backScaler_.release(), width, height, AV_PIX_FMT_BGR24,
                                           width, height, format, SWS_BICUBIC, nullptr, nullptr,
                                           nullptr));
    if (!backScaler_) return false;
    // BGR24 is packed into one plane, so the other entries stay empty.
    const std::uint8_t* src[4] = {bitmap_->Bits(), nullptr, nullptr, nullptr};
    const int srcLinesize[4] = {bitmap_->Stride(), 0, 0, 0};
    sws_scale(backScaler_.get(), src, srcLinesize, 0, height, data, linesize);
    return true;
}

void TFrameToBitmap::Reset() {
    bitmap_.reset();
    buffer_.reset();
    // Must be cleared along with buffer_, or the next Convert would skip the allocation and write
    // through a null pointer. After Reset, Bitmap() returns null until a Convert makes a new one.
    bufferSize_ = 0;
    scaler_.reset();
    backScaler_.reset();
}

}  // namespace kolmo
