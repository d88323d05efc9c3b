// SPDX-License-Identifier: GPL-2.0-or-later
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
    // Copied before the text is set, so this record shares the source file and the missing image
    // with badImage and differs only in its text.
    badImageAndText = badImage;
    badImageAndText.WatermarkText = "hello";

    std::vector<std::string> problems;
    const TPictureSize size{8, 8};
    EXPECT_FALSE(effects.PrepareTask(0, plain, size, problems)) << "neutral: converts without the picture round trip";
    EXPECT_TRUE(effects.PrepareTask(1, brighter, size, problems));
    EXPECT_TRUE(effects.PrepareTask(2, textOnly, size, problems)) << "a text alone is an effect";
    EXPECT_FALSE(effects.PrepareTask(3, badImage, size, problems)) << "nothing left to draw";
    EXPECT_TRUE(effects.PrepareTask(4, badImageAndText, size, problems));
    // Tasks 3 and 4 each report the missing image. Task 4 still takes the hook because its text
    // can be drawn, so a reported problem does not imply a false result.
    ASSERT_EQ(problems.size(), 2u);
    // The message starts with the source file's name, without its folder.
    EXPECT_EQ(problems[0].rfind("holiday.mp4: ", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find("missing.bmp"), std::string::npos);

    Bitmap24 b, before;
    Gradient(b, 8, 8);
    Copy(b, before);
    // None of these has anything to draw: task 0 is neutral, task 3 lost its only effect, and 99
    // was never prepared.
    effects.Draw(0, b);
    effects.Draw(3, b);
    effects.Draw(99, b);
    EXPECT_TRUE(Same(b, before));
    effects.Draw(1, b);
    EXPECT_FALSE(Same(b, before));

    // A task index used again takes the new record; an ended task draws nothing.
    EXPECT_FALSE(effects.PrepareTask(1, plain, size, problems));
    // The earlier draw for task 1 changed b, so it is restored before the comparison.
    Copy(before, b);
    effects.Draw(1, b);
    EXPECT_TRUE(Same(b, before));
    // Task 2 was prepared with a text, so only its ending can explain an untouched picture.
    effects.TaskEnded(2);
    effects.Draw(2, b);
    EXPECT_TRUE(Same(b, before));
}
