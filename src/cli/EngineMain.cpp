// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-engine: runs one conversion task of the engine from the command line,
// for developers, scripts and benchmarks.

#include <atomic>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/EngineCommandLine.h"
#include "cli/EngineOptionHelp.h"
#include "services/StopSignals.h"
#include "cli/StopWaiter.h"
#include "engine/CustomFFmpeg.h"
#include "engine/options/OptionArity.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/Formatting.h"

using namespace kolmo;

namespace {

constexpr int kExitFailed = 1, kExitUsage = 2, kExitStopped = 2;

// The whole vocabulary only when help is asked for.
void usage(std::FILE* out, bool vocabulary) {
    std::fputs(
        "usage: kolmo-engine [options] -i INPUT [options] OUTPUT ...\n"
        "Options are the engine's own (-vcodec, -s, -r, -b, -acodec, -ar, -ab, -t, -ss, -f ...),\n"
        "each applying to the next input or output. An existing output file is kept unless\n"
        "-y is given; an input is never written over. Ctrl-C stops the conversion and keeps\n"
        "what was written, playable; a second Ctrl-C ends at once.\n"
        "Any other name is one of the media libraries' own options (of the codec, the container\n"
        "or the scaler); a name that none knows is ignored.\n",
        out);
    if (!vocabulary) return;
    std::fputs("\nOptions:\n"
               "  -h, --help                 print this help and exit\n"
               "  --version                  print the version and exit\n",
               out);
    std::fputs(cli::EngineOptionsHelp().c_str(), out);
}

// One of the names before any "--".
bool asksFor(const std::vector<std::string>& args, std::initializer_list<std::string_view> names) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        for (std::string_view name : names)
            if (a == name) return true;
    }
    return false;
}

void printProgress(const TProgressValues& v) {
    std::fprintf(stderr, "\rframe=%5d fps=%3d q=%4.1f size=%8.0fkB time=%s bitrate=%6.1fkbits/s   ",
                 v.FrameNumber, v.FPS, static_cast<double>(v.Quality), v.CurrentSize / 1024.0,
                 FormatTime(v.CurrentDuration).c_str(), static_cast<double>(v.BitRate));
}

// Applies the command line's steps in order; false after printing why one failed.
bool openFiles(TFFmpeg& engine, const std::vector<cli::EngineStep>& steps) {
    bool overwrite = false;
    for (const auto& step : steps) overwrite = overwrite || (step.kind == cli::EngineStep::Option && step.name == "y");
    engine.SetKeepExistingFiles(!overwrite);
    for (const auto& step : steps) {
        switch (step.kind) {
            case cli::EngineStep::Option:
                if (step.name != "y") engine.SetOption(step.name, step.value);
                break;
            case cli::EngineStep::Input:
                if (engine.OpenInputFile(step.value)) break;
                std::fprintf(stderr, "%s\n", engine.LastErrMsg().c_str());
                return false;
            case cli::EngineStep::Output:
                if (engine.OpenOutputFile(step.value, false) >= 0) break;
                std::fprintf(stderr, "%s\n", engine.LastErrMsg().c_str());
                if (!overwrite && engine.LastErrMsg().find("already exists") != std::string::npos)
                    std::fputs("Use -y to write over it.\n", stderr);
                return false;
        }
    }
    return true;
}

// Runs the conversion on the engine's thread; Ctrl-C stops it.
TStopWaitResult convert(TFFmpeg& engine, TStopSignals& stopSignals, std::atomic<bool>& progressShown) {
    engine.SetOnProgress([&](RunControl&, const TProgressValues& v) {
        printProgress(v);
        progressShown = true;
    });
    engine.SetOnTerminate([&stopSignals](RunControl&) { stopSignals.Done(); });
    if (TConvertThread* thread = engine.StartConvert(true)) thread->Resume();
    TStopWaitCalls calls;
    calls.Ended = [&] { return engine.Terminated(); };
    calls.Stop = [&] {
        std::fputs("\nStopping: finishing the output file...\n", stderr);
        engine.StopConvert(false);
    };
    calls.Stuck = [&] { return engine.Stuck(); };
    return WaitForWork(stopSignals, calls);
}

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C is taken from here on, by a thread of its own that stops any
    // opening at once; the main thread acts on it (below), never the
    // conversion thread.
    TStopSignals stopSignals;

    std::vector<std::string> args(argv + 1, argv + argc);
    if (asksFor(args, {"--version", "-version"})) {
        std::printf("kolmo-engine %s\n", KOLMO_VERSION);
        return 0;
    }
    if (args.empty() || asksFor(args, {"-h", "-help", "--help", "-?"})) {
        usage(args.empty() ? stderr : stdout, !args.empty());
        return args.empty() ? kExitUsage : 0;
    }

    TFFLogger& logger = TFFLogger::Logger();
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
        return kExitFailed;
    }

    TFFmpeg engine;
    bool opened = false;
    try {
        opened = openFiles(engine, cli::ParseEngineCommandLine(args, OptionTakesValue));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    // A stop while the files were being opened ends the opening.
    if (stopSignals.Signalled()) {
        std::fputs("Stopped while opening the files.\n", stderr);
        return kExitStopped;
    }
    if (!opened) return kExitFailed;

    const TStopWaitResult waited = convert(engine, stopSignals, progressShown);
    // A run that hangs in its clean-up fails: what it wrote goes too.
    EndIfAbandoned(waited,
                   [&] { return waited == TStopWaitResult::Hung ? engine.RemoveAllOutputs() : engine.RemoveUnfinishedOutputs(); },
                   waited == TStopWaitResult::Hung ? kExitFailed : kExitStopped);
    engine.StopConvert(true);
    if (progressShown) std::fputc('\n', stderr);

    if (engine.ExceptionRaised()) {
        std::lock_guard<std::mutex> guard(shownLock);
        if (lastShown != engine.ExceptionMsg()) std::fprintf(stderr, "%s\n", engine.ExceptionMsg().c_str());
        return kExitFailed;
    }
    if (!engine.Finished()) {
        std::fputs("Conversion stopped before the end.\n", stderr);
        return kExitStopped;
    }
    return 0;
}
