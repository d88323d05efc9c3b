#include <gtest/gtest.h>

#include "app/ZoomGeometry.h"

using namespace kolmo;

namespace {

struct ZoomCase {
    const char* name;
    TZoomInput in;
    const char* frameSize;
    const char* aspect;
    const char* filters;
    TCrop crop;  // the engine's bands (all 0 when the mode sets none)
};

}  // namespace

TEST(ZoomGeometry, TheFourModes) {
    const ZoomCase cases[] = {
        {"full keeps the target size", {640, 360, 640, 360, {}, "full"}, "640x360", "640:360", "", {}},
        {"full passes the job's crop on", {640, 360, 320, 240, {10, 10, 0, 0}, "full"}, "320x240", "320:240", "",
         {10, 10, 0, 0}},
        {"letterbox 16:9 into 4:3", {640, 360, 320, 240, {}, "lbox"}, "320x180", "320:180", "pad=w=320:h=240:x=0:y=30", {}},
        {"letterbox with the job's crop fits the kept part", {640, 360, 320, 240, {10, 10, 0, 0}, "lbox"}, "",
         "320:172", "crop=w=640:h=340:x=0:y=10,scale=w=320:h=172,pad=w=320:h=240:x=0:y=34", {}},
        {"letterbox keeps an uneven crop's shape", {640, 360, 320, 240, {0, 60, 40, 280}, "lbox"}, "", "256:240",
         "crop=w=320:h=300:x=40:y=0,scale=w=256:h=240,pad=w=320:h=240:x=32:y=0", {}},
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
        {"centre pads a small picture", {160, 120, 320, 240, {}, "center"}, "", "320:240",
         "pad=w=320:h=240:x=80:y=60:color=black", {}},
        {"centre cuts a large one", {640, 360, 320, 240, {}, "center"}, "", "320:240", "pad=w=320:h=240:x=0:y=0:color=black",
         {60, 60, 160, 160}},
        {"an unknown zoom sets nothing", {640, 360, 320, 240, {}, "stretch"}, "", "", "", {}},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TZoomResult r = ComputeZoom(c.in);
        EXPECT_EQ(r.FrameSize, c.frameSize);
        EXPECT_EQ(r.AspectRatio, c.aspect);
        EXPECT_EQ(r.Filters, c.filters);
        EXPECT_EQ(r.OutputCrop.Top, c.crop.Top);
        EXPECT_EQ(r.OutputCrop.Bottom, c.crop.Bottom);
        EXPECT_EQ(r.OutputCrop.Left, c.crop.Left);
        EXPECT_EQ(r.OutputCrop.Right, c.crop.Right);
    }
}

TEST(ZoomGeometry, LetterboxBarsFollowTheFormulas) {
    const TZoomInput in{640, 360, 320, 240, {}, "lbox"};
    EXPECT_EQ(PadVertical(in, 2.0), 30) << "2 x ((240 - 180) div 4)";
    EXPECT_EQ(PadHorizontal(TZoomInput{640, 480, 640, 360, {}, "lbox"}, 480.0 / 360.0), 80);
}
