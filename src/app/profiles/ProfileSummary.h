// SPDX-License-Identifier: GPL-2.0-or-later
// A profile in one line, as the profile chooser shows it under its name: the
// container, the codecs, the frame size and the bit rates it converts with
// (the user's choices for it where made, else its own).
//
//   ProfileSummary(TProfileChoices(settings, formatIni, 402))
//       // "MP4 · H.265 + AAC · 1920x1080 · 15000 kbit/s"
#pragma once

#include <string>

#include "app/profiles/ProfileChoices.h"

namespace kolmo {

std::string ProfileSummary(const TProfileChoices& choices);

// A codec as people name it: "libx264" -> "H.264", "libmp3lame" -> "MP3";
// names not in the table in capitals.
std::string CodecDisplayName(const std::string& engineName);

}  // namespace kolmo
