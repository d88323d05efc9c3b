// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the engine the way its callers do: options, inputs and outputs in
// order, then a synchronous conversion.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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

struct BoundedResult : EngineResult {
    bool ended = false;    // within the bound (also when opening failed)
    bool refused = false;  // opening failed
};

// Opens as OpenWithEngine does and converts on the engine's own thread,
// waiting at most bound; a run still going then is stopped. whileRunning
// (optional) is called once the run has started.
BoundedResult ConvertBounded(const std::filesystem::path& input, const std::filesystem::path& output,
                             const OptionList& outputOptions, std::chrono::milliseconds bound,
                             const std::function<void(TFFmpeg&)>& whileRunning = {});

}  // namespace kolmo::testing
