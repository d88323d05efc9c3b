// SPDX-License-Identifier: GPL-2.0-or-later
// Creating outputs: the container, the streams made from the options and the
// inputs, the encoder settings, metadata and join mode.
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

// Opens outputs on TCustomFFmpeg engines and checks what has been built by then: the container,
// its streams, their encoder contexts and the options left over. No conversion is run. A test sets
// options and opens its inputs first, since OpenOutputFile makes the streams from both. It returns
// a positive number on success, or -1 with the reason in LastErrMsg; Output(i) then gives the
// OutputFile to inspect. A stream option used after that adds to the last output and reports
// failure through errorOf instead.
ClipSpec tinyClip(double seconds = 0.2) {
    ClipSpec c;
    c.width = 64;
    c.height = 48;
    c.durationSeconds = seconds;
    return c;
}

// Gives the first stream of the type, or nullptr, which the video test uses to show that no audio
// stream was made. The pointer goes into out.Streams, so look the stream up again after anything
// that adds one.
const OutputStream* streamOf(const OutputFile& out, AVMediaType type) {
    for (const OutputStream& s : out.Streams)
        if (s.Type == type) return &s;
    return nullptr;
}

class OutputFileTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name).string(); }
    // An input clip made once per name.
    std::string clip(const std::string& name, const ClipSpec& spec) {
        // Only the name decides: a second call with another spec under a known name returns the
        // first clip unchanged. Give differing specs differing names.
        if (!std::filesystem::exists(dir.file(name))) makeClip(dir.file(name), spec);
        return file(name);
    }
    TempDir dir;
};

TEST_F(OutputFileTest, FormatGuessedFromTheName) {
    ClipSpec audioOnly = tinyClip();
    audioOnly.video = false;
    audioOnly.audioCodec = "mp2";
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(clip("audio.mp2", audioOnly)));
    ASSERT_EQ(engine.OpenOutputFile(file("out.mpg"), false), 1) << engine.LastErrMsg();
    const OutputFile& out = engine.Output(0);
    EXPECT_STREQ(out.Context->oformat->name, "mpeg");
    // The format has a default video codec, but the input has no video.
    ASSERT_EQ(out.Streams.size(), 1u);
    EXPECT_EQ(out.Streams[0].Type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(out.Streams[0].Encoder->codec_id, AV_CODEC_ID_MP2);
    EXPECT_EQ(out.Streams[0].ForcedEncoder, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.mpg")));
    EXPECT_EQ(engine.OutputStreamCount(), 1);
}

TEST_F(OutputFileTest, FormatRefusals) {
    struct Case {
        const char* format;  // forced, or nullptr
        std::string name;
        std::string message;
    };
    // The rows cover a muxer or extension nobody knows, a name without the number pattern image2
    // needs, and ffm, refused both when forced and when guessed. The last row has a good
    // extension, so it passes the choice of format and fails when the file itself is opened.
    const Case cases[] = {
        {"nosuchmux", file("out.avi"), "Requested output format 'nosuchmux' is not a suitable output format"},
        {nullptr, file("out.nosuchext"), "Unable to find a suitable output format for '" + file("out.nosuchext") + "'"},
        {"image2", file("out.jpg"), file("out.jpg") + ": Number syntax expected in filename"},
        {"ffm", "http://localhost:8090/feed1.ffm", "Requested output format 'ffm' (server feeds) is not supported by the media libraries"},
        {nullptr, file("feed.ffm"), "Server feeds (ffm) are not supported by the media libraries: '" + file("feed.ffm") + "'"},
        {nullptr, file("missing/dir/out.avi"), file("missing/dir/out.avi") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCustomFFmpeg engine;
        engine.SetOption("s", "64x48");
        if (c.format) engine.SetOption("f", c.format);
        EXPECT_EQ(engine.OpenOutputFile(c.name, false), -1);
        EXPECT_EQ(engine.LastErrMsg(), c.message);
        EXPECT_EQ(engine.OutputFileCount(), 0);
    }
    // The counterpart of the image2 row: with a number pattern such as %03d in the name the same
    // format opens, so the refusal above was about the name.
    TCustomFFmpeg engine;
    engine.SetOption("f", "image2");
    engine.SetOption("s", "64x48");
    EXPECT_EQ(engine.OpenOutputFile(file("out%03d.jpg"), false), 1) << engine.LastErrMsg();
}

TEST_F(OutputFileTest, VideoStreamFromOptionsAndInput) {
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(clip("in.mp4", tinyClip())));
    engine.SetOption("vcodec", "mpeg4");
    engine.SetOption("b", "500000");
    engine.SetOption("g", "12");
    engine.SetOption("aspect", "16:9");
    // Contradicts the g=12 set above: intra wins and the encoder gets a group size of 0.
    engine.SetOption("intra", "1");
    engine.SetOption("qscale", "4");
    engine.SetOption("pass", "1");
    // Each part is first frame, last frame and quality, with '/' between parts. A negative quality
    // is a percentage: -50 becomes the factor 0.5 checked below on the second entry, which starts
    // at frame 20.
    engine.SetOption("rc_override", "0,10,2/20,30,-50");
    engine.SetOption("threads", "3");
    engine.SetOption("vtag", "XVID");
    engine.SetOption("vlang", "fin");
    engine.SetOption("streamid", "0:33");
    engine.SetOption("vbsf", "dump_extra");
    // The clip has sound, as the copy test shows with its two streams, so the missing audio stream
    // is due to this option.
    engine.SetOption("an", "1");
    ASSERT_EQ(engine.OpenOutputFile(file("out.avi"), false), 1) << engine.LastErrMsg();
    const OutputStream* v = streamOf(engine.Output(0), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(streamOf(engine.Output(0), AVMEDIA_TYPE_AUDIO), nullptr);
    ASSERT_NE(v->ForcedEncoder, nullptr);
    EXPECT_STREQ(v->ForcedEncoder->name, "mpeg4");
    const AVCodecContext* enc = v->Encoder.get();
    EXPECT_EQ(enc->width, 64);
    EXPECT_EQ(enc->height, 48);
    EXPECT_EQ(enc->time_base.num, 1);
    EXPECT_EQ(enc->time_base.den, 25);
    EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
    // The option gives the shape of the whole picture, the encoder wants that of one pixel: 16/9 *
    // 48/64 = 768/576 = 4/3. The stream must carry the same ratio.
    EXPECT_EQ(enc->sample_aspect_ratio.num, 4);  // 16:9 on 64x48
    EXPECT_EQ(enc->sample_aspect_ratio.den, 3);
    EXPECT_EQ(v->Stream->sample_aspect_ratio.num, 4);
    EXPECT_EQ(enc->bit_rate, 500000);
    EXPECT_EQ(enc->gop_size, 0);  // intra only
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_QSCALE);
    // qscale is turned into libavcodec's lambda units, with FF_QP2LAMBDA being 118: 4 * 118 = 472.
    // The encoder heeds the value as a fixed quality when AV_CODEC_FLAG_QSCALE is set, hence both
    // checks.
    EXPECT_EQ(enc->global_quality, 4 * FF_QP2LAMBDA);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_PASS1);
    EXPECT_EQ(enc->codec_tag, MKTAG('X', 'V', 'I', 'D'));
    ASSERT_EQ(enc->rc_override_count, 2);
    EXPECT_EQ(enc->rc_override[1].start_frame, 20);
    EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);
    EXPECT_EQ(enc->thread_count, 3);
    EXPECT_EQ(v->Stream->id, 33);
    EXPECT_EQ(v->Bsfs, (BsfChain{{"dump_extra", ""}}));
    const AVDictionaryEntry* lang = av_dict_get(v->Stream->metadata, "language", nullptr, 0);
    ASSERT_NE(lang, nullptr);
    EXPECT_STREQ(lang->value, "fin");

    // Consumed by the stream: the next output starts afresh.
    const EngineOptions& o = engine.Options();
    EXPECT_TRUE(o.VideoCodecName.empty());
    EXPECT_TRUE(o.VideoLanguage.empty());
    EXPECT_TRUE(o.VideoBsfChain.empty());
    // -1 stands for no pixel format chosen; 0 would be a real one, AV_PIX_FMT_YUV420P.
    EXPECT_EQ(o.FramePixFmt, -1);
    EXPECT_EQ(o.StreamIdMap[0], 0);
    // No size option was set, so the 64 was taken from the clip and now stays in the options.
    EXPECT_EQ(o.FrameWidth, 64);  // the size persists
}

TEST_F(OutputFileTest, StreamCopyKeepsNoEncoder) {
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(clip("in.mp4", tinyClip())));
    engine.SetOption("vcodec", "copy");
    engine.SetOption("acodec", "copy");
    ASSERT_EQ(engine.OpenOutputFile(file("copy.mkv"), false), 1) << engine.LastErrMsg();
    ASSERT_EQ(engine.Output(0).Streams.size(), 2u);
    for (const OutputStream& s : engine.Output(0).Streams) {
        EXPECT_TRUE(s.StreamCopy);
        EXPECT_EQ(s.Encoder, nullptr);
    }
    // The copy switches last for one output, like the codec names, so they must be set again for
    // the next one.
    EXPECT_EQ(engine.Options().VideoStreamCopy, 0);
    EXPECT_EQ(engine.Options().AudioStreamCopy, 0);
}

TEST_F(OutputFileTest, StreamFailuresAreReported) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> options;
        std::string message;
    };
    // The prefix names the step that failed. mp2 exists but encodes sound, so as a video codec it
    // gets its own message instead of the one for an unknown name. The dca row is for an encoder
    // that exists but is refused while strict is unset.
    const Case cases[] = {
        {{{"vcodec", "nosuch"}}, "new_video_stream fail: Unknown encoder 'nosuch'"},
        {{{"vcodec", "mp2"}}, "new_video_stream fail: Invalid encoder type 'mp2'"},
        {{{"rc_override", "0,x,1"}}, "new_video_stream fail: error parsing rc_override"},
        {{{"acodec", "libopencore_amrnb"}}, "new_audio_stream fail: Unknown encoder 'libopencore_amrnb'"},
        {{{"acodec", "dca"}},
         "new_audio_stream fail: encoder 'dca' is experimental and might produce bad results.\r\n"
         "Add '-strict experimental' if you want to use it."},
        {{{"scodec", "nosuch"}}, "new_subtitle_stream fail: Unknown encoder 'nosuch'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TCustomFFmpeg engine;
        engine.SetOption("s", "64x48");
        for (const auto& [name, value] : c.options) engine.SetOption(name, value);
        EXPECT_EQ(engine.OpenOutputFile(file("fail.mkv"), false), -1);
        EXPECT_EQ(engine.LastErrMsg(), c.message);
        EXPECT_EQ(engine.OutputFileCount(), 0);
        EXPECT_EQ(engine.OutputStreamCount(), 0) << "streams made before the failure are not counted";
    }
}

// The "strict" option reaches the codec check of video as it does for audio.
TEST_F(OutputFileTest, StrictExperimentalAllowsExperimentalEncoders) {
    for (const char* strict : {"normal", "experimental"}) {
        SCOPED_TRACE(strict);
        TCustomFFmpeg engine;
        engine.SetOption("s", "64x48");
        engine.SetOption("vcodec", "avui");
        engine.SetOption("an", "1");
        engine.SetOption("strict", strict);
        const int result = engine.OpenOutputFile(file("exp.mov"), false);
        if (std::string(strict) == "normal") {
            EXPECT_EQ(result, -1);
            // rfind with position 0 matches at the start only: the beginning of the message is
            // pinned, the text that follows it is not.
            EXPECT_EQ(engine.LastErrMsg().rfind("new_video_stream fail: encoder 'avui' is experimental", 0), 0u)
                << engine.LastErrMsg();
        } else {
            EXPECT_EQ(result, 1) << engine.LastErrMsg();
        }
    }
}

TEST_F(OutputFileTest, ClosestSupportedSampleRate) {
    struct Case {
        const char* rate;
        int used;
        bool warns;
    };
    // mlp offers 44100, 48000, 88200 ... Hz.
    const Case cases[] = {{"32000", 44100, true}, {"46050", 44100, true}, {"48000", 48000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TCustomFFmpeg engine;
        engine.SetOption("acodec", "mlp");
        engine.SetOption("strict", "experimental");
        engine.SetOption("ar", c.rate);
        engine.SetOption("vn", "1");
        // Must exist before OpenOutputFile runs, as the rate is chosen and the warning logged in
        // there.
        LogRecorder log(llInfo);
        ASSERT_EQ(engine.OpenOutputFile(file("audio.mka"), false), 1) << engine.LastErrMsg();
        const AVCodecContext* enc = engine.Output(0).Streams.at(0).Encoder.get();
        EXPECT_EQ(enc->sample_rate, c.used);
        // The audio clock ticks once per sample, so it has to follow the rate in use and not the
        // requested one.
        EXPECT_EQ(enc->time_base.den, c.used);
        EXPECT_EQ(log.Contains("Requested sampling rate unsupported using closest supported (44100)", llWarning),
                  c.warns);
    }
}

// With no option for them, the channel count and sample rate follow the clip, mono at 22050 Hz,
// while codec, bit rate and language come from the options.
TEST_F(OutputFileTest, AudioEncoderSettings) {
    ClipSpec mono = tinyClip();
    mono.channels = 1;
    mono.sampleRate = 22050;
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(clip("mono.mp4", mono)));
    engine.SetOption("acodec", "libfaac");  // the old name of the AAC encoder
    engine.SetOption("ab", "64000");
    engine.SetOption("alang", "swe");
    engine.SetOption("vn", "1");
    ASSERT_EQ(engine.OpenOutputFile(file("out.m4a"), false), 1) << engine.LastErrMsg();
    const OutputStream& a = engine.Output(0).Streams.at(0);
    EXPECT_STREQ(a.ForcedEncoder->name, "aac");
    const AVCodecContext* enc = a.Encoder.get();
    EXPECT_EQ(enc->ch_layout.nb_channels, 1);
    EXPECT_EQ(enc->sample_rate, 22050);
    EXPECT_EQ(enc->sample_fmt, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(enc->bit_rate, 64000);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);  // mp4 wants global headers
    EXPECT_STREQ(av_dict_get(a.Stream->metadata, "language", nullptr, 0)->value, "swe");
    EXPECT_TRUE(engine.Options().AudioCodecName.empty());
}

// ffv1 is lossless and can store 4:4:4, so the source offers a format that libx264 could take as
// well. The first two rows show that libx264 gets it only on request.
TEST_F(OutputFileTest, PixelFormatForLibx264) {
    ClipSpec yuv444 = tinyClip();
    yuv444.audio = false;
    yuv444.videoCodec = "ffv1";
    yuv444.pixelFormat = "yuv444p";
    struct Case {
        const char* codec;
        const char* requested;  // pix_fmt option, or nullptr
        AVPixelFormat used;
    };
    const Case cases[] = {
        {"libx264", nullptr, AV_PIX_FMT_YUV420P},  // not the source's 4:4:4
        {"libx264", "yuv444p", AV_PIX_FMT_YUV444P},
        {"mpeg4", nullptr, AV_PIX_FMT_YUV420P},  // its only format
        {"ffv1", nullptr, AV_PIX_FMT_YUV444P},   // keeps the source's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + (c.requested ? c.requested : "-"));
        TCustomFFmpeg engine;
        // The clip is encoded in the first round and found by its name in the later ones, while
        // out.mkv is opened anew each time.
        ASSERT_TRUE(engine.OpenInputFile(clip("444.mkv", yuv444)));
        engine.SetOption("vcodec", c.codec);
        if (c.requested) engine.SetOption("pix_fmt", c.requested);
        ASSERT_EQ(engine.OpenOutputFile(file("out.mkv"), false), 1) << engine.LastErrMsg();
        EXPECT_EQ(engine.Output(0).Streams.at(0).Encoder->pix_fmt, c.used);
    }
}

TEST_F(OutputFileTest, MetadataAndTimestamp) {
    TCustomFFmpeg engine;
    engine.SetOption("s", "64x48");
    engine.SetOption("metadata", "title=First");
    // Split at the first '=': the key is comment and the value a=b, with its own '=' kept.
    engine.SetOption("metadata", "comment=a=b");
    // A later equal key is dropped. By default av_dict_set replaces the earlier value, so plain
    // calls to it in this order would leave Second.
    engine.SetOption("metadata", "title=Second");
    engine.SetOption("timestamp", "2010-05-01T12:00:00Z");
    engine.SetOption("an", "1");
    ASSERT_EQ(engine.OpenOutputFile(file("tags.mkv"), false), 1) << engine.LastErrMsg();
    const AVDictionary* tags = engine.Output(0).Context->metadata;
    EXPECT_STREQ(av_dict_get(tags, "title", nullptr, 0)->value, "First");  // the first of equal keys
    EXPECT_STREQ(av_dict_get(tags, "comment", nullptr, 0)->value, "a=b");
    EXPECT_STREQ(av_dict_get(tags, "creation_time", nullptr, 0)->value, "2010-05-01T12:00:00.000000Z");
    EXPECT_TRUE(engine.Options().Metadata.empty());
}

TEST_F(OutputFileTest, NewStreamOptionsAddToTheLastOutput) {
    TCustomFFmpeg engine;
    EXPECT_EQ(errorOf([&] { engine.SetOption("newaudio", ""); }), "At least one output file must be specified");
    ASSERT_TRUE(engine.OpenInputFile(clip("in.mp4", tinyClip())));
    ASSERT_EQ(engine.OpenOutputFile(file("multi.mkv"), false), 1) << engine.LastErrMsg();
    // Taken after opening, since the format and the clip decide how many streams there are at
    // first. Indexes start at 0, so the added stream's index equals this number.
    const std::size_t before = engine.Output(0).Streams.size();
    engine.SetOption("acodec", "mp2");
    engine.SetOption("alang", "ger");
    engine.SetOption("newaudio", "");
    ASSERT_EQ(engine.Output(0).Streams.size(), before + 1);
    // Refers into Streams: do not use it further down, where newsubtitle adds another element and
    // may move this one.
    const OutputStream& added = engine.Output(0).Streams.back();
    EXPECT_STREQ(added.ForcedEncoder->name, "mp2");
    EXPECT_EQ(added.Stream->index, static_cast<int>(before));
    EXPECT_EQ(engine.Output(0).Context->nb_streams, before + 1);
    EXPECT_EQ(engine.OutputStreamCount(), static_cast<int>(before) + 1);

    // A refused stream leaves the output as it was.
    engine.SetOption("vcodec", "nosuch");
    EXPECT_EQ(errorOf([&] { engine.SetOption("newvideo", ""); }), "Unknown encoder 'nosuch'");
    EXPECT_EQ(engine.Output(0).Context->nb_streams, before + 1);
    engine.SetOption("scodec", "srt");
    engine.SetOption("newsubtitle", "");
    EXPECT_EQ(engine.Output(0).Streams.back().Type, AVMEDIA_TYPE_SUBTITLE);
}

TEST_F(OutputFileTest, JoinModeConcatenatesTheInputs) {
    // Long clips of one tiny frame per second.
    ClipSpec thirty = tinyClip(30.0);
    thirty.audio = false;
    thirty.width = thirty.height = 16;
    thirty.frameRate = {1, 1};
    ClipSpec forty = thirty;
    forty.durationSeconds = 40.0;
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(clip("thirty.mkv", thirty)));
    ASSERT_TRUE(engine.OpenInputFile(clip("forty.mkv", forty)));
    const std::int64_t d0 = engine.Input(0).Context->duration;
    const std::int64_t d1 = engine.Input(1).Context->duration;
    // Durations are in microseconds: 30 s + 40 s = 70000000, with 0.1 s allowed either way.
    EXPECT_NEAR(d0 + d1, 70000000, 100000);

    // The result counts slots, not files: 2 for the two joined inputs. The refused second output
    // below must leave that count alone.
    ASSERT_EQ(engine.OpenOutputFile(file("joined.mkv"), true), 2) << engine.LastErrMsg();
    EXPECT_TRUE(engine.JoinMode());
    EXPECT_EQ(engine.TotalDuration(), d0 + d1);
    EXPECT_EQ(&engine.Output(0), &engine.Output(1));  // one output, one slot per input

    EXPECT_EQ(engine.OpenOutputFile(file("second.mkv"), true), -1);
    EXPECT_EQ(engine.LastErrMsg(), "Cannot join more than one output file.");
    EXPECT_EQ(engine.OutputFileCount(), 2);

    // One input: nothing to join.
    TCustomFFmpeg single;
    // file() is enough here, as clip() made thirty.mkv earlier in this test.
    ASSERT_TRUE(single.OpenInputFile(file("thirty.mkv")));
    ASSERT_EQ(single.OpenOutputFile(file("single.mkv"), true), 1);
    EXPECT_FALSE(single.JoinMode());
}

TEST_F(OutputFileTest, NamesOutsideAsciiAreWritten) {
    TCustomFFmpeg engine;
    engine.SetOption("s", "64x48");
    // The name is in UTF-8. The letters b and e are written as escapes because a hex escape takes
    // in all hex digits that follow it: a plain b and e after \xBC would be read as part of one
    // number too large for a char.
    const std::string name = file("\xC3\xBC\x62\x65r \xE2\x98\x83.avi");
    ASSERT_EQ(engine.OpenOutputFile(name, false), 1) << engine.LastErrMsg();
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(engine.Output(0).FileName, name);
}

}  // namespace
}  // namespace kolmo
