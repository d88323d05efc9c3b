// SPDX-License-Identifier: GPL-2.0-or-later
// The H.264 levels: how large a picture, how many pictures a second, how
// high a bit rate and how many reference frames each level lets a decoder
// expect (the standard's table of level limits). The one table the program
// has of them; every level decision is made against it.
#pragma once

#include <span>
#include <string>

namespace kolmo {

// The H.264 profiles devices name, as profile_idc.
enum class TH264Profile { Baseline = 66, Main = 77, High = 100 };

struct TH264Level {
    int Idc;              // level_idc: 10 is level 1, 31 is level 3.1
    int MaxMbPerSecond;   // macroblocks a second
    int MaxFrameMbs;      // macroblocks a picture
    int MaxDpbMbs;        // macroblocks of the decoded picture buffer
    int MaxKbits;         // bit rate, kbit/s (Baseline and Main; High has a quarter more)
    int MaxCpbKbits;      // coded picture buffer, kbit (the same factor)
};

// Level 1 to 5.2 in rising order. Level 1b is left out: it is signalled
// differently in each profile, and 1.1 covers what it covers.
std::span<const TH264Level> H264Levels();
// The level of that level_idc, nullptr when there is none.
const TH264Level* FindH264Level(int idc);
// "3.0" for 30, "3.1" for 31.
std::string H264LevelName(int idc);

// The picture a stream carries: its coded size and its frame rate.
struct TH264Picture {
    int Width = 0, Height = 0;
    double FrameRate = 0;  // pictures a second

    int WidthMbs() const { return (Width + 15) / 16; }
    int HeightMbs() const { return (Height + 15) / 16; }
    int FrameMbs() const { return WidthMbs() * HeightMbs(); }
    double MbPerSecond() const { return FrameMbs() * FrameRate; }
};

// Whether the level's decoder takes pictures of that size: its macroblock
// count, and neither side longer than LevelLongestSideMbs.
bool LevelTakesSize(const TH264Level& level, const TH264Picture& picture);
// The longest side a picture may have, in macroblocks: the square root of
// eight times the macroblocks a picture.
int LevelLongestSideMbs(const TH264Level& level);
// Whether it takes them that often.
bool LevelTakesRate(const TH264Level& level, const TH264Picture& picture);
// The level's highest bit rate and buffer for a profile, kbit/s and kbit.
int LevelMaxKbits(const TH264Level& level, TH264Profile profile);
int LevelMaxCpbKbits(const TH264Level& level, TH264Profile profile);
// How many reference frames of that size its picture buffer holds (at most 16).
int LevelDpbFrames(const TH264Level& level, const TH264Picture& picture);

}  // namespace kolmo
