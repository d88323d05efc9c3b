// The video decoding thread: decodes the video queue's packets, converts each
// picture to YUV 4:2:0 in a free slot of the picture queue, lets the hook
// draw on it and queues it with the time it is due.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "player/PlaySession.h"
#include "services/FFmpegLogger.h"

namespace kolmo {

void PlaySession::videoThread() {
    AVFramePtr frame = makeFrame();
    if (!frame) return;
    for (;;) {
        while (paused_.load() && !pausedAtSeek_.load() && !videoQueue_.Aborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        QueuedPacket item;
        if (videoQueue_.Get(item, true) < 0) break;
        if (item.IsFlush()) {
            videoFlush();
            continue;
        }
        const AVPacket* packet = item.Packet.get();
        const bool endOfStream = !packet->data && packet->size == 0;
        if (endOfStream) {
            if (codecDrained_) {
                // Everything is out already: the end may have been reached.
                if (!endRaised_.load()) host().PositionChanged(*this);
                continue;
            }
            avcodec_send_packet(videoCodec_.get(), nullptr);
            codecDrained_ = true;
        } else {
            if (codecDrained_) continue;  // stray data after the end; a seek starts anew
            if (avcodec_send_packet(videoCodec_.get(), packet) < 0) continue;
        }

        bool gotPicture = false;
        while (avcodec_receive_frame(videoCodec_.get(), frame.get()) == 0) {
            gotPicture = true;
            handleDecodedFrame(frame.get());
            av_frame_unref(frame.get());
            if (videoQueue_.Aborted()) break;
        }
        if (endOfStream && !gotPicture && !endRaised_.load()) host().PositionChanged(*this);
    }
}

void PlaySession::videoFlush() {
    avcodec_flush_buffers(videoCodec_.get());
    codecDrained_ = false;
    {
        std::unique_lock<std::mutex> guard(pictLock_);
        for (VideoPicture& picture : pictures_) picture.Target = 0.0;
        // The display takes (or drops) what is still queued.
        pictCond_.wait(guard, [this] { return pictCount_ == 0 || videoQueue_.Aborted(); });
        lastFramePtsKnown_ = false;
        lastFrameDelay_ = 0.0;
    }
    currentPos_.store(-1);
    frameTimer_.store(WallTime());
    skipFactor_.store(1.0f);
    skipCounter_ = 0.0f;
    flushSeen_.store(true);
}

void PlaySession::handleDecodedFrame(AVFrame* frame) {
    if (flushSeen_.exchange(false)) {
        // The first picture after a flush is shown, also while paused.
        dropAfterSeek_.store(false);
        pausedAtSeek_.store(false);
    }

    skipCounter_ += 1.0f;
    const float skipFactor = skipFactor_.load();
    if (skipCounter_ < skipFactor) return;
    skipCounter_ -= std::max(1.0f, skipFactor);

    std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = 0;
    double pts = static_cast<double>(ts) * av_q2d(videoStream_->time_base);
    if (pts != 0.0)
        videoClockValue_.store(pts);
    else
        pts = videoClockValue_.load();
    const AVRational rate = av_guess_frame_rate(format_.get(), videoStream_, frame);
    double frameDelay = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    frameDelay += frame->repeat_pict * (frameDelay * 0.5);
    videoClockValue_.store(videoClockValue_.load() + frameDelay);

    if (queuePicture(frame, pts, frame->pkt_pos) < 0) return;
    frameReady_.Set();
    endRaised_.store(false);
}

int PlaySession::queuePicture(const AVFrame* frame, double pts, std::int64_t pos) {
    const int width = frame->width & ~1;
    const int height = frame->height & ~1;
    if (width <= 0 || height <= 0) return 0;

    std::unique_lock<std::mutex> guard(pictLock_);
    if (pictCount_ >= 2 && !refreshPending_.load())
        skipFactor_.store(std::max(0.95f, skipFactor_.load() * 0.95f));
    pictCond_.wait(guard, [this] { return pictCount_ < 2 || videoQueue_.Aborted(); });
    if (videoQueue_.Aborted()) return -1;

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
        if (videoQueue_.Aborted()) return -1;
    }
    guard.unlock();

    // The slot is not on display and not queued: only this thread touches it.
    AVFrame* out = slot.Frame.get();
    if (av_frame_make_writable(out) < 0) return -1;
    toYUV_.reset(sws_getCachedContext(toYUV_.release(), width, height,
                                      static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!toYUV_) return -1;
    sws_scale(toYUV_.get(), frame->data, frame->linesize, 0, height, out->data, out->linesize);
    if (host().HookActive()) runHook(slot, pts);

    guard.lock();
    slot.PTS = pts;
    slot.Pos = pos;
    slot.SampleAspect = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                           : videoStream_->sample_aspect_ratio;
    updateTiming(slot, pts);
    pictWrite_ = (pictWrite_ + 1) % 2;
    ++pictCount_;
    return 0;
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

}  // namespace kolmo
