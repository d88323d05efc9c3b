// SPDX-License-Identifier: GPL-2.0-or-later
// The video decoding thread: decodes the video queue's packets one picture at
// a time and hands each on to the picture queue (PictureQueue.cpp). After a
// seek to a time it decodes from the key frame before that time and leaves
// out every picture that ends before it, so the first picture shown is the
// one of the time asked for.
#include <chrono>
#include <cmath>

#include "player/PlaySession.h"

namespace kolmo {

namespace {
// Pictures ending this close after the start still count as before it:
// frame times and durations do not add up to the microsecond.
constexpr std::int64_t kStartTolerance = 500;  // microseconds
}  // namespace

void PlaySession::videoThread() {
    AVFramePtr frame = makeFrame();
    if (!frame) return;
    while (waitWhilePaused()) {
        // What the decoder still holds first, one picture at a time, so a
        // pause takes effect between two pictures.
        if (receivePicture(frame.get())) continue;
        QueuedPacket item;
        if (videoQueue_.Get(item, true) < 0) break;
        if (item.IsFlush())
            videoFlush(item.StartAt);
        else
            sendPacket(item.Packet.get());
    }
}

// While paused the thread rests, unless a seek still has to show its
// picture (asked for while paused, its flush is waiting, or its time is not
// reached yet); meanwhile it redraws the picture on display when asked to.
bool PlaySession::waitWhilePaused() {
    while (paused_.load() && !pausedAtSeek_.load() && videoStartAt_ == AV_NOPTS_VALUE &&
           !videoQueue_.FlushFirst() && !videoQueue_.Aborted()) {
        if (redrawRequested_.exchange(false))
            redrawShown();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !videoQueue_.Aborted();
}

bool PlaySession::receivePicture(AVFrame* frame) {
    if (!decoderHasOutput_) return false;
    const int ret = avcodec_receive_frame(videoCodec_.get(), frame);
    if (ret == 0) {
        handleDecodedFrame(frame);
        av_frame_unref(frame);
        return true;
    }
    decoderHasOutput_ = false;  // wants the next packet, or is drained
    if (ret == AVERROR_EOF) passHeldBack();
    return false;
}

void PlaySession::sendPacket(const AVPacket* packet) {
    const bool endOfStream = !packet->data && packet->size == 0;
    if (endOfStream) {
        if (!codecDrained_) {
            // The decoder gives up the pictures it still delays.
            avcodec_send_packet(videoCodec_.get(), nullptr);
            codecDrained_ = true;
            decoderHasOutput_ = true;
            return;
        }
        // Everything is out already: the end may have been reached.
        if (!endRaised_.load()) host().PositionChanged(*this);
        return;
    }
    if (codecDrained_) return;  // stray data after the end; a seek starts anew
    if (avcodec_send_packet(videoCodec_.get(), packet) == 0) decoderHasOutput_ = true;
}

void PlaySession::videoFlush(std::int64_t startAt) {
    avcodec_flush_buffers(videoCodec_.get());
    codecDrained_ = false;
    decoderHasOutput_ = false;
    videoStartAt_ = startAt;
    heldBack_.reset();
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

// Seconds the picture stays on display.
double PlaySession::frameDuration(AVFrame* frame) const {
    const AVRational rate = av_guess_frame_rate(format_.get(), videoStream_, frame);
    const double duration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    return duration + frame->repeat_pict * (duration * 0.5);
}

// A picture that is over before the time a seek asked for: kept aside, in
// case the stream ends before that time (then the last one is shown).
bool PlaySession::holdBackBeforeStart(AVFrame* frame, double duration) {
    if (videoStartAt_ == AV_NOPTS_VALUE || frame->best_effort_timestamp == AV_NOPTS_VALUE)
        return false;
    const double start = static_cast<double>(frame->best_effort_timestamp) * av_q2d(videoStream_->time_base);
    if (std::llround((start + duration) * 1000000.0) > videoStartAt_ + kStartTolerance) return false;
    if (!heldBack_) heldBack_ = makeFrame();
    if (heldBack_) {
        av_frame_unref(heldBack_.get());
        av_frame_move_ref(heldBack_.get(), frame);
    }
    return true;
}

void PlaySession::passHeldBack() {
    if (videoStartAt_ == AV_NOPTS_VALUE) return;
    videoStartAt_ = AV_NOPTS_VALUE;
    const AVFramePtr held = std::move(heldBack_);
    if (held && held->buf[0]) handleDecodedFrame(held.get());
}

void PlaySession::handleDecodedFrame(AVFrame* frame) {
    const double duration = frameDuration(frame);
    if (holdBackBeforeStart(frame, duration)) return;
    const std::int64_t startAt = videoStartAt_;
    videoStartAt_ = AV_NOPTS_VALUE;
    heldBack_.reset();
    if (flushSeen_.exchange(false)) {
        // The first picture after a flush is shown, also while paused.
        dropAfterSeek_.store(false);
        pausedAtSeek_.store(false);
    }

    skipCounter_ += 1.0f;
    const float skipFactor = skipFactor_.load();
    if (skipCounter_ < skipFactor) return;
    skipCounter_ -= std::max(1.0f, skipFactor);

    // A picture without a time follows the one before it.
    double pts;
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE)
        pts = videoClockValue_.load();
    else
        pts = static_cast<double>(frame->best_effort_timestamp) * av_q2d(videoStream_->time_base);
    videoClockValue_.store(pts + duration);

    if (queuePicture(frame, pts, frame->pkt_pos, startAt) < 0) return;
    frameReady_.Set();
    endRaised_.store(false);
}

}  // namespace kolmo
