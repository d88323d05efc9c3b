// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/run/Preview.h"

#include "services/FFmpegLogger.h"

namespace kolmo {

namespace {

// Sends pictures of a run to the bitmap handler or to a preview window. Offer checks the flags and
// the interval, prefers the handler when its flag and a callback are set, converts the picture and
// delivers it, creating the window on first use. A failed conversion or a closed window clears the
// flag concerned, so later pictures skip that route. Windows are moved out under g_flagsLock and
// destroyed after it is released.
std::mutex g_flagsLock;  // the process-wide preview-flags lock
std::mutex g_factoryLock;
TPreviewerFactory g_factory;

std::unique_ptr<TPreviewer> makePreviewer() {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    // The factory runs with g_factoryLock held and must not call SetPreviewerFactory.
    if (g_factory) return g_factory();
    return std::make_unique<THeadlessPreviewer>();
}

}  // namespace

void SetPreviewerFactory(TPreviewerFactory factory) {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    g_factory = std::move(factory);
}

bool THeadlessPreviewer::Show(Bitmap24&, std::int32_t, std::int64_t pts) {
    ++shown_;
    lastPts_ = pts;
    return true;
}

unsigned PreviewDispatcher::Flags() const {
    std::lock_guard<std::mutex> guard(g_flagsLock);
    return flags_;
}

void PreviewDispatcher::SetFlags(unsigned flags) {
    std::unique_ptr<TPreviewer> closing;
    {
        std::lock_guard<std::mutex> guard(g_flagsLock);
        flags_ = flags;
        if (!(flags & pfPreview)) closing = std::move(window_);
    }
    // The window goes away outside the lock.
}

void PreviewDispatcher::clearFlag(unsigned flag) { SetFlags(Flags() & ~flag); }

void PreviewDispatcher::Offer(const AVFrame* picture, std::int32_t frameNumber,
                              std::int64_t ptsUs, std::int64_t nowUs, std::int64_t intervalUs) {
    const unsigned flags = Flags();
    if (!flags) return;
    // lastPreview_ starts at 0, so a wall-clock time lets the first picture through; a gap exactly
    // equal to the interval is still too short.
    if (nowUs - lastPreview_ <= intervalUs) return;
    lastPreview_ = nowUs;

    const bool bitmap = (flags & pfPreviewBitmap) && onBitmap_;
    if (!bitmap && !(flags & pfPreview)) return;
    if (!converter_.Convert(picture)) {
        TFFLogger::Logger().Log(sender_, llError, "Cannot initialize the toRGB conversion context");
        clearFlag(bitmap ? pfPreviewBitmap : pfPreview);
        return;
    }
    if (bitmap) {
        onBitmap_(sender_, *converter_.Bitmap(), frameNumber, ptsUs);
        return;
    }
    if (!window_) window_ = makePreviewer();
    if (!window_->Show(*converter_.Bitmap(), frameNumber, ptsUs)) clearFlag(pfPreview);
}

void PreviewDispatcher::FreeBuffers() {
    converter_.Reset();
    std::unique_ptr<TPreviewer> closing;  // destroyed after the lock is released
    {
        std::lock_guard<std::mutex> guard(g_flagsLock);
        closing = std::move(window_);
    }
}

}  // namespace kolmo
