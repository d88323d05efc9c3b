// SPDX-License-Identifier: GPL-2.0-or-later
// Adds a DVD subtitle stream to a clip: one subtitle, a rectangle of one
// colour over the whole picture, shown from start to end (seconds).
#pragma once

#include <cstdint>
#include <filesystem>

namespace kolmo::playertest {

// Copies every stream of input into a Matroska output and adds the
// subtitle. Throws std::runtime_error on failure.
void AddSubtitle(const std::filesystem::path& input, const std::filesystem::path& output, int width,
                 int height, double start, double end, std::uint32_t argb);

}  // namespace kolmo::playertest
