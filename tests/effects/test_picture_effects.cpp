// SPDX-License-Identifier: GPL-2.0-or-later
// The per-picture pipeline on small bitmaps: the level tables, the blends,
// the text, the order of the steps and the crop frame of the previews.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "effects/CropFrame.h"
#include "effects/PicturePipeline.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::effectstest;

namespace {

// Brightness and saturation are neutral at 256, contrast and exposure at 0. A test changes one of
// them and leaves the rest neutral to see a single step at work.
TEffectSettings Adjusted(int brightness, int contrast, int saturation, int exposure = 0) {
    TEffectSettings s;
    s.Brightness = brightness;
    s.Contrast = contrast;
    s.Saturation = saturation;
    s.Exposure = exposure;
    return s;
}

// The byte a level becomes on a grey pixel of that level.
int GreyThrough(const TEffectSettings& s, int level) {
    Bitmap24 b;
    const auto v = static_cast<std::uint8_t>(level);
    Fill(b, 1, 1, v, v, v);
    // A fresh pipeline for each call, so no tables from an earlier case can affect the result.
    TPicturePipeline().Apply(b, s);
    return At(b, 0, 0)[0];
}

}  // namespace

TEST(PictureEffects, NeutralSettingsLeaveEveryPixelAlone) {
    Bitmap24 picture, before;
    Gradient(picture, 17, 9);
    Copy(picture, before);
    const TEffectSettings neutral;
    // Checked first, because the comparison below is meant to cover settings that count as
    // neutral.
    ASSERT_TRUE(neutral.IsNeutral());
    TPicturePipeline().Apply(picture, neutral);
    EXPECT_TRUE(Same(picture, before));
    // The only exact identity of the adjust step: saturation and brightness 256.
    TPicturePipeline().Apply(picture, Adjusted(256, 0, 256));
    EXPECT_TRUE(Same(picture, before));
}

TEST(PictureEffects, NoSaturationGivesEachPixelItsGreyLevel) {
    Bitmap24 picture;
    Gradient(picture, 13, 7);
    Bitmap24 expected;
    // Despite its name, this holds the source pixels. Apply overwrites the picture in place, so
    // the grey levels have to be worked out from a copy.
    Copy(picture, expected);
    TPicturePipeline().Apply(picture, Adjusted(256, 0, 0));
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* in = At(expected, x, y);
            // The plain mean of the three bytes, rounded down: at (0, 1) the gradient holds 1, 5
            // and 253, and 259 / 3 gives 86.
            const int grey = (in[0] + in[1] + in[2]) / 3;
            const std::uint8_t* out = At(picture, x, y);
            ASSERT_EQ(out[0], grey) << x << "," << y;
            ASSERT_EQ(out[1], grey);
            ASSERT_EQ(out[2], grey);
        }
}

// Brightness B turns a level into (B x (level - 1) + 256) / 256, which at B = 256 is the level
// itself. Contrast stretches the distance from 170. In the exposure products the second factor is
// 255 minus the level, so it is 0 at white.
TEST(PictureEffects, LevelTablesFollowTheirFormulas) {
    struct Case {
        TEffectSettings settings;
        int level, expected;
        const char* why;
    } cases[] = {
        {Adjusted(255, 0, 256), 255, 254, "brightness 255 is close to neutral, not exact"},
        {Adjusted(255, 0, 256), 0, 0, "(255 x -1 + 256) / 256 truncates to 0"},
        {Adjusted(0, 0, 256), 200, 1, "brightness 0 gives level 1 everywhere"},
        {Adjusted(512, 0, 256), 128, 255, "double brightness saturates the middle"},
        {Adjusted(300, 0, 256), 100, 117, "(300 x 99 + 256) / 256"},
        {Adjusted(256, -100, 256), 20, 170, "no contrast: everything on the pivot"},
        {Adjusted(256, -100, 256), 250, 170, "no contrast: everything on the pivot"},
        {Adjusted(256, 100, 256), 169, 106, "contrast 100 is taken as 99 around 170"},
        {Adjusted(256, 100, 256), 170, 170, "the pivot never moves"},
        {Adjusted(256, 100, 256), 171, 234, "contrast 100 is taken as 99 around 170"},
        {Adjusted(256, 50, 256), 0, 0, "limited at black"},
        {Adjusted(256, 50, 256), 100, 71, "(100 - 170) x 1.41421 + 170"},
        {Adjusted(256, 0, 256, 128), 0, 0, "exposure never moves black"},
        {Adjusted(256, 0, 256, 128), 128, 208, "128 + ((162 x 127) >> 8)"},
        {Adjusted(256, 0, 256, 128), 255, 255, "exposure never moves white"},
        {Adjusted(256, 0, 256, -128), 128, 0, "128 - ((440 x 127) >> 8) limited at black"},
        {Adjusted(256, 0, 256, -128), 255, 255, "exposure never moves white"},
        {Adjusted(256, 0, 256, 64), 64, 106, "64 + ((57 x 191) >> 8)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreyThrough(c.settings, c.level), c.expected)
            << "B" << c.settings.Brightness << " C" << c.settings.Contrast << " E" << c.settings.Exposure << " level "
            << c.level << ": " << c.why;
}

TEST(PictureEffects, ChangedSettingsBetweenPicturesTakeEffect) {
    TPicturePipeline pipeline;  // keeps its tables between pictures
    Bitmap24 b;
    // Apply works in place, so the picture is filled again before each step; otherwise the next
    // result would build on the last one.
    Fill(b, 2, 2, 100, 100, 100);
    pipeline.Apply(b, Adjusted(300, 0, 256));
    EXPECT_EQ(At(b, 0, 0)[0], 117);
    Fill(b, 2, 2, 100, 100, 100);
    pipeline.Apply(b, Adjusted(0, 0, 256));
    EXPECT_EQ(At(b, 0, 0)[0], 1);
    Fill(b, 2, 2, 128, 128, 128);
    // Brightness returns to 256 as exposure comes in. A brightness table left from the step before
    // would take 128 to 1 before exposure acts, and the result would not be 208.
    pipeline.Apply(b, Adjusted(256, 0, 256, 128));
    EXPECT_EQ(At(b, 0, 0)[0], 208);
    Fill(b, 2, 2, 128, 128, 128);
    // Only the exposure differs from the step before, so a table kept by mistake would give 208
    // again.
    pipeline.Apply(b, Adjusted(256, 0, 256, -128));
    EXPECT_EQ(At(b, 0, 0)[0], 0);
}

// Alpha style gives ((256 - a) x frame + a x image) >> 8, where a joins the overall alpha with the
// pixel's own. Even a = 255 therefore keeps 1/256 of the frame. Multiply style gives frame x image
// / 255.
TEST(PictureEffects, BlendStylesMixAsDescribed) {
    struct Case {
        std::uint8_t frame;
        // The top byte is the pixel's own alpha, apart from the overall alpha in the next field.
        // 0x80 under an overall 255 weighs 128, so (128 x 200 + 128 x 0) >> 8 gives 100.
        QRgb image;
        int alpha;
        TBlendStyle style;
        int expected;
    } cases[] = {
        {200, 0xFF000000, 255, TBlendStyle::Alpha, 0},        // 1/256 of the frame: (200 + 0) >> 8
        {200, 0xFF646464, 255, TBlendStyle::Alpha, 100},      // (200 + 255 x 100) >> 8
        {200, 0xFF000000, 0, TBlendStyle::Alpha, 200},        // (256 x 200) >> 8
        {200, 0xFF646464, 128, TBlendStyle::Alpha, 150},      // (128 x 200 + 128 x 100) >> 8
        {200, 0xFFFFFFFF, 0, TBlendStyle::Multiply, 200},     // white multiplies by one
        {200, 0xFF000000, 255, TBlendStyle::Multiply, 0},     // black gives black
        {200, 0xFF808080, 255, TBlendStyle::Multiply, 100},   // 200 x 128 / 255
        {200, 0x00000000, 255, TBlendStyle::Alpha, 200},      // a transparent pixel leaves the frame
        {200, 0x80000000, 255, TBlendStyle::Alpha, 100},      // half its alpha: half its weight
        {200, 0x00000000, 255, TBlendStyle::Multiply, 200},
    };
    for (const Case& c : cases) {
        Bitmap24 frame;
        Fill(frame, 3, 3, c.frame, c.frame, c.frame);
        // This format keeps the alpha byte of the fill colour, which the transparent and
        // half-transparent cases depend on.
        QImage image(3, 3, QImage::Format_ARGB32);
        image.fill(c.image);
        BlendOverlay(frame, OverlayFromImage(image), 0, 0, c.alpha, c.style);
        // Frame and images are all grey, so the green byte stands for the other two.
        EXPECT_EQ(At(frame, 1, 1)[1], c.expected) << std::hex << c.image << std::dec << " alpha " << c.alpha;
    }
}

TEST(PictureEffects, AnImageIsClippedAtTheFrameEdges) {
    QImage black(6, 6, QImage::Format_RGB32);
    black.fill(Qt::black);
    const TOverlay overlay = OverlayFromImage(black);
    struct Case {
        int x, y;
        // Columns left times rows left of the 6 x 6 image in the 10 x 10 frame: at (-2, 0) that is
        // 4 x 6 = 24.
        int changedPixels;
    } cases[] = {
        {7, 7, 9},    // 3 x 3 of the image fit in the corner
        {-2, 0, 24},  // 4 columns from the left edge
        {10, 0, 0},   // past the right edge: nothing
        {0, 10, 0},   // past the bottom edge: nothing
        {2, 2, 36},   // wholly inside
    };
    for (const Case& c : cases) {
        Bitmap24 frame;
        Fill(frame, 10, 10, 255, 255, 255);
        // Black multiplied into white gives 0, so each covered pixel can be counted by its zero
        // blue byte.
        BlendOverlay(frame, overlay, c.x, c.y, 255, TBlendStyle::Multiply);
        int changed = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) changed += At(frame, x, y)[0] == 0;
        EXPECT_EQ(changed, c.changedPixels) << c.x << "," << c.y;
    }
}

TEST(PictureEffects, WatermarkImagesAreReadOnceFromBmpOrPng) {
    kolmo::testsupport::TempDir dir;
    const std::string bmp = WriteImage(dir.file("mark.bmp"), 4, 4, 0xFF000000);
    // Black with alpha 0: if the alpha were ignored, these pixels would darken the picture instead
    // of leaving it at 90.
    const std::string png = WriteImage(dir.file("mark.png"), 4, 4, 0x00000000);
    TEffectSettings s;
    s.ImageAlpha = 255;
    s.TransparentStyle = 2;
    TPicturePipeline pipeline;
    Bitmap24 b;

    s.ImagePath = bmp;
    Fill(b, 8, 8, 90, 90, 90);
    pipeline.Apply(b, s);
    EXPECT_EQ(At(b, 0, 0)[0], 0) << "the BMP's black multiplies to black";
    EXPECT_EQ(At(b, 5, 5)[0], 90) << "outside the image";
    // With the file gone, only an image kept by the pipeline can still darken the next picture.
    std::filesystem::remove(bmp);
    Fill(b, 8, 8, 90, 90, 90);
    pipeline.Apply(b, s);
    EXPECT_EQ(At(b, 0, 0)[0], 0) << "the image is kept, not read for every picture";

    s.ImagePath = png;  // a new path is read
    Fill(b, 8, 8, 90, 90, 90);
    pipeline.Apply(b, s);
    EXPECT_EQ(At(b, 0, 0)[0], 90) << "the PNG's transparent pixels leave the picture";

    std::string error;
    // The PNG was the last image read, so going back to the BMP needs its file again, and that was
    // removed above. The call returns false and names the file in the error.
    EXPECT_FALSE(pipeline.PrepareImage(bmp, error));
    EXPECT_NE(error.find("mark.bmp"), std::string::npos) << error;
    Fill(b, 8, 8, 90, 90, 90);
    s.ImagePath = bmp;
    // The same path worked earlier in this test, so 90 here also shows that the old BMP pixels do
    // not come back.
    pipeline.Apply(b, s);
    EXPECT_EQ(At(b, 0, 0)[0], 90) << "an unreadable image is left out";
}

TEST(PictureEffects, TextIsDrawnAtItsCornerAndClippedAtTheEdge) {
    TEffectSettings s;
    s.Text = "WWW";
    s.Font = {"DejaVu Sans", 20, 0xFF0000, true};
    Bitmap24 b;
    Fill(b, 120, 60, 0, 0, 0);
    s.TextX = 10;
    s.TextY = 20;
    TPicturePipeline pipeline;
    pipeline.Apply(b, s);
    int red = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const std::uint8_t* p = At(b, x, y);
            // Only strong red counts, which leaves out the faint pixels at the smoothed edges of
            // the letters. The conditional picks which of the two counters goes up.
            if (p[2] > 128) (x >= 10 && y >= 20 ? red : outside)++;
            EXPECT_EQ(p[0], 0) << "red text has no blue";
        }
    EXPECT_GT(red, 50);
    EXPECT_EQ(outside, 0) << "nothing above or left of the text's corner";

    Fill(b, 120, 60, 0, 0, 0);
    // From (115, 50) only 5 columns and 10 rows of the 120 x 60 picture remain for the text.
    s.TextX = 115;  // most of the text falls outside
    s.TextY = 50;
    pipeline.Apply(b, s);
    int inside = 0;
    for (int y = 50; y < 60; ++y)
        for (int x = 115; x < 120; ++x) inside += At(b, x, y)[2] > 128;
    EXPECT_GT(inside, 0) << "the part inside the picture is drawn";
}

TEST(PictureEffects, TheProcessFlagsChooseTheOrder) {
    using enum TEffectStep;
    using Order = std::array<TEffectStep, 4>;
    // The first flag is for the text, the second for the image. A flagged step runs before Adjust
    // and Exposure and so is changed by them; an unflagged one is drawn afterwards and keeps its
    // own colours. Text goes before the image when both are on the same side.
    EXPECT_EQ(StepOrder(true, false), (Order{Text, Adjust, Exposure, Image}));
    EXPECT_EQ(StepOrder(false, true), (Order{Image, Adjust, Exposure, Text}));
    EXPECT_EQ(StepOrder(true, true), (Order{Text, Image, Adjust, Exposure}));
    EXPECT_EQ(StepOrder(false, false), (Order{Adjust, Exposure, Text, Image}));

    // With the text processed, no saturation turns red text grey; otherwise it stays red.
    for (const bool process : {true, false}) {
        // Saturation 0 turns full red into (0 + 0 + 255) / 3 = 85 in all three channels, well
        // below the 200 that the count asks of red.
        TEffectSettings s = Adjusted(256, 0, 0);
        s.Text = "WWW";
        s.Font = {"DejaVu Sans", 20, 0xFF0000, true};
        s.ProcessText = process;
        Bitmap24 b;
        Fill(b, 80, 40, 0, 0, 0);
        TPicturePipeline().Apply(b, s);
        int redPixels = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x) redPixels += At(b, x, y)[2] > 200 && At(b, x, y)[1] < 50;
        EXPECT_EQ(redPixels > 0, !process) << "ProcessText " << process;
    }
}

TEST(PictureEffects, TheCropFrameOutlinesWhatTheMarginsKeep) {
    Bitmap24 b;
    Fill(b, 40, 30, 255, 255, 255);
    // The margins leave columns 6 to 31 and rows 4 to 27, and the line is drawn just inside that
    // area.
    DrawCropFrame(b, 4, 6, 2, 8);  // top, left, bottom, right
    auto green = [&](int x, int y) {
        // The frame's colour is blue 0, green 128, red 0. The white fill fails this test, so an
        // untouched pixel cannot pass for the line.
        const std::uint8_t* p = At(b, x, y);
        return p[0] == 0 && p[1] == 128 && p[2] == 0;
    };
    EXPECT_TRUE(green(6, 4));     // top-left corner
    EXPECT_TRUE(green(7, 5));     // two pixels of line
    EXPECT_FALSE(green(8, 6));    // not filled
    EXPECT_TRUE(green(31, 27));   // bottom-right corner: (40 - 8 - 1, 30 - 2 - 1)
    EXPECT_FALSE(green(32, 27));  // the right margin stays
    EXPECT_FALSE(green(5, 4));    // the left margin stays
    // Left and right together use up all 40 columns, and top and bottom exceed the 30 rows. No
    // pixel is checked after this call or the next; the test asks only that they return.
    DrawCropFrame(b, 20, 20, 20, 20);  // margins that leave nothing: no frame, no harm
    DrawCropFrame(b, -5, -5, -5, -5);  // outside the picture: clipped
}
