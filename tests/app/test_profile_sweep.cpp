// SPDX-License-Identifier: GPL-2.0-or-later
// Every profile of both editions converts a short clip with its default
// choices, from an empty settings folder, and the output holds what the
// profile promises: container, codecs, frame size and length.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "ProfileSweep.h"
#include "app/batch/BatchSession.h"
#include "app/profiles/Catalogue.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

struct ProfileCase {
    EditionKind edition;
    int code;
};

void PrintTo(const ProfileCase& c, std::ostream* out) {
    *out << (c.edition == EditionKind::Psp ? "psp " : "general ") << c.code;
}

std::vector<ProfileCase> everyProfile() {
    std::vector<ProfileCase> cases;
    for (EditionKind edition : {EditionKind::Psp, EditionKind::General})
        for (const TProfileRef& p : ListProfiles(CatalogueOf(edition))) cases.push_back({edition, p.Code});
    return cases;
}

class ProfileSweep : public ::testing::TestWithParam<ProfileCase> {};

}  // namespace

TEST_P(ProfileSweep, DefaultChoicesConvert) {
    const ProfileCase c = GetParam();
    TempDir dir;
    TGlobalObject global;
    global.ApplyEdition(EditionOf(c.edition), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
    const TProfileExpectation expected = ExpectedOutput(IniFile(global.FormatIniPath()), c.code, 320, 240);

    ClipSpec clip;
    clip.width = 320;
    clip.height = 240;
    // The slow modern encoders at their default speed get a shorter clip.
    const bool slowEncoder = expected.VideoCodec == "hevc" || expected.VideoCodec == "av1" || expected.VideoCodec == "vp9";
    clip.durationSeconds = slowEncoder ? 0.5 : 2.0;
    const std::string source = dir.file("clip.mp4").string();
    makeClip(source, clip);

    const TTaskOutcome outcome = ConvertWithBatch(global, c.code, source, (dir.path() / "out").string());
    ASSERT_EQ(outcome.Result, TTaskOutcome::Converted) << outcome.Message;
    const ClipInfo info = readClip(outcome.Output);
    EXPECT_EQ(info.formatName, expected.DemuxerName);
    const StreamInfo* video = info.firstStream(AVMEDIA_TYPE_VIDEO);
    if (expected.VideoCodec.empty()) {
        EXPECT_EQ(video, nullptr);
    } else {
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codecName, expected.VideoCodec);
        EXPECT_EQ(video->width, expected.Width);
        EXPECT_EQ(video->height, expected.Height);
        EXPECT_GT(video->decodedFrames, 0);
        EXPECT_EQ(video->decodeErrors, 0);
    }
    const StreamInfo* audio = info.firstStream(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codecName, expected.AudioCodec);
    EXPECT_NEAR(audio->decodedSamples / double(audio->sampleRate), clip.durationSeconds, 0.2);
}

INSTANTIATE_TEST_SUITE_P(BothEditions, ProfileSweep, ::testing::ValuesIn(everyProfile()),
                         [](const ::testing::TestParamInfo<ProfileCase>& p) {
                             return std::string(p.param.edition == EditionKind::Psp ? "psp_" : "general_") +
                                    std::to_string(p.param.code);
                         });

// Sources of odd sizes in every zoom mode: each profile converts them or
// refuses them saying why; none fails in the filters (a frame kept or
// derived from the source is rounded to even sides before the zoom's crop,
// scaling and bars are worked out).
TEST_P(ProfileSweep, OddSourceSizesNeverFailInTheFilters) {
    const ProfileCase c = GetParam();
    TempDir dir;
    TGlobalObject global;
    global.ApplyEdition(EditionOf(c.edition), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
    for (const auto& [width, height] : {std::pair{321, 241}, {639, 359}}) {
        ClipSpec clip;
        clip.width = width;
        clip.height = height;
        clip.durationSeconds = 0.2;
        const std::string source = dir.file("odd.avi").string();
        makeClip(source, clip);
        for (const char* zoom : {"full", "lbox", "pan", "center"}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + zoom);
            const TTaskOutcome outcome =
                ConvertWithBatch(global, c.code, source, (dir.path() / "out").string(), {{"parazoom", zoom}});
            if (outcome.Result == TTaskOutcome::Converted) {
                std::filesystem::remove(outcome.Output);
                continue;
            }
            EXPECT_EQ(outcome.Result, TTaskOutcome::Failed);
            EXPECT_FALSE(outcome.Message.empty());
            EXPECT_EQ(outcome.Message.find("filters"), std::string::npos) << outcome.Message;
            std::cout << "refused: " << outcome.Message << "\n";
        }
    }
}
