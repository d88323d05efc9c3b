// SPDX-License-Identifier: GPL-2.0-or-later
// The records: container times and tags, audio and video stream properties,
// the refusals for streams that are missing or of the other kind, and the
// primary stream of the concrete probe.
#include <gtest/gtest.h>

#include <functional>

#include "ProbeTestSupport.h"
#include "Remux.h"
#include "probe/AVProbe.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo {
namespace {

using probetest::LogCapture;
using probetest::MakeClip;
using testsupport::ClipSpec;
using testsupport::TempDir;

// Checks the numeric and text records that TAVProbe fills for a container and its streams. A test
// writes short clips into a temporary directory, in places rewraps them with remux to change tags,
// pixel shape or stream order, loads each with one reused probe and compares the record with
// values worked out from the clip's settings. Files must exist before they are remuxed or loaded,
// and a query speaks about the file loaded last. Because the probe is shared between cases, a
// value left over from the previous file would show up as a mismatch. Times are in microseconds
// unless a field counts in the stream's own units.
TEST(ProbeRecords, FileRecordTakesTimesAndTags) {
    ClipSpec tagged = probetest::VideoOnlyClip();
    tagged.metadata = {{"title", "Kolmo clip"},        {"artist", "The Testers"},
                       {"album", "Probes"},             {"genre", "Noise"},
                       {"copyright", "nobody"},         {"comment", "made at run time"},
                       {"date", "2009-05-01"},          {"track", "3/12"},
                       {"creation_time", "2020-01-02T03:04:05Z"}};
    ClipSpec late = probetest::AudioOnlyClip("mp2");
    late.container = "mpegts";
    late.startOffsetSeconds = 1.4;

    // Declared before the probe so that the directory outlives it, since locals are destroyed in
    // reverse order.
    TempDir dir;
    TAVProbe probe;

    ASSERT_TRUE(probe.LoadFile(MakeClip(dir, "tagged.mp4", tagged))) << probe.LastErrorMessage();
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    EXPECT_EQ(info.StartTime, 0);
    EXPECT_EQ(info.Duration, 1000000);
    EXPECT_GT(info.BitRate, 0);
    // The creation_time tag in seconds since 1970: 2020-01-02 begins at 1577923200, and 03:04:05
    // adds 11045.
    EXPECT_EQ(info.Timestamp, 1577934245);
    // Year is the leading number of the date "2009-05-01", and Track below is the part of "3/12"
    // before the slash.
    EXPECT_EQ(info.Year, 2009);
    EXPECT_EQ(info.Track, 3);
    EXPECT_EQ(info.Title, "Kolmo clip");
    EXPECT_EQ(info.Author, "The Testers");  // the performer, as tag readers now call it
    EXPECT_EQ(info.Album, "Probes");
    EXPECT_EQ(info.Genre, "Noise");
    EXPECT_EQ(info.Copyright, "nobody");
    EXPECT_EQ(info.Comment, "made at run time");

    ASSERT_TRUE(probe.LoadFile(MakeClip(dir, "late.ts", late))) << probe.LastErrorMessage();
    // The same record is passed again on purpose. It still holds the first clip's tags, so the
    // zeros and empty strings expected below show that a fill clears what the new file does not
    // supply.
    probe.GetFileStreamInfo(info);
    EXPECT_EQ(info.StartTime, 1400000);
    // A lower bound only, because mp2 audio comes in whole frames of 1152 samples and need not end
    // exactly on the second.
    EXPECT_GT(info.Duration, 900000);
    EXPECT_EQ(info.Timestamp, 0);
    EXPECT_EQ(info.Year, 0);
    EXPECT_EQ(info.Track, 0);
    EXPECT_EQ(info.Title, "");
    EXPECT_EQ(info.Author, "");
}

TEST(ProbeRecords, AudioStreams) {
    struct Case {
        const char* name;
        ClipSpec clip;
        // Null for the MP3 case, where only the descriptive part in parentheses is checked and the
        // short name before it is left open.
        const char* codecName;
        int channels, sampleRate;
        AVSampleFormat format;
        std::int64_t bitRate;  // -2: any positive rate
        // -2 accepts any start that is not negative. -1 is a real expected value, the record's
        // answer for an unknown start, and it also switches on the StartPTS check below.
        std::int64_t startTime;
        const char* language;
    };
    // The WAV rate follows from the format: 44100 samples x 2 channels x 16 bits = 1411200 bits
    // per second. The compressed clips get -2 because their rate depends on the encoder.
    const Case cases[] = {
        {"av.mp4", probetest::VideoAudioClip(), "aac(AAC (Advanced Audio Coding))", 2, 44100,
         AV_SAMPLE_FMT_FLTP, -2, 0, "und"},
        {"mono.mp3", probetest::AudioOnlyClip("libmp3lame", 22050, 1), nullptr, 1, 22050,
         AV_SAMPLE_FMT_FLTP, -2, -2, ""},
        {"pcm.wav", probetest::AudioOnlyClip("pcm_s16le"),
         "pcm_s16le(PCM signed 16-bit little-endian)", 2, 44100, AV_SAMPLE_FMT_S16, 1411200, -1, ""},
    };
    TempDir dir;
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(probe.LoadFile(MakeClip(dir, c.name, c.clip))) << probe.LastErrorMessage();
        TAudioStreamInfo info;
        // Index -1 asks for the first stream of the kind. In av.mp4 that is stream 1, since the
        // video is stream 0.
        probe.GetAudioStreamInfo(-1, info);
        if (c.codecName)
            EXPECT_EQ(info.CodecName, c.codecName);
        else
            EXPECT_NE(info.CodecName.find("(MP3 (MPEG audio layer 3))"), std::string::npos) << info.CodecName;
        EXPECT_EQ(info.Channels, c.channels);
        EXPECT_EQ(info.SampleRate, c.sampleRate);
        EXPECT_EQ(info.SampleFormat, c.format);
        if (c.bitRate == -2) {
            EXPECT_GT(info.BitRate, 0);
        } else {
            EXPECT_EQ(info.BitRate, c.bitRate);
        }
        if (c.startTime == -2) {
            EXPECT_GE(info.StartTime, 0);
        } else {
            EXPECT_EQ(info.StartTime, c.startTime);
        }
        // A stream that does not know its start keeps the libraries' "unset".
        if (c.startTime == -1) {
            EXPECT_EQ(info.StartPTS, AV_NOPTS_VALUE);
        }
        // Compressed audio is cut into whole frames, so the length can miss one second slightly.
        // An AAC frame of 1024 samples at 44100 Hz lasts about 23 ms, which fits within the 30 ms
        // allowed here.
        EXPECT_NEAR(static_cast<double>(info.Duration), 1e6, 0.03e6);
        EXPECT_GT(info.DurationPTS, 0);
        EXPECT_EQ(info.Language, c.language);

        // The same stream by its index.
        TAudioStreamInfo byIndex;
        probe.GetAudioStreamInfo(probe.FirstAudioStream(), byIndex);
        EXPECT_EQ(byIndex, info);
    }
}

TEST(ProbeRecords, VideoStreams) {
    TempDir dir;
    // The container says 4:3 pixels while the mpeg4 stream itself says square.
    MakeClip(dir, "pal.mp4", probetest::VideoOnlyClip(720, 576));
    // Reads pal.mp4, so that clip has to be written first. The braces hold one entry per stream:
    // its tags, here none, and the pixel shape the container states.
    probetest::remux(dir.file("pal.mp4"), dir.file("wide.mkv"), "matroska", {{{}, {4, 3}}});
    ClipSpec late = probetest::VideoOnlyClip();
    late.container = "mpegts";
    late.startOffsetSeconds = 1.4;
    MakeClip(dir, "late.ts", late);
    MakeClip(dir, "ntsc.mp4", probetest::VideoOnlyClip(320, 240, {30000, 1001}));
    // huffyuv in AVI states no pixel shape at all: square pixels are assumed.
    MakeClip(dir, "unknown.avi", probetest::VideoOnlyClip(720, 576, {25, 1}, "huffyuv"));

    struct Case {
        const char* name;
        int width, height;
        float aspect;
        AVPixelFormat format;
        AVRational rate;
        std::int64_t startTime, startPTS;
        std::int64_t duration;  // -1: the stream does not know it
        const char* codecName;
    };
    // Display aspect is width x pixel shape / height: pal.mp4 gives 720/576 = 1.25, while wide.mkv
    // gives 720x4 / (576x3) = 5/3, so the container's shape wins over the stream's. In late.ts 1.4
    // s on the 90000 Hz transport stream clock is 126000 ticks. In ntsc.mp4 30 frames of
    // 1001/30000 s last 1001000 microseconds.
    const Case cases[] = {
        {"pal.mp4", 720, 576, 1.25f, AV_PIX_FMT_YUV420P, {25, 1}, 0, 0, 1000000, "mpeg4(MPEG-4 part 2)"},
        {"wide.mkv", 720, 576, 5.0f / 3.0f, AV_PIX_FMT_YUV420P, {25, 1}, 0, 0, -1,
         "mpeg4(MPEG-4 part 2)"},
        {"late.ts", 160, 120, 4.0f / 3.0f, AV_PIX_FMT_YUV420P, {25, 1}, 1400000, 126000, 1000000,
         "mpeg4(MPEG-4 part 2)"},
        {"ntsc.mp4", 320, 240, 4.0f / 3.0f, AV_PIX_FMT_YUV420P, {30000, 1001}, 0, 0, 1001000,
         "mpeg4(MPEG-4 part 2)"},
        {"unknown.avi", 720, 576, 1.25f, AV_PIX_FMT_YUV422P, {25, 1}, 0, 0, 1000000,
         "huffyuv(Huffyuv / HuffYUV)"},
    };
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(probe.LoadFile(dir.file(c.name).string())) << probe.LastErrorMessage();
        TVideoStreamInfo info;
        probe.GetVideoStreamInfo(-1, info);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_FLOAT_EQ(info.DisplayAspect, c.aspect);
        EXPECT_EQ(info.PixelFormat, c.format);
        EXPECT_EQ(info.FrameRateNum, c.rate.num);
        EXPECT_EQ(info.FrameRateDen, c.rate.den);
        EXPECT_EQ(info.StartTime, c.startTime);
        EXPECT_EQ(info.StartPTS, c.startPTS);
        EXPECT_EQ(info.CodecName, c.codecName);
        EXPECT_EQ(info.Duration, c.duration);
        // DurationPTS is in stream units that differ by container, so only its sign is compared:
        // it must be unknown exactly when Duration is.
        EXPECT_EQ(info.DurationPTS < 0, c.duration < 0);
        // These clips hold a single video stream, so the primary stream is the one just queried.
        EXPECT_EQ(probe.PrimaryStartTime(), c.startTime);
    }
}

// How far the picture must be turned clockwise: from the display matrix that
// MP4 keeps, else from an old-style "rotate" tag, to the nearest quarter turn.
TEST(ProbeRecords, VideoRotation) {
    TempDir dir;
    const std::pair<const char*, int> turned[] = {
        {"upright.mp4", 0}, {"right.mp4", 90}, {"down.mp4", 180}, {"left.mp4", 270}};
    for (const auto& [name, degrees] : turned) {
        ClipSpec clip = probetest::VideoOnlyClip();
        clip.rotation = degrees;
        MakeClip(dir, name, clip);
    }
    const std::pair<const char*, const char*> tagged[] = {
        {"tag90.mkv", "90"}, {"tag-90.mkv", "-90"}, {"tag100.mkv", "100"},
        {"tag30.mkv", "30"}, {"tag-text.mkv", "sideways"}};
    // The source is the clip with no turn, which leaves the tag as the only thing that can change
    // the result.
    for (const auto& [name, tag] : tagged)
        probetest::remux(dir.file("upright.mp4"), dir.file(name), "matroska", {{{{"rotate", tag}}, {}}});

    // Expected angles lie in 0 to 270. The tag -90 wraps to 270, 100 is nearer to 90 than to 180,
    // 30 is nearer to 0 than to 90, and text that is no number counts as no turn.
    const std::pair<const char*, int> cases[] = {
        {"upright.mp4", 0}, {"right.mp4", 90},  {"down.mp4", 180},   {"left.mp4", 270},
        {"tag90.mkv", 90},  {"tag-90.mkv", 270}, {"tag100.mkv", 90}, {"tag30.mkv", 0},
        {"tag-text.mkv", 0},
    };
    TAVProbe probe;
    for (const auto& [name, rotation] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(probe.LoadFile(dir.file(name).string())) << probe.LastErrorMessage();
        TVideoStreamInfo info;
        probe.GetVideoStreamInfo(-1, info);
        EXPECT_EQ(info.Rotation, rotation);
        EXPECT_EQ(info.Width, 160) << "the stored size stays as it is";
    }
}

// Queries for streams that are not there, or not of the asked kind, leave the
// record unfilled and say why.
TEST(ProbeRecords, WrongStreamsAreRefused) {
    TempDir dir;
    const std::string av = MakeClip(dir, "av.mp4", probetest::VideoAudioClip());  // video 0, audio 1
    const std::string mp3 = MakeClip(dir, "audio.mp3", probetest::AudioOnlyClip("libmp3lame"));
    const std::string video = MakeClip(dir, "video.mp4", probetest::VideoOnlyClip());

    // Builds a query for one index. The sample rate is set beforehand so that a getter that merely
    // returned early would fail: the record must come back equal to a default one. The index is
    // captured by value because the inner lambda outlives this call.
    auto audio = [](int index) {
        return [index](TAVProbe& p) {
            TAudioStreamInfo info;
            info.SampleRate = 8000;
            p.GetAudioStreamInfo(index, info);
            return info == TAudioStreamInfo{};
        };
    };
    auto videoInfo = [](int index) {
        return [index](TAVProbe& p) {
            TVideoStreamInfo info;
            info.DisplayAspect = 2.0f;
            p.GetVideoStreamInfo(index, info);
            return info == TVideoStreamInfo{};
        };
    };
    // The answer is negated so that true means "refused" here too, as it does for the record
    // queries.
    auto isAudio = [](int index) { return [index](TAVProbe& p) { return !p.IsAudioStream(index); }; };
    auto isVideo = [](int index) { return [index](TAVProbe& p) { return !p.IsVideoStream(index); }; };

    struct Case {
        const char* what;
        std::string file;
        std::function<bool(TAVProbe&)> query;  // true: the record stayed unfilled / the answer is no
        const char* message;
    };
    // -1 means "the first one" only to the record getters, which then complain that no such stream
    // exists. IsVideoStream treats -1 as a plain bad index, as the getters treat -2.
    const Case cases[] = {
        {"no video in an audio file", mp3, videoInfo(-1), "no video stream."},
        {"no audio in a video file", video, audio(-1), "no audio stream."},
        {"video stream asked as audio", av, audio(0), "stream #0 is not audio stream."},
        {"audio stream asked as video", av, videoInfo(1), "stream #1 is not video stream."},
        {"index past the end", av, audio(2), "stream index #2 is invalid."},
        {"negative index", av, videoInfo(-2), "stream index #-2 is invalid."},
        {"IsAudioStream past the end", av, isAudio(2), "stream index #2 is invalid."},
        {"IsVideoStream of -1", av, isVideo(-1), "stream index #-1 is invalid."},
    };
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(probe.LoadFile(c.file)) << probe.LastErrorMessage();
        // Created after loading, so messages from opening the file are not counted, and anew for
        // each case, because two cases expect the same text for index 2 and the count must be one.
        LogCapture log;
        EXPECT_TRUE(c.query(probe));
        EXPECT_EQ(probe.LastErrorMessage(), c.message);
        EXPECT_EQ(log.Count(c.message, llError), 1);
    }

    // Right questions get answers and no complaint.
    ASSERT_TRUE(probe.LoadFile(av));
    LogCapture log;
    EXPECT_TRUE(probe.IsVideoStream(0));
    // Asking a valid index about the other kind is an ordinary "no" without a message, unlike
    // requesting its record, which is an error.
    EXPECT_FALSE(probe.IsAudioStream(0));
    EXPECT_TRUE(probe.IsAudioStream(1));
    EXPECT_FALSE(probe.IsVideoStream(1));
    EXPECT_EQ(log.Total(), 0);
}

TEST(ProbeRecords, PrimaryStreamIsTheFirstVideoElseTheFirstAudio) {
    TempDir dir;
    MakeClip(dir, "av.mp4", probetest::VideoAudioClip());
    // The last argument lists source streams in output order, so {1, 0} puts the audio ahead of
    // the video.
    probetest::remux(dir.file("av.mp4"), dir.file("audio-first.mkv"), "matroska", {}, {1, 0});
    ClipSpec late = probetest::AudioOnlyClip("mp2");
    late.container = "mpegts";
    late.startOffsetSeconds = 2.0;
    MakeClip(dir, "audio.ts", late);
    MakeClip(dir, "two.ts", probetest::TwoProgramClip());

    struct Case {
        const char* name;
        int firstAudio, firstVideo, primary;
        std::int64_t startTime;
    };
    // In audio-first.mkv the video is primary although it is stream 1. Only audio.ts, whose
    // missing video is reported as -1, falls back to the audio, and its 2.0 s offset becomes
    // 2000000.
    const Case cases[] = {
        {"audio-first.mkv", 0, 1, 1, 0},
        {"audio.ts", 0, -1, 0, 2000000},
        {"two.ts", 1, 0, 0, 1400000},
    };
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(probe.LoadFile(dir.file(c.name).string())) << probe.LastErrorMessage();
        EXPECT_EQ(probe.FirstAudioStream(), c.firstAudio);
        EXPECT_EQ(probe.FirstVideoStream(), c.firstVideo);
        EXPECT_EQ(probe.PrimaryStream(), c.primary);
        EXPECT_EQ(probe.PrimaryStartTime(), c.startTime);
    }
    // Closing must forget the last file: without the reset, two.ts would still answer stream 0 and
    // 1400000.
    probe.CloseFile();
    EXPECT_EQ(probe.PrimaryStream(), -1);
    EXPECT_EQ(probe.PrimaryStartTime(), 0);
}

}  // namespace
}  // namespace kolmo
