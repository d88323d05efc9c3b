// SPDX-License-Identifier: GPL-2.0-or-later
// Faults of the engine's error paths and of damaged inputs, each shown on a
// small generated clip (damaged by the test where the fault needs it).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "DamagedMedia.h"
#include "EngineRunner.h"
#include "EngineTestHelpers.h"
#include "LogRecorder.h"
#include "engine/CustomFFmpeg.h"
#include "services/FFmpegLoader.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/display.h>
}

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;

namespace {

// An H.264 and AAC clip in Matroska whose video stream has no picture at
// all: the stream scan finds no pixel format for it.
std::filesystem::path clipWithoutPictures(const TempDir& dir) {
    ClipSpec clip = h264Aac(1.0);
    for (int i = 0; i < 25; ++i) clip.skipFrames.push_back(i);
    const auto path = dir.file("no-pictures.mkv");
    makeClip(path, clip);
    return path;
}

// The clockwise rotation a stream of a file carries (display matrix or tag).
struct Orientation {
    int width = 0, height = 0;
    double rotation = 0.0;
    bool tagged = false;
};

Orientation readOrientation(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    Orientation o;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return o;
    AVInputContextPtr ic(raw);
    avformat_find_stream_info(raw, nullptr);
    const int v = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) return o;
    const AVStream* st = raw->streams[v];
    o.width = st->codecpar->width;
    o.height = st->codecpar->height;
    if (const auto* m = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)))
        o.rotation = -av_display_rotation_get(m);
    const AVDictionaryEntry* tag = av_dict_get(st->metadata, "rotate", nullptr, 0);
    o.tagged = tag != nullptr;
    if (tag && o.rotation == 0.0) o.rotation = std::stod(tag->value);  // Matroska keeps the tag only
    return o;
}

}  // namespace

// A failed encoder open used to print its line three times (an error line,
// the run's end and the caller); the run's end says it once.
TEST(EngineFaults, RunEndingMessageIsLoggedOnce) {
    TempDir dir;
    ClipSpec c;
    c.audio = false;
    const auto src = dir.file("src.mp4");
    makeClip(src, c);
    LogRecorder log(llVerbose);
    const EngineResult r = ConvertWithEngine(src, {}, dir.file("out.3gp"), {{"vcodec", "h263"}});
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(log.Count("Error while opening encoder for output stream #0.0"), 1) << log.All();
}

// A disk that fills up is noticed at the first write that fails, and the run
// ends with the system's text for it, naming the file.
TEST(EngineFaults, FullDiskEndsTheRunAtTheFirstFailedWrite) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    ClipSpec c;
    c.width = 320;
    c.height = 240;
    c.durationSeconds = 6.0;  // more than the 256 kB the file's buffer holds
    const auto src = dir.file("src.mp4");
    makeClip(src, c);
    const EngineResult r =
        ConvertWithEngine(src, {}, "/dev/full", {{"f", "avi"}, {"vcodec", "mjpeg"}, {"qscale", "1"}});
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.message, "/dev/full: No space left on device");
}

// Packets a bitstream filter of a copied stream holds at the end reach the file.
TEST(EngineFaults, BitstreamFiltersOfCopiedStreamsAreFlushed) {
    TempDir dir;
    ClipSpec c;
    c.video = false;
    c.audioCodec = "pcm_s16le";
    c.durationSeconds = 0.6;  // 26460 samples: 26 packets of 1000 and 460 left over
    const auto src = dir.file("tone.wav");
    makeClip(src, c);
    const auto out = dir.file("copy.wav");
    const EngineResult r = ConvertWithEngine(src, {}, out, {{"acodec", "copy"}, {"absf", "pcm_rechunk=n=1000:pad=0"}});
    ASSERT_TRUE(r.finished) << r.message;
    const ClipInfo info = readClip(out);
    const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->decodedSamples, 26460);
}

// Text subtitles go to the container's own subtitle encoder; where it cannot
// take them the stream is left out with a warning, and the run goes on.
TEST(EngineFaults, SubtitlesUseTheContainersDefaultEncoder) {
    TempDir dir;
    ClipSpec c;
    c.container = "matroska";
    c.subtitleCodec = "subrip";
    const auto src = dir.file("src.mkv");
    makeClip(src, c);
    struct Case {
        const char* file;
        const char* codec;  // nullptr: no subtitle stream
    } cases[] = {{"out.mkv", "ass"}, {"out.mp4", "mov_text"}, {"out.ts", nullptr}};
    for (const Case& k : cases) {
        LogRecorder log(llWarning);
        const EngineResult r = ConvertWithEngine(src, {}, dir.file(k.file), {{"vcodec", "mpeg4"}});
        ASSERT_TRUE(r.finished) << k.file << ": " << r.message;
        const ClipInfo info = readClip(dir.file(k.file));
        const StreamInfo* s = info.firstStream(AVMEDIA_TYPE_SUBTITLE);
        if (!k.codec) {
            EXPECT_EQ(s, nullptr) << k.file;
            EXPECT_TRUE(log.Contains("subtitles left out")) << log.All();
            continue;
        }
        ASSERT_NE(s, nullptr) << k.file << info.summary() << log.All();
        EXPECT_EQ(s->codecName, k.codec) << k.file;
        EXPECT_EQ(s->packets, 2) << k.file;
    }
}

// Sizes whose pixel count overflows an int are refused with a message,
// whether the option gives them or a file's header does.
TEST(EngineFaults, HugeFrameSizesAreRefused) {
    TFFmpeg engine;
    EXPECT_EQ(errorOf([&] { engine.SetOption("s", "100000x100000"); }),
              "Incorrect frame size: 100000x100000 is too large");

    // The same size in a file's header: the run ends with a message.
    TempDir dir;
    ClipSpec c;
    c.videoCodec = "rawvideo";
    c.audio = false;
    c.durationSeconds = 0.2;
    const auto src = dir.file("raw.avi");
    makeClip(src, c);
    std::vector<std::uint8_t> bytes = ReadBytes(src);
    const std::size_t strf = FindBytes(bytes, "strf");
    ASSERT_NE(strf, std::string::npos);
    PutLe32(bytes, strf + 12, 100000);  // biWidth
    PutLe32(bytes, strf + 16, 100000);  // biHeight
    WriteBytes(src, bytes);
    const EngineResult r = ConvertWithEngine(src, {}, dir.file("out.avi"), {{"vcodec", "mpeg4"}});
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.message.empty());
}

// A stream whose pictures the scan could not decode has no pixel format: the
// run ends with a message when it is the only stream, and goes on without
// it when another stream remains.
TEST(EngineFaults, VideoWithUnknownPixelFormat) {
    TempDir dir;
    const auto src = clipWithoutPictures(dir);
    {
        LogRecorder log(llWarning);
        const EngineResult r = ConvertWithEngine(src, {}, dir.file("both.avi"), {{"vcodec", "mpeg4"}, {"acodec", "mp2"}});
        ASSERT_TRUE(r.finished) << r.message;
        const ClipInfo info = readClip(dir.file("both.avi"));
        EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_NE(info.firstStream(AVMEDIA_TYPE_AUDIO), nullptr);
        EXPECT_TRUE(log.Contains("unknown pixel format")) << log.All();
    }
    const EngineResult r = ConvertWithEngine(src, {}, dir.file("video.avi"), {{"vcodec", "mpeg4"}, {"an", "1"}});
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.message, "Input stream #0.0: video pixel format is unknown, stream cannot be decoded");
    EXPECT_FALSE(std::filesystem::exists(dir.file("video.avi")));
}

// The stream scan of one engine does not wait for the codec lock that
// another engine holds while it opens its codecs.
TEST(EngineFaults, StreamScanRunsWithoutTheCodecLock) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    makeClip(src, ClipSpec{});
    TFFmpeg engine;  // freed after the lock is given back: freeing closes codecs under it
    std::unique_lock<std::recursive_mutex> held(CodecLock());
    auto opened = std::async(std::launch::async, [&] { return engine.OpenInputFile(src.string()); });
    const bool done = opened.wait_for(10s) == std::future_status::ready;
    held.unlock();
    ASSERT_TRUE(done) << "the scan waited for the codec lock";
    EXPECT_TRUE(opened.get());
}

// Phone videos: re-encoded pictures are turned upright and carry no rotation;
// copied streams keep theirs.
TEST(EngineFaults, RotatedVideo) {
    TempDir dir;
    ClipSpec c;
    c.rotation = 90;
    c.audio = false;
    const auto src = dir.file("phone.mp4");
    makeClip(src, c);
    ASSERT_DOUBLE_EQ(readOrientation(src).rotation, 90.0);
    struct Case {
        const char* file;
        OptionList options;
        int width, height;
        double rotation;
    } cases[] = {
        {"upright.mp4", {{"vcodec", "mpeg4"}}, 120, 160, 0.0},
        {"upright-small.mp4", {{"vcodec", "mpeg4"}, {"s", "60x80"}}, 60, 80, 0.0},
        {"copy.mp4", {{"vcodec", "copy"}}, 160, 120, 90.0},
        {"copy.mkv", {{"vcodec", "copy"}}, 160, 120, 90.0},
    };
    for (const Case& k : cases) {
        const EngineResult r = ConvertWithEngine(src, {}, dir.file(k.file), k.options);
        ASSERT_TRUE(r.finished) << k.file << ": " << r.message;
        const Orientation o = readOrientation(dir.file(k.file));
        EXPECT_EQ(o.width, k.width) << k.file;
        EXPECT_EQ(o.height, k.height) << k.file;
        EXPECT_DOUBLE_EQ(o.rotation, k.rotation) << k.file;
        EXPECT_FALSE(o.tagged && k.rotation == 0.0) << k.file;
    }
}

// A muxer or encoder that refuses says why in its last error line: that
// reason leads the run's message, the generic text follows it.
TEST(EngineFaults, TheLibrarysOwnReasonLeadsTheMessage) {
    TempDir dir;
    ClipSpec videoOnly;
    videoOnly.audio = false;
    const auto silent = dir.file("silent.mp4");
    makeClip(silent, videoOnly);
    const auto both = dir.file("both.mp4");
    makeClip(both, ClipSpec{});
    struct Case {
        const char* what;
        std::filesystem::path source;
        const char* output;
        OptionList options;
        const char* message;
    };
    const Case cases[] = {
        {"a PSP file without sound", silent, "psp.mp4", {{"f", "psp"}},
         "PSP mode need one video and one audio stream (Could not write header for output file #0)"},
        {"an MP2 bitrate that does not exist", both, "mp2.mkv", {{"acodec", "mp2"}, {"ab", "7000"}},
         "bitrate 7 is not allowed in mp2 (Error while opening encoder for output stream #0.1 (Audio))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EngineResult r = ConvertWithEngine(c.source, {}, dir.file(c.output), c.options);
        ASSERT_TRUE(r.failed);
        EXPECT_EQ(r.message, c.message);
    }
}
