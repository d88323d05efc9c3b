// SPDX-License-Identifier: GPL-2.0-or-later
#include "EngineRunner.h"

#include <thread>

namespace kolmo::testing {

// Takes a TFFmpeg engine through opening and converting, and gathers the outcome in a plain result
// that a test can check. Both conversions begin with OpenWithEngine, which turns refusals and
// exceptions alike into false and a message. ConvertWithEngine then runs to the end within the
// call, while ConvertBounded resumes a thread and polls it.
bool OpenWithEngine(TFFmpeg& engine, const std::filesystem::path& input, const OptionList& inputOptions,
                    const std::filesystem::path& output, const OptionList& outputOptions, std::string& message) {
    try {
        for (const auto& [name, value] : inputOptions) engine.SetOption(name, value);
        if (!engine.OpenInputFile(input.string())) {
            message = engine.LastErrMsg();
            return false;
        }
        for (const auto& [name, value] : outputOptions) engine.SetOption(name, value);
        if (engine.OpenOutputFile(output.string(), false) < 0) {
            message = engine.LastErrMsg();
            return false;
        }
    } catch (const std::exception& e) {
        message = e.what();
        return false;
    }
    return true;
}

EngineResult ConvertWithEngine(const std::filesystem::path& input, const OptionList& inputOptions,
                               const std::filesystem::path& output, const OptionList& outputOptions) {
    EngineResult r;
    TFFmpeg engine;
    if (!OpenWithEngine(engine, input, inputOptions, output, outputOptions, r.message)) {
        r.failed = true;
        return r;
    }
    // The callback writes to r by reference; r is declared before engine and so outlives it.
    engine.SetOnProgress([&](RunControl&, const TProgressValues&) { ++r.progressReports; });
    engine.StartConvert(false);
    r.finished = engine.Finished();
    r.failed = engine.ExceptionRaised();
    r.message = engine.ExceptionMsg();
    return r;
}

BoundedResult ConvertBounded(const std::filesystem::path& input, const std::filesystem::path& output,
                             const OptionList& outputOptions, std::chrono::milliseconds bound,
                             const std::function<void(TFFmpeg&)>& whileRunning) {
    BoundedResult r;
    TFFmpeg engine;
    if (!OpenWithEngine(engine, input, {}, output, outputOptions, r.message)) {
        // A refused opening also counts as ended, so a check for a hanging run does not trip over
        // it.
        r.failed = r.refused = r.ended = true;
        return r;
    }
    if (TConvertThread* thread = engine.StartConvert(true)) thread->Resume();
    if (whileRunning) whileRunning(engine);
    // The bound starts once whileRunning has returned; time spent in that callback is not counted.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!engine.Terminated() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Read before StopConvert, so that ended tells whether the run stopped within the bound and
    // not because of that call.
    r.ended = engine.Terminated();
    engine.StopConvert(true);
    r.finished = engine.Finished();
    r.failed = engine.ExceptionRaised();
    r.message = engine.ExceptionMsg();
    return r;
}

}  // namespace kolmo::testing
