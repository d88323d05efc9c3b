// SPDX-License-Identifier: GPL-2.0-or-later
// A Matroska clip of plain 16-bit mono sound in which one packet is broken
// (a single byte, less than one sample): the decoder refuses it and says so.
#pragma once

#include <filesystem>

namespace kolmo::playertest {

// seconds of a tone at 8 kHz in 50 ms packets; the packet that starts at
// brokenAt (seconds) is the broken one. Throws std::runtime_error on failure.
void WriteBrokenAudioClip(const std::filesystem::path& path, double seconds, double brokenAt);

}  // namespace kolmo::playertest
