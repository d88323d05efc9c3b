// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ConvertRun.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/settings/AppPaths.h"
#include "app/profiles/Catalogue.h"
#include "app/batch/ConversionLog.h"
#include "app/options/EffectSettings.h"
#include "app/settings/IniFile.h"
#include "app/profiles/MyProfiles.h"
#include "app/profiles/ProfileChoices.h"
#include "app/options/QualityScale.h"
#include "cli/StopWaiter.h"
#include "effects/BatchEffects.h"
#include "services/FFmpegLogger.h"

namespace kolmo {

namespace {

// Turns a checked request into one batch run and its exit status. ResolveRunProfile settles the
// profile code and overrides first; ConvertFiles then sets up a session, builds one job per file
// and starts the batch. While it runs, followBatch polls the session, passes its news to the
// report and turns signals into stop requests. The outcomes end up in a TRunResult, which
// RunExitStatus reduces to a number. A wrong profile name leaves as TUsageError, while a batch
// that cannot start becomes a failed outcome for each file.
constexpr int kExitFailed = 1, kExitPartial = 3, kExitInterrupted = 130;

// The run's effects, placed on each file's own picture (their positions are
// percentages of it) at the file's turn.
class TPlacedEffects final : public TBatchEffects {
public:
    explicit TPlacedEffects(const TEffectChoice& choice) : choice_(choice) {}

    // Positions can only be worked out once the picture size is known, so this happens per task.
    // The incoming record is const: a copy receives the placed effects, and the base class
    // prepares the task from that copy. Neutral effects skip the copy and pass the record through
    // as it is.
    bool PrepareTask(int taskIndex, const TlvFilesRecord& job, TPictureSize picture,
                     std::vector<std::string>& problems) override {
        if (choice_.Effects.IsNeutral()) return TBatchEffects::PrepareTask(taskIndex, job, picture, problems);
        TlvFilesRecord placed = job;
        choice_.StoreInto(placed, picture.Width, picture.Height);
        return TBatchEffects::PrepareTask(taskIndex, placed, picture, problems);
    }

private:
    const TEffectChoice choice_;
};

// A profile a --list names, as a file's record carries it: the profile's
// code and the whole of its choices, the command line's first.
struct TOwnProfile {
    int Code = -1;
    std::map<std::string, std::string> Choices;
};

// Sends the name through the same resolution as --profile, using a request that holds just the
// overrides and ChoicesOnly, so both ways of naming a profile follow the same precedence. An
// unknown profile throws TUsageError.
TOwnProfile resolveOwnProfile(const TGlobalObject& global, const TConvertRequest& request, const std::string& profile) {
    TConvertRequest named;  // the profile alone, with the command line's choices
    named.Overrides = request.Overrides;
    named.ChoicesOnly = request.ChoicesOnly;
    ApplyProfileChoice(profile, named);
    const TRunProfile run = ResolveRunProfile(global, named);
    // With OverridesOnly the overrides already are the whole set; otherwise they are laid over the
    // settings, because the record has to carry complete choices.
    return {run.Code, run.OverridesOnly ? run.Overrides
                                        : TProfileChoices(IniFile(global.SettingsIniPath()),
                                                          IniFile(global.FormatIniPath()), run.Code, run.Overrides)
                                              .Chosen()};
}

// FileProfiles is matched to files by index, so files must come in the order the profiles were
// listed in.
std::vector<TBatchJob> makeJobs(const TGlobalObject& global, const TConvertRequest& request,
                                const std::vector<std::string>& files) {
    std::vector<TBatchJob> jobs(files.size());
    std::map<std::string, TOwnProfile> resolved;  // each profile a list names, read once
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TlvFilesRecord& job = jobs[i].Record;
        // FileProfiles may be shorter than files or hold empty entries; such files keep the
        // record's own profile fields and so follow the batch's profile.
        if (i < request.FileProfiles.size() && !request.FileProfiles[i].empty()) {
            const std::string& name = request.FileProfiles[i];
            auto it = resolved.find(name);
            if (it == resolved.end()) it = resolved.emplace(name, resolveOwnProfile(global, request, name)).first;
            job.ProfileCode = it->second.Code;
            job.ProfileChoices = it->second.Choices;
        }
        job.FileNo = static_cast<int>(i);
        job.SourceFile = AbsoluteNormalPath(files[i]);
        // Unset trim values leave the record's defaults alone. For example "12.5-30" arrives as a
        // start of 12500000 and a length of 17500000 microseconds.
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
        jobs[i].Caption = job.SourceFile;
    }
    return jobs;
}

// Tells what the batch did since the last look.
void reportNews(const TBatchSession& session, const TBatchNews& news, TProgressReport& report, bool ends) {
    for (const TTaskProgress& p : news.Progress)
        report.Progress(p, session.TaskCount(), session.Job(session.JobOfTask(p.Task)).SourceFile);
    for (const std::string& warning : news.Warnings) report.Warning(warning + " The file converts without it.");
    // With ends false the outcomes are not lost: they stay available through the session's
    // Outcomes, which ConvertFiles returns to the caller.
    for (const TTaskOutcome& outcome : news.Ended)
        if (ends) report.TaskEnded(outcome);
}

// Follows the batch to its end, looking at it as often as the window does;
// Ctrl-C (or a termination request) stops it. True when it was stopped so. A
// second Ctrl-C ends the program at once, removing the unfinished outputs.
bool followBatch(TBatchSession& session, TProgressReport& report, TStopSignals& stopSignals,
                 const TRunHooks& hooks) {
    constexpr std::chrono::milliseconds kLook{100};
    bool signalled = false;
    for (;;) {
        // News is taken and reported before BatchEnded is tested, so the last progress, warnings
        // and outcomes still reach the report.
        const TBatchNews news = session.TakeNews();
        reportNews(session, news, report, hooks.ReportEnds);
        if (news.BatchEnded) return signalled;
        // Not asked again once a stop is under way. It leaves signalled untouched, which is why a
        // stop from the hook does not count as an interruption.
        if (hooks.StopWhen && !session.StopRequested() && hooks.StopWhen()) session.RequestStop();
        // The wait doubles as the polling pause: a signal is acted on here, and any other result
        // leads to the next look.
        if (stopSignals.WaitFor(kLook) != TStopSignals::Event::Signal) continue;
        signalled = true;
        // A stop already requested, by an earlier signal or by StopWhen, makes this signal the one
        // that abandons the batch.
        if (session.StopRequested())
            EndIfAbandoned(TStopWaitResult::StoppedAgain, [&] { return session.Abandon(); }, kExitInterrupted);
        report.Line("Stopping: finishing the current output file...");
        session.RequestStop();
    }
}

// While it lives, the engine's warnings and errors go to the report (when asked for).
class TLogRoute {
public:
    TLogRoute(TProgressReport& report, bool verbose) {
        if (!verbose) return;
        TFFLogger::Logger().SetLogLevel(llWarning);
        // The handler keeps a reference to report, so the report must outlive this object. The
        // logger is shared by the whole process.
        TFFLogger::Logger().SetOnLog([&report](const TLogInfo& info) {
            // Trailing line ends are cut because Line gets one whole line: "abc\r\n" becomes
            // "abc", and a message of line ends alone is dropped.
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
TProfileChoices runChoices(const TGlobalObject& global, const TRunProfile& profile) {
    // With OverridesOnly the settings file is not handed to the choices, so the user's stored
    // values cannot mix into a My profile or a ChoicesOnly run.
    const IniFile settings(global.SettingsIniPath()), formatIni(global.FormatIniPath());
    return profile.OverridesOnly ? TProfileChoices(formatIni, profile.Code, profile.Overrides)
                                 : TProfileChoices(settings, formatIni, profile.Code, profile.Overrides);
}

// Only informs the user; the quality in the request is left unchanged. An encoder without a
// quality scale gets one message, a value that clamping would alter gets another.
void noteQuality(const TGlobalObject& global, const TRunProfile& profile, const TConvertRequest& request,
                 TProgressReport& report) {
    const TProfileChoices choices = runChoices(global, profile);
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
    // Doubles as the check that a code exists in the current edition's catalogue, since the
    // callers need the title anyway.
    const auto profile = FindProfile(CatalogueOf(global.Edition()), code);
    if (!profile) throw TUsageError("no profile has the code " + std::to_string(code) + " (see --list-profiles)");
    return "Profile " + std::to_string(profile->Code) + ": " + profile->Name;
}

}  // namespace

TRunProfile ResolveRunProfile(const TGlobalObject& global, const TConvertRequest& request) {
    TRunProfile run;
    run.Overrides = request.Overrides;
    // A My profile wins over a catalogue code when the request holds both.
    if (request.MyProfile) {
        const auto profile = TMyProfiles(MyProfilesPath(global.SettingsIniPath()), global.Edition()).Find(*request.MyProfile);
        if (!profile) throw TUsageError("there is no My profile named \"" + *request.MyProfile + "\" (see --list-profiles)");
        run.Code = profile->Base;
        run.OverridesOnly = true;
        // insert never replaces an existing key: with a=1 from the command line and a=2, b=3 in
        // the profile, the result is a=1, b=3.
        run.Overrides.insert(profile->Choices.begin(), profile->Choices.end());  // the command line's come first
        run.Title = MyProfileTitle(profile->Name) + " (" + profileTitle(global, run.Code) + ")";
        return run;
    }
    run.OverridesOnly = request.ChoicesOnly;
    // Without a code on the command line the one stored in the settings is used, or 1 when none is
    // stored.
    run.Code = request.Profile ? *request.Profile
                               : IniFile(global.SettingsIniPath()).ReadInteger("settings", "FormatCode", 1);
    run.Title = profileTitle(global, run.Code);
    return run;
}

TRunResult ConvertFiles(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                        const std::vector<std::string>& files, const std::string& outputFolder,
                        TProgressReport& report, TStopSignals& stopSignals, const TRunHooks& hooks) {
    // Declared before the session so that it is destroyed after it: messages logged while the
    // session shuts down still find their handler.
    const TLogRoute logRoute(report, request.Verbose);
    TBatchSession session(global);
    session.SetProfileCode(profile.Code);
    session.SetOverrides(profile.Overrides);
    session.SetOverridesOnly(profile.OverridesOnly);
    if (!outputFolder.empty()) session.SetOutputDir(outputFolder);
    session.SetLogDir(ConversionLogDir());
    session.SetPreviewPictures(false);  // nothing here shows them
    if (request.Salvage) session.SetSalvage(true);
    if (request.Choices.Quality > 0) noteQuality(global, profile, request, report);

    TBatchCallbacks callbacks;
    callbacks.Warn = [&](const std::string& message) { report.Warning(message); };
    // Returning true accepts the replacement size, since nobody is there to be asked.
    callbacks.AskDefaultSize = [&] {
        report.Line("The profile's frame size is not a size: using 320x240.");
        return true;
    };
    auto effects = std::make_shared<TPlacedEffects>(TEffectChoice::FromRecord(request.Effects));
    // A profile a --list names wrongly is a wrong command line, told before anything converts.
    std::vector<TBatchJob> jobs = makeJobs(global, request, files);
    TRunResult result;
    // The jobs are built before this try on purpose: TUsageError is a runtime_error too, and
    // inside it a wrong profile name would turn into failed files instead of reaching the caller.
    try {
        if (session.Start(std::move(jobs), request.Jobs, callbacks, effects) == TBatchStart::Started)
            result.Interrupted = followBatch(session, report, stopSignals, hooks);
        result.Outcomes = session.Outcomes();
    } catch (const std::runtime_error& e) {  // the batch could not start (an output folder that cannot be made)
        // Each file gets the same message, so the caller still finds one outcome per file, in
        // order.
        for (std::size_t i = 0; i < files.size(); ++i) {
            result.Outcomes.push_back({static_cast<int>(i), AbsoluteNormalPath(files[i]), {}, TTaskOutcome::Failed,
                                       e.what()});
            if (hooks.ReportEnds) report.TaskEnded(result.Outcomes.back());
        }
    }
    // all_of is true for an empty range, so without the emptiness test a run with no outcomes
    // would count as fully converted.
    result.AllConverted = !result.Outcomes.empty() &&
                          std::all_of(result.Outcomes.begin(), result.Outcomes.end(),
                                      [](const TTaskOutcome& o) { return o.Result == TTaskOutcome::Converted; });
    result.AnyPartial = std::any_of(result.Outcomes.begin(), result.Outcomes.end(),
                                    [](const TTaskOutcome& o) { return o.Partial; });
    result.ThreadsLeftHanging = !session.Quiet();
    return result;
}

std::map<std::string, std::string> RunProfileChoices(const TGlobalObject& global, const TRunProfile& profile) {
    // The choices are built from the ini paths again at each call, not kept from the conversion.
    return runChoices(global, profile).Chosen();
}

std::string RunProfileSuffix(const TGlobalObject& global, const TRunProfile& profile) {
    return "." + runChoices(global, profile).FileExt();
}

int RunExitStatus(const TRunResult& result) {
    // The order sets the precedence: an interrupted run gives 130 even if files failed, and one
    // failed file beside a partial one gives 1, not 3.
    if (result.Interrupted) return kExitInterrupted;
    if (!result.AllConverted) return kExitFailed;
    return result.AnyPartial ? kExitPartial : 0;
}

}  // namespace kolmo
