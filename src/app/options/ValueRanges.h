// SPDX-License-Identifier: GPL-2.0-or-later
// The ranges in which the converter takes the numbers a user gives (on the
// command line, in the option panel, in an imported My profile), and the
// words that name them. Each check returns why a value is refused, naming
// the range, or nothing when it is taken.
#pragma once

#include <string>

namespace kolmo {

inline constexpr int kSmallestSide = 16, kLargestSide = 8192;
inline constexpr double kLowestFrameRate = 1, kHighestFrameRate = 240;

// "the width and height must be 16 to 8192"
std::string FrameSizeRange();
bool FrameSizeInRange(int width, int height);

// "WIDTHxHEIGHT" of whole numbers: the range it misses, or nothing (also
// for text that is no size at all, which the callers tell apart).
std::string FrameSizeProblem(const std::string& text);
// Pictures a second ("as source" is taken).
std::string FrameRateProblem(const std::string& text);
// kbit/s, whole for video ("as source" is taken); the highest rate depends
// on the encoder, an empty or unknown name takes the highest of any.
std::string VideoBitRateProblem(const std::string& text, const std::string& encoder);
std::string AudioBitRateProblem(const std::string& text, const std::string& encoder);

// The highest bit rate, kbit/s, that the encoder's streams carry.
int HighestVideoKbits(const std::string& encoder);
double HighestAudioKbits(const std::string& encoder);

}  // namespace kolmo
