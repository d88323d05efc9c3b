// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/JobRun.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/batch/ConversionLog.h"
#include "app/devices/DeviceEncoding.h"
#include "app/profiles/ProfileChoices.h"
#include "app/batch/OutputClaim.h"
#include "app/batch/OutputName.h"
#include "app/options/OutputOptionsText.h"
#include "app/batch/PrivateTempDir.h"
#include "engine/CustomFFmpeg.h"
#include "probe/AVProbe.h"
#include "services/ManualResetEvent.h"
#include "services/StopFlags.h"
#include "task/ApplyTaskOptions.h"

namespace kolmo {

namespace {

bool hasContent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// One file's conversion, step by step; each step returns false once the
// outcome is decided.
class TJob {
public:
    TJob(const TJobSettings& settings, const TlvFilesRecord& record, TJobHost& host)
        : settings_(settings), batch_(*settings.Batch), choices_(ChoicesOfTask(batch_, settings.Task)), host_(host) {
        result_.Record = record;
        result_.Outcome.Source = record.SourceFile;
    }

    TJobResult Run();

private:
    bool plan();
    bool claimOutput();
    void attachLog();
    bool preparePictures();
    bool openPasses();
    bool runPasses();
    void runPass(TCustomFFmpeg& engine);
    std::unique_ptr<TCustomFFmpeg> makeEngine(int pass, const TOutputOptions& output);
    void settleOutput();
    void checkTarget();
    void markPartial();
    bool fail(std::string message) {
        result_.Outcome.Result = TTaskOutcome::Failed;
        result_.Outcome.Message = std::move(message);
        return false;
    }
    bool stopped() {
        result_.Outcome.Result = TTaskOutcome::Stopped;
        return false;
    }
    // An opening that a stop cut off says nothing about the file.
    bool failUnlessStopped(std::string message) {
        return host_.StopRequested() || GlobalStopRequested() ? stopped() : fail(std::move(message));
    }

    const TJobSettings& settings_;
    const TBatchPlan& batch_;
    const TProfileChoices& choices_;  // the file's own profile's, or the batch's
    TJobHost& host_;
    TJobResult result_;
    TJobPlan plan_;
    TOutputClaim claim_;
    TPrivateTempDir passDir_;
    std::shared_ptr<TConversionLog> log_;
    bool hook_ = false;
    std::mutex hookLock_;  // one task's pictures are drawn one at a time
    std::vector<TOutputOptions> passes_;
    std::vector<std::unique_ptr<TCustomFFmpeg>> engines_;
    bool finalPassStarted_ = false;
    std::string partialNote_;  // the final pass read on over a damaged end
    TTaskProgress lastReport_;  // the running pass's newest report
};

TJobResult TJob::Run() {
    if (host_.StopRequested()) {
        stopped();
        return result_;
    }
    if (plan() && claimOutput() && preparePictures() && openPasses() && runPasses()) {
        result_.Outcome.Result = TTaskOutcome::Converted;
        claim_.Keep();
        checkTarget();
        markPartial();
    }
    engines_.clear();  // the files are closed before the output is looked at
    if (result_.Outcome.Result != TTaskOutcome::Converted) settleOutput();
    if (settings_.Pictures) settings_.Pictures->TaskEnded(settings_.Task);
    return result_;
}

// The file as it is now: a file replaced since it was listed converts with
// its own facts.
bool TJob::plan() {
    TAVProbe probe;
    if (!probe.LoadFile(result_.Record.SourceFile)) return failUnlessStopped(probe.LastErrorMessage());
    try {
        plan_ = PlanJob(batch_, choices_, result_.Record, probe);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    result_.Record.Zoom = plan_.Zoom;
    if (!plan_.Refusal.empty()) return fail(plan_.Refusal);
    if (batch_.Salvage) AppendOptionLine(plan_.Input.ExtOptions, "err_detect=ignore_err");
    return !host_.StopRequested() || stopped();
}

bool TJob::claimOutput() {
    std::string error;
    if (!claim_.Take(batch_.OutputFolder, result_.Record.SourceFile, "." + choices_.FileExt(), error)) return fail(error);
    if (const auto identity = IdentifyFile(claim_.Path())) host_.Claimed(claim_.Path(), *identity);
    result_.Outcome.Output = claim_.Path();
    plan_.Output.FileName = claim_.Path();
    if (batch_.LogDir) attachLog();
    return true;
}

// A log that cannot be written is no reason to refuse the conversion.
void TJob::attachLog() {
    std::error_code ec;
    std::filesystem::create_directories(*batch_.LogDir, ec);
    auto log = std::make_shared<TConversionLog>(NewConversionLogPath(*batch_.LogDir, result_.Outcome.Source));
    if (!log->Good()) return;
    log->Note("Source: " + result_.Outcome.Source);
    log->Note("Output: " + result_.Outcome.Output);
    if (OutputStemShortened(result_.Outcome.Source, result_.Outcome.Output))
        log->Note("The output's name was shortened to the longest file name the system takes.");
    log->Note("Profile: " + std::to_string(choices_.Code()));
    log->Note("Encoder options: " + DescribeOutputOptions(plan_.Output));
    result_.Record.LogFile = log->Path();
    log_ = std::move(log);
}

bool TJob::preparePictures() {
    if (!settings_.Pictures) return true;
    std::vector<std::string> problems;
    const TPictureSize size{std::max(0, plan_.Source.UprightWidth()), std::max(0, plan_.Source.UprightHeight())};
    hook_ = settings_.Pictures->PrepareTask(settings_.Task, result_.Record, size, problems);
    if (!problems.empty()) host_.Problems(problems);
    plan_.Output.CustomHook = hook_;
    return true;
}

// Fitted to a size, the file goes through the encoder twice: the first
// pass learns the pictures into statistics files of a private folder, the
// second writes the output with what it learnt.
bool TJob::openPasses() {
    if (plan_.TwoPasses) {
        std::string error;
        if (!passDir_.Make("fit", error)) return fail(error);
        const std::string passLog = passDir_.Path() + "/pass";
        passes_.push_back(FirstPassOptions(plan_.Output, passLog));
        MakeSecondPass(plan_.Output, passLog);
    }
    passes_.push_back(plan_.Output);
    try {
        for (std::size_t i = 0; i < passes_.size(); ++i)
            engines_.push_back(makeEngine(static_cast<int>(i) + 1, passes_[i]));
    } catch (const std::exception& e) {
        return failUnlessStopped(e.what());
    }
    return true;
}

std::unique_ptr<TCustomFFmpeg> TJob::makeEngine(int pass, const TOutputOptions& output) {
    auto engine = std::make_unique<TCustomFFmpeg>();
    TCustomFFmpeg& e = *engine;
    e.ResetEngine();
    e.Options().Verbose = 1;
    if (settings_.PreviewPictures) {
        e.SetPreviewFlags(pfPreviewBitmap);
        e.SetOnPreviewBitmap([this](const void*, Bitmap24& picture, std::int32_t, std::int64_t) { host_.Picture(picture); });
    }
    const int passes = static_cast<int>(passes_.size()), task = settings_.Task;
    e.SetOnProgress([this, pass, passes, task](RunControl&, const TProgressValues& v) {
        TTaskProgress& p = lastReport_;  // only this pass's conversion thread reports now
        p.Task = task;
        p.Pass = pass;
        p.Passes = passes;
        p.FrameNumber = v.FrameNumber;
        p.FPS = v.FPS;
        p.CurrentSize = v.CurrentSize;
        p.CurrentDuration = v.CurrentDuration;
        p.TotalDuration = v.TotalDuration;
        host_.Progress(p);
    });
    if (hook_) {
        TBatchPictures* pictures = settings_.Pictures;
        e.SetOnCustomHook([this, pictures, task](const void*, TCustomHookArgs& a) {
            std::lock_guard<std::mutex> turn(hookLock_);
            std::lock_guard<std::recursive_mutex> canvas(a.Bitmap.Mutex());
            pictures->Draw(task, a.Bitmap);
        });
    }
    if (log_) e.SetLogSink(log_);
    OpenTaskInput(e, plan_.Input.FileName, &plan_.Input);
    OpenTaskOutput(e, output.FileName, &output);
    return engine;
}

bool TJob::runPasses() {
    for (std::size_t i = 0; i < engines_.size(); ++i) {
        if (host_.StopRequested()) return stopped();
        TCustomFFmpeg& engine = *engines_[i];
        finalPassStarted_ = i + 1 == engines_.size();
        runPass(engine);
        if (engine.ExceptionRaised()) return fail(engine.ExceptionMsg());
        if (!engine.Finished()) return stopped();
        if (finalPassStarted_) partialNote_ = engine.PartialNote();
        // The pass went through the whole file, whatever its last report said.
        if (lastReport_.TotalDuration > 0 && lastReport_.CurrentDuration < lastReport_.TotalDuration) {
            lastReport_.CurrentDuration = lastReport_.TotalDuration;
            host_.Progress(lastReport_);
        }
        engines_[i].reset();  // what the pass learnt is on disk; its engine goes
    }
    if (!hasContent(claim_.Path())) return fail("The conversion wrote nothing into " + claim_.Path() + ".");
    return true;
}

// Runs the pass on a conversion thread of its own (so that it can be paused
// and stopped), attached to the batch meanwhile, and waits for its end.
void TJob::runPass(TCustomFFmpeg& engine) {
    ManualResetEvent ended;
    engine.SetOnTerminate([&ended](RunControl&) { ended.Set(); });
    engine.SetReportInterval(settings_.ReportIntervalUs);
    engine.SetThreadShare(settings_.ThreadShare);
    TConvertThread* thread = engine.StartConvert(true, settings_.Priority);
    if (!thread) return;  // refused at once: ended already
    host_.Attach(&engine);
    thread->Resume();
    ended.Wait();
    host_.Attach(nullptr);
}

// A file fitted to a size that came out more than 5 % over it keeps its
// place, and says so.
void TJob::checkTarget() {
    if (plan_.TargetBytes <= 0) return;
    std::error_code ec;
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(claim_.Path(), ec));
    if (ec || bytes * 100 <= plan_.TargetBytes * 105) return;
    char text[160];
    std::snprintf(text, sizeof text, "The output is %.2f MB, over its target of %.2f MB.", bytes / 1e6,
                  plan_.TargetBytes / 1e6);
    result_.Outcome.OverTarget = true;
    result_.Outcome.Message = text;
}

// A damaged source converted as far as it went says how far that was.
void TJob::markPartial() {
    if (partialNote_.empty()) return;
    TTaskOutcome& outcome = result_.Outcome;
    outcome.Partial = true;
    outcome.Message = partialNote_ + (outcome.Message.empty() ? std::string() : "; " + outcome.Message);
}

// A file that did not convert keeps the part a stop left of its output;
// anything else made for it goes, and the outcome says so.
void TJob::settleOutput() {
    TTaskOutcome& outcome = result_.Outcome;
    if (!claim_.Held()) return;
    if (outcome.Result == TTaskOutcome::Stopped && finalPassStarted_ && hasContent(claim_.Path())) {
        claim_.Keep();
        return;
    }
    claim_.Release();
    if (finalPassStarted_) outcome.OutputRemoved = true;
    else outcome.Output.clear();  // never written: there is nothing to name
}

}  // namespace

TJobResult RunJob(const TJobSettings& settings, const TlvFilesRecord& record, TJobHost& host) {
    return TJob(settings, record, host).Run();
}

}  // namespace kolmo
