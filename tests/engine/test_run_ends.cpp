// Runs that must end, however they end: an encoder that fails to open beside
// one that opened, a stop before the first picture. These run under a
// time-out (CMakeLists.txt): a hang shows as a failed test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "EngineRunner.h"
#include "engine/CustomFFmpeg.h"
#include "support/MediaMaker.h"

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
