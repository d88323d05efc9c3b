// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/devices/DeviceLimits.h"

#include <algorithm>
#include <stdexcept>

#include "app/settings/AppText.h"
#include "app/profiles/ProfileChoices.h"

namespace kolmo {

namespace {

// Turns a profile's text definitions into the typed limits of its device. DeviceLimitsOf reads the
// device name first and stops with nothing when it is empty; otherwise readH264 and readMpeg4 pull
// their keys through one DefinitionReader, and a value they refuse ends the whole read with an
// exception, so half-filled limits are not returned. The reader holds only a reference to the
// choices, which must outlive it.
class DefinitionReader {
public:
    explicit DefinitionReader(const TProfileChoices& choices) : choices_(choices) {}

    std::string Text(const char* key) const { return Trim(choices_.Definition(key, "")); }

    // Zero passes and only negative numbers are refused, so a key for which zero is wrong needs
    // its own check, as the level has in readH264.
    int Number(const char* key) const {
        const int value = RequireInteger(Text(key));
        if (value < 0) refuse(key);
        return value;
    }

    bool Switch(const char* key) const { return Number(key) > 0; }

    [[noreturn]] void refuse(const char* key) const {
        throw std::runtime_error("The device limit " + std::string(key) + "='" + Text(key) +
                                 "' of profile " + std::to_string(choices_.Code()) + " is not valid");
    }

private:
    const TProfileChoices& choices_;
};

TH264Limits readH264(const DefinitionReader& in) {
    TH264Limits h;
    const std::string profile = LowerCase(in.Text("H264Profile"));
    if (profile == "baseline") h.Profile = TH264Profile::Baseline;
    else if (profile == "main") h.Profile = TH264Profile::Main;
    else if (profile == "high") h.Profile = TH264Profile::High;
    else in.refuse("H264Profile");
    h.MaxLevel = in.Number("H264Level");
    // The number has to be a level_idc of the table: 31 passes, 3 or 33 is refused.
    if (!FindH264Level(h.MaxLevel)) in.refuse("H264Level");
    // A count out of range is pulled in rather than refused: 0 becomes 1, 20 becomes 16.
    h.MaxRefs = std::clamp(in.Number("H264Refs"), 1, 16);
    h.BFrames = in.Switch("H264BFrames");
    h.PeakKbits = in.Number("H264PeakRate");
    h.BufferKbits = in.Number("H264Buffer");
    // Baseline has neither tool, whatever the data says.
    h.Cabac = in.Switch("H264Cabac") && h.Profile != TH264Profile::Baseline;
    h.WeightedP = in.Switch("H264WeightedP") && h.Profile != TH264Profile::Baseline;
    return h;
}

TMpeg4Limits readMpeg4(const DefinitionReader& in) {
    TMpeg4Limits m;
    const std::string profile = LowerCase(in.Text("Mpeg4Profile"));
    if (profile == "advanced simple") m.AdvancedSimple = true;
    else if (profile != "simple") in.refuse("Mpeg4Profile");
    // B-frames are a tool of Advanced Simple Profile only.
    m.BFrames = in.Switch("Mpeg4BFrames") && m.AdvancedSimple;
    return m;
}

}  // namespace

std::optional<TDeviceLimits> DeviceLimitsOf(const TProfileChoices& choices) {
    const DefinitionReader in(choices);
    TDeviceLimits device;
    device.Name = in.Text("DeviceName");
    if (device.Name.empty()) return std::nullopt;
    device.H264 = readH264(in);
    device.Mpeg4 = readMpeg4(in);
    return device;
}

}  // namespace kolmo
