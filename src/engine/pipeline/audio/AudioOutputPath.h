// SPDX-License-Identifier: GPL-2.0-or-later
// The way of decoded audio into one output audio stream: keeps the output in
// step with the input clock (silence, dropped samples or a stretched
// resampler), converts channel layout, sample rate and sample format as the
// encoder needs, cuts the stream into encoder frames through a FIFO, encodes
// and hands the packets on.
//
// Buffers grow to the stream's needs and are then reused: no allocation per
// block in the steady state.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/EngineOptions.h"
#include "services/AVPtr.h"

namespace kolmo {

class AudioOutputPath {
public:
    // Receives each encoded packet with timestamps in the output stream's time base.
    using PacketSink = std::function<void(AVPacket* packet)>;

    // encoder: an opened audio encoder; streamTimeBase: its output stream's.
    // The path reads the run's options (sync method, drift threshold) for its
    // whole life: they must outlive it.
    AudioOutputPath(AVCodecContext* encoder, AVRational streamTimeBase,
                    const EngineOptions& options, const void* logSender = nullptr);
    AudioOutputPath(AVCodecContext*, AVRational, const EngineOptions&&, const void* = nullptr) = delete;
    ~AudioOutputPath();
    AudioOutputPath(const AudioOutputPath&) = delete;
    AudioOutputPath& operator=(const AudioOutputPath&) = delete;

    // One decoded block. syncInputPts: the sync input stream's position in
    // microseconds; isStart: that stream's start flag, cleared by the first
    // correction. Throws FFmpegException when the run has to end.
    void Process(const AVFrame* decoded, std::int64_t syncInputPts, bool& isStart,
                 const PacketSink& sink);
    // At the end: the resampler's tail, the FIFO's rest (a short or padded last
    // frame) and the encoder's delayed packets.
    void Drain(const PacketSink& sink);

    // True when rate or channel count change, or the clock is stretched.
    bool Resampling() const { return resampling_; }
    // True when samples pass a converter or resampler at all.
    bool Converting() const { return static_cast<bool>(swr_); }
    // Samples emitted so far, in encoder sample-rate units.
    std::int64_t SyncOpts() const { return syncOpts_; }
    std::int64_t EncodedBytes() const { return encodedBytes_; }
    std::int64_t SamplesEncoded() const { return samplesEncoded_; }
    int LastCompensation() const { return lastCompensation_; }
    // How often the converter or resampler was (re)created.
    int ConverterSetups() const { return converterSetups_; }

private:
    struct InputFormat {
        AVSampleFormat format = AV_SAMPLE_FMT_NONE;
        int rate = 0;
        AVChannelLayout layout{};
        bool operator==(const InputFormat& o) const;
    };

    void setUpConverter(const AVFrame* decoded);
    void feed(const std::uint8_t* const* data, int samples);
    void feedSilence(int samples);
    void encodeAvailable(const PacketSink& sink);
    void encodeFromFifo(int samples, int padTo, const PacketSink& sink);
    void sendToEncoder(const AVFrame* frame, const PacketSink& sink);
    void logVerbose(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

    AVCodecContext* encoder_;
    AVRational streamTimeBase_;
    const EngineOptions& options_;
    const void* logSender_;

    InputFormat input_;
    bool haveInput_ = false;
    bool resampling_ = false;
    SwrContextPtr swr_;
    AVAudioFifoPtr fifo_;

    // Grow-only work buffers.
    std::uint8_t** work_ = nullptr;  // converted samples, encoder format
    int workCapacity_ = 0;
    std::uint8_t** silence_ = nullptr;  // silence in the decoder's format
    int silenceCapacity_ = 0;
    std::vector<const std::uint8_t*> planes_;  // views into the decoded block
    AVFramePtr frame_;  // one encoder frame
    int frameCapacity_ = 0;
    AVPacketPtr packet_;

    std::int64_t syncOpts_ = 0;
    std::int64_t encodedBytes_ = 0;
    std::int64_t samplesEncoded_ = 0;
    int lastCompensation_ = 0;
    int converterSetups_ = 0;
    bool guardedSamples_ = false;  // damaged samples were limited (warned once)
};

}  // namespace kolmo
