// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the player tests: library loading, the test clips and a
// recorder of the player's events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "player/FFPlayer.h"
#include "support/MediaMaker.h"

namespace kolmo::playertest {

// Generous: the tests wait for events, they never time anything.
constexpr int kWaitMs = 20000;

// Loads the player's libraries and selects the dummy sound driver.
void PreparePlayerEnvironment();

// Clips shared by a test suite, made once in a temporary folder.
struct Clips {
    testsupport::TempDir dir;
    std::filesystem::path audioVideo;  // 64x48 mpeg4 + aac, 2 s, a key frame every 5 pictures
    std::filesystem::path videoOnly;   // the same without sound, 1 s
};
const Clips& TestClips();

// How far apart two pictures are: the mean difference of their bytes
// (0..255); 255 when their sizes differ.
double PictureDistance(const Bitmap24& a, const Bitmap24& b);

// Records states and positions delivered by a player.
class EventRecorder {
public:
    void Attach(TCustomPlayer& player);

    bool WaitForState(TPlayState state, int timeoutMs = kWaitMs);
    std::vector<TPlayState> States();
    std::vector<std::int64_t> Positions();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TPlayState> states_;
    std::vector<std::int64_t> positions_;
};

}  // namespace kolmo::playertest
