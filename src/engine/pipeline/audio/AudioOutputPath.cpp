// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/StringFormat.h"
#include "engine/pipeline/audio/AudioOutputPath.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/FFmpegException.h"
#include "engine/pipeline/audio/SampleGuard.h"
#include "services/FFmpegLogger.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo {

namespace {

// Frees a sample buffer made by av_samples_alloc_array_and_samples.
void freeSamples(std::uint8_t**& buffer) {
    // All planes sit in one block that starts at buffer[0], so this and the pointer array are the
    // only two things to free. av_freep leaves buffer null, which makes a second call harmless.
    if (buffer) av_freep(&buffer[0]);
    av_freep(&buffer);
}

// Makes sure buffer holds at least samples of the given layout; grows only.
bool growSamples(std::uint8_t**& buffer, int& capacity, int samples, int channels,
                 AVSampleFormat format) {
    if (samples <= capacity && buffer) return true;
    freeSamples(buffer);
    // Zero goes with the null buffer: after a failed allocation the next call starts afresh. Old
    // contents are not carried over.
    capacity = 0;
    const int want = std::max(samples, 1024);
    if (av_samples_alloc_array_and_samples(&buffer, nullptr, channels, want, format, 0) < 0)
        return false;
    capacity = want;
    return true;
}

}  // namespace

bool AudioOutputPath::InputFormat::operator==(const InputFormat& o) const {
    // A negative result, an error of the comparison, counts as a difference too and leads to a new
    // converter.
    return format == o.format && rate == o.rate && av_channel_layout_compare(&layout, &o.layout) == 0;
}

AudioOutputPath::AudioOutputPath(AVCodecContext* encoder, AVRational streamTimeBase,
                                 const EngineOptions& options, const void* logSender)
    : encoder_(encoder),
      streamTimeBase_(streamTimeBase),
      options_(options),
      logSender_(logSender),
      fifo_(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 1024)),
      frame_(makeFrame()),
      packet_(makePacket()) {
    if (!fifo_ || !frame_ || !packet_) throw FFmpegException("Out of memory in do_audio_out");
}

AudioOutputPath::~AudioOutputPath() {
    freeSamples(work_);
    freeSamples(silence_);
    av_channel_layout_uninit(&input_.layout);
}

void AudioOutputPath::logVerbose(const char* fmt, ...) const {
    TFFLogger& log = TFFLogger::Logger();
    // Checked first so that a quiet run pays for no formatting. Longer texts are cut to 511
    // characters.
    if (!log.Passes(llVerbose)) return;
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    log.Log(logSender_, llVerbose, buf);
}

// Has to run before a block is measured or fed, since it decides input_ and swr_. An empty swr_
// afterwards means that samples already fit the encoder.
void AudioOutputPath::setUpConverter(const AVFrame* decoded) {
    InputFormat in;
    in.format = static_cast<AVSampleFormat>(decoded->format);
    in.rate = decoded->sample_rate > 0 ? decoded->sample_rate : encoder_->sample_rate;
    if (av_channel_layout_copy(&in.layout, &decoded->ch_layout) < 0 ||
        in.layout.nb_channels <= 0)
        av_channel_layout_default(&in.layout, std::max(decoded->ch_layout.nb_channels, 1));
    // The same format as before keeps the converter together with the samples it still holds. The
    // layout copy may own memory, so it is released here.
    if (haveInput_ && in == input_) {
        av_channel_layout_uninit(&in.layout);
        return;
    }
    av_channel_layout_uninit(&input_.layout);
    input_ = in;  // takes over the layout
    haveInput_ = true;

    const int inChannels = input_.layout.nb_channels;
    const int outChannels = encoder_->ch_layout.nb_channels;
    // A sync method above 1 asks for the resampler even at equal rates and channels, because
    // Process stretches the clock through it.
    resampling_ = input_.rate != encoder_->sample_rate || inChannels != outChannels ||
                  options_.AudioSyncMethod > 1;
    const bool reformat = input_.format != encoder_->sample_fmt;
    // As many channels in other places (5.1(side) to an encoder that takes
    // 5.1 only): the resampler's matrix moves each to its place.
    const bool remap = input_.layout.order == AV_CHANNEL_ORDER_NATIVE &&
                       encoder_->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
                       input_.layout.u.mask != encoder_->ch_layout.u.mask;
    swr_.reset();
    if (!resampling_ && !reformat && !remap) return;  // samples go into the FIFO as they are

    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &encoder_->ch_layout, encoder_->sample_fmt,
                                  encoder_->sample_rate, &input_.layout, input_.format,
                                  input_.rate, 0, nullptr);
    // Owned before the result is looked at, so the throws below leak nothing.
    swr_.reset(raw);
    // swr_init reads these options, so they have to be set before it.
    if (err >= 0 && resampling_) {
        av_opt_set_int(raw, "filter_size", 16, 0);
        av_opt_set_int(raw, "phase_shift", 10, 0);
        av_opt_set_int(raw, "linear_interp", 0, 0);
        av_opt_set_double(raw, "cutoff", 0.8, 0);
    }
    if (err >= 0) err = swr_init(raw);
    if (err < 0) {
        swr_.reset();
        if (resampling_)
            throw FFmpegException(StrFormat("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                          inChannels, input_.rate, outChannels,
                                          encoder_->sample_rate));
        throw FFmpegException(StrFormat("Cannot convert %s sample format to %s sample format",
                                      av_get_sample_fmt_name(input_.format),
                                      av_get_sample_fmt_name(encoder_->sample_fmt)));
    }
    ++converterSetups_;
}

// Takes samples in the input_ format and leaves them in the FIFO in the encoder's. Null data with
// 0 samples flushes the resampler; an empty block with data is ignored.
void AudioOutputPath::feed(const std::uint8_t* const* data, int samples) {
    if (samples <= 0 && data) return;
    if (!swr_) {
        // The FIFO only reads the samples; its interface is not const-correct.
        auto planes = const_cast<std::uint8_t* const*>(data);
        // The FIFO grows by itself, so a short write means that growing failed.
        if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(const_cast<std::uint8_t**>(planes)), samples) <
            samples)
            throw FFmpegException("av_fifo_realloc2() failed");
        return;
    }
    // An upper bound that counts what the resampler already holds plus the new samples, with a
    // small margin. Too little room would leave output behind in the resampler.
    const int room = swr_get_out_samples(swr_.get(), std::max(samples, 0)) + 16;
    if (!growSamples(work_, workCapacity_, room, encoder_->ch_layout.nb_channels,
                     encoder_->sample_fmt))
        throw FFmpegException("Out of memory in do_audio_out");
    const int out = swr_convert(swr_.get(), work_, workCapacity_,
                                const_cast<const std::uint8_t**>(data), data ? samples : 0);
    // Without ExitOnError only this block is lost, and the run goes on.
    if (out < 0) {
        if (options_.ExitOnError) throw FFmpegException("av_audio_convert() failed");
        TFFLogger::Logger().Log(logSender_, llError, "av_audio_convert() failed");
        return;
    }
    if (out > 0 &&
        av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(work_), out) < out)
        throw FFmpegException("av_fifo_realloc2() failed");
}

// Counts samples at the input rate, because the silence takes the same way through the converter
// as decoded audio. Pieces bound the buffer: 20000 samples go in as 8192, 8192 and 3616.
void AudioOutputPath::feedSilence(int samples) {
    const int channels = input_.layout.nb_channels;
    while (samples > 0) {
        const int chunk = std::min(samples, 8192);
        if (chunk > silenceCapacity_) {
            if (!growSamples(silence_, silenceCapacity_, chunk, channels, input_.format))
                throw FFmpegException("Out of memory in do_audio_out");
            av_samples_set_silence(silence_, 0, silenceCapacity_, channels, input_.format);
        }
        feed(silence_, chunk);
        samples -= chunk;
    }
}

void AudioOutputPath::Process(const AVFrame* decoded, std::int64_t syncInputPts, bool& isStart,
                              const PacketSink& sink) {
    if (!decoded || decoded->nb_samples <= 0) return;
    setUpConverter(decoded);

    const int encRate = encoder_->sample_rate;
    const int bps = av_get_bytes_per_sample(input_.format);
    const int channels = input_.layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(input_.format);
    int skip = 0;  // samples dropped from the front of the block
    int silence = 0;

    const double syncIpts = static_cast<double>(syncInputPts - options_.StartTime) / 1000000.0;
    // Samples taken in but not yet encoded, in encoder-rate units: those in the FIFO and those
    // inside the resampler. Without them each block would seem to come later than it does.
    const std::int64_t pending =
        av_audio_fifo_size(fifo_.get()) + (swr_ ? swr_get_delay(swr_.get(), encRate) : 0);
    if (options_.AudioSyncMethod != 0) {
        // Positive when the input clock is ahead of the output. At 48000 Hz, a block at 2.0 s with
        // 94208 samples emitted and 512 pending gives 96000 - 94208 - 512 = 1280. For a 44100 Hz
        // input that is 1176 input samples, the unit in which skip and silence count.
        const double delta = syncIpts * encRate - static_cast<double>(syncOpts_) -
                             static_cast<double>(pending);
        const double idelta = delta * input_.rate / encRate;
        const std::int64_t sampleDelta = static_cast<std::int64_t>(idelta);
        // Up to 50 samples, about 1 ms at 48000 Hz, are left alone, so rounding in timestamps
        // causes no corrections.
        if (std::fabs(delta) > 50) {
            // The start of a stream and a drift beyond the threshold, in seconds, are corrected at
            // once by cutting or silence. Smaller drift is only stretched away below.
            if (isStart || std::fabs(delta) > options_.AudioDriftThreshold * encRate) {
                if (sampleDelta < 0) {
                    // At most the whole block goes; a larger surplus is measured again at the next
                    // block, as syncOpts_ has not moved.
                    skip = static_cast<int>(std::min<std::int64_t>(-sampleDelta, decoded->nb_samples));
                    if (options_.Verbose > 2)
                        logVerbose("discarding %d audio samples", static_cast<int>(-delta));
                    isStart = false;
                    if (skip == decoded->nb_samples) return;
                } else {
                    silence = static_cast<int>(sampleDelta);
                    isStart = false;
                    if (options_.Verbose > 2)
                        logVerbose("adding %d audio samples of silence", static_cast<int>(delta));
                }
            } else if (options_.AudioSyncMethod > 1 && swr_) {
                // The correction is limited to AudioSyncMethod samples, spread over encRate output
                // samples, that is one second. With a method of 100, a delta of 300 gives 100.
                const int comp = static_cast<int>(std::clamp<double>(
                    std::trunc(delta), -options_.AudioSyncMethod, options_.AudioSyncMethod));
                if (options_.Verbose > 2)
                    logVerbose("compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                               comp, encRate);
                swr_set_compensation(swr_.get(), comp, encRate);
                lastCompensation_ = comp;
            }
        }
    } else {
        // No correction here: the output position simply follows the input. Pending samples leave
        // first, so they are taken off: a block at 1.0 s with 480 pending at 48000 Hz sets 47520.
        syncOpts_ = std::llround(syncIpts * encRate) - pending;
    }

    if (silence > 0) feedSilence(silence);

    // The block from its first kept sample.
    planes_.resize(planar ? static_cast<std::size_t>(channels) : 1);  // grows once
    // Packed samples interleave the channels, so a skip of 100 in 16-bit stereo moves 400 bytes;
    // planar data moves 200 bytes in each plane.
    for (std::size_t p = 0; p < planes_.size(); ++p)
        planes_[p] = decoded->extended_data[p] +
                     static_cast<std::ptrdiff_t>(skip) * bps * (planar ? 1 : channels);
    feed(planes_.data(), decoded->nb_samples - skip);

    encodeAvailable(sink);
}

// What does not fill a frame waits in the FIFO for the next block or Drain: 2500 samples at a
// frame size of 1024 give two frames and leave 452.
void AudioOutputPath::encodeAvailable(const PacketSink& sink) {
    const int frameSize = encoder_->frame_size;
    if (frameSize <= 1) {
        // PCM-like encoders take every block whole.
        const int n = av_audio_fifo_size(fifo_.get());
        if (n > 0) encodeFromFifo(n, n, sink);
        return;
    }
    while (av_audio_fifo_size(fifo_.get()) >= frameSize) encodeFromFifo(frameSize, frameSize, sink);
}

// Sends one frame of padTo samples, of which the first come from the FIFO and the rest is silence:
// 452 samples padded to 1024 get 572 silent ones. padTo must not be below samples.
void AudioOutputPath::encodeFromFifo(int samples, int padTo, const PacketSink& sink) {
    const int channels = encoder_->ch_layout.nb_channels;
    if (padTo > frameCapacity_) {
        av_frame_unref(frame_.get());
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = encoder_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
        frame_->nb_samples = padTo;
        if (av_frame_get_buffer(frame_.get(), 0) < 0)
            throw FFmpegException("Out of memory in do_audio_out");
        frameCapacity_ = padTo;
    } else if (av_frame_make_writable(frame_.get()) < 0) {
        throw FFmpegException("Out of memory in do_audio_out");
    }
    frame_->nb_samples = padTo;
    const int got = av_audio_fifo_read(
        fifo_.get(), reinterpret_cast<void**>(frame_->extended_data), samples);
    if (got < padTo)
        av_samples_set_silence(frame_->extended_data, std::max(got, 0), padTo - std::max(got, 0),
                               channels, encoder_->sample_fmt);
    // syncOpts_ still names the frame's first sample here; it moves on only after sending.
    frame_->pts = av_rescale_q(syncOpts_, AVRational{1, encoder_->sample_rate}, encoder_->time_base);
    if (GuardSamples(frame_.get()) > 0 && !guardedSamples_) {
        guardedSamples_ = true;
        TFFLogger::Logger().Log(logSender_, llWarning,
                                "Audio samples that are not numbers or far beyond full scale were silenced or "
                                "limited: the input's sound is damaged");
    }
    sendToEncoder(frame_.get(), sink);
    // Padding counts as emitted, since the encoder receives it as sound.
    syncOpts_ += padTo;
    samplesEncoded_ += padTo;
}

// Empties the encoder after each frame, so that it can accept the next one; a refused frame would
// end the run. A null frame starts the flush, and the loop then runs until the end-of-stream code.
void AudioOutputPath::sendToEncoder(const AVFrame* frame, const PacketSink& sink) {
    int err = avcodec_send_frame(encoder_, frame);
    if (err < 0 && err != AVERROR_EOF) throw FFmpegException("Audio encoding failed");
    for (;;) {
        err = avcodec_receive_packet(encoder_, packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw FFmpegException("Audio encoding failed");
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, streamTimeBase_);
        packet_->flags |= AV_PKT_FLAG_KEY;
        // Read before the sink gets the packet, because the sink may take its contents.
        encodedBytes_ += packet_->size;
        sink(packet_.get());
        // The one packet is reused, so a sink that keeps the data needs a reference of its own.
        av_packet_unref(packet_.get());
    }
}

// The order matters: the resampler's tail has to reach the FIFO before the rest is cut into
// frames, and the encoder is flushed last, as it takes no frames after that.
void AudioOutputPath::Drain(const PacketSink& sink) {
    if (swr_) feed(nullptr, 0);  // the resampler's buffered tail
    const int frameSize = encoder_->frame_size;
    const int rest = av_audio_fifo_size(fifo_.get());
    if (frameSize <= 1) {
        if (rest > 0) encodeFromFifo(rest, rest, sink);
    } else {
        // The tail can complete whole frames, so these go first and less than one frame is left.
        encodeAvailable(sink);
        const int left = av_audio_fifo_size(fifo_.get());
        if (left > 0) {
            // Encoders without either capability need a full last frame, so the rest is padded
            // with silence.
            const bool shortLast =
                (encoder_->codec->capabilities &
                 (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
            encodeFromFifo(left, shortLast ? left : frameSize, sink);
        }
    }
    sendToEncoder(nullptr, sink);
}

}  // namespace kolmo
