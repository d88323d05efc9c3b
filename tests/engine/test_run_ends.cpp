// SPDX-License-Identifier: GPL-2.0-or-later
// Runs that must end, however they end: an encoder that fails to open beside
// one that opened, a stop before the first picture, an input that stops
// delivering data. These run under a time-out (CMakeLists.txt): a hang
// shows as a failed test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "EngineRunner.h"
#include "engine/CustomFFmpeg.h"
#include "engine/run/StopFlags.h"
#include "support/MediaMaker.h"
#include "support/StalledPipe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;

namespace {

// An AV1 encoder of this machine: they run threads of their own and wait for
// an end of stream in their teardown. Empty when there is none.
std::string av1Encoder() {
    for (const char* name : {"libsvtav1", "libaom-av1"})
        if (avcodec_find_encoder_by_name(name)) return name;
    return {};
}

// Half a second of mpeg4 video with 5.1(side) AC-3 sound in Matroska.
std::filesystem::path surroundClip(const TempDir& dir) {
    ClipSpec clip;
    clip.audioCodec = "ac3";
    clip.channels = 6;  // the default six-channel layout: 5.1(side)
    clip.durationSeconds = 0.5;
    const auto path = dir.file("surround.mkv");
    makeClip(path, clip);
    return path;
}

OptionList av1With(const OptionList& audio) {
    OptionList options{{"vcodec", av1Encoder()}};
    if (av1Encoder() == "libaom-av1") options.push_back({"cpu-used", "8"});
    options.insert(options.end(), audio.begin(), audio.end());
    return options;
}

}  // namespace

// The video encoder opens first; the audio encoder then refuses. The opened
// video encoder has to be ended and freed without having seen any picture.
TEST(RunEnds, WhenAnAudioEncoderFailsBesideAnOpenedVideoEncoder) {
    if (av1Encoder().empty()) GTEST_SKIP() << "no AV1 encoder";
    TempDir dir;
    const auto src = surroundClip(dir);
    struct Case {
        const char* what;
        OptionList audio;
        bool mustFail;
    };
    const std::vector<Case> cases{
        {"libopus on a 5.1(side) source", {{"acodec", "libopus"}}, false},
        {"mp2 at a bitrate it does not have", {{"acodec", "mp2"}, {"ab", "7000"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BoundedResult r = ConvertBounded(src, dir.file("out.mkv"), av1With(c.audio), 20s);
        EXPECT_TRUE(r.ended) << r.message;
        EXPECT_FALSE(r.refused) << r.message;
        if (c.mustFail) {
            EXPECT_TRUE(r.failed);
            EXPECT_NE(r.message.find("Error while opening encoder for output stream #0.1"), std::string::npos)
                << r.message;
        } else {
            EXPECT_TRUE(r.finished || r.failed) << r.message;
        }
    }
}

// A stop asked for as the run starts: the video encoder may end without a
// single picture.
TEST(RunEnds, WhenStoppedAtOnceWithAnAv1Encoder) {
    if (av1Encoder().empty()) GTEST_SKIP() << "no AV1 encoder";
    TempDir dir;
    const auto src = surroundClip(dir);
    const BoundedResult r = ConvertBounded(src, dir.file("out.mkv"), av1With({{"acodec", "ac3"}}), 20s,
                                           [](TFFmpeg& engine) { engine.StopConvert(false); });
    EXPECT_TRUE(r.ended) << r.message;
}

namespace {

// Four seconds of video and sound: its first half is enough for the
// opening's stream scan, so a pipe that stalls there stalls the run.
std::filesystem::path longerClip(const TempDir& dir) {
    ClipSpec clip;
    clip.durationSeconds = 4.0;
    clip.pattern = ClipSpec::Pattern::Noise;  // bytes enough to fill the pipe
    const auto path = dir.file("clip.mkv");
    makeClip(path, clip);
    return path;
}

std::size_t half(const std::filesystem::path& path) { return std::filesystem::file_size(path) / 2; }

// Opens and converts input (a pipe) with a time-out of one second; the
// message of whatever failed.
std::string convertStalled(const std::filesystem::path& input, const std::filesystem::path& output) {
    return ConvertWithEngine(input, {{"rw_timeout", "1000000"}}, output, {}).message;
}

}  // namespace

// A pipe whose writer goes silent, while the input is opened (its first
// bytes only) and while it is converted (half of it).
TEST(StalledInput, FailsAfterTheTimeOutWithoutData) {
    TempDir dir;
    const auto clip = longerClip(dir);
    struct Case {
        const char* what;
        std::size_t bytes;
    };
    for (const Case& c : {Case{"while opening", 2048}, Case{"while converting", half(clip)}}) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("stall ") + c.what + ".fifo";
        StalledPipe pipe(dir.file(name), clip, c.bytes);
        const std::string message = convertStalled(pipe.path(), dir.file("out.mkv"));
        EXPECT_NE(message.find(name + ": no data for 1 s"), std::string::npos) << message;
    }
}

// The default time-out is a minute: a stop, the run's own or the process's,
// has to end the wait long before that.
TEST(StalledInput, AStopEndsTheWait) {
    TempDir dir;
    const auto clip = longerClip(dir);
    const std::vector<std::pair<const char*, std::function<void(TFFmpeg&)>>> stops{
        {"the run's stop", [](TFFmpeg& engine) { engine.StopConvert(false); }},
        {"the global stop", [](TFFmpeg&) { RequestGlobalStop(); }},
    };
    for (const auto& [what, stop] : stops) {
        SCOPED_TRACE(what);
        StalledPipe pipe(dir.file(std::string(what) + ".fifo"), clip, half(clip));
        const BoundedResult r = ConvertBounded(pipe.path(), dir.file("out.mkv"), {}, 10s, [&](TFFmpeg& engine) {
            while (!pipe.FirstPartWritten()) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(200ms);  // the run waits for data by now
            stop(engine);
        });
        ClearGlobalStop();
        EXPECT_TRUE(r.ended) << r.message;
        EXPECT_FALSE(r.failed) << r.message;
    }
}

// A stop while the input is still being opened: the opening fails at once.
TEST(StalledInput, AStopEndsTheOpening) {
    TempDir dir;
    const auto clip = longerClip(dir);
    StalledPipe pipe(dir.file("stall.fifo"), clip, 2048);
    TFFmpeg engine;
    auto opened = std::async(std::launch::async, [&] { return engine.OpenInputFile(pipe.path().string()); });
    while (!pipe.FirstPartWritten()) std::this_thread::sleep_for(5ms);
    engine.StopConvert(false);
    ASSERT_EQ(opened.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(opened.get());
}
