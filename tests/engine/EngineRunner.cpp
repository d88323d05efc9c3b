#include "EngineRunner.h"

namespace kolmo::testing {

EngineResult ConvertWithEngine(const std::filesystem::path& input, const OptionList& inputOptions,
                               const std::filesystem::path& output, const OptionList& outputOptions) {
    EngineResult r;
    TFFmpeg engine;
    try {
        for (const auto& [name, value] : inputOptions) engine.SetOption(name, value);
        if (!engine.OpenInputFile(input.string())) {
            r.failed = true;
            r.message = engine.LastErrMsg();
            return r;
        }
        for (const auto& [name, value] : outputOptions) engine.SetOption(name, value);
        if (engine.OpenOutputFile(output.string(), false) < 0) {
            r.failed = true;
            r.message = engine.LastErrMsg();
            return r;
        }
    } catch (const std::exception& e) {
        r.failed = true;
        r.message = e.what();
        return r;
    }
    engine.SetOnProgress([&](RunControl&, const TProgressValues&) { ++r.progressReports; });
    engine.StartConvert(false);
    r.finished = engine.Finished();
    r.failed = engine.ExceptionRaised();
    r.message = engine.ExceptionMsg();
    return r;
}

}  // namespace kolmo::testing
