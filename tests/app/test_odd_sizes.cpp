// SPDX-License-Identifier: GPL-2.0-or-later
// Sources whose sides are odd, or too small to be a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "ProfileSweep.h"
#include "app/profiles/Catalogue.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

constexpr int kMpeg4Video = 202;  // PSP edition: MPEG-4 Video (*.mp4), the source's size

// MPEG-4 in AVI; a lossless codec for sizes MPEG-4 cannot store (1x1).
std::string clipOf(const TempDir& dir, int width, int height, const std::string& codec = "mpeg4") {
    ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.durationSeconds = 0.3;
    spec.videoCodec = codec;
    const std::string extension = codec == "mpeg4" ? ".avi" : ".mkv";
    const std::string path = dir.file(std::to_string(width) + "x" + std::to_string(height) + extension).string();
    makeClip(path, spec);
    return path;
}

}  // namespace

// A profile that keeps the source's size rounds an odd one down to even
// sides once, before letter box works out its bars.
TEST(OddSizes, AProfileKeepingTheSourcesSizeRoundsItToEvenSides) {
    TempDir dir;
    TGlobalObject global;
    global.ApplyEdition(EditionOf(EditionKind::Psp), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
    const TTaskOutcome done =
        ConvertWithBatch(global, kMpeg4Video, clipOf(dir, 321, 241), (dir.path() / "out").string(), {{"parazoom", "lbox"}});
    ASSERT_EQ(done.Result, TTaskOutcome::Converted) << done.Message;
    const StreamInfo* video = readClip(done.Output).firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
}

TEST(OddSizes, APictureBelowTheSmallestFrameIsRefusedSayingWhy) {
    TempDir dir;
    TGlobalObject global;
    global.ApplyEdition(EditionOf(EditionKind::Psp), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
    for (const auto& [width, height, codec] : {std::tuple{2, 2, "mpeg4"}, {1, 1, "ffv1"}, {15, 240, "ffv1"}}) {
        const TTaskOutcome done = ConvertWithBatch(global, kMpeg4Video, clipOf(dir, width, height, codec),
                                                   (dir.path() / "out").string());
        EXPECT_EQ(done.Result, TTaskOutcome::Failed);
        EXPECT_EQ(done.Message, "The video's picture is " + std::to_string(width) + "x" + std::to_string(height) +
                                    ": the width and height must be 16 to 8192.");
    }
}
