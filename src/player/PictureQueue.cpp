// SPDX-License-Identifier: GPL-2.0-or-later
// The picture queue's writing side, on the video thread: each picture is
// turned upright, converted to YUV 4:2:0, drawn on by the hook and queued
// with the time it is due. The picture on display can be queued again, drawn
// anew by the hook (a redraw while paused).
#include <algorithm>
#include <cmath>

#include "player/PlaySession.h"
#include "services/FFmpegLogger.h"
#include "services/UprightFilter.h"

namespace kolmo {

namespace {

AVFramePtr newPicture(int width, int height) {
    AVFramePtr frame = makeFrame();
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

}  // namespace

int PlaySession::queuePicture(const AVFrame* frame, double pts, std::int64_t pos, std::int64_t startAt) {
    if (frame->width < 2 || frame->height < 2) return 0;
    const AVFrame* upright = turnUpright(frame);
    if (!upright) return -1;
    const int width = upright->width & ~1;
    const int height = upright->height & ~1;
    VideoPicture* slot = freeSlot(width, height);
    if (!slot || !fillSlot(*slot, upright, width, height)) return -1;
    const AVRational aspect = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                                 : videoStream_->sample_aspect_ratio;
    finishSlot(*slot, QueuedPictureInfo{pts, pos, TurnedAspect(aspect, rotation_), startAt, false});
    return 0;
}

// The decoded picture turned upright in its own pixel format (so every
// format the decoders give turns), or the picture itself when it is stored
// upright; null when it cannot be turned.
const AVFrame* PlaySession::turnUpright(const AVFrame* frame) {
    if (rotation_ == 0) return frame;
    if (!upright_) upright_ = std::make_unique<UprightFilter>(rotation_);
    const AVFrame* turned = upright_->Turn(frame);
    if (!turned) Log(logSender_, llError, "Cannot turn the picture upright");
    return turned;
}

// Waits for the slot at the write index to be free and of the size; null
// when the queue was aborted meanwhile.
VideoPicture* PlaySession::freeSlot(int width, int height) {
    std::unique_lock<std::mutex> guard(pictLock_);
    if (pictCount_ >= 2 && !refreshPending_.load())
        skipFactor_.store(std::max(0.95f, skipFactor_.load() * 0.95f));
    pictCond_.wait(guard, [this] { return pictCount_ < 2 || videoQueue_.Aborted(); });
    if (videoQueue_.Aborted()) return nullptr;

    VideoPicture& slot = pictures_[pictWrite_];
    if (!slot.Frame || slot.Width != width || slot.Height != height) {
        // The play thread allocates slots (and sizes the surface for them).
        slot.Allocated = false;
        allocWidth_ = width;
        allocHeight_ = height;
        guard.unlock();
        host().PushEvent(PlayEventKind::Alloc);
        guard.lock();
        pictCond_.wait(guard, [&] { return slot.Allocated || videoQueue_.Aborted(); });
        if (videoQueue_.Aborted()) return nullptr;
    }
    // The slot is not on display and not queued: only this thread touches it
    // until it is queued.
    return &slot;
}

// The upright picture (width x height of it, even) into the slot as YUV 4:2:0.
bool PlaySession::fillSlot(VideoPicture& slot, const AVFrame* frame, int width, int height) {
    if (av_frame_make_writable(slot.Frame.get()) < 0) return false;
    toYUV_.reset(sws_getCachedContext(toYUV_.release(), width, height,
                                      static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!toYUV_) return false;
    sws_scale(toYUV_.get(), frame->data, frame->linesize, 0, height, slot.Frame->data, slot.Frame->linesize);
    return true;
}

// Lets the hook draw, then queues the slot.
void PlaySession::finishSlot(VideoPicture& slot, const QueuedPictureInfo& info) {
    if (host().HookActive()) {
        keepPlain(slot);
        runHook(slot, info.PTS);
    } else {
        slot.Plain.reset();
    }
    std::lock_guard<std::mutex> guard(pictLock_);
    slot.PTS = info.PTS;
    slot.Pos = info.Pos;
    slot.SampleAspect = info.SampleAspect;
    slot.StartAt = info.StartAt;
    slot.Redraw = info.Redraw;
    if (info.Redraw)
        slot.Target = WallTime();  // at once, and the pacing stays as it was
    else
        updateTiming(slot, info.PTS);
    pictWrite_ = (pictWrite_ + 1) % 2;
    ++pictCount_;
}

// A copy of the picture before the hook draws on it, for a redraw.
void PlaySession::keepPlain(VideoPicture& slot) {
    const AVFrame* picture = slot.Frame.get();
    if (!slot.Plain || slot.Plain->width != picture->width || slot.Plain->height != picture->height)
        slot.Plain = newPicture(picture->width, picture->height);
    if (slot.Plain && (av_frame_make_writable(slot.Plain.get()) < 0 ||
                       av_frame_copy(slot.Plain.get(), picture) < 0))
        slot.Plain.reset();
}

void PlaySession::runHook(VideoPicture& slot, double pts) {
    if (!hookConverter_.Convert(slot.Frame.get()) || !hookConverter_.Bitmap()) {
        Log(logSender_, llError, "Cannot initialize the toRGB conversion context");
        return;
    }
    const std::int64_t ptsUs = std::llround(pts * 1000000.0) - fileStartTime_;
    if (!host().CallHook(*hookConverter_.Bitmap(), ptsUs)) return;  // shown as decoded
    if (!hookConverter_.ConvertBack(slot.Frame.get()))
        Log(logSender_, llError, "Cannot initialize the fromRGB conversion context");
}

// The picture on display, as it was decoded, queued again for the hook to
// draw on with what it draws now.
void PlaySession::redrawShown() {
    {
        // Pictures queued before the pause are shown first: the last of
        // them is the one to draw again.
        std::unique_lock<std::mutex> guard(pictLock_);
        pictCond_.wait(guard, [this] { return pictCount_ == 0 || videoQueue_.Aborted(); });
    }
    AVFramePtr plain;
    QueuedPictureInfo info;
    {
        std::lock_guard<std::mutex> guard(shownLock_);
        if (!shownPlain_) return;
        plain.reset(av_frame_clone(shownPlain_.get()));
        info = QueuedPictureInfo{shownPts_, -1, shownAspect_, AV_NOPTS_VALUE, true};
    }
    if (!plain) return;
    VideoPicture* slot = freeSlot(plain->width, plain->height);
    if (!slot || av_frame_make_writable(slot->Frame.get()) < 0 ||
        av_frame_copy(slot->Frame.get(), plain.get()) < 0)
        return;
    finishSlot(*slot, info);
}

}  // namespace kolmo
