// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "app/options/ZoomGeometry.h"

using namespace kolmo;

namespace {

// Checks the zoom calculation against tables of exact results. A case gives a source size, a frame
// size, the job's crop and a mode; expectZoom compares the picture size, aspect, pad filter and
// crop that come back. One table leaves the pixel shapes out, a second gives them for source and
// frame. Two more tests check that the scaled picture fits its frame over a grid of sizes, and
// call the bar formulas directly. The expected numbers include the rounding, so a change in how
// sizes or bars are rounded fails here.
struct ZoomCase {
    const char* name;
    TZoomInput in;
    const char* frameSize;
    const char* aspect;
    const char* filters;
    TCrop crop;  // the engine's bands (all 0 when the mode sets none)
};

// What the zoom gave against what each case expects.
void expectZoom(const TZoomResult& r, const char* frameSize, const char* aspect, const char* filters,
                const TCrop& crop) {
    // EXPECT rather than ASSERT, so one run shows every value that differs. A failure points at
    // these lines whichever case caused it, which is why the callers name the case with
    // SCOPED_TRACE.
    EXPECT_EQ(r.FrameSize, frameSize);
    EXPECT_EQ(r.AspectRatio, aspect);
    EXPECT_EQ(r.Filters, filters);
    EXPECT_EQ(r.OutputCrop.Top, crop.Top);
    EXPECT_EQ(r.OutputCrop.Bottom, crop.Bottom);
    EXPECT_EQ(r.OutputCrop.Left, crop.Left);
    EXPECT_EQ(r.OutputCrop.Right, crop.Right);
}

}  // namespace

TEST(ZoomGeometry, TheFourModes) {
    // An input reads source width and height, frame width and height, crop (top, bottom, left,
    // right) and mode. With 10 lines cropped at top and bottom, 640x360 keeps 640x340; at 320 wide
    // that is 170 high, expected as 172, and the bar above is (240 - 172) / 2 = 34. Pan and scan
    // to 4:3 keeps 480 of 640 columns, so it cuts 80 on each side, on top of the job's own crop.
    const ZoomCase cases[] = {
        {"full keeps the target size", {640, 360, 640, 360, {}, "full"}, "640x360", "640:360", "", {}},
        {"full passes the job's crop on", {640, 360, 320, 240, {10, 10, 0, 0}, "full"}, "320x240", "320:240", "",
         {10, 10, 0, 0}},
        {"letterbox 16:9 into 4:3", {640, 360, 320, 240, {}, "lbox"}, "320x180", "320:180", "pad=w=320:h=240:x=0:y=30", {}},
        {"letterbox with the job's crop fits the kept part", {640, 360, 320, 240, {10, 10, 0, 0}, "lbox"}, "320x172",
         "320:172", "pad=w=320:h=240:x=0:y=34", {10, 10, 0, 0}},
        {"letterbox keeps an uneven crop's shape", {640, 360, 320, 240, {0, 60, 40, 280}, "lbox"}, "256x240", "256:240",
         "pad=w=320:h=240:x=32:y=0", {0, 60, 40, 280}},
        {"letterbox 4:3 into 16:9 gets side bars", {640, 480, 640, 360, {}, "lbox"}, "480x360", "480:360",
         "pad=w=640:h=360:x=80:y=0", {}},
        {"letterbox of the same size", {320, 240, 320, 240, {}, "lbox"}, "320x240", "320:240", "pad=w=320:h=240:x=0:y=0", {}},
        {"letterbox upwards, taller source", {160, 160, 320, 240, {}, "lbox"}, "240x240", "240:240",
         "pad=w=320:h=240:x=40:y=0", {}},
        {"pan and scan cuts 16:9 to 4:3", {640, 360, 320, 240, {}, "pan"}, "320x240", "320:240", "", {0, 0, 80, 80}},
        {"pan and scan of a portrait picture", {480, 640, 320, 240, {}, "pan"}, "320x240", "320:240", "",
         {140, 140, 0, 0}},
        {"pan and scan of 4:3 cuts nothing", {640, 480, 320, 240, {}, "pan"}, "320x240", "320:240", "", {}},
        {"pan and scan after the job's crop", {640, 380, 320, 240, {20, 0, 0, 0}, "pan"}, "320x240", "320:240", "",
         {20, 0, 80, 80}},
        {"centre pads a small picture", {160, 120, 320, 240, {}, "center"}, "160x120", "160:120",
         "pad=w=320:h=240:x=80:y=60:color=black", {}},
        {"centre keeps a square picture square", {160, 160, 320, 240, {}, "center"}, "160x160", "160:160",
         "pad=w=320:h=240:x=80:y=40:color=black", {}},
        {"centre cuts a large one", {640, 360, 320, 240, {}, "center"}, "320x240", "320:240",
         "pad=w=320:h=240:x=0:y=0:color=black", {60, 60, 160, 160}},
        {"an unknown zoom sets nothing", {640, 360, 320, 240, {}, "stretch"}, "", "", "", {}},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With no pixel shapes given, the expected values are those of square pixels.
        expectZoom(ComputeZoom(c.in), c.frameSize, c.aspect, c.filters, c.crop);
    }
}

// A 720x576 picture of 64:45 pixels is shown 1024x576 (16:9); a frame of
// square pixels or a disc's 16:9 frame of the same pixels shows it so in
// every mode. The aspect is the shown shape of the FrameSize picture, which
// the engine scales the kept part to before any bars are added.
TEST(ZoomGeometry, ShapesAreMeasuredAsShown) {
    const TRatio dvdWide{64, 45}, square{1, 1};
    // The pixel shapes are written source first, then frame; swapping them changes the expected
    // values wherever the two differ.
    struct ShapeCase {
        const char* name;
        TZoomInput in;
        TPixelShapes pixels;
        const char* frameSize;
        const char* aspect;
        const char* filters;
        TCrop crop;
    };
    // Aspects stay unreduced: 720 x 64 = 46080 to 576 x 45 = 25920 is 16:9. A 4:3 picture in that
    // frame is shown 768 wide, which takes 768 x 45 / 64 = 540 stored columns and leaves a bar of
    // (720 - 540) / 2 = 90. In the last case 480 shown columns are 337.5 source columns: 338 are
    // kept, and the other 382 are split into the even cuts 190 and 192.
    const ShapeCase cases[] = {
        {"letterbox: a wide DVD picture fills a wide square-pixel frame", {720, 576, 480, 272, {}, "lbox"},
         {dvdWide, square}, "480x272", "480:272", "pad=w=480:h=272:x=0:y=0", {}},
        {"letterbox: the same pixels in the disc's wide frame", {720, 576, 720, 576, {}, "lbox"}, {dvdWide, dvdWide},
         "720x576", "46080:25920", "pad=w=720:h=576:x=0:y=0", {}},
        {"letterbox: a 4:3 picture in the disc's wide frame gets side bars", {640, 480, 720, 576, {}, "lbox"},
         {square, dvdWide}, "540x576", "34560:25920", "pad=w=720:h=576:x=90:y=0", {}},
        {"full: the disc's frame is shown 16:9", {1280, 720, 720, 576, {}, "full"}, {square, dvdWide}, "720x576",
         "46080:25920", "", {}},
        {"pan and scan cuts to the frame's shape as shown", {720, 576, 480, 272, {}, "pan"}, {dvdWide, square},
         "480x272", "480:272", "", {0, 0, 2, 2}},
        {"pan and scan: a 16:9 picture in a 16:9 frame loses nothing", {1280, 720, 1280, 720, {}, "pan"},
         {square, square}, "1280x720", "1280:720", "", {}},
        {"centre: its own size as shown", {720, 576, 1280, 720, {}, "center"}, {dvdWide, square}, "1024x576",
         "1024:576", "pad=w=1280:h=720:x=128:y=72:color=black", {}},
        {"centre: what is cut is measured as shown", {720, 576, 480, 272, {}, "center"}, {dvdWide, square},
         "480x272", "480:272", "pad=w=480:h=272:x=0:y=0:color=black", {152, 152, 190, 192}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectZoom(ComputeZoom(c.in, c.pixels), c.frameSize, c.aspect, c.filters, c.crop);
    }
}

// No mode pads to less than the picture it scaled to, for any size.
TEST(ZoomGeometry, BarsAreNeverNegative) {
    // A bar is half of frame minus picture, so it cannot be negative while the picture is no
    // larger than the frame. Small and odd sizes matter here, because rounding a scaled side up
    // could carry it past the frame.
    for (const char* zoom : {"lbox", "center"})
        for (int sw : {2, 17, 321, 639, 1920})
            for (int sh : {2, 15, 241, 359, 1080})
                for (const auto& [w, h] : {std::pair{320, 240}, {480, 272}, {16, 16}, {322, 242}}) {
                    const TZoomResult r = ComputeZoom({sw, sh, w, h, {}, zoom}, {{64, 45}, {1, 1}});
                    const auto x = r.FrameSize.find('x');
                    // This one must end the test: without an x the size cannot be split, and stoi
                    // throws on text with no number, such as the empty size of an unknown mode.
                    ASSERT_NE(x, std::string::npos) << zoom;
                    EXPECT_LE(std::stoi(r.FrameSize.substr(0, x)), w) << zoom << " " << sw << "x" << sh;
                    EXPECT_LE(std::stoi(r.FrameSize.substr(x + 1)), h) << zoom << " " << sw << "x" << sh;
                }
}

// The second argument is how many times larger the source is than the scaled picture: 360 / 2.0 =
// 180 lines leave 60, and 2 x (60 div 4) = 30. Across, 640 / (480 / 360) = 480 columns leave 160,
// so the bar is 80.
TEST(ZoomGeometry, LetterboxBarsFollowTheFormulas) {
    const TZoomInput in{640, 360, 320, 240, {}, "lbox"};
    EXPECT_EQ(PadVertical(in, 2.0), 30) << "2 x ((240 - 180) div 4)";
    EXPECT_EQ(PadHorizontal(TZoomInput{640, 480, 640, 360, {}, "lbox"}, 480.0 / 360.0), 80);
}
