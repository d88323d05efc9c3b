// SPDX-License-Identifier: GPL-2.0-or-later
// An opened video encoder on a thread of its own: while it encodes one
// picture, the conversion thread decodes, pre-processes and scales the
// next. Pictures go in through a short queue (Send waits while it is full);
// packets come out in the order the encoder gives them, each with the
// two-pass statistics line the encoder wrote with it.
//
// The encoder context belongs to this thread from the first Send until the
// object is gone: the caller reads only what opening fixed (sizes, time
// base, flags).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/AVPtr.h"

namespace kolmo {

class EncoderThread {
public:
    struct Output {
        AVPacketPtr Packet;
        std::string Stats;  // the encoder's statistics line after this packet (pass 1), or empty
    };

    static constexpr std::size_t kDefaultDepth = 2;
    // alive (optional) is called on the encoder's thread after each packet.
    EncoderThread(AVCodecContext* encoder, bool keepStats, std::size_t depth = kDefaultDepth,
                  std::function<void()> alive = {});
    // Ends the thread; pictures not encoded by then are dropped.
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    // Hands a copy of the picture over with the sample aspect the
    // encoder is to take for it ({0, 1}: unchanged); nullptr ends the stream.
    // Throws FFmpegException when the encoder failed on an earlier picture.
    void Send(const AVFrame* picture, AVRational sampleAspect);
    // The packets finished so far. With untilDrained (after Send(nullptr)),
    // waits until the encoder has given its last packet. Throws as Send.
    std::vector<Output> Take(bool untilDrained);

private:
    struct Item {
        AVFramePtr Picture;  // nullptr: the end of the stream
        AVRational SampleAspect{0, 1};
    };

    AVFramePtr ownCopy(const AVFrame* picture);  // conversion thread
    void run();
    // Encodes one item; false when the encoder failed.
    bool encode(Item& item);
    void throwIfFailed() const;

    AVCodecContext* encoder_;
    const bool keepStats_;
    const std::function<void()> alive_;
    const std::size_t depth_;
    AVBufferPoolPtr pool_;  // the copies' buffers, one size at a time
    int poolSize_ = 0;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Item> pending_;
    std::vector<Output> done_;
    bool drained_ = false;
    bool failed_ = false;
    bool quit_ = false;
    std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace kolmo
