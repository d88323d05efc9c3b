// SPDX-License-Identifier: GPL-2.0-or-later
// Sound: the audio device, its callback that decodes the audio queue on
// demand, converts to signed 16-bit, applies volume and mute, and keeps the
// audio clock that the rest of the player follows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/AudioMix.h"
#include "player/PlaySession.h"
#include "services/FFmpegLogger.h"
#include "services/StringFormat.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

namespace {
// Works as a pull chain: SDL asks fillAudio for bytes, which come out of audioBuffer_; once that
// is used up, decodeAudioChunk refills it from the packet queue through the codec and
// convertAudioFrame. Position and size in the buffer carry over from one callback to the next,
// since chunks and requests differ in length. The clock is published under audioClockLock_ as the
// end time of the decoded chunk together with the bytes of it not yet handed out.
constexpr int kAudioBufferBytes = 288000;
// Length of the filler used when nothing could be decoded: in 16-bit stereo, 1024 bytes are 256
// sample frames, after which decoding is tried again.
constexpr int kSilenceBytes = 1024;
}  // namespace

bool PlaySession::openAudioDevice() {
    const int channels = audioCodec_->ch_layout.nb_channels;
    // Mono and stereo stay as they are; another count, such as 6, is mixed down to 2 by the
    // resampler.
    audioChannels_ = channels == 1 || channels == 2 ? channels : 2;
    audioRate_ = audioCodec_->sample_rate;
    if (audioRate_ <= 0) return false;

    SDL_AudioSpec wanted{};
    SDL_AudioSpec obtained{};
    wanted.freq = audioRate_;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(audioChannels_);
    wanted.silence = 0;
    wanted.samples = 1024;
    wanted.callback = &PlaySession::audioCallback;
    wanted.userdata = this;
    // No changes allowed: SDL converts to what the device takes.
    audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (audioDevice_ == 0) return false;

    // SDL opens a device paused, so the callback does not run yet while the buffer, the clock and
    // the frame are set up here.
    audioBuffer_.assign(kAudioBufferBytes, 0);
    audioBufSize_ = 0;
    audioBufIndex_ = 0;
    {
        std::lock_guard<std::mutex> guard(audioClockLock_);
        audioBytesLeft_ = 0;
        audioClockValue_ = 0.0;
    }
    audioDecodedClock_ = 0.0;
    audioDecoderFed_ = false;
    audioFrame_ = makeFrame();
    return audioFrame_ != nullptr;
}

void PlaySession::closeAudioDevice() {
    if (audioDevice_ != 0) {
        SDL_CloseAudioDevice(audioDevice_);  // waits for a running callback
        audioDevice_ = 0;
    }
}

void PlaySession::audioCallback(void* opaque, Uint8* stream, int len) {
    static_cast<PlaySession*>(opaque)->fillAudio(stream, len);
}

void PlaySession::fillAudio(Uint8* stream, int len) {
    // The device's callback never waits for the main thread: a main thread
    // that closes the device waits for the callback.
    TFFLogger::NoWaitScope noWait;
    PlaySessionHost& player = host();
    player.StampAudioCallback(av_gettime());
    std::memset(stream, 0, static_cast<std::size_t>(len));
    // Volume and mute are read once, so a change takes effect with the next callback and not in
    // the middle of this one.
    const int volume = player.Volume();
    const bool mute = player.Muted();
    while (len > 0) {
        if (audioBufIndex_ >= audioBufSize_) {
            const int size = decodeAudioChunk();
            // On abort the rest of the stream stays the silence written at the start.
            if (audioQueue_.Aborted()) break;
            // A negative size stands for a pause or an empty queue. The device still needs its
            // bytes, so a short run of zeros takes the place of a chunk.
            if (size < 0) {
                std::memset(audioBuffer_.data(), 0, kSilenceBytes);
                audioBufSize_ = kSilenceBytes;
                audioBufSilent_ = true;
            } else {
                audioBufSize_ = size;
                audioBufSilent_ = false;
                if (audioDisplay_)
                    waveform_.Append(reinterpret_cast<const std::int16_t*>(audioBuffer_.data()),
                                     size / 2);
            }
            audioBufIndex_ = 0;
        }
        // The smaller of what the chunk has left and what the device wants: of a 4608-byte chunk
        // and a 4096-byte request, 512 bytes stay for the next callback.
        const int n = std::min(audioBufSize_ - audioBufIndex_, len);
        MixAudio(stream, audioBuffer_.data() + audioBufIndex_, n, volume, mute || audioBufSilent_);
        audioBufIndex_ += n;
        stream += n;
        len -= n;
        // Silence is no audio data: it does not hold the clock back.
        std::lock_guard<std::mutex> guard(audioClockLock_);
        // Both values change under one lock so that they belong together: an end time of 10.0 s
        // with 17640 bytes left in 44100 Hz stereo means that the sound handed out so far ends at
        // 9.9 s.
        audioClockValue_ = audioDecodedClock_;
        audioBytesLeft_ = audioBufSilent_ ? 0 : audioBufSize_ - audioBufIndex_;
    }
}

// Returns the size in bytes of the next converted chunk in audioBuffer_, or -1 when there is
// nothing to play now. One packet can hold several frames, so the codec is emptied before it gets
// another; audioDecoderFed_ remembers between calls that more frames may be waiting.
int PlaySession::decodeAudioChunk() {
    for (;;) {
        if (audioDecoderFed_) {
            const int ret = avcodec_receive_frame(audioCodec_.get(), audioFrame_.get());
            if (ret == 0) {
                const int size = convertAudioFrame(audioFrame_.get());
                av_frame_unref(audioFrame_.get());
                // A frame that is empty, cannot be converted or lies wholly before a seek's time
                // gives no bytes, and the loop goes on to the next one.
                if (size > 0) return size;
                continue;
            }
            audioDecoderFed_ = false;  // wants the next packet
        }
        if (paused_.load() || audioQueue_.Aborted()) return -1;
        QueuedPacket item;
        if (audioQueue_.Get(item, false) <= 0) return -1;  // never waits for the demuxer
        // Marks a break in the stream: what the codec still holds from the old place is dropped,
        // and the new start time is kept for skipBeforeStart.
        if (item.IsFlush()) {
            avcodec_flush_buffers(audioCodec_.get());
            audioStartAt_ = item.StartAt;
            continue;
        }
        if (avcodec_send_packet(audioCodec_.get(), item.Packet.get()) < 0) {
            Log(logSender_, llInfo, "avcodec_decode_audio2() failed");
            continue;
        }
        audioDecoderFed_ = true;
    }
}

// Returns the bytes left to play in audioBuffer_, 0 for none and -1 on failure. The resampler is
// kept from frame to frame and rebuilt when format, rate or layout change. inLayout may own
// memory, so each way out after it is filled has to uninit it.
int PlaySession::convertAudioFrame(const AVFrame* frame) {
    if (frame->nb_samples <= 0) return 0;
    AVChannelLayout inLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels > 0
                                                 ? frame->ch_layout.nb_channels
                                                 : audioCodec_->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);

    if (!resampler_ || frame->format != resamplerFormat_ || frame->sample_rate != resamplerRate_ ||
        av_channel_layout_compare(&inLayout, &resamplerLayout_) != 0) {
        resampler_.reset();
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, audioChannels_);
        SwrContext* raw = nullptr;
        int ret = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, audioRate_, &inLayout,
                                      static_cast<AVSampleFormat>(frame->format),
                                      frame->sample_rate, 0, nullptr);
        // Owned from here on, so that a setup that fails is freed on return.
        SwrContextPtr resampler(raw);
        if (ret >= 0) ret = swr_init(resampler.get());
        av_channel_layout_uninit(&outLayout);
        if (ret < 0) {
            const char* from = av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
            Log(logSender_, llError,
                StrFormat("Cannot convert %s sample format to %s sample format",
                          from ? from : "unknown", av_get_sample_fmt_name(AV_SAMPLE_FMT_S16)));
            av_channel_layout_uninit(&inLayout);
            resamplerFormat_ = -1;
            return -1;
        }
        resampler_ = std::move(resampler);
        resamplerFormat_ = frame->format;
        resamplerRate_ = frame->sample_rate;
        av_channel_layout_uninit(&resamplerLayout_);
        av_channel_layout_copy(&resamplerLayout_, &inLayout);
    }
    av_channel_layout_uninit(&inLayout);

    const int maxOut = swr_get_out_samples(resampler_.get(), frame->nb_samples);
    if (maxOut <= 0) return 0;
    // Two bytes per sample and channel: room for 1200 samples in stereo takes 4800 bytes. The
    // buffer grows when needed and is not shrunk again.
    const std::size_t need = static_cast<std::size_t>(maxOut) * 2 * audioChannels_;
    if (audioBuffer_.size() < need) audioBuffer_.resize(need);
    std::uint8_t* out[1] = {audioBuffer_.data()};
    const int got = swr_convert(resampler_.get(), out, maxOut,
                                const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) {
        Log(logSender_, llError, "av_audio_convert() failed");
        return -1;
    }
    const int bytes = got * 2 * audioChannels_;
    // The clock follows the decoded frames' own times (the packet's time,
    // carried through the decoder's delay).
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        audioDecodedClock_ = static_cast<double>(frame->best_effort_timestamp) *
                             av_q2d(audioStream_->time_base);
    const double start = audioDecodedClock_;
    // Moves on to the end of this chunk, from where a next frame without a timestamp carries on:
    // 4096 bytes of stereo at 48000 Hz add 1024 / 48000, about 0.0213 s.
    audioDecodedClock_ += static_cast<double>(bytes) / (2.0 * audioChannels_ * audioRate_);
    return skipBeforeStart(start, bytes);
}

// After a seek to a time, the sound before it is left out: the chunk that
// starts at `start` (seconds) keeps only what comes at or after the time.
int PlaySession::skipBeforeStart(double start, int bytes) {
    if (audioStartAt_ == AV_NOPTS_VALUE) return bytes;
    const int frameBytes = 2 * audioChannels_;
    const double early = static_cast<double>(audioStartAt_) / 1000000.0 - start;
    // Counted in whole sample frames, so that left and right do not change places. For a time of
    // 5.0 s and a chunk from 4.99 s at 48000 Hz stereo, 0.01 s is 480 sample frames, or 1920 bytes
    // to skip.
    const std::int64_t skip =
        early > 0 ? std::min<std::int64_t>(bytes, std::llround(early * audioRate_) * frameBytes) : 0;
    if (skip >= bytes) return 0;  // all of it is before the time
    // The time has been reached, so later chunks pass whole until a flush sets a new one.
    audioStartAt_ = AV_NOPTS_VALUE;
    if (skip > 0) std::memmove(audioBuffer_.data(), audioBuffer_.data() + skip, bytes - skip);
    return bytes - static_cast<int>(skip);
}

}  // namespace kolmo
