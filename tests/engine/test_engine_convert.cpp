// SPDX-License-Identifier: GPL-2.0-or-later
// End to end through the engine's option vocabulary: generated clips are
// converted and the outputs read back.
#include <gtest/gtest.h>

#include <fstream>

#include "EngineTestHelpers.h"

#include "EngineRunner.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;

namespace {


// Converts small generated clips with the engine and checks what comes out by reading the output
// back. Most tests go through ConvertWithEngine with a source, input options, an output path and
// output options, then compare the codec, size, picture count or length that readClip reports. The
// tests that need engine totals or several inputs drive TFFmpeg themselves: open the inputs, set
// the options, open the output, start, then look at Finished(). Sources and outputs live in a
// TempDir made per test, and table tests convert one source once per row.
struct VideoCase {
    const char* name;
    const char* file;
    OptionList options;
    const char* codec;
    int width, height;
    int frames;
};

}  // namespace

TEST(EngineConvert, VideoOutputs) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    ClipSpec clip = h264Aac();
    // Without sound the video stream alone decides the length of the output, which the duration
    // check below relies on.
    clip.audio = false;
    makeClip(src, clip);
    // The pad row shows the order of the steps: s scales to 64x48 first, then the filter sets that
    // picture at 8,8 on an 80x64 canvas (8 + 64 + 8 = 80, 8 + 48 + 8 = 64). Scaling last would
    // give 64x48 again. In the crop row 128x100 pixels remain of 160x120 before they are scaled to
    // 64x48.
    const VideoCase cases[] = {
        {"H.264 to MPEG-4 in MP4", "a.mp4", {{"vcodec", "mpeg4"}}, "mpeg4", 160, 120, 50},
        {"MPEG-2 in MPEG-PS", "b.mpg", {{"vcodec", "mpeg2video"}}, "mpeg2video", 160, 120, 50},
        {"MJPEG in AVI", "c.avi", {{"vcodec", "mjpeg"}}, "mjpeg", 160, 120, 50},
        {"stream copy into Matroska", "d.mkv", {{"vcodec", "copy"}}, "h264", 160, 120, 50},
        {"crop and scale", "e.mp4",
         {{"vcodec", "mpeg4"}, {"croptop", "10"}, {"cropbottom", "10"}, {"cropleft", "16"}, {"cropright", "16"}, {"s", "64x48"}},
         "mpeg4", 64, 48, 50},
        {"filter chain with pad", "f.mp4", {{"vcodec", "mpeg4"}, {"s", "64x48"}, {"vf", "pad=80:64:8:8"}}, "mpeg4", 80, 64, 50},
        {"100 frames at most", "g.mp4", {{"vcodec", "mpeg4"}, {"vframes", "20"}}, "mpeg4", 160, 120, 20},
    };
    for (const VideoCase& c : cases) {
        EngineResult r = ConvertWithEngine(src, {}, dir.file(c.file), c.options);
        // An ASSERT leaves the whole test, so later rows are not tried after a failed run. That is
        // wanted here, as the checks below need an output to read; the EXPECT lines let the other
        // rows go on.
        ASSERT_TRUE(r.finished) << c.name << ": " << r.message;
        EXPECT_GT(r.progressReports, 0) << c.name;
        ClipInfo info = readClip(dir.file(c.file));
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->codecName, c.codec) << c.name;
        EXPECT_EQ(v->width, c.width) << c.name;
        EXPECT_EQ(v->height, c.height) << c.name;
        EXPECT_EQ(v->decodedFrames, c.frames) << c.name;
        // The source runs at 25 pictures a second, so 50 pictures last 2.0 s. The tolerance is a
        // little more than one picture of 0.04 s, since containers differ in whether they count
        // the last picture's length.
        EXPECT_NEAR(v->durationSeconds, c.frames / 25.0, 0.041) << c.name;
    }
}

TEST(EngineConvert, AudioAndVideoPairs) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    makeClip(src, h264Aac());
    struct Case {
        const char* file;
        OptionList options;
        const char* vcodec;
        const char* acodec;
    };
    // The options name encoders while readClip reports the codec, so the two columns can differ:
    // libxvid writes mpeg4, libmp3lame writes mp3 and flv writes flv1. The 3GP row scales to
    // 176x144 because H.263 takes a few fixed picture sizes and 160x120 is not among them.
    const Case cases[] = {
        {"a.mp4", {{"vcodec", "mpeg4"}, {"acodec", "libfaac"}}, "mpeg4", "aac"},
        {"b.avi", {{"vcodec", "libxvid"}, {"acodec", "libmp3lame"}}, "mpeg4", "mp3"},
        {"c.mpg", {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}}, "mpeg2video", "mp2"},
        {"d.asf", {{"vcodec", "wmv2"}, {"acodec", "wmav2"}}, "wmv2", "wmav2"},
        {"e.flv", {{"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "44100"}}, "flv1", "mp3"},
        {"f.3gp", {{"vcodec", "h263"}, {"s", "176x144"}, {"acodec", "libfaac"}, {"ac", "1"}, {"ar", "8000"}, {"ab", "12200"}}, "h263", "aac"},
        {"g.mov", {{"vcodec", "mpeg4"}, {"acodec", "libfaac"}}, "mpeg4", "aac"},
        {"h.mkv", {{"vcodec", "mpeg4"}, {"acodec", "libvorbis"}}, "mpeg4", "vorbis"},
    };
    for (const Case& c : cases) {
        EngineResult r = ConvertWithEngine(src, {}, dir.file(c.file), c.options);
        ASSERT_TRUE(r.finished) << c.file << ": " << r.message;
        ClipInfo info = readClip(dir.file(c.file));
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(v && a) << c.file;
        EXPECT_EQ(v->codecName, c.vcodec) << c.file;
        EXPECT_EQ(a->codecName, c.acodec) << c.file;
        // h264Aac() makes 2 s unless told otherwise. The tolerance is wider than for video alone
        // because audio is coded in whole blocks and encoders add padding; one MP3 frame of 1152
        // samples at 44100 Hz is already about 26 ms.
        EXPECT_NEAR(v->durationSeconds, 2.0, 0.1) << c.file;
        EXPECT_NEAR(a->durationSeconds, 2.0, 0.1) << c.file;
    }
}

TEST(EngineConvert, AudioOnlyOutputs) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    makeClip(src, h264Aac());
    struct Case {
        const char* file;
        OptionList options;
        const char* acodec;
    };
    const Case cases[] = {
        {"a.mp3", {{"vn", "1"}, {"acodec", "libmp3lame"}}, "mp3"},
        {"b.aac", {{"vn", "1"}, {"acodec", "libfaac"}}, "aac"},
        {"c.m4a", {{"vn", "1"}, {"acodec", "libfaac"}}, "aac"},
        {"d.wma", {{"vn", "1"}, {"acodec", "wmav2"}}, "wmav2"},
        {"e.wav", {{"vn", "1"}, {"acodec", "pcm_s16le"}}, "pcm_s16le"},
        {"f.ogg", {{"vn", "1"}, {"acodec", "libvorbis"}}, "vorbis"},
        {"g.ac3", {{"vn", "1"}, {"acodec", "ac3"}}, "ac3"},
    };
    for (const Case& c : cases) {
        EngineResult r = ConvertWithEngine(src, {}, dir.file(c.file), c.options);
        ASSERT_TRUE(r.finished) << c.file << ": " << r.message;
        ClipInfo info = readClip(dir.file(c.file));
        // The source has a picture stream, so its absence here shows that vn took effect, also in
        // containers such as M4A that could hold one.
        EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO), nullptr) << c.file;
        const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(a, nullptr) << c.file;
        EXPECT_EQ(a->codecName, c.acodec) << c.file;
        EXPECT_NEAR(a->durationSeconds, 2.0, 0.1) << c.file;
    }
}

TEST(EngineConvert, Targets) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    makeClip(src, h264Aac(1.0));
    struct Case {
        const char* file;
        const char* target;
        const char* vcodec;
        int width, height;
    };
    // No codec or size is passed to the engine, so these columns are what the target name alone
    // must bring about, from a source of 160x120. The PAL rows have 576 lines and the NTSC one
    // 240.
    const Case cases[] = {
        {"a.vob", "pal-dvd", "mpeg2video", 720, 576},
        {"b.mpg", "ntsc-vcd", "mpeg1video", 352, 240},
        {"c.mpg", "pal-svcd", "mpeg2video", 480, 576},
        {"d.dv", "pal-dv", "dvvideo", 720, 576},
    };
    for (const Case& c : cases) {
        EngineResult r = ConvertWithEngine(src, {}, dir.file(c.file), {{"target", c.target}});
        ASSERT_TRUE(r.finished) << c.target << ": " << r.message;
        ClipInfo info = readClip(dir.file(c.file));
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr) << c.target;
        EXPECT_EQ(v->codecName, c.vcodec) << c.target;
        EXPECT_EQ(v->width, c.width) << c.target;
        EXPECT_EQ(v->height, c.height) << c.target;
        EXPECT_NE(info.firstStream(AVMEDIA_TYPE_AUDIO), nullptr) << c.target;
    }
}

TEST(EngineConvert, MissingFramesAreDuplicatedAtConstantRate) {
    TempDir dir;
    ClipSpec clip;
    clip.audio = false;
    clip.skipFrames = {10, 11, 12};  // three frame slots without a picture
    // Pictures are counted from 0, so numbers 9 and 13 become neighbours 0.16 s apart instead of
    // 0.04 s. Matroska stores timestamps with its blocks, which keeps this gap in the source.
    const auto src = dir.file("gap.mkv");
    makeClip(src, clip);
    TFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(src.string()));
    engine.SetOption("vcodec", "mpeg4");
    engine.SetOption("vsync", "1");
    // A negative result means failure, so 0 counts as success. The second argument is false for a
    // plain conversion; the join test passes true.
    ASSERT_GE(engine.OpenOutputFile(dir.file("out.avi").string(), false), 0);
    engine.StartConvert(false);
    ASSERT_TRUE(engine.Finished()) << engine.ExceptionMsg();
    // The source has 25 - 3 = 22 pictures, and 22 + 2 duplicates give the 24 decoded below. The
    // two numbers depend on each other and must be changed together.
    EXPECT_EQ(engine.Totals().DupFrames, 2);
    EXPECT_EQ(engine.Totals().DropFrames, 0);
    EXPECT_EQ(readClip(dir.file("out.avi")).firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 24);
}

TEST(EngineConvert, LateAudioIsPrecededBySilenceWithAudioSync) {
    TempDir dir;
    ClipSpec clip;
    // PCM in the source and the output adds no encoder padding, so samples can be counted closely.
    clip.audioCodec = "pcm_s16le";
    clip.audioDelaySeconds = 0.5;
    clip.durationSeconds = 2.0;
    const auto src = dir.file("late.mkv");
    makeClip(src, clip);
    for (const char* async : {"0", "1"}) {
        const auto out = dir.file(std::string("out") + async + ".wav");
        EngineResult r = ConvertWithEngine(src, {}, out, {{"vn", "1"}, {"acodec", "pcm_s16le"}, {"async", async}});
        ASSERT_TRUE(r.finished) << r.message;
        const ClipInfo info = readClip(out);
        const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(a, nullptr);
        // With audio sync the output begins with the video, 0.5 s of silence first.
        const double expected = std::string(async) == "1" ? 2.0 : 1.5;
        // The sound starts 0.5 s late in a clip of 2 s, which leaves 1.5 s or 66150 samples; with
        // the silence in front it is 88200. Counting decoded samples shows real silence, where a
        // shifted start time would not raise the count.
        EXPECT_NEAR(a->decodedSamples / 44100.0, expected, 0.03) << "async " << async;
    }
}

TEST(EngineConvert, JoinPutsThreeInputsOneAfterAnother) {
    TempDir dir;
    TFFmpeg engine;
    double audioIn = 0;  // lossy audio decodes to a little more than the clip's length
    for (int i = 0; i < 3; ++i) {
        ClipSpec clip;
        clip.width = 64;
        clip.height = 48;
        const auto part = dir.file("part" + std::to_string(i) + ".mp4");
        makeClip(part, clip);
        // The sound of each part is measured as decoded, so the expected length of the joined file
        // includes the padding of all three parts.
        audioIn += readClip(part).firstStream(AVMEDIA_TYPE_AUDIO)->decodedSamples / 44100.0;
        ASSERT_TRUE(engine.OpenInputFile(part.string())) << engine.LastErrMsg();
    }
    engine.SetOption("vcodec", "mpeg4");
    engine.SetOption("acodec", "libmp3lame");
    ASSERT_GE(engine.OpenOutputFile(dir.file("joined.avi").string(), true), 0) << engine.LastErrMsg();
    // The total is in microseconds: three clips of 1 s make 3000000, give or take 0.1 s. It is
    // already known before the run starts.
    EXPECT_NEAR(static_cast<double>(engine.TotalDuration()), 3e6, 1e5);
    engine.StartConvert(false);
    ASSERT_TRUE(engine.Finished()) << engine.ExceptionMsg();
    ClipInfo info = readClip(dir.file("joined.avi"));
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    // Three times 25 pictures: one lost or repeated where two parts meet would change the sum.
    EXPECT_EQ(v->decodedFrames, 75);
    EXPECT_NEAR(info.firstStream(AVMEDIA_TYPE_AUDIO)->durationSeconds, audioIn, 0.1);
}

TEST(EngineConvert, PerFrameStatisticsFile) {
    TempDir dir;
    ClipSpec clip;
    clip.audio = false;
    const auto src = dir.file("src.mp4");
    makeClip(src, clip);
    const auto stats = dir.file("vstats.log");
    EngineResult r = ConvertWithEngine(src, {}, dir.file("out.avi"),
                                       {{"vcodec", "mpeg4"}, {"vstats_file", stats.string()}});
    ASSERT_TRUE(r.finished) << r.message;
    std::ifstream in(stats);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // This must be an ASSERT, because lines[0] and lines[24] are read below without another check.
    ASSERT_EQ(lines.size(), 25u) << "one line per encoded frame";
    // rfind with position 0 can match at the start of the line alone. The picture number is
    // right-aligned in six columns, hence five spaces before 1 and four before 25.
    EXPECT_EQ(lines[0].rfind("frame=     1 q= ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("type= I"), std::string::npos) << lines[0];
    EXPECT_NE(lines[24].find("frame=    25"), std::string::npos) << lines[24];
}

TEST(EngineConvert, TransportStreamClockJump) {
    // Two transport streams one after the other: the clock jumps by 30 s.
    TempDir dir;
    ClipSpec part;
    part.container = "mpegts";
    part.videoCodec = "mpeg2video";
    part.audioCodec = "mp2";
    part.startOffsetSeconds = 1.0;
    makeClip(dir.file("a.ts"), part);
    part.startOffsetSeconds = 31.0;
    makeClip(dir.file("b.ts"), part);
    const auto src = dir.file("jump.ts");
    {
        // The block closes the stream at its end, so the joined file is completely written before
        // the engine opens it.
        std::ofstream out(src, std::ios::binary);
        // Transport streams consist of self-contained packets, so the bytes of two files in a row
        // form a readable stream with a jump in its clock.
        for (const char* name : {"a.ts", "b.ts"}) out << std::ifstream(dir.file(name), std::ios::binary).rdbuf();
    }
    struct Case {
        const char* name;
        OptionList input;
        double span;  // seconds from the first to the last picture
    };
    // Each part lasts 1 s. With the jump corrected they follow each other, 2 s in all; with copyts
    // the first starts at 1 s and the second ends at 32 s, which spans 31 s.
    const Case cases[] = {{"corrected", {}, 2.0}, {"timestamps kept", {{"copyts", "1"}}, 31.0}};
    for (const Case& c : cases) {
        const auto out = dir.file(std::string(c.name) + ".mkv");
        EngineResult r = ConvertWithEngine(src, c.input, out, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}});
        ASSERT_TRUE(r.finished) << c.name << ": " << r.message;
        const ClipInfo info = readClip(out);
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        // The 30 s gap must not be filled with duplicates: 31 s at 25 pictures a second would be
        // 775 pictures.
        EXPECT_EQ(v->decodedFrames, 50) << c.name;
        // The difference between the first and last times leaves out how long the last picture is
        // shown, so 0.04 s is added: 31.96 - 1.0 + 0.04 = 31.0.
        EXPECT_NEAR(v->frameTimes.back() - v->frameTimes.front() + 0.04, c.span, 0.05) << c.name;
    }
}

TEST(EngineConvert, BitstreamFilterOnStreamCopy) {
    TempDir dir;
    ClipSpec clip = h264Aac(1.0);
    clip.audio = false;
    const auto src = dir.file("src.mp4");
    makeClip(src, clip);
    // MP4 keeps H.264 units with a length in front and the parameter sets in the header, while a
    // transport stream needs start codes. The filter rewrites the packets without encoding them
    // again.
    EngineResult r = ConvertWithEngine(src, {}, dir.file("out.ts"), {{"vcodec", "copy"}, {"vbsf", "h264_mp4toannexb"}});
    ASSERT_TRUE(r.finished) << r.message;
    const ClipInfo info = readClip(dir.file("out.ts"));
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codecName, "h264");
    EXPECT_EQ(v->decodedFrames, 25);
    // Packets in the wrong form would still be labelled h264, so the clean decode is the real
    // proof that the filter ran.
    EXPECT_EQ(v->decodeErrors, 0);
}
