// Runs the engine the way its callers do: options, inputs and outputs in
// order, then a synchronous conversion.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/CustomFFmpeg.h"

namespace kolmo::testing {

using OptionList = std::vector<std::pair<std::string, std::string>>;

struct EngineResult {
    bool finished = false;
    bool failed = false;
    std::string message;
    int progressReports = 0;
};

// Applies inputOptions, opens input, applies outputOptions and opens output.
// False with the engine's message when a step fails.
bool OpenWithEngine(TFFmpeg& engine, const std::filesystem::path& input, const OptionList& inputOptions,
                    const std::filesystem::path& output, const OptionList& outputOptions, std::string& message);

// Opens as OpenWithEngine does and converts. Opening failures come back as failed with the engine's message.
EngineResult ConvertWithEngine(const std::filesystem::path& input, const OptionList& inputOptions,
                               const std::filesystem::path& output, const OptionList& outputOptions);

}  // namespace kolmo::testing
