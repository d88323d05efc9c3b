// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/devices/DeviceEncoding.h"

#include <algorithm>

#include "app/settings/AppText.h"
#include "app/profiles/ProfileChoices.h"
#include "services/StringFormat.h"
#include "services/TaskOptions.h"

namespace kolmo {

namespace {

// More reference frames than x264's own default buy little on these small
// pictures and slow the encoder down; fewer when the device takes fewer.
constexpr int kMostRefsWritten = 3;

std::string sizeText(const TH264Picture& p) { return std::to_string(p.Width) + "x" + std::to_string(p.Height); }

std::string refusal(const TDeviceLimits& device, const std::string& what) {
    return "The " + device.Name + " plays H.264 up to level " + H264LevelName(device.H264.MaxLevel) + ": " + what;
}

// Which limit of the device's highest level the stream is above; empty when
// that level takes it.
std::string aboveHighestLevel(const TDeviceLimits& device, const TH264Request& r, int peakKbits) {
    // MaxLevel has to be in the level table: the result is used without a test, here and in
    // PlanH264.
    const TH264Level& top = *FindH264Level(device.H264.MaxLevel);
    const TH264Picture& p = r.Picture;
    if (p.FrameMbs() > top.MaxFrameMbs)
        return refusal(device, StrFormat("the frame size %s (%d macroblocks) is above its %d macroblocks a picture",
                                         sizeText(p).c_str(), p.FrameMbs(), top.MaxFrameMbs));
    // The macroblock count has passed by now, so a size refused here is put down to its longer
    // side: a long, narrow picture can have few macroblocks and still be too wide.
    if (!LevelTakesSize(top, p))
        return refusal(device, StrFormat("the frame size %s has a side of %d macroblocks, above the %d its pictures "
                                         "may have",
                                         sizeText(p).c_str(), std::max(p.WidthMbs(), p.HeightMbs()),
                                         LevelLongestSideMbs(top)));
    if (!LevelTakesRate(top, p))
        return refusal(device, StrFormat("%s at %.5g frames a second (%.0f macroblocks a second) is above its %d "
                                         "macroblocks a second",
                                         sizeText(p).c_str(), p.FrameRate, p.MbPerSecond(), top.MaxMbPerSecond));
    // peakKbits is the lower of the device's own peak and its highest level's, so the message
    // names the figure and not a level.
    if (r.BitRateKbits > peakKbits)
        return "The " + device.Name + " plays H.264 video of at most " + std::to_string(peakKbits) +
               " kbit/s: the video bit rate " + std::to_string(r.BitRateKbits) + " kbit/s is above it";
    return {};
}

// The lowest level that takes the picture and the bit rate, else the
// highest one allowed.
const TH264Level& lowestLevel(TH264Profile profile, int highestIdc, const TH264Picture& picture, int kbits) {
    // The first match wins, so the table has to run from the lowest level to the highest. The loop
    // does not stop at highestIdc; PlanH264 stays within it because aboveHighestLevel has already
    // shown that this level takes the stream.
    for (const TH264Level& level : H264Levels())
        if (LevelTakesSize(level, picture) && LevelTakesRate(level, picture) && LevelMaxKbits(level, profile) >= kbits)
            return level;
    // PlanPlayerH264 can get here with a stream too big for the whole table; it then goes on with
    // the last level.
    return *FindH264Level(highestIdc);
}

// Peak rate: the profile's (or the most there may be), never below the
// average, never above the device or the level.
int peakRate(const TH264Request& r, int mostKbits) {
    const int wanted = r.Extras.MaxRateKbits > 0 ? r.Extras.MaxRateKbits : mostKbits;
    // With 10000 allowed and an average of 4000, a profile peak of 2500 is raised to 4000, one of
    // 20000 is cut to 10000, and an unset one gives 10000.
    return std::min(std::max(wanted, r.BitRateKbits), mostKbits);
}

}  // namespace

// The choices are text: a blank one takes its unset value without being parsed, and a negative
// number is brought back to the unset value too. Coder uses -1 for unset because 0 is a real
// choice there.
TH264Extras ReadH264Extras(const TProfileChoices& choices) {
    const auto number = [&](const char* key, int unset) {
        const std::string text = Trim(choices.Para(key, ""));
        return text.empty() ? unset : RequireInteger(text);
    };
    TH264Extras e;
    e.MaxRateKbits = std::max(0, number("paraMaxBitrate", 0));
    e.BufferKbits = std::max(0, number("paraBufferSize", 0));
    e.Gop = std::max(0, number("paraGop", 0));
    e.Coder = std::max(-1, number("paraCoder", -1));
    e.BitExact = SameText(Trim(choices.Para("paraBitExact", "")), "true");
    // The number is only tested for being above 0; the text itself is kept, as it goes into an
    // option line.
    if (number("paraQscale", 0) > 0) e.QScale = Trim(choices.Para("paraQscale", ""));
    return e;
}

// Refuses a stream the device's highest level cannot take, and otherwise plans it on the lowest
// level that fits. Average bit rate and picture are grounds for refusal; peak rate, buffer and
// references are lowered to fit instead.
TH264Decision PlanH264(const TDeviceLimits& device, const TH264Request& r) {
    const TH264Limits& limits = device.H264;
    const int peakKbits = std::min(limits.PeakKbits, LevelMaxKbits(*FindH264Level(limits.MaxLevel), limits.Profile));
    if (std::string why = aboveHighestLevel(device, r, peakKbits); !why.empty()) return {std::nullopt, why};

    // The device's highest level takes the stream (checked above).
    const TH264Level& level = lowestLevel(limits.Profile, limits.MaxLevel, r.Picture, r.BitRateKbits);
    TH264Plan plan;
    plan.Profile = limits.Profile;
    plan.Level = level.Idc;
    // refsHeld is what device and level can hold, before the cap on what is written. With 4 held,
    // 3 are written; with 1 held, B-frames are off.
    const int refsHeld = std::min(limits.MaxRefs, LevelDpbFrames(level, r.Picture));
    plan.Refs = std::clamp(refsHeld, 1, kMostRefsWritten);
    // A B-frame needs the two pictures around it held as references.
    plan.BFrames = limits.BFrames && refsHeld >= 2;
    // The limit is worked out again for the chosen level, which may be below the device's highest:
    // a device peak of 20000 on a level that allows 10000 gives 10000.
    plan.MaxRateKbits = peakRate(r, std::min(peakKbits, LevelMaxKbits(level, limits.Profile)));
    const int mostBuffer = std::min(limits.BufferKbits, LevelMaxCpbKbits(level, limits.Profile));
    plan.BufferKbits = r.Extras.BufferKbits > 0 ? std::min(r.Extras.BufferKbits, mostBuffer) : mostBuffer;
    // Without CABAC the coder is forced to 0 whatever the profile asks; with it, an unset -1
    // passes through and H264OptionLines writes no coder line.
    plan.Coder = limits.Cabac ? r.Extras.Coder : 0;
    plan.WeightedP = limits.WeightedP;
    plan.Gop = r.Extras.Gop;
    plan.BitExact = r.Extras.BitExact;
    plan.QScale = r.Extras.QScale;
    return {plan, {}};
}

std::string H264OptionLines(const TH264Plan& plan) {
    std::string lines;
    AppendOptionLine(lines, "vprofile=" + std::to_string(static_cast<int>(plan.Profile)));
    AppendOptionLine(lines, "vlevel=" + std::to_string(plan.Level));
    AppendOptionLine(lines, "refs=" + std::to_string(plan.Refs));
    // B-frames that other pictures refer to would need more references than
    // counted, and devices' players seldom take them.
    AppendOptionLine(lines, plan.BFrames ? "flags2=-bpyramid" : "bf=0");
    if (plan.Coder >= 0) AppendOptionLine(lines, "coder=" + std::to_string(plan.Coder));
    // Baseline has no weighted prediction, so there is nothing to turn off; the other profiles
    // need the line to keep the encoder from using it.
    if (!plan.WeightedP && plan.Profile != TH264Profile::Baseline) AppendOptionLine(lines, "wpredp=0");
    if (plan.BitExact) AppendOptionLine(lines, "flags=+bitexact");
    if (!plan.QScale.empty()) AppendOptionLine(lines, "qscale=" + plan.QScale);
    return lines;
}

void AppendOptionLine(std::string& lines, const std::string& line) {
    // The newline goes between lines only, so the text neither starts nor ends with one.
    lines += lines.empty() ? line : "\n" + line;
}

namespace {

// The plan counts in kbit and the output options in bits, hence the factor of 1000. The option
// lines go after those already in ExtOptions, and a Gop of 0 leaves GopSize as it was.
void applyH264(const TH264Plan& plan, TOutputOptions& out) {
    AppendOptionLine(out.ExtOptions, H264OptionLines(plan));
    out.VideoMaxRate = plan.MaxRateKbits * 1000;
    out.VideoBufSize = plan.BufferKbits * 1000;
    if (plan.Gop > 0) out.GopSize = plan.Gop;
}

void applyPlayerH264(const TPlayerH264& plan, TOutputOptions& out) {
    AppendOptionLine(out.ExtOptions, "vlevel=" + std::to_string(plan.Level));
    out.VideoMaxRate = plan.MaxRateKbits * 1000;
    out.VideoBufSize = plan.BufferKbits * 1000;
}

TH264Request requestFor(const TProfileChoices& choices, TH264Picture picture, const TOutputOptions& out) {
    TH264Request request;
    // The output's frame rate replaces the picture's when it reads as a number above 0; otherwise
    // the caller's rate stays. picture is a copy, so the caller's own is not changed.
    if (auto rate = ParseNumber(out.FrameRate); rate && *rate > 0) picture.FrameRate = *rate;
    request.Picture = picture;
    request.BitRateKbits = std::max(0, out.VideoBitrate / 1000);
    request.Extras = ReadH264Extras(choices);
    return request;
}

}  // namespace

// Plans for players in general, with no device named, so it never refuses: what is too high is cut
// to the level's limits.
TPlayerH264 PlanPlayerH264(const TH264Request& r) {
    const TH264Extras& e = r.Extras;
    const int wanted = std::max({kPlayerPeakKbits, e.MaxRateKbits, r.BitRateKbits});
    // The level is chosen by the average and the profile's own peak. kPlayerPeakKbits is left out,
    // so the default peak cannot push a small stream to a higher level; it is cut to the level
    // below.
    const TH264Level& level = lowestLevel(TH264Profile::High, H264Levels().back().Idc, r.Picture,
                                          std::max(r.BitRateKbits, e.MaxRateKbits));
    TPlayerH264 plan;
    plan.Level = level.Idc;
    plan.MaxRateKbits = std::min(wanted, LevelMaxKbits(level, TH264Profile::High));
    // Unless the profile sets a buffer, it holds at least one second at the peak rate, as far as
    // the level allows.
    const int buffer = e.BufferKbits > 0 ? e.BufferKbits : std::max(kPlayerBufferKbits, plan.MaxRateKbits);
    plan.BufferKbits = std::min(buffer, LevelMaxCpbKbits(level, TH264Profile::High));
    return plan;
}

// Adds the limits to out by encoder. libx264 gets a full plan, from the device's limits or, with
// no device, from PlanPlayerH264; the MPEG-4 encoders only have B-frames turned off where the
// device lacks them; other encoders are left alone. An empty result means there was no refusal,
// not that something was changed.
std::string ApplyDeviceLimits(const TProfileChoices& choices, TH264Picture picture, TOutputOptions& out) {
    const auto device = DeviceLimitsOf(choices);
    if (!device) {
        if (out.VideoCodec == "libx264") applyPlayerH264(PlanPlayerH264(requestFor(choices, picture, out)), out);
        return {};
    }
    if (out.VideoCodec == "mpeg4" || out.VideoCodec == "libxvid") {
        if (!device->Mpeg4.BFrames) AppendOptionLine(out.ExtOptions, "bf=0");
        return {};
    }
    if (out.VideoCodec != "libx264") return {};
    const TH264Decision decision = PlanH264(*device, requestFor(choices, picture, out));
    // A refusal carries no plan, so out stays as it came and only the reason is returned.
    if (decision.Plan) applyH264(*decision.Plan, out);
    return decision.Refusal;
}

}  // namespace kolmo
