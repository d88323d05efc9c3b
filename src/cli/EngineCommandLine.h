// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of kolmo-engine: engine options in the engine's own
// vocabulary, inputs and outputs in the order given.
//
//   kolmo-engine -loglevel info -i in.mp4 -vcodec mpeg4 -s 320x240 out.avi
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kolmo::cli {

struct EngineStep {
    enum Kind { Option, Input, Output } kind = Option;
    std::string name;   // option name without "-"
    std::string value;  // option value, or the file name
};

// Splits the arguments (without the program name) into steps. "-i FILE"
// opens an input, "-name value" sets an option, an option for which
// takesValue is false stands alone (its value is "1"), "--" ends the
// options and any other word names an output. Throws std::invalid_argument
// for an option whose value is missing.
std::vector<EngineStep> ParseEngineCommandLine(const std::vector<std::string>& args,
                                               const std::function<bool(const std::string&)>& takesValue);

}  // namespace kolmo::cli
