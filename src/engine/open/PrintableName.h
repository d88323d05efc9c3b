// SPDX-License-Identifier: GPL-2.0-or-later
// File names as messages show them: a name may hold any byte but "/" and
// NUL, and a line break or an escape sequence inside one would break the
// line it is printed on.
#pragma once

#include <string>

namespace kolmo {

// The text with its control characters written as escapes: "\n", "\r",
// "\t", and "\xNN" for the others (and for DEL). Everything else, UTF-8
// included, is kept.
std::string PrintableName(const std::string& name);

}  // namespace kolmo
