// SPDX-License-Identifier: GPL-2.0-or-later
// The effects as threads use them: the dialog's thread storing choices while
// the player's thread draws, and two conversion threads drawing their own
// tasks at once. Run under ThreadSanitizer by `make sanitize`.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EffectsFixtures.h"
#include "effects/BatchEffects.h"
#include "effects/LiveEffects.h"

using namespace kolmo;
using namespace kolmo::effectstest;

TEST(EffectsThreads, ChoicesChangeWhileThePlayerDraws) {
    TlvFilesRecord job;
    job.CropLeft = 4;
    TLiveEffects live(job);
    std::atomic<bool> done{false};
    std::atomic<int> drawn{0};
    std::thread player([&] {
        Bitmap24 picture;
        while (!done) {
            Fill(picture, 32, 24, 100, 100, 100);
            live.Draw(picture);
            ++drawn;
        }
    });
    for (int brightness = 0; brightness <= 512; brightness += 4) {
        TEffectChoice choice;
        choice.Effects.Brightness = brightness;
        choice.Effects.Exposure = brightness % 3 ? 0 : 50;
        live.Store(choice);
        std::this_thread::yield();
    }
    while (drawn < 20) std::this_thread::yield();  // the player has surely drawn meanwhile
    done = true;
    player.join();
    EXPECT_EQ(live.PictureSize(), (std::pair<int, int>{32, 24}));

    // The newest choice is what the next picture gets.
    TEffectChoice last;
    last.Effects.Brightness = 0;
    live.Store(last);
    Bitmap24 picture;
    Fill(picture, 32, 24, 100, 100, 100);
    live.Draw(picture);
    EXPECT_EQ(At(picture, 16, 12)[0], 1) << "brightness 0 gives level 1";
    EXPECT_EQ(At(picture, 5, 12)[1], 128) << "the crop frame, one pixel inside the left margin";
}

TEST(EffectsThreads, TasksDrawAtTheSameTime) {
    TBatchEffects effects;
    TlvFilesRecord darker, brighter;
    darker.Brightness = 128;
    brighter.Brightness = 400;
    std::vector<std::string> problems;
    ASSERT_TRUE(effects.PrepareTask(0, darker, {64, 48}, problems));
    ASSERT_TRUE(effects.PrepareTask(1, brighter, {64, 48}, problems));
    int levels[2] = {};
    auto convert = [&](int task) {
        Bitmap24 picture;
        for (int n = 0; n < 200; ++n) {
            Fill(picture, 64, 48, 100, 100, 100);
            effects.Draw(task, picture);
        }
        levels[task] = At(picture, 10, 10)[0];
    };
    std::thread first(convert, 0), second(convert, 1);
    first.join();
    second.join();
    EXPECT_EQ(levels[0], 50) << "(128 x 99 + 256) / 256";
    EXPECT_EQ(levels[1], 155) << "(400 x 99 + 256) / 256";
}
