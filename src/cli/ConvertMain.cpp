// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert: the batch converter on the command line. Converts files with
// a profile of the catalogue, the same way the desktop application does, and
// with the same settings (profile, output folder, option choices).
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/profiles/Edition.h"
#include "app/options/TrackChoice.h"
#include "cli/ClaimedFiles.h"
#include "cli/ConsoleProgress.h"
#include "cli/ConvertRequest.h"
#include "cli/ConvertRun.h"
#include "cli/JsonProgress.h"
#include "cli/PlanCommand.h"
#include "cli/ProfileCommands.h"
#include "services/StopSignals.h"
#include "cli/WatchCommand.h"
#include "probe/AVProbe.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"

using namespace kolmo;

namespace {

constexpr int kExitFailed = 1, kExitUsage = 2;

int describeFile(const std::string& file, const TStopSignals& stopSignals) {
    if (!FFLoader().LoadLibraries(ConverterLibraries)) {
        std::fprintf(stderr, "kolmo-convert: %s\n", FFLoader().GetLastErrMsg().c_str());
        return kExitFailed;
    }
    TAVProbe probe;
    const bool loaded = probe.LoadFile(file);
    if (stopSignals.Signalled()) {  // the opening ended at the stop
        std::fputs("kolmo-convert: stopped\n", stderr);
        TRunResult stopped;
        stopped.Interrupted = true;
        return RunExitStatus(stopped);
    }
    if (!loaded) {
        std::fprintf(stderr, "kolmo-convert: %s\n", probe.LastErrorMessage().c_str());
        return kExitFailed;
    }
    std::string text = probe.GetFileInfoText();
    std::erase(text, '\r');
    std::printf("%s\n", text.c_str());
    // The numbers --audio-track and --subtitle-track take.
    for (const TChoosableTrack& t : ChoosableTracks(probe.Tracks(), file))
        std::printf("%s track %s\n", t.Info.Type == TTrackInfo::Audio ? "Audio" : "Subtitle",
                    DescribeTrack(t.Info).c_str());
    return 0;
}

std::unique_ptr<TProgressReport> makeReport(const TConvertRequest& request) {
    if (request.Json) return std::make_unique<TJsonProgress>(stdout);
    return std::make_unique<TConsoleProgress>(stderr, isatty(STDERR_FILENO) != 0);
}

int convert(const TGlobalObject& global, const TConvertRequest& request, TStopSignals& stopSignals) {
    const std::unique_ptr<TProgressReport> report = makeReport(request);
    for (const std::string& note : request.Notes) report->Line(note);
    if (request.HasProfileCommand()) RunProfileCommands(global, request, *report);
    if (request.Files.empty() && !request.WatchFolder) return 0;
    const TRunProfile profile = ResolveRunProfile(global, request);
    if (request.Plan) return PrintPlan(global, request, profile, stdout, stderr);
    report->Line(profile.Title);
    if (request.WatchFolder) return WatchFolder(global, request, profile, *report, stopSignals);
    if (request.ClaimRecord) return ConvertClaimed(global, request, profile, *report, stopSignals);
    const TRunResult result =
        ConvertFiles(global, request, profile, request.Files, request.OutDir.value_or(""), *report, stopSignals);
    const int status = RunExitStatus(result);
    report->Summary(result.Outcomes, status);
    if (result.ThreadsLeftHanging) {  // a thread inside a library call that never returns: no clean-up after it
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C is taken from here on, by a thread of its own that stops any
    // opening at once; the main thread acts on it, never a conversion thread.
    TStopSignals stopSignals;

    TConvertRequest request;
    try {
        std::string help;
        if (!ParseConvertRequest(argc, argv, request, help)) {
            std::printf("%s", help.c_str());
            return 0;
        }
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "kolmo-convert: %s\nRun 'kolmo-convert --help' for the options.\n", e.what());
        return kExitUsage;
    }
    TFFLogger& logger = TFFLogger::Logger();
    logger.SetLogLevel(llError);
    try {
        const TGlobalObject global = StartupGlobalObject(request.Edition);
        if (request.ListProfiles) return ListProfiles(global);
        if (!request.InfoFile.empty()) return describeFile(request.InfoFile, stopSignals);
        if (!std::filesystem::exists(global.FormatIniPath())) {
            std::fprintf(stderr, "kolmo-convert: the profile definitions are missing: %s\n",
                         global.FormatIniPath().c_str());
            return kExitFailed;
        }
        return convert(global, request, stopSignals);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "kolmo-convert: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kolmo-convert: %s\n", e.what());
        return kExitFailed;
    }
}
