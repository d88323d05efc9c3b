// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include "TranscodeHarness.h"
#include "engine/FFmpegException.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;

// One video-only clip is converted once per table row, and each result is read back from disk, so
// the checks cover what was really written to the container and not only what the engine reported.
// The last row repeats the mpeg4 encoder with another picture size, which adds the scaler to the
// path.
TEST(Transcode, VideoConversionsKeepSizeFramesAndDuration) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    ClipSpec clip = h264Aac();
    clip.audio = false;
    makeClip(src, clip);

    struct Case {
        const char* file;
        const char* vcodec;
        const char* expectCodec;
        int width, height;
    };
    const Case cases[] = {
        {"out.mp4", "mpeg4", "mpeg4", 160, 120},
        {"out.mpg", "mpeg2video", "mpeg2video", 160, 120},
        {"out.avi", "mjpeg", "mjpeg", 160, 120},
        {"scaled.mp4", "mpeg4", "mpeg4", 96, 72},
    };
    // The rows share the source but write to different names, so a later row cannot read back an
    // earlier row's output.
    for (const Case& c : cases) {
        HarnessOutput out;
        out.videoCodec = c.vcodec;
        out.width = c.width;
        out.height = c.height;
        HarnessResult r = RunTranscode({src}, dir.file(c.file), out);
        EXPECT_TRUE(r.finished) << c.file;
        ClipInfo info = readClip(dir.file(c.file));
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        // The lines below dereference v, so a missing video stream has to end the test here. That
        // also skips the remaining rows.
        ASSERT_NE(v, nullptr) << c.file;
        EXPECT_EQ(v->codecName, c.expectCodec) << c.file;
        EXPECT_EQ(v->width, c.width) << c.file;
        EXPECT_EQ(v->height, c.height) << c.file;
        EXPECT_EQ(v->decodedFrames, 50) << c.file;
        // Fifty frames in 2.0 seconds make one frame 0.04 seconds long; the tolerance of 0.041
        // therefore allows an error of one frame and no more.
        EXPECT_NEAR(v->durationSeconds, 2.0, 0.041) << c.file;
        EXPECT_GT(r.reports, 0) << c.file;
        // A lost picture replaced by a repeated one would still give 50 frames, so the duplicate
        // counter is checked as well.
        EXPECT_EQ(r.totals.DupFrames, 0) << c.file;
    }
}

// Both streams are encoded in one run and must each keep the source's length. The tolerance is
// wider than for video alone because AAC is coded in blocks of samples that need not end where the
// last picture does.
TEST(Transcode, AudioAndVideoTogether) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    makeClip(src, h264Aac());
    HarnessOutput out;
    out.videoCodec = "mpeg4";
    out.audioCodec = "aac";
    RunTranscode({src}, dir.file("out.mp4"), out);
    ClipInfo info = readClip(dir.file("out.mp4"));
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_NEAR(v->durationSeconds, 2.0, 0.1);
    EXPECT_NEAR(a->durationSeconds, 2.0, 0.1);
    EXPECT_EQ(a->codecName, "aac");
}

// With copy, packets move from MP4 to Matroska without being decoded and encoded again, so the
// codec read back is still the source's h264. Decoding all 50 frames from the new file shows that
// the packets stayed usable after the change of container.
TEST(Transcode, StreamCopyIntoMatroska) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    makeClip(src, h264Aac());
    HarnessOutput out;
    out.videoCodec = "copy";
    out.audioCodec = "copy";
    HarnessResult r = RunTranscode({src}, dir.file("out.mkv"), out);
    EXPECT_TRUE(r.finished);
    ClipInfo info = readClip(dir.file("out.mkv"));
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codecName, "h264");
    EXPECT_EQ(v->decodedFrames, 50);
    EXPECT_NEAR(v->durationSeconds, 2.0, 0.041);
    EXPECT_NE(info.firstStream(AVMEDIA_TYPE_AUDIO), nullptr);
}

TEST(Transcode, CropScaleAndFilterChain) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    ClipSpec clip = h264Aac(1.0);
    clip.audio = false;
    makeClip(src, clip);

    // Opposite edges are cut by equal amounts, 20 lines and 32 columns in total, and what remains
    // is then scaled to the 64x48 asked for below.
    EngineOptions crop;
    crop.CropTop = crop.CropBottom = 10;
    crop.CropLeft = crop.CropRight = 16;
    HarnessOutput out;
    out.videoCodec = "mpeg4";
    out.width = 64;
    out.height = 48;
    RunTranscode({src}, dir.file("crop.mp4"), out, crop);
    ClipInfo info = readClip(dir.file("crop.mp4"));
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->width, 64);
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 25);

    // A fresh options object keeps the crop out of this second run, while the 64x48 output request
    // is used again. The filter sees the picture after scaling: 64+16 gives the width of 80 and
    // 48+16 the height of 64. Were the filter applied before the scaler, the file would come out
    // at 64x48.
    EngineOptions pad;
    pad.VideoFilters = "pad=iw+16:ih+16:8:8";
    RunTranscode({src}, dir.file("pad.mp4"), out, pad);
    info = readClip(dir.file("pad.mp4"));
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->width, 80);
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->height, 64);
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 25);
}

TEST(Transcode, MaxFramesEncodesExactly) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    // Five seconds at 25 frames per second are 125 pictures, so the limit of 100 is reached while
    // input is still left. A shorter source could end by itself and prove nothing about the limit.
    ClipSpec clip = h264Aac(5.0);
    clip.audio = false;
    clip.width = 64;
    clip.height = 48;
    makeClip(src, clip);
    EngineOptions opt;
    opt.MaxFrames[mfVideo] = 100;
    HarnessOutput out;
    out.videoCodec = "mpeg4";
    RunTranscode({src}, dir.file("out.mp4"), out, opt);
    EXPECT_EQ(readClip(dir.file("out.mp4")).firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 100);
}

TEST(Transcode, JoinModePutsInputsOneAfterAnother) {
    TempDir dir;
    std::vector<std::filesystem::path> parts;
    for (int i = 0; i < 3; ++i) {
        ClipSpec clip = h264Aac(1.0);
        clip.width = 64;
        clip.height = 48;
        // The path is stored before the clip is made, so parts.back() names the file to create.
        // The order in this vector is the order in which the parts are joined.
        parts.push_back(dir.file("part" + std::to_string(i) + ".mp4"));
        makeClip(parts.back(), clip);
    }
    HarnessOutput out;
    out.videoCodec = "mpeg4";
    out.audioCodec = "aac";
    // The last argument turns on join mode, in which the inputs form one timeline.
    HarnessResult r = RunTranscode(parts, dir.file("joined.mp4"), out, {}, true);
    EXPECT_TRUE(r.finished);
    ClipInfo info = readClip(dir.file("joined.mp4"));
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    // Three parts of 25 frames give 75, and the length must add up to 3.0 seconds too: timestamps
    // that began again with each part would keep the frame count but not the duration.
    EXPECT_EQ(v->decodedFrames, 75);
    EXPECT_NEAR(v->durationSeconds, 3.0, 0.05);
    EXPECT_NEAR(info.firstStream(AVMEDIA_TYPE_AUDIO)->durationSeconds, 3.0, 0.1);
}
