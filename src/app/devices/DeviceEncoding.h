// SPDX-License-Identifier: GPL-2.0-or-later
// Encoding for a device: what the video encoder is told so that the device's
// player plays the stream (H.264 profile and level, reference frames,
// B-frames, peak rate and buffer, entropy coder; MPEG-4 Part 2 without
// B-frames where only Simple Profile plays), and the reason when the chosen
// frame size, frame rate or bit rate is more than the device plays.
//
// The level written is the lowest one that takes the picture's size, its
// macroblocks a second and the bit rate, never above the device's highest.
#pragma once

#include <optional>
#include <string>

#include "app/devices/DeviceLimits.h"
#include "app/devices/H264Levels.h"

namespace kolmo {

class TProfileChoices;
struct TOutputOptions;

// The profile's H.264 extras ("paraMaxBitrate", "paraBufferSize", "paraGop",
// "paraCoder", "paraBitExact", "paraQscale"); 0 or -1: not given. The level
// is not among them: it follows from the stream.
struct TH264Extras {
    int MaxRateKbits = 0;
    int BufferKbits = 0;
    int Gop = 0;
    int Coder = -1;  // 0 CAVLC, 1 CABAC
    bool BitExact = false;
    std::string QScale;
};
TH264Extras ReadH264Extras(const TProfileChoices& choices);

// What is asked of the encoder.
struct TH264Request {
    TH264Picture Picture;  // FrameRate 0: not known
    int BitRateKbits = 0;  // average; 0: not known
    TH264Extras Extras;
};

// What it is told.
struct TH264Plan {
    TH264Profile Profile = TH264Profile::Baseline;
    int Level = 10;
    int Refs = 1;
    bool BFrames = false;
    int MaxRateKbits = 0;
    int BufferKbits = 0;
    int Coder = -1;  // -1: as the preset says
    bool WeightedP = true;
    int Gop = 0;
    bool BitExact = false;
    std::string QScale;
};

// A plan, or the reason the device cannot play the stream (naming the limit).
struct TH264Decision {
    std::optional<TH264Plan> Plan;
    std::string Refusal;
};
TH264Decision PlanH264(const TDeviceLimits& device, const TH264Request& request);

// The plan as engine option lines ("name=value", one a line), in the
// vocabulary's names: vprofile and vlevel (video only: plain "profile" and
// "level" would reach the audio encoder too), refs, bf ...
std::string H264OptionLines(const TH264Plan& plan);

// H.264 for players in general (profiles of no device): the lowest level
// that takes the picture, its rate and the bit rates asked for, and a peak
// rate and buffer no smaller than the average or than the general H.264
// preset's (1,500 kbit/s, 4,000 kbit), within that level. The preset alone
// would say level 3.0 and cap the peak at 1,500 kbit/s whatever the size:
// a 1080p stream at 6,000 kbit/s came out at 1 Mbit/s, labelled for
// pictures a fifth of its size.
struct TPlayerH264 {
    int Level = 0;  // level_idc
    int MaxRateKbits = 0, BufferKbits = 0;
};
inline constexpr int kPlayerPeakKbits = 1500, kPlayerBufferKbits = 4000;
TPlayerH264 PlanPlayerH264(const TH264Request& request);

// Applies the device's limits to the video encoder of a built output
// (VideoCodec, VideoBitrate and FrameRate already set) whose encoded picture
// is picture (FrameRate 0: the output's own, else the source's). Returns why
// the device cannot play it, empty when it can; profiles of no device get
// PlanPlayerH264's level and rates, other encoders are left as they are.
std::string ApplyDeviceLimits(const TProfileChoices& choices, TH264Picture picture, TOutputOptions& out);

// Adds one "name=value" line to extra option lines.
void AppendOptionLine(std::string& lines, const std::string& line);

}  // namespace kolmo
