// SPDX-License-Identifier: GPL-2.0-or-later
// Throughput of the engine's hot paths: audio blocks through the output path,
// pictures through the video path, and a whole conversion.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/CustomFFmpeg.h"
#include "engine/pipeline/audio/AudioOutputPath.h"
#include "engine/pipeline/video/VideoOutputPath.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace kolmo;

namespace {

// Every field has to be set before avcodec_open2, which fixes the encoder's configuration. The
// time base of 1/44100 makes one tick one sample, and the caller owns the opened context.
AVCodecContextPtr openAudioEncoder(const char* name, AVSampleFormat fmt) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_fmt = fmt;
    ctx->sample_rate = 44100;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->time_base = AVRational{1, 44100};
    ctx->bit_rate = 128000;
    avcodec_open2(ctx.get(), codec, nullptr);
    return ctx;
}

// Decoded-looking audio blocks (planar float, 1024 samples) into an s16
// encoder at another rate: conversion, resampling, FIFO and encoding.
void AudioPathResampleToMp2(benchmark::State& state) {
    auto enc = openAudioEncoder("mp2", AV_SAMPLE_FMT_S16);
    const EngineOptions defaults;
    // The path gets a bare pointer; enc is declared before it and so is destroyed after it.
    AudioOutputPath path(enc.get(), AVRational{1, 90000}, defaults);
    AVFramePtr block = makeFrame();
    block->format = AV_SAMPLE_FMT_FLTP;
    block->sample_rate = 48000;
    av_channel_layout_default(&block->ch_layout, 2);
    block->nb_samples = 1024;
    // Sizes the planes from the format, channel layout and sample count, so those three come
    // first.
    av_frame_get_buffer(block.get(), 0);
    // Planar audio has one plane per channel. A step of 0.05 radians at 48000 Hz is a tone of
    // about 382 Hz, at a quarter of full scale.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            reinterpret_cast<float*>(block->extended_data[c])[i] = 0.25f * std::sin(i * 0.05f);
    bool isStart = true;
    std::int64_t pts = 0;
    for (auto _ : state) {
        path.Process(block.get(), pts, isStart, [](AVPacket*) {});
        // Timestamps are in microseconds: 1024 samples at 48000 Hz advance them by 21333, the
        // remaining third being cut off.
        pts += 1024LL * 1000000 / 48000;
    }
    // Counts samples per channel, so the rate reads the same for mono and stereo.
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(AudioPathResampleToMp2);

// Pictures scaled from 320x240 to 160x120 and encoded as MPEG-4.
void VideoPathScaleAndEncode(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_encoder_by_name("mpeg4");
    AVCodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = 160;
    enc->height = 120;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 25};
    avcodec_open2(enc.get(), codec, nullptr);
    EngineOptions options;
    options.VideoSyncMethod = 1;
    VideoOutputPath path(enc.get(), AVRational{1, 25}, TVideoStreamSetup{{320, 240, AV_PIX_FMT_YUV420P}}, options);
    AVFramePtr picture = makeFrame();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = 320;
    picture->height = 240;
    av_frame_get_buffer(picture.get(), 0);
    TVideoCounters counters;
    VideoOutputPath::Hooks hooks;
    hooks.packets = [](AVPacket*) {};
    std::int64_t n = 0;
    // The same picture is sent each time, 40000 microseconds after the last (0, 40000, 80000),
    // which is exactly one tick of the 1/25 time base.
    for (auto _ : state) path.Process(picture.get(), 40000 * n++, 0, 0, 0, counters, hooks);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(VideoPathScaleAndEncode);

// A whole conversion of a 5 s 320x240 clip with audio, through the option vocabulary.
void ConvertClip(benchmark::State& state) {
    // The folder and the clip are made anew on each call of this function, but outside the timed
    // loop.
    testsupport::TempDir dir;
    testsupport::ClipSpec clip;
    clip.width = 320;
    clip.height = 240;
    clip.durationSeconds = 5.0;
    const auto src = dir.file("src.mp4");
    testsupport::makeClip(src, clip);
    for (auto _ : state) {
        TFFmpeg engine;
        engine.OpenInputFile(src.string());
        engine.SetOption("vcodec", "mpeg4");
        engine.SetOption("acodec", "mp2");
        engine.OpenOutputFile(dir.file("out.avi").string(), false);
        engine.StartConvert(false);
        // SkipWithError marks the run as failed and ends the loop, so a broken conversion is not
        // reported as a fast one.
        if (!engine.Finished()) state.SkipWithError(engine.ExceptionMsg().c_str());
    }
}
BENCHMARK(ConvertClip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
