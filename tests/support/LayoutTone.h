// SPDX-License-Identifier: GPL-2.0-or-later
// A PCM WAV file of any channel layout the media maker's defaults cannot
// give ("5.1" with its back pair, "quad", "7.1"), for tests of layouts:
//
//   makeLayoutTone(dir.file("back51.wav"), "5.1", 0.5);
//
// Every channel plays a 440 Hz sine at a quarter of full scale, 48 kHz s16.
// The WAV header carries the layout's channel mask, so readers see it.
#pragma once

#include <filesystem>
#include <string>

namespace kolmo::testsupport {

// Throws std::runtime_error naming the step that failed.
void makeLayoutTone(const std::filesystem::path& path, const std::string& layout, double seconds);

}  // namespace kolmo::testsupport
