// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's option vocabulary as kolmo-engine --help (and so its manual
// page) shows it: every name of the engine's own table with what it takes
// and does, grouped.
#pragma once

#include <string>

namespace kolmo::cli {

// The option lines, group by group, of the names in the engine's table; a
// name of the table without a description is listed too, under "Other
// options" (the manual page test refuses that section).
std::string EngineOptionsHelp();

}  // namespace kolmo::cli
