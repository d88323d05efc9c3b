// SPDX-License-Identifier: GPL-2.0-or-later
// Opening inputs: forced formats and codecs, programs, the start-time seek and
// the stream properties handed on to the outputs.
#include <gtest/gtest.h>

#include <fstream>

#include "LogRecorder.h"
#include "engine/CustomFFmpeg.h"
#include "support/MediaMaker.h"

namespace kolmo {
namespace {

using testing::LogRecorder;
using testsupport::ClipSpec;
using testsupport::makeClip;
using testsupport::TempDir;

// Generates small media files in a temporary directory, opens them with the engine and checks what
// opening leaves behind. Options set beforehand steer the next OpenInputFile call, which fills the
// input's own record, passes the stream properties on as output defaults and then clears the
// options meant for that input alone. Most failures make it return false with LastErrMsg set and
// no input added, but an unknown forced format throws. Because options and messages live in the
// engine, cases that must not influence each other each use a new one.
ClipSpec videoOnly(int width, int height, double seconds, const char* codec = "mpeg4") {
    ClipSpec c;
    c.audio = false;
    c.videoCodec = codec;
    c.width = width;
    c.height = height;
    c.durationSeconds = seconds;
    return c;
}

TEST(InputFile, AspectRatioFromTheStream) {
    struct Case {
        const char* name;
        ClipSpec clip;
        float aspect;
    };
    // mpeg4 signals square pixels; huffyuv in AVI signals nothing.
    const Case cases[] = {
        {"square.mp4", videoOnly(640, 480, 0.08), 1.3333334f},
        {"unknown.avi", videoOnly(720, 576, 0.08, "huffyuv"), 1.25f},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeClip(dir.file(c.name), c.clip);
        TCustomFFmpeg engine;
        ASSERT_TRUE(engine.OpenInputFile(dir.file(c.name).string())) << engine.LastErrMsg();
        // The picture aspect is width times pixel aspect over height. Pixels of unknown shape
        // count as square, so 720x576 gives 1.25, just as 640x480 gives 1.3333.
        EXPECT_FLOAT_EQ(engine.Options().FrameAspectRatio, c.aspect);
        EXPECT_EQ(engine.Options().FrameWidth, c.clip.width);
        EXPECT_EQ(engine.Options().FrameHeight, c.clip.height);
        EXPECT_FALSE(engine.Input(0).Found.Sound);  // no audio stream: the audio defaults stay
        EXPECT_EQ(engine.Options().AudioSampleRate, 44100);
    }
}

TEST(InputFile, StreamPropertiesBecomeTheOutputDefaults) {
    TempDir dir;
    ClipSpec clip;
    clip.durationSeconds = 0.2;
    clip.channels = 1;
    clip.sampleRate = 22050;
    makeClip(dir.file("in.mp4"), clip);

    TCustomFFmpeg engine;
    engine.SetOption("acodec", "aac_fixed");  // forced decoder for the audio stream
    // Any value other than 0 would do: it lets the VideoChannel check further down see that
    // opening resets the option.
    engine.SetOption("vc", "3");
    ASSERT_TRUE(engine.OpenInputFile(dir.file("in.mp4").string())) << engine.LastErrMsg();
    const EngineOptions& o = engine.Options();
    EXPECT_EQ(o.FrameRate.num, 25);
    EXPECT_EQ(o.FrameRate.den, 1);
    EXPECT_EQ(o.FramePixFmt, AV_PIX_FMT_YUV420P);
    // The format was taken from the stream and not asked for by the user, and this flag keeps the
    // two cases apart.
    EXPECT_FALSE(o.FramePixFmtRequested);
    EXPECT_EQ(o.AudioChannels, 1);
    EXPECT_EQ(o.AudioSampleRate, 22050);
    EXPECT_EQ(o.AudioSampleFmt, AV_SAMPLE_FMT_S32P);  // what the forced fixed-point decoder gives
    EXPECT_EQ(o.AudioChannelLayout, static_cast<std::int64_t>(AV_CH_LAYOUT_MONO));
    // The input keeps what opening found, the same values.
    const InputStreamProperties& found = engine.Input(0).Found;
    ASSERT_TRUE(found.Picture && found.Sound);
    EXPECT_EQ(found.Picture->Width, o.FrameWidth);
    EXPECT_EQ(found.Picture->Height, o.FrameHeight);
    EXPECT_FLOAT_EQ(found.Picture->AspectRatio, o.FrameAspectRatio);
    EXPECT_EQ(found.Picture->PixFmt, o.FramePixFmt);
    // Compares the rates by value, so 50/2 would equal 25/1.
    EXPECT_EQ(av_cmp_q(found.Picture->Rate, o.FrameRate), 0);
    EXPECT_EQ(found.Sound->Channels, 1);
    EXPECT_EQ(found.Sound->SampleRate, 22050);
    EXPECT_EQ(found.Sound->SampleFmt, AV_SAMPLE_FMT_S32P);
    EXPECT_EQ(found.Sound->ChannelLayout, static_cast<std::int64_t>(AV_CH_LAYOUT_MONO));
    // Options of one input do not carry over to the next.
    EXPECT_TRUE(o.AudioCodecName.empty());
    EXPECT_EQ(o.VideoChannel, 0);

    const InputFile& in = engine.Input(0);
    ASSERT_EQ(in.Streams.size(), 2u);
    EXPECT_EQ(engine.InputStreamCount(), 2);
    for (const InputStream& s : in.Streams) {
        // Each stream has a decoder, but only the audio stream has a forced one, because acodec
        // was the only codec option set.
        ASSERT_NE(s.Decoder, nullptr);
        if (s.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ASSERT_NE(s.ForcedDecoder, nullptr);
            EXPECT_STREQ(s.ForcedDecoder->name, "aac_fixed");
        } else {
            EXPECT_EQ(s.ForcedDecoder, nullptr);
        }
    }
    const InputStreamKinds kinds = engine.CheckInputs(false);
    EXPECT_TRUE(kinds.HasVideo);
    EXPECT_TRUE(kinds.HasAudio);
    EXPECT_FALSE(kinds.HasSubtitle);
}

TEST(InputFile, StartTimeCountsFromTheContainerStart) {
    TempDir dir;
    // At 5 frames per second 2.4 s is 12 frames, so key frames fall at 1.4, 3.8, 6.2, 8.6, 11.0
    // and 13.4 s.
    ClipSpec clip = videoOnly(64, 48, 12.0);  // key frames every 2.4 s from 1.4 s
    clip.frameRate = {5, 1};
    clip.startOffsetSeconds = 1.4;
    makeClip(dir.file("late.mkv"), clip);

    struct Case {
        bool copyTs;
        // In microseconds. The copyts row already contains the 2 s of itsoffset; the other row
        // holds only the negated start time, and the check below adds the 2 s.
        std::int64_t tsOffset;
    };
    for (const Case& c : {Case{false, -11400000}, Case{true, 2000000}}) {
        SCOPED_TRACE(c.copyTs ? "copyts" : "no copyts");
        TCustomFFmpeg engine;
        engine.SetOption("ss", "10");
        engine.SetOption("itsoffset", "2");
        if (c.copyTs) engine.SetOption("copyts", "");
        ASSERT_TRUE(engine.OpenInputFile(dir.file("late.mkv").string())) << engine.LastErrMsg();
        const InputFile& in = engine.Input(0);
        ASSERT_EQ(in.Context->start_time, 1400000);
        // The requested 10 s are added to the container's own start of 1.4 s, giving 11.4 s.
        EXPECT_EQ(in.StartTimestamp, 11400000);
        // Without copyts the offset moves the start point to zero and then adds itsoffset:
        // -11400000 + 2000000 = -9400000. With copyts the original timestamps stay and only the
        // 2000000 remains.
        EXPECT_EQ(in.TsOffset, c.copyTs ? c.tsOffset : c.tsOffset + 2000000);
        EXPECT_EQ(engine.Options().StartTime, 0);

        // Reading continues from the key frame before 11.4 s.
        AVPacketPtr pkt = makePacket();
        ASSERT_GE(av_read_frame(in.Context.get(), pkt.get()), 0);
        // The packet's pts counts in units of its stream's time base, so the product is in
        // seconds. Of the key frames, 11.0 s is the last one before 11.4 s.
        const double t = pkt->pts * av_q2d(in.Context->streams[pkt->stream_index]->time_base);
        EXPECT_NEAR(t, 11.0, 1e-6);
    }
}

TEST(InputFile, ProgramSelection) {
    TempDir dir;
    ClipSpec clip;
    clip.container = "mpegts";
    clip.videoCodec = "mpeg2video";
    clip.audioCodec = "mp2";
    clip.width = 64;
    clip.height = 48;
    clip.durationSeconds = 0.4;
    clip.programs = 2;
    makeClip(dir.file("two.ts"), clip);

    TCustomFFmpeg engine;
    engine.SetOption("programid", "2");
    ASSERT_TRUE(engine.OpenInputFile(dir.file("two.ts").string())) << engine.LastErrMsg();
    // The program id counts for one input only and is back at 0 for the next.
    EXPECT_EQ(engine.Options().ProgramId, 0);
    const AVFormatContext* ic = engine.Input(0).Context.get();
    ASSERT_EQ(ic->nb_programs, 2u);
    int kept = 0;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        const AVProgram* program = ic->programs[p];
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            const AVStream* st = ic->streams[program->stream_index[k]];
            // Streams are reached through their programs, so each is judged by the program it
            // belongs to. The ones outside program 2 must be discarded, or their packets would
            // still be read.
            EXPECT_EQ(st->discard, program->id == 2 ? AVDISCARD_DEFAULT : AVDISCARD_ALL) << "program " << program->id;
            if (st->discard != AVDISCARD_ALL) ++kept;
        }
        EXPECT_EQ(program->discard == AVDISCARD_ALL, program->id != 2);
    }
    EXPECT_EQ(kept, 2);  // the video and the audio of program 2

    TCustomFFmpeg other;
    other.SetOption("programid", "7");
    // Set only to show that a failed opening clears the codec names too.
    other.SetOption("vcodec", "mpeg2video");
    EXPECT_FALSE(other.OpenInputFile(dir.file("two.ts").string()));
    EXPECT_EQ(other.LastErrMsg(), "Specified program id not found");
    EXPECT_EQ(other.InputFileCount(), 0);
    EXPECT_TRUE(other.Options().VideoCodecName.empty());
}

TEST(InputFile, Refusals) {
    TempDir dir;
    makeClip(dir.file("in.mp4"), videoOnly(64, 48, 0.08));
    const std::string in = dir.file("in.mp4").string();
    {
        TCustomFFmpeg engine;
        engine.SetOption("f", "nosuchformat");
        try {
            // SetOption accepts the unknown format without complaint; the exception comes from
            // here, where the name is looked up.
            engine.OpenInputFile(in);
            ADD_FAILURE() << "no exception";
        } catch (const FFmpegException& e) {
            EXPECT_STREQ(e.what(), "Unknown input format: \"nosuchformat\"");
        }
    }
    struct Case {
        const char* option;
        const char* value;
        std::string file;
        std::string message;
    };
    const std::string missing = dir.file("missing.mp4").string();
    const std::string garbage = dir.file("garbage.mp4").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the engine opens the file.
    std::ofstream(garbage) << "This is not a media file, only a few words of text.\n";
    const Case cases[] = {
        {"vcodec", "mp3", in, "Invalid decoder type 'mp3'"},
        {"acodec", "nosuchdecoder", in, "Unknown decoder 'nosuchdecoder'"},
        {"v", "1", missing, missing + ": No such file or directory"},
        {"v", "1", garbage, garbage + ": Invalid data found when processing input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TCustomFFmpeg engine;
        // In the first two rows this option causes the failure. In the last two it is harmless,
        // and the file itself is refused.
        engine.SetOption(c.option, c.value);
        // Not involved in any of the failures, but it must be cleared along with the others.
        engine.SetOption("scodec", "srt");
        EXPECT_FALSE(engine.OpenInputFile(c.file));
        EXPECT_EQ(engine.LastErrMsg(), c.message);
        EXPECT_EQ(engine.InputFileCount(), 0);
        EXPECT_TRUE(engine.Options().SubtitleCodecName.empty());  // codec names are cleared
    }
}

TEST(InputFile, TotalDurationIsTheLongestInput) {
    TempDir dir;
    makeClip(dir.file("short.mkv"), videoOnly(32, 32, 1.0));
    makeClip(dir.file("long.mkv"), videoOnly(32, 32, 2.0));
    TCustomFFmpeg engine;
    // The longer clip is opened first, so taking the duration of the last input would give 1 s and
    // fail, as would the sum of 3 s.
    ASSERT_TRUE(engine.OpenInputFile(dir.file("long.mkv").string()));
    ASSERT_TRUE(engine.OpenInputFile(dir.file("short.mkv").string()));
    const std::int64_t d0 = engine.Input(0).Context->duration;
    const std::int64_t d1 = engine.Input(1).Context->duration;
    // Durations are in microseconds. The margin of 0.1 s allows for a container duration that is
    // not exactly the length asked for.
    EXPECT_NEAR(d0, 2000000, 100000);
    EXPECT_NEAR(d1, 1000000, 100000);
    EXPECT_EQ(engine.TotalDuration(), std::max(d0, d1));
    EXPECT_EQ(engine.InputFileCount(), 2);
}

TEST(InputFile, NamesOutsideAsciiOpen) {
    TempDir dir;
    makeClip(dir.file("clip.mp4"), videoOnly(32, 32, 0.08));
    // The escapes are UTF-8 bytes, a two-byte and a three-byte character. The clip is made under a
    // plain name and then renamed, so that only the engine's handling of the name is tested.
    const auto name = dir.file("cl\xC3\xAFp \xE2\x98\x83.mp4");
    std::filesystem::rename(dir.file("clip.mp4"), name);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(name.string())) << engine.LastErrMsg();
    EXPECT_EQ(engine.Input(0).FileName, name.string());
    EXPECT_EQ(engine.Options().FrameWidth, 32);
}

TEST(InputFile, StreamInformationAndDescriptionAreLogged) {
    TempDir dir;
    makeClip(dir.file("in.mp4"), videoOnly(32, 32, 0.08));
    LogRecorder log(llInfo);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(dir.file("in.mp4").string()));
    EXPECT_TRUE(log.Contains("Input #0")) << log.All();
    // The first engine has already logged "Input #0", and that line would make the check on the
    // quiet engine fail.
    log.Clear();
    TCustomFFmpeg quiet;
    quiet.SetOption("v", "-1");
    ASSERT_TRUE(quiet.OpenInputFile(dir.file("in.mp4").string()));
    EXPECT_FALSE(log.Contains("Input #0"));
}

}  // namespace
}  // namespace kolmo
