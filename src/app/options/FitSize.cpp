// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/FitSize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/settings/AppText.h"
#include "services/StringFormat.h"

namespace kolmo {

namespace {

// What the container adds to the coded streams (headers, index, packet
// framing): about one percent in MP4 and Matroska at these rates.
constexpr double kContainerShare = 0.01;

double seconds(std::int64_t lengthUs) { return static_cast<double>(lengthUs) / 1e6; }

// kbit/s that all of the request's length may take, the container's share aside.
double totalKbits(const TFitRequest& r) {
    // A megabyte is 8000 kbit. 10 MB over 80 s with a share of 0.01 gives 80000 x 0.99 / 80 = 990
    // kbit/s, less the container's fixed rate. The result can be negative for a tiny size, and the
    // length must not be zero, which PlanFit sees to.
    return r.Megabytes * 8000.0 * (1.0 - r.ContainerShare) / seconds(r.LengthUs) - r.ContainerKbits;
}

std::string megabytesText(std::int64_t bytes) { return StrFormat("%.2f MB", bytes / 1e6); }

std::string tooSmall(const TFitRequest& r, double videoKbits, double audioKbits) {
    const std::int64_t least = ExpectedBytes(static_cast<int>(std::ceil(videoKbits)),
                                             static_cast<int>(std::ceil(audioKbits)), r.LengthUs);
    return StrFormat("Fit to size: %s is less than this file can weigh with the profile; the smallest it comes to is %s",
                     megabytesText(static_cast<std::int64_t>(r.Megabytes * 1e6)).c_str(),
                     megabytesText(least).c_str());
}

TFitPlan planSound(const TFitRequest& r) {
    const double fitting = std::min(totalKbits(r), r.MaxAudioKbits);
    // Rounded down so that the sound does not outgrow the size: 200.7 becomes 200. The rate is not
    // matched to an encoder's list here; AudioKbitsAtMost does that.
    if (r.AudioRateFree && fitting >= r.MinAudioKbits) return {0, std::floor(fitting), {}};
    // A fixed rate cannot come down, so it is its own minimum.
    const double least = r.AudioRateFree ? r.MinAudioKbits : r.AudioKbits;
    if (totalKbits(r) < least) return {0, 0, tooSmall(r, 0, least) + "."};
    return {};  // a fixed rate that weighs less than asked
}

TFitPlan planVideo(const TFitRequest& r) {
    const double total = totalKbits(r);
    if (r.FixedVideoKbits > 0) {
        // With both rates given there is nothing to choose; the size only decides between a
        // refusal and an empty plan, which leaves the rates as they are.
        if (total >= r.FixedVideoKbits + r.AudioKbits) return {};
        return {0, 0, tooSmall(r, r.FixedVideoKbits, r.AudioKbits) +
                          StrFormat(" (%s's video rate is fixed at %d kbit/s).", r.FixedRateOf, r.FixedVideoKbits)};
    }
    // The sound is served first and video gets the rest: 990 less 128 leaves 862 kbit/s.
    const double video = total - r.AudioKbits;
    if (video < r.MinVideoKbits)
        return {0, 0, tooSmall(r, r.MinVideoKbits, r.AudioKbits) + StrFormat(" (%d kbit/s of video at least).", r.MinVideoKbits)};
    // The cap comes before the conversion because a double beyond int's range has no defined
    // result; the cut fraction keeps the rate on the low side.
    return {static_cast<int>(std::min(video, 2147483.0)), 0, {}};
}

}  // namespace

// Without a size or a length the plan is empty, with no refusal. This check also guards the
// division by the length in totalKbits.
TFitPlan PlanFit(const TFitRequest& r) {
    if (r.Megabytes <= 0 || r.LengthUs <= 0) return {};
    return r.Video ? planVideo(r) : planSound(r);
}

namespace {

struct TAudioRates {
    const char* encoder;
    std::vector<double> listed;  // the only rates it takes, rising
};

// Each list has to stay in rising order: AudioKbitsAtMost keeps the last rate that fits, and
// LeastAudioKbits takes the first.
const TAudioRates kListedRates[] = {
    {"libmp3lame", {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {"mp2", {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
    {"ac3", {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640}},
};

const std::vector<double>* listedRates(const std::string& encoder) {
    for (const TAudioRates& r : kListedRates)
        if (SameText(encoder, r.encoder)) return &r.listed;
    return nullptr;
}

}  // namespace

double AudioKbitsAtMost(const std::string& encoder, double kbits) {
    const std::vector<double>* listed = listedRates(encoder);
    if (!listed) return std::floor(kbits);
    // Stays 0 when even the lowest listed rate is too much: for MP3, 100 gives 96 but 30 gives 0.
    double best = 0;
    for (double rate : *listed)
        if (rate <= kbits) best = rate;
    return best;
}

double LeastAudioKbits(const std::string& encoder) {
    if (const std::vector<double>* listed = listedRates(encoder)) return listed->front();
    return SameText(encoder, "libvorbis") ? 48 : 16;
}

int LeastVideoKbits(const std::string& encoder, int width, int height, double rate) {
    const std::string e = LowerCase(encoder);
    // Encoders not named here fall to the middle figure of 0.02. For 1280x720 at 25 pictures a
    // second, libx264 comes to 115.2, rounded up to 116 kbit/s, and mpeg2video to 692.
    const double bitsAPixel = e == "libx264" || e == "libx265" || e == "libvpx-vp9" || e == "libsvtav1" ? 0.005
                              : e == "mpeg1video" || e == "mpeg2video"                              ? 0.03
                                                                                                     : 0.02;
    // An unknown rate counts as 25, since 0 would make the minimum 0.
    const double pictures = rate > 0 ? rate : 25.0;
    return static_cast<int>(std::ceil(bitsAPixel * width * height * pictures / 1000.0));
}

int FitVideoKbits(double megabytes, std::int64_t lengthUs, int audioKbits) {
    if (megabytes <= 0 || lengthUs <= 0) return 0;
    const double totalKbits = megabytes * 8000.0 * (1.0 - kContainerShare);
    // For 700 MB, 5400 s and sound at 128: 5,544,000 kbit / 5400 = 1026.7, less 128 leaves 898
    // after the cut.
    const double kbits = totalKbits / (static_cast<double>(lengthUs) / 1e6) - audioKbits;
    return kbits < 1 ? 0 : static_cast<int>(std::min(kbits, 2147483.0));
}

std::int64_t ExpectedBytes(int videoKbits, int audioKbits, std::int64_t lengthUs) {
    if (lengthUs <= 0) return -1;
    const double bits = (static_cast<double>(videoKbits) + audioKbits) * 1000.0 * lengthUs / 1e6;
    // Dividing by the streams' share reverses the multiplication in FitVideoKbits: its 898 and 128
    // kbit/s over 5400 s come back as about 699.5 MB, just under the 700 asked for.
    return static_cast<std::int64_t>(std::llround(bits / 8.0 / (1.0 - kContainerShare)));
}

const char* SizeUnit(std::int64_t bytes) { return bytes >= 1000000 ? "MB" : "kB"; }

// The threshold must match SizeUnit's, or number and unit would disagree: 850,000 gives 850 for
// kB, 1,000,000 gives 1 for MB. The -1 of an unknown length is not caught here.
double SizeInUnit(std::int64_t bytes) { return bytes >= 1000000 ? bytes / 1e6 : bytes / 1e3; }

}  // namespace kolmo
