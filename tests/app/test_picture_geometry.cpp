// SPDX-License-Identifier: GPL-2.0-or-later
// The picture the user chose is the picture that converts: a crop drawn on a
// four-colour clip keeps that part in every zoom mode, on a rotated clip the
// crop is measured on the upright picture, and a trim to the end counts its
// progress from the trim start to 100 %.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "app/batch/BatchSession.h"
#include "BatchFollower.h"
#include "app/profiles/Catalogue.h"
#include "app/options/ZoomGeometry.h"
#include "support/MediaMaker.h"
#include "support/PictureReader.h"

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

constexpr int kAviCode = 204;  // PSP edition "AVI": MPEG-4 video, quick to encode

struct Conversion {
    TTaskOutcome Outcome;
    std::vector<int> Percents;  // every progress report's percentage
};

// Converts one file through the batch with the given record and choices.
Conversion convert(const TempDir& dir, TlvFilesRecord job, const std::map<std::string, std::string>& choices) {
    TGlobalObject global;
    global.ApplyEdition(EditionOf(EditionKind::Psp), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
    TBatchSession batch(global);
    batch.SetProfileCode(kAviCode);
    batch.SetOutputDir((dir.path() / "out").string());
    batch.SetOverrides(choices);
    batch.SetReportInterval(100);
    Conversion result;
    batch.Start({{job, true, job.SourceFile}}, 1, {});
    FollowBatch(batch, std::chrono::seconds(120), [&result](const TBatchNews& news) {
        for (const TTaskProgress& p : news.Progress) result.Percents.push_back(TaskPercent(p));
    });
    result.Outcome = batch.Outcomes().at(0);
    return result;
}

std::array<uint8_t, 3> centreColour(const std::string& file) {
    const TPicture p = readPicture(file, 0.2);
    return p.at(p.width / 2, p.height / 2);
}

bool near(const std::array<uint8_t, 3>& c, const uint8_t* expected) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int{c[i]} - int{expected[i]}) > 48) return false;
    return true;
}

std::string colourText(const std::array<uint8_t, 3>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

std::string quadrantClip(const TempDir& dir, int width, int height, int rotation = 0) {
    ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.rotation = rotation;
    spec.quadrants = true;
    spec.audio = false;
    spec.durationSeconds = 0.4;
    const std::string path = dir.file("quadrants.mp4").string();
    makeClip(path, spec);
    return path;
}

}  // namespace

// Each crop keeps (most of) one quadrant of a 640x360 picture; whatever the
// zoom makes of it, the middle of the output is that quadrant's colour.
TEST(PictureGeometry, TheCropKeepsThePartDrawnInEveryZoomMode) {
    struct CropCase {
        const char* name;
        TCrop crop;  // top, bottom, left, right
        int quadrant;
    };
    const CropCase crops[] = {
        {"top left, top and left margins 0", {0, 180, 0, 320}, 0},
        {"bottom right, bottom and right margins 0", {180, 0, 320, 0}, 3},
        {"top right, uneven margins", {20, 200, 340, 40}, 1},
        {"bottom left, odd sizes", {190, 30, 12, 330}, 2},
    };
    TempDir dir;
    const std::string source = quadrantClip(dir, 640, 360);
    for (const char* zoom : {"full", "lbox", "pan", "center"})
        for (const CropCase& c : crops) {
            SCOPED_TRACE(std::string(zoom) + ": " + c.name);
            TlvFilesRecord job;
            job.SourceFile = source;
            job.Zoom = zoom;
            job.CropTop = c.crop.Top;
            job.CropBottom = c.crop.Bottom;
            job.CropLeft = c.crop.Left;
            job.CropRight = c.crop.Right;
            const Conversion done = convert(dir, job, {{"paraVideoSize", "320x240"}});
            ASSERT_EQ(done.Outcome.Result, TTaskOutcome::Converted) << done.Outcome.Message;
            const auto colour = centreColour(done.Outcome.Output);
            EXPECT_TRUE(near(colour, kQuadrantColours[c.quadrant])) << colourText(colour);
            std::filesystem::remove(done.Outcome.Output);
        }
}

// A phone video stored 320x180 and shown upright (180x320): margins measured
// on the upright picture keep the same part of the upright picture.
TEST(PictureGeometry, ACropOnARotatedClipIsMeasuredUpright) {
    TempDir dir;
    const std::string source = quadrantClip(dir, 320, 180, 90);
    TlvFilesRecord job;
    job.SourceFile = source;
    job.Zoom = "full";
    const Conversion whole = convert(dir, job, {{"paraVideoSize", "as source"}});
    ASSERT_EQ(whole.Outcome.Result, TTaskOutcome::Converted) << whole.Outcome.Message;
    const TPicture upright = readPicture(whole.Outcome.Output, 0.2);
    ASSERT_EQ(upright.width, 180);
    ASSERT_EQ(upright.height, 320);
    // Keep the lower left quarter of the upright picture.
    job.CropTop = 160;
    job.CropRight = 90;
    const Conversion cropped = convert(dir, job, {{"paraVideoSize", "as source"}});
    ASSERT_EQ(cropped.Outcome.Result, TTaskOutcome::Converted) << cropped.Outcome.Message;
    const auto colour = centreColour(cropped.Outcome.Output);
    const auto expected = upright.at(45, 240);
    EXPECT_TRUE(near(colour, expected.data())) << colourText(colour) << " against " << colourText(expected);
}

TEST(PictureGeometry, ATrimToTheEndCountsFromItsStartTo100Percent) {
    TempDir dir;
    ClipSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.durationSeconds = 20.0;
    const std::string source = dir.file("twenty.mp4").string();
    makeClip(source, spec);
    TlvFilesRecord job;
    job.SourceFile = source;
    job.TrimStart = 10'000'000;
    const Conversion done = convert(dir, job, {{"paraVideoSize", "as source"}});
    ASSERT_EQ(done.Outcome.Result, TTaskOutcome::Converted) << done.Outcome.Message;
    ASSERT_FALSE(done.Percents.empty());
    EXPECT_EQ(done.Percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(done.Percents.begin(), done.Percents.end()));
    const ClipInfo info = readClip(done.Outcome.Output);
    EXPECT_NEAR(info.durationSeconds(), 10.0, 0.2);
}
