// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/video/EncoderThread.h"

#include "engine/FFmpegException.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kolmo {

EncoderThread::EncoderThread(AVCodecContext* encoder, bool keepStats, std::size_t depth,
                             std::function<void()> alive)
    : encoder_(encoder),
      keepStats_(keepStats),
      alive_(std::move(alive)),
      depth_(depth),
      thread_([this] { run(); }) {}

EncoderThread::~EncoderThread() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void EncoderThread::throwIfFailed() const {
    if (failed_) throw FFmpegException("Video encoding failed");
}

// The thread gets pictures of its own: no buffer is shared between the two
// threads, so none is freed on one while the other reads it (the media
// libraries count references with atomics that thread checkers cannot see).
// The copies come from a pool, whose hand-overs are locked: a buffer the
// encoder has let go of is used again rather than allocated anew. The copy
// costs far less than encoding the picture.
AVFramePtr EncoderThread::ownCopy(const AVFrame* picture) {
    const auto format = static_cast<AVPixelFormat>(picture->format);
    constexpr int kAlign = 64;
    const int size = av_image_get_buffer_size(format, picture->width, picture->height, kAlign);
    if (size <= 0) throw FFmpegException("Video encoding failed");
    if (!pool_ || size != poolSize_) {
        // Room for the encoders' wide reads past the last line.
        pool_.reset(av_buffer_pool_init(static_cast<std::size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE + kAlign,
                                        nullptr));
        poolSize_ = size;
    }
    AVFramePtr copy = makeFrame();
    if (!copy || !pool_) throw FFmpegException("Video encoding failed");
    copy->buf[0] = av_buffer_pool_get(pool_.get());
    if (!copy->buf[0] ||
        av_image_fill_arrays(copy->data, copy->linesize, copy->buf[0]->data, format, picture->width,
                             picture->height, kAlign) < 0)
        throw FFmpegException("Video encoding failed");
    copy->format = picture->format;
    copy->width = picture->width;
    copy->height = picture->height;
    if (av_frame_copy(copy.get(), picture) < 0 || av_frame_copy_props(copy.get(), picture) < 0)
        throw FFmpegException("Video encoding failed");
    return copy;
}

void EncoderThread::Send(const AVFrame* picture, AVRational sampleAspect) {
    Item item;
    item.SampleAspect = sampleAspect;
    if (picture) item.Picture = ownCopy(picture);
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return failed_ || pending_.size() < depth_; });
    throwIfFailed();
    pending_.push_back(std::move(item));
    guard.unlock();
    changed_.notify_all();
}

std::vector<EncoderThread::Output> EncoderThread::Take(bool untilDrained) {
    std::unique_lock<std::mutex> guard(lock_);
    if (untilDrained) changed_.wait(guard, [this] { return failed_ || drained_; });
    throwIfFailed();
    std::vector<Output> out;
    out.swap(done_);
    return out;
}

void EncoderThread::run() {
    for (;;) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return quit_ || (!pending_.empty() && !failed_); });
        if (quit_) return;
        Item item = std::move(pending_.front());
        pending_.pop_front();
        guard.unlock();
        changed_.notify_all();  // room in the queue
        const bool ok = encode(item);
        guard.lock();
        if (!ok) failed_ = true;
        if (!item.Picture) drained_ = true;
        guard.unlock();
        changed_.notify_all();
    }
}

bool EncoderThread::encode(Item& item) {
    if (item.SampleAspect.num) encoder_->sample_aspect_ratio = item.SampleAspect;
    int err = avcodec_send_frame(encoder_, item.Picture.get());
    if (err < 0 && !(err == AVERROR_EOF && !item.Picture)) return false;
    for (;;) {
        AVPacketPtr packet = makePacket();
        if (!packet) return false;
        err = avcodec_receive_packet(encoder_, packet.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
        if (err < 0) return false;
        if (alive_) alive_();
        Output out{std::move(packet), keepStats_ && encoder_->stats_out ? encoder_->stats_out : ""};
        std::lock_guard<std::mutex> guard(lock_);
        done_.push_back(std::move(out));
    }
}

}  // namespace kolmo
