// SPDX-License-Identifier: GPL-2.0-or-later
// The kinds of files the converter takes, as the Add dialog lists them, and
// the name extensions they come with.
#pragma once

#include <string>
#include <vector>

namespace kolmo {

struct TMediaType {
    const char* Name;        // "AVI files"
    const char* Extensions;  // lower case, separated by spaces: "mpg mpeg"
};

// In the Add dialog's order: every video kind, every sound kind, then each kind.
const std::vector<TMediaType>& MediaTypes();
// Every extension of every kind, once each, lower case, without the dot.
const std::vector<std::string>& SupportedExtensions();
// Whether a file name ends with one of them (any letter case).
bool IsSupportedMediaName(const std::string& fileName);

}  // namespace kolmo
