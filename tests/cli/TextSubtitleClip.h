// SPDX-License-Identifier: GPL-2.0-or-later
// Makes a clip with a text subtitle track (SubRip in Matroska), as a film with
// downloaded subtitles has: every stream of a clip copied, plus one line of
// text per second.
#pragma once

#include <filesystem>

namespace kolmo::clitest {

// Throws std::runtime_error on failure.
void AddTextSubtitles(const std::filesystem::path& input, const std::filesystem::path& output, int lines);

}  // namespace kolmo::clitest
