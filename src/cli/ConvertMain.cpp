// kolmo-convert: the batch converter on the command line. Converts files with
// a profile of the catalogue, the same way the desktop application does, and
// with the same settings (profile, output folder, option choices).
#include <unistd.h>

#include <QGuiApplication>

#include <atomic>
#include <memory>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppPaths.h"
#include "app/BatchRun.h"
#include "app/Catalogue.h"
#include "app/ConversionLog.h"
#include "app/EffectSettings.h"
#include "app/IniFile.h"
#include "app/ProfileChoices.h"
#include "app/QualityScale.h"
#include "app/TrackChoice.h"
#include "cli/ConsoleProgress.h"
#include "cli/ConvertRequest.h"
#include "cli/StopSignals.h"
#include "cli/StopWaiter.h"
#include "effects/BatchEffects.h"
#include "probe/AVProbe.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"

using namespace kolmo;

namespace {

constexpr int kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130;

int listProfiles(const TGlobalObject& global) {
    const IniFile formatIni(global.FormatIniPath());
    std::printf("%-5s  %-24s  %-4s  %s\n", "Code", "Category", "Ext", "Profile");
    for (const TProfileRef& p : ListProfiles(CatalogueOf(global.Edition())))
        std::printf("%-5d  %-24s  %-4s  %s\n", p.Code, p.CategoryName.c_str(),
                    formatIni.ReadString(ProfileSection(p.Code), "FileExt", "mp4").c_str(), p.Name.c_str());
    return 0;
}

int describeFile(const std::string& file) {
    if (!FFLoader().LoadLibraries(ConverterLibraries)) {
        std::fprintf(stderr, "kolmo-convert: %s\n", FFLoader().GetLastErrMsg().c_str());
        return kExitFailed;
    }
    TAVProbe probe;
    if (!probe.LoadFile(file)) {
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

// The upright picture size the watermark positions are taken from; 0 x 0 for a file
// without video (or one that cannot be read: the batch says why).
std::pair<int, int> pictureSize(const std::string& file) {
    TAVProbe probe;
    if (!FFLoader().LoadLibraries(ConverterLibraries) || !probe.LoadFile(file)) return {0, 0};
    const TSourceFacts facts = DescribeSource(probe);
    return {std::max(0, facts.UprightWidth()), std::max(0, facts.UprightHeight())};
}

std::vector<TlvFilesRecord> makeJobs(const TConvertRequest& request) {
    const TEffectChoice effects = TEffectChoice::FromRecord(request.Effects);
    std::vector<TlvFilesRecord> jobs(request.Files.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TlvFilesRecord& job = jobs[i];
        job.FileNo = static_cast<int>(i);
        job.SourceFile = AbsoluteNormalPath(request.Files[i]);
        if (!effects.Effects.IsNeutral()) {
            const auto [width, height] = pictureSize(job.SourceFile);
            effects.StoreInto(job, width, height);
        }
        if (request.TrimStart) job.TrimStart = *request.TrimStart;
        if (request.TrimLength) job.TrimLength = *request.TrimLength;
        job.Quality = request.Choices.Quality;
        job.AudioTrack = request.Choices.AudioTrack;
        job.SubtitleTrack = request.Choices.SubtitleTrack;
        job.BurnSubtitles = request.Choices.BurnSubtitles;
        job.FitSizeMB = request.Choices.FitSizeMB;
        if (request.Crop) {
            job.CropTop = request.Crop->Top;
            job.CropBottom = request.Crop->Bottom;
            job.CropLeft = request.Crop->Left;
            job.CropRight = request.Crop->Right;
        }
    }
    return jobs;
}

void bindEvents(TFFmpegVCL& dravec, TBatchRun& batch, TConsoleProgress& console, const TConvertRequest& request,
                std::atomic<bool>& done, TStopSignals& stopSignals) {
    dravec.SetTriggerEventInMainThread(false);
    dravec.SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo info) {
        const int row = batch.RowOfTask(info->TaskIndex);
        if (row >= 0) console.Progress(*info, static_cast<int>(batch.TaskRowMap().size()), request.Files[row]);
    });
    dravec.SetOnTerminate([&](TCustomFFmpegVCL&, const TTerminateInfo& info) {
        if (const TTaskOutcome* outcome = batch.TaskEnded(info)) console.TaskEnded(*outcome);
        if (info.TaskIndex < 0) {
            done = true;
            stopSignals.Done();
        }
    });
}

// Says how --quality is taken by the profile's encoder.
void noteQuality(const TGlobalObject& global, int code, const TConvertRequest& request, TConsoleProgress& console) {
    const IniFile settings(global.SettingsIniPath()), formatIni(global.FormatIniPath());
    const TProfileChoices choices(settings, formatIni, code, request.Overrides);
    const std::string encoder = choices.Para("paraVideoEncoder", "");
    const auto scale = QualityScaleOf(encoder);
    const int quality = request.Choices.Quality;
    if (!scale)
        console.Line("The profile's video encoder " + (encoder.empty() ? std::string("(none)") : encoder) +
                     " takes no quality: it converts at its bit rate.");
    else if (scale->Clamp(quality) != quality)
        console.Line("Quality " + std::to_string(quality) + " is outside " + encoder + "'s " +
                     std::to_string(scale->Best) + ".." + std::to_string(scale->Smallest) + ": using " +
                     QualityText(*scale, quality) + ".");
}

bool anyTaskStuck(const TFFmpegVCL& dravec) {
    for (int i = 0; i < dravec.TaskCount(); ++i)
        if (dravec.TaskState(i) == TTaskState::Stuck) return true;
    return false;
}

// Waits for the batch to end; Ctrl-C (or a termination request) stops it. A
// second Ctrl-C, or a task that does not stop, ends the program at once.
bool waitForBatch(TFFmpegVCL& dravec, TConsoleProgress& console, TStopSignals& stopSignals,
                  const std::atomic<bool>& done) {
    TStopWaitCalls calls;
    calls.Ended = [&] { return done.load(); };
    calls.Stop = [&] {
        console.Line("Stopping: finishing the current output file...");
        dravec.Stop(false);
    };
    calls.Stuck = [&] { return anyTaskStuck(dravec); };
    const TStopWaitResult result = WaitForWork(stopSignals, calls);
    EndIfAbandoned(result, [&] { return dravec.RemoveUnfinishedOutputs(); }, kExitInterrupted);
    dravec.Stop(true);
    return result == TStopWaitResult::Stopped;
}

// While it lives, the engine's warnings and errors go to the console (when asked for).
class TLogRoute {
public:
    TLogRoute(TConsoleProgress& console, bool verbose) {
        if (!verbose) return;
        TFFLogger::Logger().SetLogLevel(llWarning);
        TFFLogger::Logger().SetOnLog([&console](const TLogInfo& info) {
            std::string line = info.Msg;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (!line.empty()) console.Line(line);
        });
    }
    ~TLogRoute() { TFFLogger::Logger().SetOnLog({}); }
    TLogRoute(const TLogRoute&) = delete;
    TLogRoute& operator=(const TLogRoute&) = delete;
};

int convert(const TGlobalObject& global, const TConvertRequest& request, TStopSignals& stopSignals) {
    TConsoleProgress console(stderr, isatty(STDERR_FILENO) != 0);
    for (const std::string& note : request.Notes) console.Line(note);
    TFFmpegVCL dravec;
    const TLogRoute logRoute(console, request.Verbose);
    TBatchRun batch(dravec, global);
    if (request.Profile) batch.SetProfileCode(*request.Profile);
    if (request.OutDir) batch.SetOutputDir(*request.OutDir);
    batch.SetLogDir(ConversionLogDir());
    batch.SetOverrides(request.Overrides);
    const auto profile = FindProfile(CatalogueOf(global.Edition()), batch.ProfileCode());
    if (!profile) {
        std::fprintf(stderr, "kolmo-convert: no profile has the code %d (see --list-profiles)\n", batch.ProfileCode());
        return kExitUsage;
    }
    console.Line("Profile " + std::to_string(profile->Code) + ": " + profile->Name);
    if (request.Choices.Quality > 0) noteQuality(global, batch.ProfileCode(), request, console);

    std::vector<TlvFilesRecord> jobs = makeJobs(request);
    std::vector<TBatchRow> rows;
    for (TlvFilesRecord& job : jobs) rows.push_back({&job, true, job.SourceFile});
    std::atomic<bool> done{false};
    bindEvents(dravec, batch, console, request, done, stopSignals);
    TBatchEffects effects;
    dravec.SetOnCustomHook([&effects](TCustomFFmpegVCL&, PHookInfo info) {
        if (info->Bitmap) effects.Draw(info->TaskIndex, *info->Bitmap);
    });
    TBatchCallbacks callbacks;
    callbacks.Pictures = &effects;
    callbacks.Warn = [&](const std::string& message) { console.Line("Warning: " + message); };
    callbacks.AskDefaultSize = [&] {
        console.Line("The profile's frame size is not a size: using 320x240.");
        return true;
    };
    bool interrupted = false;
    if (batch.Start(rows, request.Jobs, callbacks) == TBatchRun::StartResult::Started) {
        for (const std::string& problem : effects.Problems())
            console.Line("Warning: " + problem + " The file converts without it.");
        interrupted = waitForBatch(dravec, console, stopSignals, done);
    }
    for (const TTaskOutcome& o : batch.Outcomes())
        if (o.Result == TTaskOutcome::Failed && o.Output.empty()) console.TaskEnded(o);
    batch.MarkUnfinishedStopped();
    console.Summary(batch.Outcomes());
    if (interrupted) return kExitInterrupted;
    return batch.AllConverted() ? 0 : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C is taken by the main thread, never by a conversion thread.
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
    logger.SetTriggerEventInMainThread(false);
    logger.SetLogLevel(llError);
    try {
        const TGlobalObject global = StartupGlobalObject(request.Edition);
        if (request.ListProfiles) return listProfiles(global);
        if (!request.InfoFile.empty()) return describeFile(request.InfoFile);
        if (!std::filesystem::exists(global.FormatIniPath())) {
            std::fprintf(stderr, "kolmo-convert: the profile definitions are missing: %s\n",
                         global.FormatIniPath().c_str());
            return kExitFailed;
        }
        // Text is drawn with the fonts of a (windowless) graphical session.
        std::unique_ptr<QGuiApplication> fonts;
        if (!request.Effects.WatermarkText.empty()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            if (!request.Verbose) qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            fonts = std::make_unique<QGuiApplication>(argc, argv);
        }
        return convert(global, request, stopSignals);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kolmo-convert: %s\n", e.what());
        return kExitFailed;
    }
}
