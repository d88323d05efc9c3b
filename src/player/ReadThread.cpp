// SPDX-License-Identifier: GPL-2.0-or-later
// The read thread: opens the file, chooses and opens the streams, then keeps
// the packet queues filled, carries out seeks and notices the end of the file.
#include <chrono>
#include <limits>

#include "player/PlaySession.h"
#include "services/DisplayRotation.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/Formatting.h"
#include "services/LibraryNames.h"
#include "services/StringFormat.h"

namespace kolmo {

namespace {

// All three queues together may hold 15728640 bytes. Below that, audio counts as low by bytes,
// while video and subtitles count as low by packets.
constexpr int kMaxQueueBytes = 15 * 1024 * 1024;
constexpr int kAudioLowBytes = 327680;
constexpr int kVideoLowPackets = 5;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// The library polls this inside its blocking calls, and a non-zero answer makes them give up.
// Setting abort_ is thus enough to end an open or a read in progress.
int PlaySession::interruptCallback(void* opaque) {
    return static_cast<PlaySession*>(opaque)->abort_.load() ? 1 : 0;
}

// openResult_ becomes 1 once the streams are open. After a failure it is -1 while the cleanup
// still runs and -2 when nothing is left to release.
void PlaySession::readThread() {
    if (openFile()) {
        openResult_.store(1);
        readLoop();
        // Read errors do not end the session: only Close does, which then
        // closes the streams and the demuxer.
        while (!abort_.load()) sleepMs(100);
        return;
    }
    // Nobody else will clean up after a failed open.
    openResult_.store(-1);
    // The order matters: the decoders go before the demuxer, which owns the streams they were
    // opened from, and the demuxer goes before the I/O context it reads through.
    closeStreams();
    format_.reset();
    io_.reset();
    openResult_.store(-2);
}

bool PlaySession::openFile() {
    const std::string libraryName = ToLibraryName(fileName_);
    // Allocated by hand, not by avformat_open_input, because the interrupt callback must be in
    // place before the open itself can block.
    AVInputContextPtr context(avformat_alloc_context());
    if (!context) {
        host().OpenFailed(ErrorText(fileName_, AVERROR(ENOMEM)));
        return false;
    }
    context->interrupt_callback.callback = &PlaySession::interruptCallback;
    context->interrupt_callback.opaque = this;
    if (IsUnicodeName(libraryName)) {
        AVIOContext* pb = nullptr;
        const int ret = OpenLibraryIO(&pb, libraryName, AVIO_FLAG_READ);
        if (ret < 0) {
            host().OpenFailed(ErrorText(fileName_, ret));
            return false;
        }
        // io_ keeps ownership: the library does not close an I/O context that the caller supplied,
        // so it has to outlive format_.
        io_.reset(pb);
        context->pb = pb;
    }
    AVDict options;
    // Both sides must be positive, for example 640 and 480 give "640x480"; with only one set the
    // option is left out.
    if (settings_.FrameWidth > 0 && settings_.FrameHeight > 0) {
        const std::string size =
            std::to_string(settings_.FrameWidth) + "x" + std::to_string(settings_.FrameHeight);
        options.set("video_size", size.c_str());
    }
    options.set("framerate", "25");

    // Ownership is given up before the call because the library frees the context when the open
    // fails; a pointer still held here would free it twice.
    AVFormatContext* raw = context.release();
    const int ret = avformat_open_input(&raw, libraryName.c_str(), nullptr, options.addr());
    if (ret < 0) {  // the library freed the context
        host().OpenFailed(ErrorText(fileName_, ret));
        return false;
    }
    format_.reset(raw);

    // No codec lock here: the libraries serialise the decoder set-up this
    // does themselves, and a slow file must not hold up other codec opens.
    if (avformat_find_stream_info(format_.get(), nullptr) < 0) {
        host().OpenFailed(fileName_ + ": could not find codec parameters");
        return false;
    }
    // Probing a short file can run to its end. Left set, the flag would make readLoop take the
    // file as finished before its first read.
    if (format_->pb) format_->pb->eof_reached = 0;
    const std::string demuxer = format_->iformat ? format_->iformat->name : "";
    isImageSequence_ = demuxer == "image2";
    isCaptureDevice_ = demuxer == "video4linux2,v4l2" || demuxer == "vfwcap";
    // Both times are in microseconds. An unknown start counts as 0, an unknown duration as -1.
    fileStartTime_ = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    fileDuration_ = format_->duration != AV_NOPTS_VALUE ? format_->duration : -1;

    // Per media type the library's best stream (the one with the most
    // frames seen while probing, among other signs).
    int wanted[AVMEDIA_TYPE_NB];
    // A negative value means no stream, whether the type was disabled or av_find_best_stream
    // returned an error code.
    for (int i = 0; i < AVMEDIA_TYPE_NB; ++i) wanted[i] = -1;
    // The demuxer is told to drop every stream first; openStream lifts this for the ones it opens.
    for (unsigned i = 0; i < format_->nb_streams; ++i) format_->streams[i]->discard = AVDISCARD_ALL;
    if (!settings_.DisableVideo)
        wanted[AVMEDIA_TYPE_VIDEO] =
            av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (!settings_.DisableAudio)
        wanted[AVMEDIA_TYPE_AUDIO] =
            av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (!settings_.DisableVideo)
        wanted[AVMEDIA_TYPE_SUBTITLE] =
            av_find_best_stream(format_.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (wanted[AVMEDIA_TYPE_AUDIO] >= 0) openStream(wanted[AVMEDIA_TYPE_AUDIO]);
    if (wanted[AVMEDIA_TYPE_VIDEO] >= 0) openStream(wanted[AVMEDIA_TYPE_VIDEO]);
    if (wanted[AVMEDIA_TYPE_SUBTITLE] >= 0) openStream(wanted[AVMEDIA_TYPE_SUBTITLE]);

    // The results of openStream are not looked at: success shows in the indices. One of sound or
    // video is enough, subtitles alone are not.
    if (audioIndex_ < 0 && videoIndex_ < 0) {
        host().OpenFailed(fileName_ + ": could not open codecs, no stream to play.");
        return false;
    }
    return true;
}

// Opens the decoder for one stream and starts what consumes its packets: the audio device, or a
// thread for video or subtitles. Returns 0, or -1 when the stream stays unused, which by itself
// does not fail the open.
int PlaySession::openStream(int index) {
    AVStream* st = format_->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        Log(logSender_, llError, "avcodec_open() failed.");
        return -1;
    }
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ctx.reset();
        Log(logSender_, llError, "avcodec_open() failed.");
        return -1;
    }
    // Lets the decoder interpret packet timestamps, which count in the stream's own units.
    ctx->pkt_timebase = st->time_base;
    ctx->workaround_bugs = 1;
    ctx->err_recognition = 1;
    ctx->error_concealment = 3;
    ctx->thread_count = 1;
    int ret;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ret = avcodec_open2(ctx.get(), codec, nullptr);
        if (ret < 0) ctx.reset();
    }
    if (ret < 0) {
        Log(logSender_, llError, "avcodec_open() failed.");
        return -1;
    }

    if (ctx->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioCodec_ = std::move(ctx);
        audioStream_ = st;
        audioIndex_ = index;
        // Without a device the audio members are put back to empty, so the session goes on as if
        // the file had no sound; the stream also stays discarded.
        if (!openAudioDevice()) {
            Log(logSender_, llError, std::string("SDL_OpenAudio() failed: ") + SDL_GetError());
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            audioCodec_.reset();
            audioStream_ = nullptr;
            audioIndex_ = -1;
            return -1;
        }
        st->discard = AVDISCARD_DEFAULT;
        // Converted to microseconds: 480000 units of 1/48000 s become 10000000, ten seconds.
        audioDuration_ = st->duration != AV_NOPTS_VALUE
                             ? av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000})
                             : -1;
        // The queue must be ready before the device is unpaused, as its callback starts running
        // from then on.
        audioQueue_.Init();
        SDL_PauseAudioDevice(audioDevice_, 0);
    } else if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        videoCodec_ = std::move(ctx);
        videoStream_ = st;
        videoIndex_ = index;
        rotation_ = DisplayRotation(st);
        st->discard = AVDISCARD_DEFAULT;
        videoQueue_.Init();
        // Reset before the thread starts. Done afterwards, it could wipe out the Set of a thread
        // that ended at once, and joinEnded would wait forever.
        videoDone_.Reset();
        videoThread_ = std::thread([this] {
            videoThread();
            videoDone_.Set();
        });
    } else if (ctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        subtitleCodec_ = std::move(ctx);
        subtitleStream_ = st;
        subtitleIndex_ = index;
        st->discard = AVDISCARD_DEFAULT;
        subtitleQueue_.Init();
        subtitleDone_.Reset();
        subtitleThread_ = std::thread([this] {
            subtitleThread();
            subtitleDone_.Set();
        });
    } else {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ctx.reset();
        return -1;
    }
    return 0;
}

// The stream indices stay as they were: a read thread left behind may
// still look at them once its read returns.
void PlaySession::closeStreams() {
    closeAudioStream();
    closeVideoStream();
    closeSubtitleStream();
}

// Does nothing for a thread that was never started or is already joined. The event is set as the
// thread's last step, so the join after it is short.
void PlaySession::joinEnded(std::thread& thread, ManualResetEvent& done) {
    if (!thread.joinable()) return;
    done.Wait();
    thread.join();
}

void PlaySession::closeAudioStream() {
    if (!audioCodec_) return;
    audioQueue_.Abort();
    // The device is closed before the queue is emptied and the resampler and decoder are freed, so
    // that they do not go while it may still call back.
    closeAudioDevice();
    audioQueue_.Flush();
    resampler_.reset();
    std::lock_guard<std::recursive_mutex> lock(CodecLock());
    audioCodec_.reset();
}

// Shared end of the video and subtitle decoders: stop the queue, wake the thread, wait for it, and
// only then free what it used. Without the brief hold of the lock, a thread that had just tested
// for the abort but was not yet waiting would miss the wake-up, and the join would hang.
void PlaySession::endDecoder(PacketQueue& queue, std::mutex& lock, std::condition_variable& cond,
                             std::thread& thread, ManualResetEvent& done, AVCodecContextPtr& codec) {
    queue.Abort();
    {
        // The thread sees the abort before it waits on cond again.
        std::lock_guard<std::mutex> guard(lock);
    }
    cond.notify_all();
    joinEnded(thread, done);
    queue.Flush();
    codec.reset();  // freed without the codec lock (see CodecLock)
}

void PlaySession::closeVideoStream() {
    // A null codec means the stream was never opened or is closed already, so a second call does
    // nothing.
    if (videoCodec_) endDecoder(videoQueue_, pictLock_, pictCond_, videoThread_, videoDone_, videoCodec_);
}

void PlaySession::closeSubtitleStream() {
    if (!subtitleCodec_) return;
    {
        // The guard ends with this block because endDecoder takes the same lock, which is not
        // recursive.
        std::lock_guard<std::mutex> guard(subLock_);
        subClearAll_ = true;
    }
    endDecoder(subtitleQueue_, subLock_, subCond_, subtitleThread_, subtitleDone_, subtitleCodec_);
}

// Each turn passes on a change of pause, carries out a waiting seek, then either rests or reads
// one packet. It returns on abort, on a lasting I/O error or when no packet can be allocated;
// readThread then idles until Close.
void PlaySession::readLoop() {
    AVPacketPtr packet = makePacket();
    if (!packet) return;
    bool atEnd = false;
    while (!abort_.load()) {
        // Read once, so that the value compared, stored and acted on is the same even if another
        // thread toggles it meanwhile.
        const bool paused = paused_.load();
        if (paused != lastPaused_) {
            lastPaused_ = paused;
            if (paused)
                readPauseResult_ = av_read_pause(format_.get());
            else
                av_read_play(format_.get());
        }
        // Comes before the tests for full queues and end of file, which would otherwise hold a
        // seek back. atEnd is cleared since there may be data to read at the new place.
        if (seekRequest_.load()) {
            doSeek();
            atEnd = false;
        }

        const int total = audioQueue_.Size() + videoQueue_.Size() + subtitleQueue_.Size();
        const bool audioLow = audioIndex_ >= 0 && audioQueue_.Size() <= kAudioLowBytes;
        const bool videoLow = videoIndex_ >= 0 && videoQueue_.Count() <= kVideoLowPackets;
        const bool subtitleLow = subtitleIndex_ >= 0 && subtitleQueue_.Count() <= kVideoLowPackets;
        // Reading goes on while any open stream is low and the total is within the limit. With
        // 400000 bytes of audio and 3 video packets it reads; with 6 video packets and no subtitle
        // stream it rests 10 ms. Subtitle packets are sparse, so with such a stream open the byte
        // total is often what stops the reading.
        if (total > kMaxQueueBytes || (!audioLow && !videoLow && !subtitleLow)) {
            sleepMs(10);
            continue;
        }

        if (atEnd || (format_->pb && avio_feof(format_->pb))) {
            atEnd = true;
            if (videoIndex_ >= 0) {
                // An empty packet makes the decoder give up its delayed pictures;
                // one at a time, so a paused session does not pile them up.
                if (videoQueue_.Count() == 0) videoQueue_.PutEnd();
                frameReady_.Set();
            }
            sleepMs(10);
            // With video, the empty packet put above may still be queued, so one node's overhead
            // counts as drained; without video the queues must be at 0.
            if (audioQueue_.Size() + videoQueue_.Size() + subtitleQueue_.Size() <=
                (videoIndex_ >= 0 ? PacketQueue::kNodeOverhead : 0))
                eofDrained_.store(true);
            continue;
        }

        // True just while this thread may be blocked inside the library.
        inReadCall_.store(true);
        const int ret = av_read_frame(format_.get(), packet.get());
        inReadCall_.store(false);
        // Tested before the result is looked at: the session may have been closed during the read,
        // and then neither the queues nor the log may be touched.
        if (abort_.load()) {
            av_packet_unref(packet.get());
            break;
        }
        // No packet is available yet, which is neither an end nor an error.
        if (ret == AVERROR(EAGAIN)) {
            sleepMs(10);
            continue;
        }
        if (ret < 0) {
            if (videoIndex_ >= 0) frameReady_.Set();
            // Logged once, until a seek clears the flag; repeated errors would otherwise fill the
            // log. Image sequences log nothing here.
            if (!isImageSequence_ && !eofReported_.load()) {
                eofReported_.store(true);
                if (ret == AVERROR_EOF)
                    Log(logSender_, llInfo, StrFormat("reach end of file: %s", fileName_.c_str()));
                else
                    Log(logSender_, llError,
                        StrFormat("error #%d while reading file: %s", ret, fileName_.c_str()));
            }
            if (ret == AVERROR_EOF) {
                atEnd = true;
                continue;
            }
            // An error on the I/O context itself is taken as lasting and ends the loop; other
            // errors are tried again after a pause.
            if (format_->pb && format_->pb->error) break;
            sleepMs(100);
            continue;
        }
        if (packet->stream_index == audioIndex_)
            audioQueue_.Put(packet.get());
        else if (packet->stream_index == videoIndex_)
            videoQueue_.Put(packet.get());
        else if (packet->stream_index == subtitleIndex_)
            subtitleQueue_.Put(packet.get());
        // Runs for packets of unused streams too, and leaves the packet blank for the next read.
        av_packet_unref(packet.get());
    }
}

// A seek to a time goes to the key frame at or before it (after it only when
// there is none before); the decoders then leave out what comes before the
// time. A byte seek goes where the span points.
int PlaySession::seekFile() {
    AVFormatContext* format = format_.get();
    if (seekFlags_ & AVSEEK_FLAG_BYTE) {
        // Target minus span is where the jump began, and the limits keep the result on the far
        // side of it. For target 1000, a span of 200 gives a minimum of 802 and no maximum; a span
        // of -200 gives a maximum of 1198 and no minimum.
        const std::int64_t minTs =
            seekSpan_ > 0 ? seekTarget_ - seekSpan_ + 2 : std::numeric_limits<std::int64_t>::min();
        const std::int64_t maxTs =
            seekSpan_ < 0 ? seekTarget_ - seekSpan_ - 2 : std::numeric_limits<std::int64_t>::max();
        int ret = avformat_seek_file(format, -1, minTs, seekTarget_, maxTs, seekFlags_);
        if (ret < 0) ret = av_seek_frame(format, -1, seekTarget_, seekFlags_);
        // The last try flips the direction flag, accepting a place on the other side of the
        // target.
        if (ret < 0) ret = av_seek_frame(format, -1, seekTarget_, seekFlags_ ^ AVSEEK_FLAG_BACKWARD);
        return ret;
    }
    // The target is also the upper limit, so this call cannot land after it. Stream -1 means the
    // target is in microseconds.
    int ret = avformat_seek_file(format, -1, std::numeric_limits<std::int64_t>::min(), seekTarget_,
                                 seekTarget_, 0);
    if (ret < 0) ret = av_seek_frame(format, -1, seekTarget_, AVSEEK_FLAG_BACKWARD);
    if (ret < 0) ret = av_seek_frame(format, -1, seekTarget_, 0);
    return ret;
}

// Moves the file first and touches the queues only if that worked, so a failed seek leaves the
// packets already read in place.
void PlaySession::doSeek() {
    const int ret = seekFile();
    // A byte target is an offset, not a time, so the decoders get no start time to skip to.
    const std::int64_t startAt = seekFlags_ & AVSEEK_FLAG_BYTE ? AV_NOPTS_VALUE : seekTarget_;
    if (ret < 0) {
        Log(logSender_, llError, StrFormat("%s: error while seeking", fileName_.c_str()));
        if (videoIndex_ >= 0) frameReady_.Set();
        pendingTarget_.store(AV_NOPTS_VALUE);
    } else {
        if (audioIndex_ >= 0) {
            // Old packets are thrown out and the flush marker put in before any new packet is
            // read, so the decoders meet the marker ahead of data from the new place.
            audioQueue_.Flush();
            audioQueue_.PutFlush(startAt);
        }
        if (subtitleIndex_ >= 0) {
            subtitleQueue_.Flush();
            subtitleQueue_.PutFlush();
        }
        if (videoIndex_ >= 0) {
            // Cleared before the marker is queued; afterwards, it could erase the sign that the
            // marker had been seen.
            flushSeen_.store(false);
            videoQueue_.Flush();
            videoQueue_.PutFlush(startAt);
            frameReady_.Reset();
        }
    }
    // Cleared after a failed seek as well, so that the end of the file is noticed and reported
    // afresh.
    eofReported_.store(false);
    eofDrained_.store(false);
    seekRequest_.store(false);
    // Set only when the file really moved and there is video, and before seekDone_, so whoever
    // wakes on that finds it up to date and the request cleared.
    dropAfterSeek_.store(ret >= 0 && videoIndex_ >= 0);
    seekDone_.Set();
    endRaised_.store(false);
}

}  // namespace kolmo
