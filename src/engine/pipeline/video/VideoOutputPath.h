// SPDX-License-Identifier: GPL-2.0-or-later
// The way of a decoded (and pre-processed) picture into one output video
// stream: frame-rate adaptation by duplicating or dropping, crop and scale
// when no filter chain does that, encoding, and handing packets and preview
// pictures on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/EngineOptions.h"
#include "engine/pipeline/video/EncoderThread.h"
#include "services/AVPtr.h"

namespace kolmo {

// Engine-wide counters the video outputs add to.
struct TVideoCounters {
    std::int32_t DupFrames = 0;
    std::int32_t DropFrames = 0;
    bool DupDropChanged = false;
    std::int64_t VideoSize = 0;
};

// The input as the stream was set up for.
struct TVideoInputFormat {
    int Width = 0;
    int Height = 0;
    AVPixelFormat PixelFormat = AV_PIX_FMT_NONE;
};

// What stream set-up decided for one output video stream. Everything else
// (sync method, crop bands, frame limit, quality) the path reads from the
// run's options as the vocabulary left them.
struct TVideoStreamSetup {
    TVideoInputFormat Input;
    bool VariableFrameRateFormat = false;  // the output format accepts a variable frame rate
    bool UseFilters = false;               // a filter graph crops and scales instead
    // The most frames one picture may be duplicated into (or dropped over);
    // a larger gap is a timestamp discontinuity.
    double MaxGapFrames = std::numeric_limits<double>::infinity();
    // The most copies of one picture, and of all pictures together, before
    // the run fails: beyond them the input's timestamps are broken.
    double MaxRepeatsPerPicture = std::numeric_limits<double>::infinity();
    double MaxRepeats = std::numeric_limits<double>::infinity();
    // Told of each packet the encoder gives (also on the encoder's thread).
    std::function<void()> Alive{};
};

class VideoOutputPath {
public:
    using PacketSink = std::function<void(AVPacket* packet)>;  // stream time base
    using PreviewSink = std::function<void(const AVFrame* picture, std::int64_t ptsUs)>;
    using StopCheck = std::function<bool()>;
    using StatsSink = std::function<void(const char* text)>;  // two-pass statistics

    // Prepares cropping and scaling for the input format; throws
    // FFmpegException ("Cannot get resampling context", ...).
    // The options are read for the whole life of the path: they must outlive it.
    VideoOutputPath(AVCodecContext* encoder, AVRational streamTimeBase, const TVideoStreamSetup& setup,
                    const EngineOptions& options, const void* logSender = nullptr);
    VideoOutputPath(AVCodecContext*, AVRational, const TVideoStreamSetup&, const EngineOptions&&,
                    const void* = nullptr) = delete;
    ~VideoOutputPath();
    VideoOutputPath(const VideoOutputPath&) = delete;
    VideoOutputPath& operator=(const VideoOutputPath&) = delete;

    struct Hooks {
        PacketSink packets;
        PreviewSink preview;   // optional
        StopCheck stop;        // optional
        StatsSink stats;       // optional, pass 1
    };

    // One picture. syncInputPts: the sync input's position in microseconds;
    // inputIndex names the input stream in messages ("#file.stream").
    // Returns the bytes of the last encoded frame (0 when none).
    int Process(const AVFrame* picture, std::int64_t syncInputPts, float inputQuality,
                int inputFile, int inputStream, TVideoCounters& counters, const Hooks& hooks);
    // Delayed frames at the end.
    void Drain(TVideoCounters& counters, const Hooks& hooks);

    std::int32_t FrameNumber() const { return frameNumber_; }
    bool ReachedMaxFrames() const { return frameNumber_ >= options_.MaxFrames[mfVideo]; }
    std::int64_t SyncOpts() const { return syncOpts_; }
    bool Resampling() const { return resample_; }
    bool Cropping() const { return crop_; }
    // Last coded quality in quantiser units, and the per-plane errors (PSNR).
    float LastQuality() const { return lastQuality_; }
    const std::array<std::uint64_t, 3>& LastErrors() const { return lastErrors_; }
    // Picture type of the last coded frame (AV_PICTURE_TYPE_I, P, B ...).
    AVPictureType LastPictureType() const { return lastPictType_; }
    int InitialWidth() const { return initialWidth_; }
    int InitialHeight() const { return initialHeight_; }

private:
    void makeScaler(int width, int height, AVPixelFormat format);
    // How many frames the picture becomes (sync, counters, the frame limit).
    int framesFor(std::int64_t syncInputPts, int inputFile, int inputStream, TVideoCounters& counters);
    // Throws when a picture is to be repeated more often than the limits allow.
    void checkRepeats(int repeats, int inputFile, int inputStream);
    // A new input size or format: new bands and scaler, or the end of the run.
    void followSizeChange(const AVFrame* picture, int inputFile, int inputStream);
    // The picture without the crop bands; nullptr when cropping failed.
    const AVFrame* cropped(const AVFrame* picture);
    int encodeCopies(const AVFrame* picture, const AVFrame* source, int frames, float inputQuality,
                     TVideoCounters& counters, const Hooks& hooks);
    int encode(const AVFrame* picture, TVideoCounters& counters, const Hooks& hooks);
    void receivePackets(TVideoCounters& counters, const Hooks& hooks, int& lastSize);
    void deliverAll(std::vector<EncoderThread::Output> packets, TVideoCounters& counters, const Hooks& hooks,
                    int& lastSize);
    // One encoded packet to the sink, with its statistics line (or nullptr).
    void deliver(AVPacket* packet, const char* stats, TVideoCounters& counters, const Hooks& hooks, int& lastSize);
    void setSampleAspect(AVRational aspect);
    // The encoder's own thread, started with the first picture; nullptr
    // when the encoder stays on the conversion thread.
    EncoderThread* encoderThread();

    AVCodecContext* encoder_;
    AVRational streamTimeBase_;
    TVideoStreamSetup setup_;
    const EngineOptions& options_;
    const void* logSender_;

    bool crop_ = false;
    bool resample_ = false;
    int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
    int initialTop_ = 0, initialBottom_ = 0, initialLeft_ = 0, initialRight_ = 0;
    int initialWidth_ = 0, initialHeight_ = 0;
    int resampleWidth_ = 0, resampleHeight_ = 0;
    AVPixelFormat resamplePixFmt_ = AV_PIX_FMT_NONE;

    SwsContextPtr scaler_;
    AVFramePtr pictTmp_;  // the picture at the encoder's size and format
    AVFramePtr view_;     // the cropped view of a picture
    AVFramePtr send_;     // what goes to the encoder
    AVPacketPtr packet_;

    std::int64_t syncOpts_ = 0;
    double syncShift_ = 0.0;  // taken off input positions after discontinuities
    std::int64_t repeats_ = 0;  // copies made of pictures so far
    std::int32_t frameNumber_ = 0;
    float lastQuality_ = 0.0f;
    std::array<std::uint64_t, 3> lastErrors_{};
    AVPictureType lastPictType_ = AV_PICTURE_TYPE_NONE;

    AVRational sampleAspect_{0, 1};  // handed to the encoder thread with each picture
    std::unique_ptr<EncoderThread> encoderThread_;  // last: gone before the buffers it may hold
};

}  // namespace kolmo
