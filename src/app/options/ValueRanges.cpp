// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/ValueRanges.h"

#include <cmath>

#include "app/settings/AppText.h"
#include "services/StringFormat.h"

namespace kolmo {

namespace {

// Checks typed sizes and rates against fixed limits and words the refusal. The bit rate checks
// first ask HighestVideoKbits or HighestAudioKbits for the encoder's limit, which both find
// through one table search, and then use that same number for the comparison and the message. An
// empty result means the value is taken, so callers test for text, not for a flag.
struct TEncoderRate {
    const char* encoder;
    double kbits;
};

// What each encoder's streams carry at most: the bitstream's own field or
// its highest level.
constexpr TEncoderRate kVideoRates[] = {
    {"libx264", 800000}, {"libx265", 800000}, {"libsvtav1", 800000}, {"libvpx-vp9", 480000},
    {"mpeg2video", 100000}, {"mpeg1video", 104856}, {"h263", 64000}, {"h263p", 64000}};
// Must stay at or above the highest table row, or an unlisted encoder would be held to less than a
// listed one.
constexpr double kAnyVideoKbits = 1000000;

constexpr TEncoderRate kAudioRates[] = {
    {"libmp3lame", 320}, {"mp3", 320},      {"mp2", 384},  {"ac3", 640},           {"ac-3", 640},
    {"aac", 1536},       {"libfaac", 1536}, {"wmav2", 768}, {"libvorbis", 1000},   {"vorbis", 1000},
    {"libopus", 2048},   {"libopencore_amrnb", 12.2},       {"libamr_nb", 12.2}};
constexpr double kAnyAudioKbits = 6144;

// The first matching row wins, and a name without a row gets otherwise, so an encoder with a lower
// limit needs its own row.
template <std::size_t N>
double highest(const TEncoderRate (&table)[N], const std::string& encoder, double otherwise) {
    for (const TEncoderRate& r : table)
        if (SameText(encoder, r.encoder)) return r.kbits;
    return otherwise;
}

// %g keeps 12.2 and 320 short, but holds six digits: 1000000 would print as 1e+06, which is why
// the video message uses %d.
std::string number(double v) { return StrFormat("%g", v); }

}  // namespace

std::string FrameSizeRange() {
    return StrFormat("the width and height must be %d to %d", kSmallestSide, kLargestSide);
}

bool FrameSizeInRange(int width, int height) {
    const auto inRange = [](int side) { return side >= kSmallestSide && side <= kLargestSide; };
    return inRange(width) && inRange(height);
}

std::string FrameSizeProblem(const std::string& text) {
    // Lower case is used only to find the separator, so 720X576 works too.
    const auto x = LowerCase(text).find('x');
    if (x == std::string::npos) return {};
    const auto width = ParseInteger(Trim(text.substr(0, x))), height = ParseInteger(Trim(text.substr(x + 1)));
    // Both sides must be in range: 1920x8 is refused for its height, while 1920x16 passes.
    if (!width || !height || FrameSizeInRange(*width, *height)) return {};
    return FrameSizeRange();
}

std::string FrameRateProblem(const std::string& text) {
    if (text == kAsSource) return {};
    const auto rate = ParseNumber(Trim(text));
    if (rate && *rate >= kLowestFrameRate && *rate <= kHighestFrameRate) return {};
    return StrFormat("the frame rate must be %s to %s pictures a second", number(kLowestFrameRate).c_str(),
                     number(kHighestFrameRate).c_str());
}

std::string VideoBitRateProblem(const std::string& text, const std::string& encoder) {
    if (text == kAsSource) return {};
    const int most = HighestVideoKbits(encoder);
    if (const auto kbits = ParseInteger(Trim(text)); kbits && *kbits >= 1 && *kbits <= most) return {};
    return StrFormat("the video bit rate must be a whole number of 1 to %d kbit/s", most);
}

std::string AudioBitRateProblem(const std::string& text, const std::string& encoder) {
    if (text == kAsSource) return {};
    const double most = HighestAudioKbits(encoder);
    // Fractions count here: with libopencore_amrnb 12.2 is taken, and 13 gives "the audio bit rate
    // must be 1 to 12.2 kbit/s".
    if (const auto kbits = ParseNumber(Trim(text)); kbits && *kbits >= 1 && *kbits <= most) return {};
    return "the audio bit rate must be 1 to " + number(most) + " kbit/s";
}

int HighestVideoKbits(const std::string& encoder) {
    // The cast loses nothing while the video rows are whole numbers.
    return static_cast<int>(highest(kVideoRates, encoder, kAnyVideoKbits));
}

double HighestAudioKbits(const std::string& encoder) { return highest(kAudioRates, encoder, kAnyAudioKbits); }

}  // namespace kolmo
