// SPDX-License-Identifier: GPL-2.0-or-later
// The H.264 header reader and the clip reader's profile, level and B-frame
// count give back what the encoder was told to write, from MP4's avcC record
// and from a transport stream's in-band parameter sets alike.
#include <gtest/gtest.h>

#include "support/H264Headers.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kolmo::testsupport {
namespace {

// Encodes short clips with known settings and checks that the readers report those settings. A
// HeaderCase pairs x264 options with the header values they should produce; the parameterised test
// makes the clip, takes the stream's extradata from readClip and parses it with readH264Headers.
// The other tests give the parser bytes without usable parameter sets, and check profile and
// B-frame count of MPEG-4 Part 2 clips.
struct HeaderCase {
    const char* name;
    const char* file;  // its extension picks the container
    std::map<std::string, std::string> x264;
    int profileIdc;
    bool constrained;  // Constrained Baseline
    int levelIdc;
    int refs;
    bool cabac;
    bool weightedP;
    bool bFrames;
};

// googletest finds this overload by the argument's type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class H264HeaderRead : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(H264HeaderRead, ReadsWhatTheEncoderWrote) {
    const HeaderCase& c = GetParam();
    TempDir dir;
    ClipSpec clip;
    clip.videoCodec = "libx264";
    clip.width = 176;
    clip.height = 144;
    clip.audio = false;
    clip.videoOptions = c.x264;
    makeClip(dir.file(c.file), clip);

    const ClipInfo info = readClip(dir.file(c.file));
    const StreamInfo* video = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    const auto h = readH264Headers(video->extradata);
    ASSERT_TRUE(h) << "extradata of " << video->extradata.size() << " bytes";
    EXPECT_EQ(h->profileIdc, c.profileIdc);
    EXPECT_EQ(h->constrainedBaseline(), c.constrained);
    EXPECT_EQ(h->levelIdc, c.levelIdc);
    EXPECT_EQ(video->level, c.levelIdc) << "the demuxer reads the same level";
    EXPECT_EQ(h->maxRefFrames, c.refs);
    EXPECT_EQ(h->cabac, c.cabac);
    EXPECT_EQ(h->weightedPred, c.weightedP);
    // Sizes are in macroblocks of 16 pixels: 176 / 16 = 11 and 144 / 16 = 9.
    EXPECT_EQ(h->widthMbs, 11);
    EXPECT_EQ(h->heightMbs, 9);
    EXPECT_TRUE(h->frameMbsOnly);
    EXPECT_EQ(video->decodedBFrames > 0, c.bFrames);
    // Duration and frame rate are left at ClipSpec's defaults, which must come to 25 frames;
    // changing those defaults breaks this check.
    EXPECT_EQ(video->decodedFrames, 25);
}

// The level number is ten times the level, so 4.1 is expected as 41. The reference count can
// exceed the refs option, because x264 raises it for B frames: refs 1 becomes 2 with plain B
// frames and 4 with the pyramid.
INSTANTIATE_TEST_SUITE_P(
    Streams, H264HeaderRead,
    ::testing::Values(
        HeaderCase{"BaselineInMp4", "b.mp4", {{"profile", "baseline"}, {"level", "1.2"}, {"refs", "2"}}, 66, true,
                   12, 2, false, false, false},
        HeaderCase{"MainWithBFramesInMp4", "m.mp4",
                   {{"profile", "main"}, {"level", "3.0"}, {"refs", "1"}, {"bf", "2"}, {"b-pyramid", "none"},
                    {"weightp", "0"}},
                   77, false, 30, 2, true, false, true},
        HeaderCase{"HighWithPyramidInTransportStream", "h.ts",
                   {{"profile", "high"}, {"level", "4.1"}, {"refs", "1"}, {"bf", "3"}, {"b-pyramid", "normal"}},
                   100, false, 41, 4, true, true, true}),
    [](const ::testing::TestParamInfo<HeaderCase>& p) { return std::string(p.param.name); });

TEST(H264HeaderRead, NothingFromWhatIsNoParameterSet) {
    // The result must be empty, not a partly filled header, for input that is empty, cut short or
    // of another kind.
    EXPECT_FALSE(readH264Headers({}));
    EXPECT_FALSE(readH264Headers({1, 66, 0, 30, 0xff, 0xe1, 0, 4, 0x67, 66}))
        << "an SPS that ends early, and no PPS";
    EXPECT_FALSE(readH264Headers({0, 0, 1, 0x65, 0x88, 0x84})) << "a slice, no parameter set";
}

TEST(ClipReader, Mpeg4PartTwoProfileAndBFrames) {
    TempDir dir;
    ClipSpec clip;
    clip.audio = false;
    makeClip(dir.file("simple.mp4"), clip);
    // The second clip differs from the first in this option alone, so a difference in profile
    // comes from the B frames.
    clip.videoOptions = {{"bf", "2"}};
    makeClip(dir.file("asp.mp4"), clip);

    // The ClipInfo objects are named so that they outlive the stream pointers taken from them
    // below.
    const ClipInfo simpleClip = readClip(dir.file("simple.mp4")), aspClip = readClip(dir.file("asp.mp4"));
    const StreamInfo* simple = simpleClip.firstStream(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* asp = aspClip.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(simple && asp);
    EXPECT_EQ(simple->profile, FF_PROFILE_MPEG4_SIMPLE);
    EXPECT_EQ(simple->decodedBFrames, 0);
    // Simple Profile has no B frames, so a stream that uses them has to be marked Advanced Simple.
    EXPECT_EQ(asp->profile, FF_PROFILE_MPEG4_ADVANCED_SIMPLE);
    EXPECT_GT(asp->decodedBFrames, 0);
}

}  // namespace
}  // namespace kolmo::testsupport
