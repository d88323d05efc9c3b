// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/EngineCommandLine.h"

#include <stdexcept>

namespace kolmo::cli {

// One pass from left to right turns the words into steps and keeps their order, since an option
// applies to the input or output that follows it.
std::vector<EngineStep> ParseEngineCommandLine(const std::vector<std::string>& args,
                                               const std::function<bool(const std::string&)>& takesValue) {
    std::vector<EngineStep> steps;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty word or a lone "-" is too short to be an option, so it becomes an output.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            steps.push_back({EngineStep::Output, {}, a});
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const std::string name = a.substr(1);
        if (name != "i" && !takesValue(name)) {
            steps.push_back({EngineStep::Option, name, "1"});
            continue;
        }
        if (i + 1 >= args.size()) throw std::invalid_argument("Missing argument for option '" + name + "'");
        // The next word is taken whatever it looks like: "-ss -5" yields the value "-5" when ss
        // takes one.
        const std::string& value = args[++i];
        if (name == "i")
            steps.push_back({EngineStep::Input, {}, value});
        else
            steps.push_back({EngineStep::Option, name, value});
    }
    return steps;
}

}  // namespace kolmo::cli
