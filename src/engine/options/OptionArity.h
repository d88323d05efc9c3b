// SPDX-License-Identifier: GPL-2.0-or-later
// Which options of the vocabulary stand alone on a command line (switches)
// and which take a value after them.
#pragma once

#include <string>
#include <vector>

namespace kolmo {

// False for switches such as "an", "vn", "y", "copyts", "shortest" or
// "newaudio"; true for every other name, including the library options.
bool OptionTakesValue(const std::string& name);

// Every name of the engine's option table, sorted (the help and the manual
// page list them from here).
std::vector<std::string> EngineOptionNames();

}  // namespace kolmo
