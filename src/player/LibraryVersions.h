// SPDX-License-Identifier: GPL-2.0-or-later
// The media libraries in use and their run-time versions, for the About box.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kolmo {

// ("libavcodec", "59.37.100"), ... and ("SDL", "2.26.5").
std::vector<std::pair<std::string, std::string>> MediaLibraryVersions();

}  // namespace kolmo
