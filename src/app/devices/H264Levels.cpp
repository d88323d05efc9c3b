// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/devices/H264Levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kolmo {

namespace {

// clang-format off
constexpr std::array<TH264Level, 16> kLevels{{
    // idc  MB/s     MBs    DPB MBs  kbit/s  CPB kbit
    {10,    1485,    99,    396,     64,     175},
    {11,    3000,    396,   900,     192,    500},
    {12,    6000,    396,   2376,    384,    1000},
    {13,    11880,   396,   2376,    768,    2000},
    {20,    11880,   396,   2376,    2000,   2000},
    {21,    19800,   792,   4752,    4000,   4000},
    {22,    20250,   1620,  8100,    4000,   4000},
    {30,    40500,   1620,  8100,    10000,  10000},
    {31,    108000,  3600,  18000,   14000,  14000},
    {32,    216000,  5120,  20480,   20000,  20000},
    {40,    245760,  8192,  32768,   20000,  25000},
    {41,    245760,  8192,  32768,   50000,  62500},
    {42,    522240,  8704,  34816,   50000,  62500},
    {50,    589824,  22080, 110400,  135000, 135000},
    {51,    983040,  36864, 184320,  240000, 240000},
    {52,    2073600, 36864, 184320,  240000, 240000},
}};
// clang-format on

// High profile streams may use a quarter more bit rate and buffer.
int profileShare(int kbits, TH264Profile profile) {
    // Multiplying before dividing matters in whole numbers, as 5 / 4 alone would be 1. The result
    // rounds down: 175 becomes 218.
    return profile == TH264Profile::High ? kbits * 5 / 4 : kbits;
}

}  // namespace

std::span<const TH264Level> H264Levels() { return kLevels; }

const TH264Level* FindH264Level(int idc) {
    // The pointer returned leads into the constant table, so it stays valid and nobody has to free
    // it.
    for (const TH264Level& level : kLevels)
        if (level.Idc == idc) return &level;
    return nullptr;
}

std::string H264LevelName(int idc) { return std::to_string(idc / 10) + "." + std::to_string(idc % 10); }

int LevelLongestSideMbs(const TH264Level& level) {
    // Rounds down, so the limit is a whole macroblock: level 3.0 has 1620 a picture, the root of
    // 12960 is 113.8, and a side may be 113 macroblocks or 1808 pixels.
    return static_cast<int>(std::sqrt(8.0 * level.MaxFrameMbs));
}

bool LevelTakesSize(const TH264Level& level, const TH264Picture& picture) {
    const int longestSide = LevelLongestSideMbs(level);
    // The count alone would let long strips through: 2048x16 is only 128 macroblocks, within level
    // 1.1's 396, but its 128 across exceed that level's 56.
    return picture.FrameMbs() <= level.MaxFrameMbs && picture.WidthMbs() <= longestSide &&
           picture.HeightMbs() <= longestSide;
}

bool LevelTakesRate(const TH264Level& level, const TH264Picture& picture) {
    // The limit itself still passes: 1280x720 at 30 is 3600 x 30 = 108000, exactly level 3.1. A
    // frame rate of 0 passes at every level.
    return picture.MbPerSecond() <= level.MaxMbPerSecond;
}

int LevelMaxKbits(const TH264Level& level, TH264Profile profile) { return profileShare(level.MaxKbits, profile); }

int LevelMaxCpbKbits(const TH264Level& level, TH264Profile profile) {
    return profileShare(level.MaxCpbKbits, profile);
}

int LevelDpbFrames(const TH264Level& level, const TH264Picture& picture) {
    const int frame = picture.FrameMbs();
    // Without a size there is nothing to divide by, so the cap of 16 is the answer.
    if (frame <= 0) return 16;
    // Only whole pictures count: 1280x720 at level 3.0 gives 8100 / 3600 = 2. A picture larger
    // than the buffer gives 0.
    return std::min(16, level.MaxDpbMbs / frame);
}

}  // namespace kolmo
