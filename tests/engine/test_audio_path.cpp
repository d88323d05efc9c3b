// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/pipeline/audio/AudioOutputPath.h"
#include "engine/pipeline/audio/AudioVolume.h"
#include "engine/pipeline/audio/SampleGuard.h"
#include "engine/FFmpegException.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace kolmo;

namespace {

// Feeds synthetic sound through the audio output path and checks what comes out: gain, format and
// rate conversion, silence or drops at a late or early start, frame accounting, and the repair of
// damaged floats. The path tests open a real encoder, build the path on it, push generated blocks
// through Process with microsecond timestamps, and collect the packets in a sink. Drain must come
// after the last block wherever totals are checked, since a partial encoder frame or a resampler's
// tail is held back until then. The isStart flag is shared between calls and is cleared by the
// path.
const EngineOptions kDefaults;  // the vocabulary's defaults: bookkeeping sync only

// The checks here are EXPECT, not ASSERT, because GoogleTest's fatal assertions can only be used
// in functions that return void.
AVCodecContextPtr openEncoder(const char* name, AVSampleFormat fmt, int rate, int channels) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    EXPECT_NE(codec, nullptr) << name;
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_fmt = fmt;
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    // One tick per sample, so the encoder's timestamps count samples.
    ctx->time_base = AVRational{1, rate};
    ctx->bit_rate = 128000;
    EXPECT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0) << name;
    return ctx;
}

// A block of a sine tone (or a constant) in the given layout.
AVFramePtr makeBlock(AVSampleFormat fmt, int rate, int channels, int samples, double value = -1) {
    AVFramePtr f = makeFrame();
    f->format = fmt;
    f->sample_rate = rate;
    av_channel_layout_default(&f->ch_layout, channels);
    f->nb_samples = samples;
    // The format, layout and sample count must be set before this call, which sizes the planes
    // from them.
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int i = 0; i < samples; ++i) {
        // A negative value selects the tone, so 0 gives true silence and a negative constant
        // cannot be asked for. The tone's phase starts again in every block.
        const double v = value >= 0 ? value : 0.25 * std::sin(2 * M_PI * 440.0 * i / rate);
        for (int c = 0; c < channels; ++c) {
            const int plane = planar ? c : 0;
            // Planar data has one plane per channel; packed data interleaves them in plane 0. For
            // packed stereo, sample 3 of channel 1 lands at index 3 * 2 + 1 = 7.
            const int idx = planar ? i : i * channels + c;
            switch (av_get_packed_sample_fmt(fmt)) {
                case AV_SAMPLE_FMT_S16:
                    // The cast truncates: 0.5 * 32767 = 16383.5 is stored as 16383, the value the
                    // silence test expects.
                    reinterpret_cast<int16_t*>(f->extended_data[plane])[idx] =
                        static_cast<int16_t>(v * 32767);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(f->extended_data[plane])[idx] = static_cast<float>(v);
                    break;
                default:
                    ADD_FAILURE() << "unsupported test format";
            }
        }
    }
    return f;
}

// Gathers what the path emits. The sink captures this object by pointer, so the object must stay
// in place for as long as the sink is used. For compressed codecs the pcm content means nothing
// and only the packet count is of use.
struct Collected {
    std::vector<int16_t> pcm;  // for pcm_s16le outputs: the samples themselves
    int packets = 0;
    std::int64_t firstPts = AV_NOPTS_VALUE;
    AudioOutputPath::PacketSink sink() {
        return [this](AVPacket* p) {
            if (packets++ == 0) firstPts = p->pts;
            const auto* s = reinterpret_cast<const int16_t*>(p->data);
            pcm.insert(pcm.end(), s, s + p->size / 2);
        };
    }
};

// Widens before multiplying, as 9000 samples * 1000000 would overflow 32 bits. The division
// truncates: 9000 samples at 44100 Hz give 204081 us, less than one microsecond short.
constexpr std::int64_t usFor(int samples, int rate) {
    return static_cast<std::int64_t>(samples) * 1000000 / rate;
}

}  // namespace

TEST(AudioVolume, ScalesAndClamps) {
    AVFramePtr f = makeBlock(AV_SAMPLE_FMT_S16, 44100, 1, 4, 0);
    auto* s = reinterpret_cast<int16_t*>(f->data[0]);
    s[0] = 20000;
    s[1] = -20000;
    s[2] = 101;
    s[3] = -3;
    // A gain of 256 is unity, so 512 doubles: 20000 would become 40000 and must clamp to 32767
    // instead of wrapping round.
    ApplyVolume(f.get(), 512);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
    EXPECT_EQ(s[2], 202);
    EXPECT_EQ(s[3], -6);
    ApplyVolume(f.get(), 128);  // (202 * 128 + 128) >> 8 = 101
    EXPECT_EQ(s[2], 101);

    AVFramePtr fl = makeBlock(AV_SAMPLE_FMT_FLTP, 44100, 2, 2, 0.25);
    ApplyVolume(fl.get(), 512);
    // The last sample of the second plane shows that the gain reaches beyond the first channel.
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(fl->extended_data[1])[1], 0.5f);
}

TEST(AudioPath, FloatPlanarToS16EncoderConvertsWithoutResampling) {
    auto enc = openEncoder("mp2", AV_SAMPLE_FMT_S16, 44100, 2);
    AudioOutputPath path(enc.get(), AVRational{1, 90000}, kDefaults);
    Collected out;
    bool isStart = true;
    const int block = 1000, blocks = 10;
    for (int b = 0; b < blocks; ++b) {
        AVFramePtr f = makeBlock(AV_SAMPLE_FMT_FLTP, 44100, 2, block);
        path.Process(f.get(), usFor(b * block, 44100), isStart, out.sink());
    }
    EXPECT_FALSE(path.Resampling());
    EXPECT_TRUE(path.Converting());
    // Ten blocks of one format share a single converter; a rebuild per block would lose the state
    // it carries between them.
    EXPECT_EQ(path.ConverterSetups(), 1);
    // 10000 samples fill eight frames (9216); the other 784 wait for Drain.
    EXPECT_EQ(out.packets, blocks * block / 1152) << "full 1152-sample frames only";
    path.Drain(out.sink());
    const std::int64_t in = blocks * block;
    EXPECT_GE(path.SamplesEncoded(), in);
    EXPECT_LT(path.SamplesEncoded(), in + 1152) << "within one encoder frame";
    EXPECT_GT(path.EncodedBytes(), 0);
}

TEST(AudioPath, MonoLowRateToStereoHighRateResamplesOnce) {
    auto enc = openEncoder("pcm_s16le", AV_SAMPLE_FMT_S16, 44100, 2);
    AudioOutputPath path(enc.get(), AVRational{1, 44100}, kDefaults);
    Collected out;
    bool isStart = true;
    const int block = 2205, blocks = 10;  // one second at 22050 Hz
    for (int b = 0; b < blocks; ++b) {
        AVFramePtr f = makeBlock(AV_SAMPLE_FMT_S16, 22050, 1, block);
        path.Process(f.get(), usFor(b * block, 22050), isStart, out.sink());
    }
    path.Drain(out.sink());
    EXPECT_TRUE(path.Resampling());
    EXPECT_EQ(path.ConverterSetups(), 1);
    const std::int64_t framesOut = static_cast<std::int64_t>(out.pcm.size()) / 2;
    // The resampler's filter may add or withhold a few samples at the ends, hence the small
    // tolerance around one second.
    EXPECT_NEAR(static_cast<double>(framesOut), 44100.0, 32.0);
    // Both channels carry the mono signal.
    for (std::size_t i = 1000; i < 1010; ++i) EXPECT_EQ(out.pcm[2 * i], out.pcm[2 * i + 1]);
}

TEST(AudioPath, AudioStartingLateIsPrecededBySilence) {
    EngineOptions opt;
    opt.AudioSyncMethod = 1;
    auto enc = openEncoder("pcm_s16le", AV_SAMPLE_FMT_S16, 44100, 2);
    AudioOutputPath path(enc.get(), AVRational{1, 44100}, opt);
    Collected out;
    bool isStart = true;
    AVFramePtr f = makeBlock(AV_SAMPLE_FMT_S16, 44100, 2, 4410, 0.5);
    path.Process(f.get(), 500000, isStart, out.sink());
    EXPECT_FALSE(isStart);
    // 500000 us at 44100 Hz is 22050 samples of silence, then the block of 4410, times two
    // channels. ASSERT stops the test here on a wrong size, as the lines below index into the
    // vector.
    ASSERT_EQ(out.pcm.size(), static_cast<std::size_t>((22050 + 4410) * 2));
    for (int i = 0; i < 22050 * 2; ++i) ASSERT_EQ(out.pcm[i], 0) << "sample " << i;
    EXPECT_EQ(out.pcm[22050 * 2], 16383);
    // The silence takes up the timeline from zero, so the first packet starts at 0 and not at the
    // block's own 500000 us.
    EXPECT_EQ(out.firstPts, 0);
}

TEST(AudioPath, CorrectionThresholds) {
    // At 40000 Hz, 1250 us is exactly 50 samples.
    struct Case {
        const char* name;
        // 1 only pads or drops; a larger number also allows stretching and is the most samples of
        // compensation. At 50000 us the drift is 2000 samples, held to 1000; at 7500 us it is 300
        // and passes whole.
        int method;
        std::int64_t ptsUs;
        bool isStart;
        // Compared only for method 1. A drift of 200000 us is 8000 samples, which with the block
        // makes 8400.
        int expectedSamples;  // per channel, out of a 400-sample block
        int compensation;
    };
    const Case cases[] = {
        {"50 samples late: nothing", 1, 1250, true, 400, 0},
        {"51 samples late at the start: silence", 1, 1275, true, 451, 0},
        {"51 samples early at the start: dropped", 1, -1275, true, 349, 0},
        {"small drift later on: nothing", 1, 50000, false, 400, 0},
        {"small drift with stretching: bounded", 1000, 50000, false, 400, 1000},
        {"smaller drift with stretching", 1000, 7500, false, 400, 300},
        {"large drift later on: silence", 1, 200000, false, 8400, 0},
    };
    for (const Case& c : cases) {
        EngineOptions opt;
        opt.AudioSyncMethod = c.method;
        auto enc = openEncoder("pcm_s16le", AV_SAMPLE_FMT_S16, 40000, 1);
        AudioOutputPath path(enc.get(), AVRational{1, 40000}, opt);
        Collected out;
        // Process takes the flag by reference and may clear it, so the constant table entry is
        // copied first.
        bool isStart = c.isStart;
        AVFramePtr f = makeBlock(AV_SAMPLE_FMT_S16, 40000, 1, 400, 0.5);
        path.Process(f.get(), c.ptsUs, isStart, out.sink());
        if (c.method > 1) path.Drain(out.sink());
        if (c.method == 1) {
            EXPECT_EQ(static_cast<int>(out.pcm.size()), c.expectedSamples) << c.name;
        }
        EXPECT_EQ(path.LastCompensation(), c.compensation) << c.name;
    }
}

TEST(AudioPath, SamplesOutEqualSamplesInWithinOneFrame) {
    const struct {
        const char* encoder;
        AVSampleFormat fmt;
        int frame;
    } cases[] = {{"aac", AV_SAMPLE_FMT_FLTP, 1024},
                 {"ac3", AV_SAMPLE_FMT_FLTP, 1536},
                 {"libmp3lame", AV_SAMPLE_FMT_S16P, 1152}};
    for (const auto& c : cases) {
        auto enc = openEncoder(c.encoder, c.fmt, 48000, 2);
        AudioOutputPath path(enc.get(), AVRational{1, 48000}, kDefaults);
        Collected out;
        bool isStart = true;
        // 37000 samples leave 136 over after the last full frame at each of the three frame sizes,
        // so the final partial frame is exercised for every encoder.
        const int block = 1000, blocks = 37;
        for (int b = 0; b < blocks; ++b) {
            AVFramePtr f = makeBlock(AV_SAMPLE_FMT_FLTP, 48000, 2, block);
            path.Process(f.get(), usFor(b * block, 48000), isStart, out.sink());
        }
        path.Drain(out.sink());
        EXPECT_GE(path.SamplesEncoded(), blocks * block) << c.encoder;
        // The last frame may be padded to full size: AAC can reach 37 * 1024 = 37888, within the
        // limit of 38024.
        EXPECT_LE(path.SamplesEncoded(), blocks * block + c.frame) << c.encoder;
        EXPECT_GT(out.packets, 0) << c.encoder;
    }
}

// Damaged sound may decode into numbers that are no numbers or far beyond
// full scale: silenced or limited, in every floating-point layout; other
// samples and integer formats pass untouched.
TEST(AudioPath, DamagedFloatSamplesAreSilencedOrLimited) {
    const double damaged[] = {NAN, INFINITY, -1e12, 1e30, 0.5, -1.25};
    // -1.25 is slightly over full scale yet stays as it is; only values beyond kLoudestSample are
    // limited, keeping their sign.
    const double expected[] = {0.0, kLoudestSample, -kLoudestSample, kLoudestSample, 0.5, -1.25};
    for (const AVSampleFormat fmt : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_DBLP, AV_SAMPLE_FMT_DBL}) {
        AVFramePtr block = makeFrame();
        block->format = fmt;
        av_channel_layout_default(&block->ch_layout, 2);
        block->nb_samples = 3;
        ASSERT_EQ(av_frame_get_buffer(block.get(), 0), 0);
        // Sample i of the six: channel i / 3, position i % 3.
        const bool planar = av_sample_fmt_is_planar(fmt);
        const bool isDouble = av_get_packed_sample_fmt(fmt) == AV_SAMPLE_FMT_DBL;
        // Maps a sample to its plane and index. Sample 4 is channel 1, position 1: plane 1, index
        // 1 when planar, or plane 0, index 1 * 2 + 1 = 3 when packed.
        auto place = [&](int i) {
            return std::pair<int, int>{planar ? i / 3 : 0, planar ? i % 3 : (i % 3) * 2 + i / 3};
        };
        for (int i = 0; i < 6; ++i) {
            const auto [plane, index] = place(i);
            if (isDouble)
                reinterpret_cast<double*>(block->extended_data[plane])[index] = damaged[i];
            else
                reinterpret_cast<float*>(block->extended_data[plane])[index] = static_cast<float>(damaged[i]);
        }
        // The result counts the samples changed: the NaN, the infinity and the two huge values.
        EXPECT_EQ(GuardSamples(block.get()), 4) << av_get_sample_fmt_name(fmt);
        for (int i = 0; i < 6; ++i) {
            const auto [plane, index] = place(i);
            const double v = isDouble ? reinterpret_cast<double*>(block->extended_data[plane])[index]
                                      : reinterpret_cast<float*>(block->extended_data[plane])[index];
            // A NaN left in place would fail here too, since it compares equal to nothing.
            EXPECT_DOUBLE_EQ(v, expected[i]) << av_get_sample_fmt_name(fmt) << ", sample " << i;
        }
    }
    AVFramePtr integers = makeBlock(AV_SAMPLE_FMT_S16, 44100, 2, 64);
    EXPECT_EQ(GuardSamples(integers.get()), 0);
}
