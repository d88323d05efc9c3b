// kolmo-engine: runs one conversion task of the engine from the command line,
// for developers, scripts and benchmarks.

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "cli/EngineCommandLine.h"
#include "cli/StopSignals.h"
#include "engine/CustomFFmpeg.h"
#include "engine/options/OptionArity.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/Formatting.h"

using namespace kolmo;

namespace {

void usage() {
    std::fputs(
        "usage: kolmo-engine [options] -i INPUT [options] OUTPUT ...\n"
        "Options are the engine's own (-vcodec, -s, -r, -b, -acodec, -ar, -ab, -t, -ss, -f ...),\n"
        "each applying to the next input or output. Ctrl-C stops the conversion and keeps\n"
        "what was written, playable.\n",
        stderr);
}

void printProgress(const TProgressValues& v) {
    std::fprintf(stderr, "\rframe=%5d fps=%3d q=%4.1f size=%8.0fkB time=%s bitrate=%6.1fkbits/s   ",
                 v.FrameNumber, v.FPS, static_cast<double>(v.Quality), v.CurrentSize / 1024.0,
                 FormatTime(v.CurrentDuration).c_str(), static_cast<double>(v.BitRate));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help") {
        usage();
        return args.empty() ? 2 : 0;
    }

    // Ctrl-C is taken by the main thread (below), never by the conversion thread.
    TStopSignals stopSignals;

    TFFLogger& logger = TFFLogger::Logger();
    logger.SetTriggerEventInMainThread(false);
    std::atomic<bool> progressShown{false};
    // The message that ends a run reaches the log too: shown once.
    std::mutex shownLock;
    std::string lastShown;
    logger.SetOnLog([&](const TLogInfo& info) {
        if (progressShown) std::fputc('\n', stderr);
        progressShown = false;
        std::fprintf(stderr, "%s\n", info.Msg.c_str());
        std::lock_guard<std::mutex> guard(shownLock);
        lastShown = info.Msg;
    });

    if (!FFLoader().LoadLibraries(ConverterLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }

    TFFmpeg engine;
    try {
        const auto steps = cli::ParseEngineCommandLine(args, OptionTakesValue);
        for (const auto& step : steps) {
            switch (step.kind) {
                case cli::EngineStep::Option:
                    engine.SetOption(step.name, step.value);
                    break;
                case cli::EngineStep::Input:
                    if (!engine.OpenInputFile(step.value)) {
                        std::fprintf(stderr, "%s\n", engine.LastErrMsg().c_str());
                        return 1;
                    }
                    break;
                case cli::EngineStep::Output:
                    if (engine.OpenOutputFile(step.value, false) < 0) {
                        std::fprintf(stderr, "%s\n", engine.LastErrMsg().c_str());
                        return 1;
                    }
                    break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    engine.SetOnProgress([&](RunControl&, const TProgressValues& v) {
        printProgress(v);
        progressShown = true;
    });
    engine.SetOnTerminate([&stopSignals](RunControl&) { stopSignals.Done(); });
    TConvertThread* thread = engine.StartConvert(true);
    if (thread) thread->Resume();

    bool stopped = false;
    while (!engine.Terminated()) {
        if (stopSignals.Wait() && !stopped) {
            stopped = true;
            std::fputs("\nStopping: finishing the output file...\n", stderr);
            engine.StopConvert(false);
        }
    }
    engine.StopConvert(true);
    if (progressShown) std::fputc('\n', stderr);

    if (engine.ExceptionRaised()) {
        std::lock_guard<std::mutex> guard(shownLock);
        if (lastShown != engine.ExceptionMsg()) std::fprintf(stderr, "%s\n", engine.ExceptionMsg().c_str());
        return 1;
    }
    if (!engine.Finished()) {
        std::fputs("Conversion stopped before the end.\n", stderr);
        return 2;
    }
    return 0;
}
