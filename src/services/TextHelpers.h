// SPDX-License-Identifier: GPL-2.0-or-later
// Small text helpers shared by the engine, the task component and the
// services: trimming blanks and cutting a text into lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolmo {

// Space, tab, CR or LF.
bool IsBlank(char c);

// The text without leading and trailing blanks (space, tab, CR, LF).
std::string Trim(std::string_view text);

// The lines of a text: "\r\n", a lone "\r" and "\n" each end a line. A line
// break at the very end starts no further line; empty lines in between are
// kept, as empty strings. Nothing is trimmed.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace kolmo
