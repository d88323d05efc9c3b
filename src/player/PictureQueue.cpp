// The picture queue's writing side, on the video thread: each picture is
// converted to YUV 4:2:0, turned upright, drawn on by the hook and queued
// with the time it is due. The picture on display can be queued again, drawn
// anew by the hook (a redraw while paused).
#include <algorithm>
#include <cmath>

#include "player/PictureTurn.h"
#include "player/PlaySession.h"
#include "services/FFmpegLogger.h"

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
    const int width = frame->width & ~1;
    const int height = frame->height & ~1;
    if (width <= 0 || height <= 0) return 0;
    const PictureSize upright = TurnedSize(width, height, rotation_);
    VideoPicture* slot = freeSlot(upright.Width, upright.Height);
    if (!slot || !fillSlot(*slot, frame, width, height)) return -1;
    const AVRational aspect = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                                 : videoStream_->sample_aspect_ratio;
    finishSlot(*slot, QueuedPictureInfo{pts, pos, TurnedAspect(aspect, rotation_), startAt, false});
    return 0;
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

// The decoded picture (width x height, even) into the slot, upright.
bool PlaySession::fillSlot(VideoPicture& slot, const AVFrame* frame, int width, int height) {
    if (av_frame_make_writable(slot.Frame.get()) < 0) return false;
    AVFrame* out = slot.Frame.get();
    if (rotation_ != 0) {
        if (!unturned_ || unturned_->width != width || unturned_->height != height)
            unturned_ = newPicture(width, height);
        if (!unturned_) return false;
        out = unturned_.get();
    }
    toYUV_.reset(sws_getCachedContext(toYUV_.release(), width, height,
                                      static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!toYUV_) return false;
    sws_scale(toYUV_.get(), frame->data, frame->linesize, 0, height, out->data, out->linesize);
    return rotation_ == 0 || TurnPicture(out, slot.Frame.get(), rotation_);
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
