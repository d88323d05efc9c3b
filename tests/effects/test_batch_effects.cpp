// The batch's effects: which tasks need the per-picture hook, and a watermark
// image that cannot be read.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "effects/BatchEffects.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::effectstest;

TEST(BatchEffects, OnlyTasksWithEffectsTakeTheHook) {
    kolmo::testsupport::TempDir dir;
    TBatchEffects effects;
    TlvFilesRecord plain, brighter, textOnly, badImage, badImageAndText;
    brighter.Brightness = 300;
    textOnly.WatermarkText = "hello";
    badImage.SourceFile = "/videos/holiday.mp4";
    badImage.WatermarkImage = (dir.path() / "missing.bmp").string();
    badImageAndText = badImage;
    badImageAndText.WatermarkText = "hello";

    EXPECT_FALSE(effects.PrepareTask(0, plain)) << "neutral: converts without the picture round trip";
    EXPECT_TRUE(effects.PrepareTask(1, brighter));
    EXPECT_TRUE(effects.PrepareTask(2, textOnly)) << "a text alone is an effect";
    EXPECT_FALSE(effects.PrepareTask(3, badImage)) << "nothing left to draw";
    EXPECT_TRUE(effects.PrepareTask(4, badImageAndText));
    ASSERT_EQ(effects.Problems().size(), 2u);
    EXPECT_EQ(effects.Problems()[0].rfind("holiday.mp4: ", 0), 0u) << effects.Problems()[0];
    EXPECT_NE(effects.Problems()[0].find("missing.bmp"), std::string::npos);

    Bitmap24 b, before;
    Gradient(b, 8, 8);
    Copy(b, before);
    effects.Draw(0, b);
    effects.Draw(3, b);
    effects.Draw(99, b);
    EXPECT_TRUE(Same(b, before));
    effects.Draw(1, b);
    EXPECT_FALSE(Same(b, before));

    // A task index used again (its task was removed) takes the new record.
    EXPECT_FALSE(effects.PrepareTask(1, plain));
    Copy(before, b);
    effects.Draw(1, b);
    EXPECT_TRUE(Same(b, before));
    effects.Clear();
    EXPECT_TRUE(effects.Problems().empty());
}
