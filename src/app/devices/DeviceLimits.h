// SPDX-License-Identifier: GPL-2.0-or-later
// What a device family's player accepts, as the definitions of its profiles
// in the format INI state it ("DeviceName", "H264Profile", "H264Level" ...,
// written by scripts/make-format-inis from the makers' published
// specifications). Profiles of no device (general formats, HD video, modern
// devices and web) have none, and convert as they always did.
#pragma once

#include <optional>
#include <string>

#include "app/devices/H264Levels.h"

namespace kolmo {

class TProfileChoices;

struct TH264Limits {
    TH264Profile Profile = TH264Profile::Baseline;
    int MaxLevel = 10;      // level_idc of the highest level it plays
    int MaxRefs = 1;        // reference frames
    bool BFrames = false;
    int PeakKbits = 0;      // highest video bit rate, kbit/s
    int BufferKbits = 0;    // decoder buffer, kbit
    bool Cabac = false;     // the CABAC entropy coder plays (else CAVLC only)
    bool WeightedP = false; // weighted prediction of P pictures plays
};

struct TMpeg4Limits {
    bool AdvancedSimple = false;  // Advanced Simple Profile plays, not only Simple
    bool BFrames = false;
};

struct TDeviceLimits {
    std::string Name;  // as messages name it: "PSP", "iPod" ...
    TH264Limits H264;
    TMpeg4Limits Mpeg4;
};

// The limits of the chosen profile's device; nothing for profiles of no
// device. Throws std::runtime_error when the definition states them wrongly.
std::optional<TDeviceLimits> DeviceLimitsOf(const TProfileChoices& choices);

}  // namespace kolmo
