// SPDX-License-Identifier: GPL-2.0-or-later
// The VCD, SVCD, DVD and DV targets: norm detection and what each sets.
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include <functional>

#include "LogRecorder.h"
#include "engine/CustomFFmpeg.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kolmo {
namespace {

using testing::LogRecorder;
using testsupport::ClipSpec;
using testsupport::makeClip;
using testsupport::TempDir;

using testing::errorOf;

// A failed lookup leaves v untouched, so -12345 in a test failure means that the option was not
// found. The search includes child objects, which is where muxers and encoders keep their private
// options.
std::int64_t intOption(void* obj, const char* name) {
    std::int64_t v = -12345;
    av_opt_get_int(obj, name, AV_OPT_SEARCH_CHILDREN, &v);
    return v;
}

TEST(Targets, NormDetection) {
    {
        TCustomFFmpeg engine;  // no rate, no input
        // Detection needs at least one rate to look at. With none the call fails and the fallback
        // "pal" is not used, unlike in the rows with rate 10 below.
        EXPECT_EQ(errorOf([&] { engine.SetTarget("vcd", "auto", "pal"); }), "frame_rate is invalid.");
    }
    struct Case {
        const char* type;
        const char* norm;
        const char* fallback;
        const char* rate;  // "r" before the target, or nullptr
        int width, height, gop;
        AVRational frameRate;
    };
    // An empty norm works like "auto". A rate of 25 gives PAL and 29.97 gives NTSC, whatever the
    // fallback says; a norm named outright needs no rate and ignores the fallback. Film has the
    // NTSC picture size and group length, but 24000/1001 frames per second.
    const Case cases[] = {
        {"vcd", "auto", "ntsc", "25", 352, 288, 15, {25, 1}},
        {"vcd", "", "pal", "29.97", 352, 240, 18, {30000, 1001}},
        {"vcd", "auto", "pal", "24000/1001", 352, 240, 18, {30000, 1001}},  // 23.976 counts as NTSC
        {"vcd", "auto", "film", "10", 352, 240, 18, {24000, 1001}},         // undecided: the fallback
        {"vcd", "auto", "pal", "10", 352, 288, 15, {25, 1}},
        {"svcd", "ntsc", "pal", nullptr, 480, 480, 18, {30000, 1001}},
        {"svcd", "pal", "ntsc", nullptr, 480, 576, 15, {25, 1}},
        {"dvd", "film", "pal", nullptr, 720, 480, 18, {24000, 1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.norm + " " + (c.rate ? c.rate : "-"));
        TCustomFFmpeg engine;
        // The rate has to be set before the target, which reads it to find the norm and then
        // replaces it: 24000/1001 goes in and 30000/1001 comes out.
        if (c.rate) engine.SetOption("r", c.rate);
        engine.SetTarget(c.type, c.norm, c.fallback);
        const EngineOptions& o = engine.Options();
        EXPECT_EQ(o.FrameWidth, c.width);
        EXPECT_EQ(o.FrameHeight, c.height);
        // Numerator and denominator are compared one by one, so the norm has to store the exact
        // fraction and not merely a rate of equal value.
        EXPECT_EQ(o.FrameRate.num, c.frameRate.num);
        EXPECT_EQ(o.FrameRate.den, c.frameRate.den);
        EXPECT_EQ(engine.OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO)->gop_size, c.gop);
    }
}

TEST(Targets, NormFromTheInputs) {
    TempDir dir;
    ClipSpec clip;
    // At 32x32 the clip has no PAL picture size, so it is the frame rate and not the height that
    // shows the norm.
    clip.width = 32;
    clip.height = 32;
    clip.audio = false;
    clip.durationSeconds = 0.2;
    makeClip(dir.file("pal.mp4"), clip);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(dir.file("pal.mp4").string()));
    engine.SetOption("r", "10");  // does not decide; the 25 fps input does
    LogRecorder log(llVerbose);
    engine.SetOption("v", "2");
    engine.SetOption("target", "vcd");  // fallback "ntsc"
    // 288 lines are the PAL height of a VCD; had the fallback been taken, this would be 240.
    EXPECT_EQ(engine.Options().FrameHeight, 288);
    EXPECT_TRUE(log.Contains("Assuming PAL for target.", llVerbose));
}

TEST(Targets, WhatEachTargetSets) {
    struct Case {
        const char* option;  // the "target" value
        // Options set ahead of the target, to show which of them it keeps and which it overrides.
        // Empty for rows that need none.
        std::function<void(TCustomFFmpeg&)> before;
        std::function<void(const TCustomFFmpeg&)> check;
    };
    // The accessors for the defaults are not const, hence the casts; the checks do nothing but
    // read through them.
    auto video = [](const TCustomFFmpeg& e) {
        return const_cast<TCustomFFmpeg&>(e).OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO);
    };
    auto audio = [](const TCustomFFmpeg& e) {
        return const_cast<TCustomFFmpeg&>(e).OptionContexts().CodecDefaults(AVMEDIA_TYPE_AUDIO);
    };
    auto format = [](const TCustomFFmpeg& e) { return const_cast<TCustomFFmpeg&>(e).OptionContexts().FormatDefaults(); };
    const Case cases[] = {
        {"pal-vcd", {}, [&](const TCustomFFmpeg& e) {
             const EngineOptions& o = e.Options();
             EXPECT_EQ(o.VideoCodecName, "mpeg1video");
             EXPECT_EQ(o.AudioCodecName, "mp2");
             EXPECT_EQ(o.ForcedFormatName, "vcd");
             EXPECT_EQ(video(e)->bit_rate, 1150000);
             EXPECT_EQ(video(e)->rc_max_rate, 1150000);
             // Minimum, maximum and average are equal, so a VCD has a constant video rate; the
             // SVCD row has a minimum of 0 and a higher maximum.
             EXPECT_EQ(video(e)->rc_min_rate, 1150000);
             // The buffer size is in bits: 40 * 1024 * 8 = 327680.
             EXPECT_EQ(video(e)->rc_buffer_size, 327680);
             EXPECT_EQ(audio(e)->bit_rate, 224000);
             EXPECT_EQ(o.AudioSampleRate, 44100);
             EXPECT_EQ(o.AudioChannels, 2);
             EXPECT_EQ(format(e)->packet_size, 2324u);
             EXPECT_FLOAT_EQ(o.MuxPreload, 0.44f);
             EXPECT_FLOAT_EQ(o.FrameAspectRatio, 4.0f / 3.0f);
             EXPECT_EQ(o.FramePixFmt, AV_PIX_FMT_YUV420P);
         }},
        {"ntsc-svcd", [](TCustomFFmpeg& e) { e.SetOption("ac", "1"); }, [&](const TCustomFFmpeg& e) {
             EXPECT_EQ(e.Options().VideoCodecName, "mpeg2video");
             EXPECT_EQ(video(e)->bit_rate, 2040000);
             EXPECT_EQ(video(e)->rc_max_rate, 2516000);
             EXPECT_EQ(video(e)->rc_min_rate, 0);
             // Mono was asked for before the target, which raises it to stereo.
             EXPECT_EQ(e.Options().AudioChannels, 2);
             EXPECT_EQ(e.Options().ForcedFormatName, "svcd");
         }},
        {"ntsc-dvd", [](TCustomFFmpeg& e) { e.SetOption("ac", "1"); }, [&](const TCustomFFmpeg& e) {
             const EngineOptions& o = e.Options();
             EXPECT_EQ(o.AudioCodecName, "ac3");
             EXPECT_EQ(o.AudioChannels, 2);
             EXPECT_EQ(o.AudioSampleRate, 48000);
             EXPECT_EQ(o.FrameWidth, 720);
             EXPECT_EQ(o.FrameHeight, 480);
             EXPECT_EQ(audio(e)->bit_rate, 448000);
             EXPECT_EQ(format(e)->packet_size, 2048u);
             // With no aspect given a DVD gets 16:9, while the VCD row above gets 4:3.
             EXPECT_FLOAT_EQ(o.FrameAspectRatio, 16.0f / 9.0f);
         }},
        {"pal-dvd", [](TCustomFFmpeg& e) { e.SetOption("ac", "6"); e.SetOption("aspect", "4:3"); },
         [&](const TCustomFFmpeg& e) {
             EXPECT_EQ(e.Options().AudioChannels, 6);  // only mono becomes stereo
             EXPECT_FLOAT_EQ(e.Options().FrameAspectRatio, 4.0f / 3.0f);  // an aspect given is kept
             EXPECT_EQ(e.Options().FrameHeight, 576);
         }},
        {"pal-dv50", {}, [&](const TCustomFFmpeg& e) {
             EXPECT_EQ(e.Options().FramePixFmt, AV_PIX_FMT_YUV422P);
             EXPECT_EQ(e.Options().ForcedFormatName, "dv");
             // The DV targets set the container and the picture format but leave the video codec
             // name unset.
             EXPECT_TRUE(e.Options().VideoCodecName.empty());
         }},
        {"ntsc-dv", {}, [&](const TCustomFFmpeg& e) {
             // The pixel format of DV depends on the norm: 4:1:1 for NTSC and 4:2:0 for PAL, with
             // 4:2:2 for the dv50 type.
             EXPECT_EQ(e.Options().FramePixFmt, AV_PIX_FMT_YUV411P);
             EXPECT_EQ(e.Options().FrameHeight, 480);
         }},
        {"pal-dv", {}, [&](const TCustomFFmpeg& e) { EXPECT_EQ(e.Options().FramePixFmt, AV_PIX_FMT_YUV420P); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TCustomFFmpeg engine;
        // Calling an empty std::function throws, so rows without preparation are skipped here.
        if (c.before) c.before(engine);
        // Created after the preparation, so it records what the target logs and not what earlier
        // options may have logged.
        LogRecorder log(llInfo);
        // Read before the target is applied, since the target fills in a default aspect and the
        // difference would be lost. Zero means that none was given.
        const bool aspectGiven = engine.Options().FrameAspectRatio != 0.0f;
        engine.SetOption("target", c.option);
        c.check(engine);
        // Cuts off the norm: "pal-dv50" becomes "dv50".
        const std::string type = std::string(c.option).substr(std::string(c.option).find('-') + 1);
        const bool dv = type == "dv" || type == "dv50";  // DV has no default aspect
        // The message about an assumed aspect must appear exactly when the target chose one
        // itself: not for "pal-dvd", where 4:3 was given, and not for DV.
        EXPECT_EQ(log.Contains("Assuming 4:3 for aspect ratio") || log.Contains("Assuming 16:9 for aspect ratio"),
                  !aspectGiven && !dv);
    }
    TCustomFFmpeg engine;
    EXPECT_EQ(errorOf([&] { engine.SetTarget("laserdisc", "pal", "pal"); }), "Unknown target type");
}

// A whole VCD output: the target's settings reach the encoders and the muxer.
TEST(Targets, VcdOutput) {
    TempDir dir;
    ClipSpec clip;
    clip.width = 64;
    clip.height = 48;
    clip.durationSeconds = 0.2;
    makeClip(dir.file("in.mp4"), clip);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(dir.file("in.mp4").string()));
    // Without a norm prefix the target has to detect it from the input, so the clip is opened
    // first. The 288 lines and the 25 fps time base below show that PAL was found.
    engine.SetOption("target", "vcd");
    ASSERT_EQ(engine.OpenOutputFile(dir.file("out.mpg").string(), false), 1) << engine.LastErrMsg();
    const OutputFile& out = engine.Output(0);
    EXPECT_STREQ(out.Context->oformat->name, "vcd");
    EXPECT_EQ(intOption(out.Context.get(), "muxrate"), 1411200);
    // The muxer takes the preload in microseconds: the 0.44 s of the target become 440000.
    EXPECT_EQ(intOption(out.Context.get(), "preload"), 440000);
    EXPECT_EQ(out.Context->packet_size, 2324u);
    // Video comes first and audio second, and the checks below rely on that order.
    ASSERT_EQ(out.Streams.size(), 2u);
    const AVCodecContext* v = out.Streams[0].Encoder.get();
    EXPECT_STREQ(v->codec->name, "mpeg1video");
    // The 64x48 source does not decide the output size; the target's 352x288 does.
    EXPECT_EQ(v->width, 352);
    EXPECT_EQ(v->height, 288);
    EXPECT_EQ(v->gop_size, 15);
    EXPECT_EQ(v->bit_rate, 1150000);
    EXPECT_EQ(v->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v->time_base.den, 25);
    const AVCodecContext* a = out.Streams[1].Encoder.get();
    EXPECT_STREQ(a->codec->name, "mp2");
    EXPECT_EQ(a->sample_rate, 44100);
    EXPECT_EQ(a->ch_layout.nb_channels, 2);
    EXPECT_EQ(a->bit_rate, 224000);
}

TEST(Targets, SvcdScanOffsetReachesTheEncoder) {
    TempDir dir;
    TCustomFFmpeg engine;
    // No input is open here, so the norm is part of the name; a bare "svcd" would have no rate to
    // detect it from.
    engine.SetOption("target", "pal-svcd");
    ASSERT_EQ(engine.OpenOutputFile(dir.file("out.mpg").string(), false), 1) << engine.LastErrMsg();
    const AVCodecContext* v = engine.Output(0).Streams.at(0).Encoder.get();
    EXPECT_STREQ(v->codec->name, "mpeg2video");
    // The option belongs to the encoder's private data, which intOption reaches through its child
    // search. The cast is needed because av_opt_get_int takes a non-const pointer, though it just
    // reads.
    EXPECT_EQ(intOption(const_cast<AVCodecContext*>(v), "scan_offset"), 1);
}

}  // namespace
}  // namespace kolmo
