#include "cli/ConvertRun.h"

#include <atomic>
#include <memory>

#include "app/AppPaths.h"
#include "app/Catalogue.h"
#include "app/ConversionLog.h"
#include "app/EffectSettings.h"
#include "app/IniFile.h"
#include "app/MyProfiles.h"
#include "app/ProfileChoices.h"
#include "app/QualityScale.h"
#include "cli/StopWaiter.h"
#include "effects/BatchEffects.h"
#include "probe/AVProbe.h"
#include "services/FFmpegLogger.h"

namespace kolmo {

namespace {

constexpr int kExitFailed = 1, kExitInterrupted = 130;

// The run's effects, placed on each file's own picture (their positions are
// percentages of it) as the file's task is made, from the file the task has
// open.
class TPlacedEffects final : public TBatchPictures {
public:
    TPlacedEffects(TFFmpegVCL& dravec, const TEffectChoice& choice) : dravec_(dravec), choice_(choice) {}

    bool PrepareTask(int taskIndex, const TlvFilesRecord& job) override {
        if (choice_.Effects.IsNeutral()) return effects_.PrepareTask(taskIndex, job);
        TlvFilesRecord placed = job;
        const auto [width, height] = pictureSize(taskIndex);
        choice_.StoreInto(placed, width, height);
        return effects_.PrepareTask(taskIndex, placed);
    }
    void Draw(int taskIndex, Bitmap24& picture) override { effects_.Draw(taskIndex, picture); }
    const std::vector<std::string>& Problems() const { return effects_.Problems(); }

private:
    // The upright picture size; 0 x 0 for a file without video.
    std::pair<int, int> pictureSize(int taskIndex) {
        TAVProbe* probe = dravec_.TaskProbe(taskIndex, 0);
        if (!probe) return {0, 0};
        const TSourceFacts facts = DescribeSource(*probe);
        return {std::max(0, facts.UprightWidth()), std::max(0, facts.UprightHeight())};
    }

    TFFmpegVCL& dravec_;
    const TEffectChoice choice_;
    TBatchEffects effects_;
};

std::vector<TlvFilesRecord> makeJobs(const TConvertRequest& request, const std::vector<std::string>& files) {
    std::vector<TlvFilesRecord> jobs(files.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TlvFilesRecord& job = jobs[i];
        job.FileNo = static_cast<int>(i);
        job.SourceFile = AbsoluteNormalPath(files[i]);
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

void bindEvents(TFFmpegVCL& dravec, TBatchRun& batch, TProgressReport& report, const std::vector<TlvFilesRecord>& jobs,
                std::atomic<bool>& done, TStopSignals& stopSignals) {
    dravec.SetTriggerEventInMainThread(false);
    dravec.SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo info) {
        const int row = batch.RowOfTask(info->TaskIndex);
        if (row >= 0) report.Progress(*info, static_cast<int>(batch.TaskRowMap().size()), jobs[row].SourceFile);
    });
    dravec.SetOnTerminate([&](TCustomFFmpegVCL&, const TTerminateInfo& info) {
        if (const TTaskOutcome* outcome = batch.TaskEnded(info)) report.TaskEnded(*outcome);
        if (info.TaskIndex < 0) {
            done = true;
            stopSignals.Done();
        }
    });
}

bool anyTaskStuck(const TFFmpegVCL& dravec) {
    for (int i = 0; i < dravec.TaskCount(); ++i)
        if (dravec.TaskState(i) == TTaskState::Stuck) return true;
    return false;
}

// Waits for the batch to end; Ctrl-C (or a termination request) stops it. A
// second Ctrl-C, or a task that does not stop, ends the program at once.
bool waitForBatch(TFFmpegVCL& dravec, TProgressReport& report, TStopSignals& stopSignals,
                  const std::atomic<bool>& done) {
    TStopWaitCalls calls;
    calls.Ended = [&] { return done.load(); };
    calls.Stop = [&] {
        report.Line("Stopping: finishing the current output file...");
        dravec.Stop(false);
    };
    calls.Stuck = [&] { return anyTaskStuck(dravec); };
    const TStopWaitResult result = WaitForWork(stopSignals, calls);
    EndIfAbandoned(result, [&] { return dravec.RemoveUnfinishedOutputs(); }, kExitInterrupted);
    dravec.Stop(true);
    return result == TStopWaitResult::Stopped;
}

// While it lives, the engine's warnings and errors go to the report (when asked for).
class TLogRoute {
public:
    TLogRoute(TProgressReport& report, bool verbose) {
        if (!verbose) return;
        TFFLogger::Logger().SetLogLevel(llWarning);
        TFFLogger::Logger().SetOnLog([&report](const TLogInfo& info) {
            std::string line = info.Msg;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (!line.empty()) report.Line(line);
        });
    }
    ~TLogRoute() { TFFLogger::Logger().SetOnLog({}); }
    TLogRoute(const TLogRoute&) = delete;
    TLogRoute& operator=(const TLogRoute&) = delete;
};

// Says how --quality is taken by the profile's encoder.
void noteQuality(const TGlobalObject& global, const TRunProfile& profile, const TConvertRequest& request,
                 TProgressReport& report) {
    const IniFile settings(global.SettingsIniPath()), formatIni(global.FormatIniPath());
    const TProfileChoices choices = profile.OverridesOnly
                                        ? TProfileChoices(formatIni, profile.Code, profile.Overrides)
                                        : TProfileChoices(settings, formatIni, profile.Code, profile.Overrides);
    const std::string encoder = choices.Para("paraVideoEncoder", "");
    const auto scale = QualityScaleOf(encoder);
    const int quality = request.Choices.Quality;
    if (!scale)
        report.Line("The profile's video encoder " + (encoder.empty() ? std::string("(none)") : encoder) +
                    " takes no quality: it converts at its bit rate.");
    else if (scale->Clamp(quality) != quality)
        report.Line("Quality " + std::to_string(quality) + " is outside " + encoder + "'s " +
                    std::to_string(scale->Best) + ".." + std::to_string(scale->Smallest) + ": using " +
                    QualityText(*scale, quality) + ".");
}

std::string profileTitle(const TGlobalObject& global, int code) {
    const auto profile = FindProfile(CatalogueOf(global.Edition()), code);
    if (!profile) throw TUsageError("no profile has the code " + std::to_string(code) + " (see --list-profiles)");
    return "Profile " + std::to_string(profile->Code) + ": " + profile->Name;
}

}  // namespace

TRunProfile ResolveRunProfile(const TGlobalObject& global, const TConvertRequest& request) {
    TRunProfile run;
    run.Overrides = request.Overrides;
    if (request.MyProfile) {
        const auto profile = TMyProfiles(MyProfilesPath(global.SettingsIniPath()), global.Edition()).Find(*request.MyProfile);
        if (!profile) throw TUsageError("there is no My profile named \"" + *request.MyProfile + "\" (see --list-profiles)");
        run.Code = profile->Base;
        run.OverridesOnly = true;
        run.Overrides.insert(profile->Choices.begin(), profile->Choices.end());  // the command line's come first
        run.Title = MyProfileTitle(profile->Name) + " (" + profileTitle(global, run.Code) + ")";
        return run;
    }
    run.Code = request.Profile ? *request.Profile
                               : IniFile(global.SettingsIniPath()).ReadInteger("settings", "FormatCode", 1);
    run.Title = profileTitle(global, run.Code);
    return run;
}

TRunResult ConvertFiles(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                        const std::vector<std::string>& files, const std::string& outputFolder,
                        TProgressReport& report, TStopSignals& stopSignals) {
    TFFmpegVCL dravec;
    const TLogRoute logRoute(report, request.Verbose);
    TBatchRun batch(dravec, global);
    batch.SetProfileCode(profile.Code);
    batch.SetOverrides(profile.Overrides);
    batch.SetOverridesOnly(profile.OverridesOnly);
    if (!outputFolder.empty()) batch.SetOutputDir(outputFolder);
    batch.SetLogDir(ConversionLogDir());
    if (request.Choices.Quality > 0) noteQuality(global, profile, request, report);

    std::vector<TlvFilesRecord> jobs = makeJobs(request, files);
    std::vector<TBatchRow> rows;
    for (TlvFilesRecord& job : jobs) rows.push_back({&job, true, job.SourceFile});
    std::atomic<bool> done{false};
    bindEvents(dravec, batch, report, jobs, done, stopSignals);
    TPlacedEffects effects(dravec, TEffectChoice::FromRecord(request.Effects));
    TBatchCallbacks callbacks;
    callbacks.Pictures = &effects;
    callbacks.Warn = [&](const std::string& message) { report.Warning(message); };
    callbacks.AskDefaultSize = [&] {
        report.Line("The profile's frame size is not a size: using 320x240.");
        return true;
    };
    TRunResult result;
    if (batch.Start(rows, request.Jobs, callbacks) == TBatchRun::StartResult::Started) {
        for (const std::string& problem : effects.Problems()) report.Warning(problem + " The file converts without it.");
        result.Interrupted = waitForBatch(dravec, report, stopSignals, done);
    }
    for (const TTaskOutcome& o : batch.Outcomes())
        if (o.Result == TTaskOutcome::Failed && o.Output.empty()) report.TaskEnded(o);
    batch.MarkUnfinishedStopped();
    result.Outcomes = batch.Outcomes();
    result.AllConverted = batch.AllConverted();
    return result;
}

int RunExitStatus(const TRunResult& result) {
    if (result.Interrupted) return kExitInterrupted;
    return result.AllConverted ? 0 : kExitFailed;
}

}  // namespace kolmo
