// SPDX-License-Identifier: GPL-2.0-or-later
// Fit to size: the video bit rate that makes a file come out at the size the
// user asks for, and the size a file is expected to come out at. A megabyte
// is 1,000,000 bytes, as file managers count.
#pragma once

#include <cstdint>
#include <string>

namespace kolmo {

// What an MPEG program stream (a disc's) adds: pack and packet headers, a
// share of the streams, and the padding of each picture's last pack, which
// weighs most in a file of a low rate (measured on DVD streams of 0.8 to
// 6.4 Mbit/s).
inline constexpr double kProgramStreamShare = 0.022;
inline constexpr double kProgramStreamPaddingKbits = 36;

// What a file is fitted with: the facts of its output that decide what it
// can weigh.
struct TFitRequest {
    double Megabytes = 0;
    std::int64_t LengthUs = 0;
    bool Video = false;        // a video stream is written
    int MinVideoKbits = 0;     // the least its video encoder comes down to
    int FixedVideoKbits = 0;   // a disc whose video rate is fixed (VCD); 0: none
    const char* FixedRateOf = "";  // that disc's name
    double AudioKbits = 0;     // the sound's rate; 0: no sound is written
    bool AudioRateFree = false;  // a sound-only output whose rate may be chosen
    double MinAudioKbits = 0, MaxAudioKbits = 0;  // what its encoder takes
    double ContainerShare = 0.01;  // what the container adds to the streams
    double ContainerKbits = 0;     // and a second of it
};

// The rates that make it weigh the size asked for, or why it cannot.
struct TFitPlan {
    int VideoKbits = 0;     // 0: left as chosen
    double AudioKbits = 0;  // 0: left as chosen
    std::string Refusal;
};
TFitPlan PlanFit(const TFitRequest& request);

// The sound rate an audio encoder takes that is nearest to kbits from below
// (MP3, MP2 and AC-3 take only the rates of their lists), and the least it
// takes at all.
double AudioKbitsAtMost(const std::string& encoder, double kbits);
double LeastAudioKbits(const std::string& encoder);

// The least video rate an encoder keeps a picture of width x height at rate
// pictures a second recognisable with, in kbit/s: modern encoders need
// fewer bits a pixel than MPEG-4 Part 2, which needs fewer than MPEG-1 and 2.
int LeastVideoKbits(const std::string& encoder, int width, int height, double rate);

// kbit/s of video that make lengthUs of output come to megabytes with sound
// at audioKbits, leaving room for the container; 0 when the sound alone
// takes that much or the length is not known.
int FitVideoKbits(double megabytes, std::int64_t lengthUs, int audioKbits);

// Bytes that lengthUs of video and sound at these rates come to, with the
// container; -1 when the length is not known.
std::int64_t ExpectedBytes(int videoKbits, int audioKbits, std::int64_t lengthUs);

// "12.3 MB", "850 kB".
const char* SizeUnit(std::int64_t bytes);
double SizeInUnit(std::int64_t bytes);

}  // namespace kolmo
