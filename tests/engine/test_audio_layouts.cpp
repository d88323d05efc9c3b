// SPDX-License-Identifier: GPL-2.0-or-later
// Audio encoders that do not take the source's channel layout get the
// nearest one they take: the same channels in other places, or a downmix
// when they take fewer. Outputs are read back with the libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineRunner.h"
#include "LogRecorder.h"
#include "support/LayoutTone.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;

namespace {

// Half a second of 5.1(side) AC-3, as DVDs and broadcasts carry it.
std::filesystem::path sideSurroundAc3(const TempDir& dir) {
    ClipSpec clip;
    clip.video = false;
    clip.audioCodec = "ac3";
    clip.channels = 6;  // the default six-channel layout: 5.1(side)
    clip.durationSeconds = 0.5;
    const auto path = dir.file("side51-ac3.mka");
    makeClip(path, clip);
    return path;
}

std::filesystem::path pcm(const TempDir& dir, const std::string& layout) {
    const auto path = dir.file("pcm-" + layout + ".wav");
    makeLayoutTone(path, layout, 0.5);
    return path;
}

struct LayoutCase {
    const char* what;
    std::filesystem::path source;
    std::string output;
    OptionList options;
    int channels;
    std::string layout;  // as the output's decoder names it
    std::string note;    // the log's note of the change; empty: none
};

}  // namespace

TEST(AudioLayouts, EncodersGetTheNearestLayoutTheyTake) {
    TempDir dir;
    const auto ac3 = sideSurroundAc3(dir);
    const auto side = pcm(dir, "5.1(side)");
    const auto back = pcm(dir, "5.1");
    const auto quad = pcm(dir, "quad");
    const std::string opusNote = "5.1(side) is not taken by libopus; converting to 5.1";
    const std::vector<LayoutCase> cases{
        {"AC-3 5.1(side) to Opus", ac3, "a.mka", {{"acodec", "libopus"}}, 6, "5.1", opusNote},
        {"PCM 5.1(side) to Opus", side, "b.mka", {{"acodec", "libopus"}}, 6, "5.1", opusNote},
        {"AC-3 5.1(side) to Vorbis", ac3, "c.ogg", {{"acodec", "libvorbis"}}, 6, "5.1", ""},
        {"AC-3 5.1(side) to AAC", ac3, "d.m4a", {{"acodec", "aac"}}, 6, "5.1", ""},
        {"PCM 5.1(side) to AAC", side, "e.m4a", {{"acodec", "aac"}}, 6, "5.1", ""},
        {"quad, a layout Opus takes, stays", quad, "f.mka", {{"acodec", "libopus"}}, 4, "quad", ""},
        {"PCM 5.1 to MP3 is downmixed", back, "g.mp3", {{"acodec", "libmp3lame"}}, 2, "stereo",
         "5.1 is not taken by libmp3lame; converting to stereo"},
        {"AC-3 5.1(side) to MP2 is downmixed", ac3, "h.mp2", {{"acodec", "mp2"}}, 2, "stereo",
         "5.1(side) is not taken by mp2; converting to stereo"},
        {"a channel count the encoder takes wins", back, "i.mp3", {{"acodec", "libmp3lame"}, {"ac", "1"}}, 1,
         "mono", ""},
        {"a channel count it does not take gives way", ac3, "j.mka", {{"acodec", "libmp3lame"}, {"ac", "6"}}, 2,
         "stereo", "5.1(side) is not taken by libmp3lame; converting to stereo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogRecorder log(llVerbose);
        const EngineResult r = ConvertWithEngine(c.source, {}, dir.file(c.output), c.options);
        ASSERT_TRUE(r.finished) << r.message;
        const ClipInfo info = readClip(dir.file(c.output));
        const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->channels, c.channels);
        EXPECT_EQ(a->channelLayout, c.layout);
        // Remapped or downmixed, the tone is still there (counted over the
        // encoders' priming silence too, so a little low).
        EXPECT_NEAR(a->toneHz, 420.0, 40.0);
        if (c.note.empty())
            EXPECT_FALSE(log.Contains("is not taken by")) << log.All();
        else
            EXPECT_EQ(log.Count(c.note), 1) << log.All();
    }
}
