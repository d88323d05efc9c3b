// SPDX-License-Identifier: GPL-2.0-or-later
// A converted picture looks like its source: what a player shows is the
// stored size times the pixel shape the file states, and for an anamorphic
// source (720x576 shown 16:9) or a crop that shape must come out as the
// picture's own in every zoom mode, in a square-pixel device frame, a size
// taken as a limit and a disc's anamorphic frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "ProfileSweep.h"
#include "app/profiles/Catalogue.h"
#include "app/options/ZoomGeometry.h"
#include "support/MediaMaker.h"
#include "support/PictureReader.h"

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

constexpr int kPspMpeg4 = 0;     // PSP edition: PSP, MPEG-4
constexpr int kModern720 = 400;  // PSP edition: H.264 720p, its size a limit
constexpr int kPalDvd = 2201;    // general edition: PAL DVD

// The picture's part that is not a black bar, along its middle row and column.
struct Area {
    int Width = 0, Height = 0;
};

bool lit(const TPicture& p, int x, int y) {
    const auto c = p.at(x, y);
    return c[0] + c[1] + c[2] > 3 * 48;
}

Area pictureArea(const TPicture& p) {
    int left = p.width, right = -1, top = p.height, bottom = -1;
    for (int x = 0; x < p.width; ++x)
        if (lit(p, x, p.height / 2)) left = std::min(left, x), right = x;
    for (int y = 0; y < p.height; ++y)
        if (lit(p, p.width / 2, y)) top = std::min(top, y), bottom = y;
    return {right - left + 1, bottom - top + 1};
}

struct Shown {
    double Shape = 0;         // the picture area's width over height as shown
    AVRational Pixel{0, 1};  // the pixel shape a player takes
    bool Agree = false;       // the container and the stream state the same shape
};

Shown shownPicture(const std::string& file) {
    const ClipInfo info = readClip(file);
    const StreamInfo* video = info.firstStream(AVMEDIA_TYPE_VIDEO);
    if (!video) return {};
    Shown shown;
    shown.Pixel = video->streamSampleAspect.num > 0 ? video->streamSampleAspect : video->frameSampleAspect;
    shown.Agree = video->streamSampleAspect.num <= 0 || video->frameSampleAspect.num <= 0 ||
                  av_cmp_q(video->streamSampleAspect, video->frameSampleAspect) == 0;
    const Area area = pictureArea(readPicture(file, 0.1));
    const double pixel = shown.Pixel.num > 0 ? av_q2d(shown.Pixel) : 1.0;
    shown.Shape = area.Width * pixel / area.Height;
    return shown;
}

std::string flatClip(const TempDir& dir, const std::string& name, int width, int height, AVRational pixel) {
    ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.sampleAspect = pixel;
    spec.pattern = ClipSpec::Pattern::Flat;
    spec.audio = false;
    spec.durationSeconds = 0.4;
    const std::string path = dir.file(name).string();
    makeClip(path, spec);
    return path;
}

TGlobalObject editionOf(EditionKind kind, const TempDir& dir) {
    TGlobalObject global;
    global.ApplyEdition(EditionOf(kind), (dir.path() / "settings").string(), KOLMO_SOURCE_DATA_DIR);
    return global;
}

}  // namespace

// A DVD picture (720x576, pixels 64:45, shown 16:9) through a device's
// square-pixel 16:9 frame, a size taken as a limit and the DVD's own frame.
TEST(PictureShape, AnAnamorphicSourceIsShownInItsOwnShapeInEveryZoomMode) {
    TempDir dir;
    const std::string source = flatClip(dir, "dvdrip.mp4", 720, 576, {64, 45});
    struct ProfileCase {
        EditionKind edition;
        int code;
        std::map<std::string, std::string> choices;
    };
    const ProfileCase profiles[] = {
        {EditionKind::Psp, kPspMpeg4, {{"paraVideoSize", "480x272"}}},
        {EditionKind::Psp, kModern720, {}},
        {EditionKind::General, kPalDvd, {{"paraVideoSize", "720x576"}}},
    };
    for (const ProfileCase& p : profiles) {
        const TGlobalObject global = editionOf(p.edition, dir);
        for (const char* zoom : {"full", "lbox", "pan", "center"}) {
            SCOPED_TRACE("profile " + std::to_string(p.code) + ", " + zoom);
            std::map<std::string, std::string> choices = p.choices;
            choices["parazoom"] = zoom;
            const TTaskOutcome done = ConvertWithBatch(global, p.code, source, (dir.path() / "out").string(), choices);
            ASSERT_EQ(done.Result, TTaskOutcome::Converted) << done.Message;
            const Shown shown = shownPicture(done.Output);
            EXPECT_TRUE(shown.Agree) << "container and stream disagree on the pixels' shape";
            EXPECT_NEAR(shown.Shape / (16.0 / 9.0), 1.0, 0.01)
                << "shown " << shown.Shape << " with pixels " << shown.Pixel.num << ":" << shown.Pixel.den;
            std::filesystem::remove(done.Output);
        }
    }
}

// Letter box after a crop of a 1280x720 picture: square pixels in the PSP's
// frame, the bars around a picture of the kept part's shape (the bars are
// whole even numbers of rows, so within 2 %).
TEST(PictureShape, ACropInLetterBoxKeepsTheKeptPartsShapeOnSquarePixels) {
    TempDir dir;
    const std::string source = flatClip(dir, "wide.mp4", 1280, 720, {1, 1});
    const TGlobalObject global = editionOf(EditionKind::Psp, dir);
    const struct {
        const char* name;
        TCrop crop;  // top, bottom, left, right
    } cases[] = {{"280 left and right", {0, 0, 280, 280}}, {"180 off the bottom", {0, 180, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlvFilesRecord job;
        job.SourceFile = source;
        job.CropTop = c.crop.Top;
        job.CropBottom = c.crop.Bottom;
        job.CropLeft = c.crop.Left;
        job.CropRight = c.crop.Right;
        const TTaskOutcome done = ConvertWithBatch(global, kPspMpeg4, job, (dir.path() / "out").string(),
                                                   {{"paraVideoSize", "480x272"}, {"parazoom", "lbox"}});
        ASSERT_EQ(done.Result, TTaskOutcome::Converted) << done.Message;
        const Shown shown = shownPicture(done.Output);
        EXPECT_TRUE(shown.Agree);
        EXPECT_EQ(av_cmp_q(shown.Pixel, AVRational{1, 1}), 0) << shown.Pixel.num << ":" << shown.Pixel.den;
        const double kept = (1280.0 - c.crop.Left - c.crop.Right) / (720.0 - c.crop.Top - c.crop.Bottom);
        EXPECT_NEAR(shown.Shape / kept, 1.0, 0.02) << shown.Shape;
        std::filesystem::remove(done.Output);
    }
}
