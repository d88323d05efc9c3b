#include "app/BatchRun.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/AppPaths.h"
#include "app/AppText.h"
#include "app/ConversionLog.h"
#include "app/DeviceEncoding.h"
#include "app/IniFile.h"
#include "app/OutputOptionsText.h"
#include "app/ProfileChoices.h"
#include "app/ZoomGeometry.h"
#include "probe/AVProbe.h"

namespace kolmo {

namespace {

const char* const kSettings = "settings";

}  // namespace

TSourceFacts DescribeSource(TAVProbe& probe) {
    TSourceFacts facts;
    facts.VideoStreams = std::max(0, probe.VideoStreamCount());
    facts.SubtitleStreams = std::max(0, probe.SubtitleStreamCount());
    facts.AudioStreams = std::max(0, probe.AudioStreamCount());
    if (facts.VideoStreams > 0) {
        TVideoStreamInfo video;
        probe.GetVideoStreamInfo(-1, video);
        facts.Width = video.Width;
        facts.Height = video.Height;
        facts.VideoBitRate = video.BitRate;
        facts.Rotation = video.Rotation > 0 ? video.Rotation : 0;
        if (video.FrameRateNum > 0 && video.FrameRateDen > 0)
            facts.FrameRate = static_cast<double>(video.FrameRateNum) / video.FrameRateDen;
    }
    if (facts.AudioStreams > 0) {
        TAudioStreamInfo audio;
        probe.GetAudioStreamInfo(-1, audio);
        facts.AudioChannels = std::max(0, audio.Channels);
    }
    TFileStreamInfo file;
    probe.GetFileStreamInfo(file);
    facts.LengthUs = std::max<std::int64_t>(0, file.Duration);
    facts.Path = probe.FileName();
    facts.Tracks = probe.Tracks();
    return facts;
}

int TBatchRun::ProfileCode() const {
    if (code_) return *code_;
    return IniFile(global_.SettingsIniPath()).ReadInteger(kSettings, "FormatCode", 1);
}

void TBatchRun::applyPriority() {
    static const TThreadPriority kPriorities[] = {TThreadPriority::tpIdle, TThreadPriority::tpNormal,
                                                  TThreadPriority::tpLower, TThreadPriority::tpLowest};
    const int priority = IniFile(global_.SettingsIniPath()).ReadInteger(kSettings, "priority", 1);
    if (priority >= 0 && priority <= 3) dravec_.SetThreadPriority(kPriorities[priority]);
}

// The tasks whose pictures get effects call the hook on their conversion
// threads; the pictures object has to outlive the run.
void TBatchRun::bindPictures(TBatchPictures* pictures) {
    if (!pictures) {
        dravec_.SetOnCustomHook({});
        return;
    }
    dravec_.SetOnCustomHook([pictures](TCustomFFmpegVCL&, PHookInfo info) {
        if (info->Bitmap) pictures->Draw(info->TaskIndex, *info->Bitmap);
    });
}

namespace {
constexpr int kFilesKeptOpen = 16;
}

TBatchRun::StartResult TBatchRun::Start(const std::vector<TBatchRow>& rows, int threadCount,
                                        const TBatchCallbacks& callbacks) {
    applyPriority();
    taskRowMap_.clear();
    taskOutcome_.clear();
    taskPassLog_.clear();
    outcomes_.clear();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Checked) outcomes_.push_back({static_cast<int>(i), rows[i].Caption, {}, TTaskOutcome::Waiting, {}});
    if (outcomes_.empty()) return StartResult::NothingChecked;
    if (!dravec_.LoadAVLib(ExecutableDir())) throw std::runtime_error(dravec_.LastErrMsg());
    dravec_.ClearTasks();
    std::optional<TProfileChoices> choices;
    // Old logs go before this batch writes its own, so none of its own goes.
    if (logDir_) PruneConversionLogs(*logDir_);
    taken_.clear();
    // The first tasks keep their files open; the others close theirs until
    // their turn (see ParkTask), so that a list of any length holds no more
    // than these open. Opening a file again costs a few milliseconds of
    // probing, so a short list is opened once.
    const std::size_t openAtOnce = static_cast<std::size_t>(std::max(threadCount, kFilesKeptOpen));
    for (std::size_t k = 0; k < outcomes_.size(); ++k) {
        TTaskOutcome& outcome = outcomes_[k];
        const std::size_t firstTask = taskRowMap_.size();
        bool added = false;
        try {
            // The profile's choices are read once for the whole batch.
            if (!choices) choices.emplace(readChoices());
            added = addTask(rows[outcome.Row], *choices, outcome, callbacks);
        } catch (...) {  // a setting that cannot be read: nothing starts
            dravec_.ClearTasks();
            taskRowMap_.clear();
            taskOutcome_.clear();
            taskPassLog_.clear();
            throw;
        }
        if (!added) {
            outcome.Result = TTaskOutcome::Failed;
            continue;
        }
        taken_.insert(outcome.Output);
        for (std::size_t task = std::max(firstTask, openAtOnce); task < taskRowMap_.size(); ++task)
            dravec_.ParkTask(static_cast<int>(task));
    }
    if (taskRowMap_.empty()) return StartResult::NoTask;
    bindPictures(callbacks.Pictures);
    // A second pass must not start before its first has ended.
    const bool twoPasses = std::any_of(taskPassLog_.begin(), taskPassLog_.end(), [](auto& p) { return !p.empty(); });
    dravec_.StartTask(twoPasses ? std::min(threadCount, 1) : threadCount);
    return StartResult::Started;
}

TProfileChoices TBatchRun::readChoices() const {
    const IniFile settings(global_.SettingsIniPath()), formatIni(global_.FormatIniPath());
    return overridesOnly_ ? TProfileChoices(formatIni, ProfileCode(), overrides_)
                          : TProfileChoices(settings, formatIni, ProfileCode(), overrides_);
}

// The message for a file the engine could not open: the probe's, which says
// why a file is no media file, when it cannot open it either.
std::string TBatchRun::openProblem(const std::string& file) {
    TAVProbe& probe = dravec_.Probe();
    const std::string message = probe.LoadFile(file) ? dravec_.LastErrMsg() : probe.LastErrorMessage();
    probe.CloseFile();
    return message;
}

bool TBatchRun::addTask(const TBatchRow& row, const TProfileChoices& choices, TTaskOutcome& outcome,
                        const TBatchCallbacks& callbacks) {
    IniFile settings(global_.SettingsIniPath());
    TlvFilesRecord& job = *row.Job;

    TInputOptions input;
    TFFmpegVCL::ResetInputOptions(input);
    input.FileName = row.Caption;
    if (job.TrimStart >= 0) input.StartTime = job.TrimStart;
    ApplyInputChoices(choices, input);
    // The engine opens the file once: its probe describes it to the builder.
    const int task = dravec_.AddTask(input.FileName, &input);
    if (task < 0) {
        outcome.Message = openProblem(row.Caption);
        return false;
    }
    // A file refused before its output is made takes its task away again.
    auto refuse = [&](std::string message) {
        outcome.Message = std::move(message);
        dravec_.RemoveTask(task);
        return false;
    };
    TAVProbe& probe = *dravec_.TaskProbe(task, 0);
    outcome.Output = outputName(probe.FileName(), "." + choices.FileExt(), settings, callbacks.Warn);
    job.Zoom = choices.Para("parazoom", "lbox");

    TOutputOptions output;
    TFFmpegVCL::ResetOutputOptions(output);
    output.FileName = outcome.Output;
    const TSourceFacts source = DescribeSource(probe);
    if (source.VideoStreams > 0) {
        std::string problem = CropProblem(source.UprightWidth(), source.UprightHeight(),
                                          {job.CropTop, job.CropBottom, job.CropLeft, job.CropRight});
        if (!problem.empty()) return refuse(std::move(problem));
    }
    std::string refusal;
    try {
        refusal = BuildOptions(job, choices, output, source, input, callbacks.AskDefaultSize);
    } catch (...) {
        dravec_.RemoveTask(task);
        throw;
    }
    if (!refusal.empty()) return refuse(std::move(refusal));
    if (job.TrimLength > 0) output.RecordingTime = job.TrimLength;

    if (ChosenFitSize(job, choices) > 0 && FitsInTwoPasses(output)) {
        // The first pass learns the pictures and writes nothing but its log.
        // Its container takes any frame rate and would repeat no picture
        // where the real one repeats some to keep its rate: both passes keep
        // a constant rate, so that they encode the same pictures.
        output.VideoSyncMethod = 1;
        const std::string passLog = passLogPrefix();
        TOutputOptions first = FirstPassOptions(output, passLog);
        AppendOptionLine(output.ExtOptions, "pass=2\npasslogfile=" + passLog);
        if (!addOneTask(task, first, first.FileName, job, outcome, callbacks, {})) return false;
        const int second = dravec_.AddTask(input.FileName, &input);
        if (second < 0) {
            // No first pass without its second: it would count as the file converted.
            dropLastTask(task);
            outcome.Message = openProblem(row.Caption);
            return false;
        }
        return addOneTask(second, output, outcome.Output, job, outcome, callbacks, passLog);
    }
    return addOneTask(task, output, outcome.Output, job, outcome, callbacks, {});
}

// Gives the opened task its output (it is removed when that fails).
bool TBatchRun::addOneTask(int task, TOutputOptions& output, const std::string& fileName, TlvFilesRecord& job,
                           TTaskOutcome& outcome, const TBatchCallbacks& callbacks, const std::string& passLog) {
    output.CustomHook = callbacks.Pictures && callbacks.Pictures->PrepareTask(task, job);
    if (!dravec_.SetOutputFile(task, fileName, &output)) {
        outcome.Message = dravec_.LastErrMsg();
        dravec_.RemoveTask(task);
        return false;
    }
    if (logDir_) attachLog(task, job, outcome, output);
    taskRowMap_.push_back(outcome.Row);
    taskOutcome_.push_back(static_cast<int>(&outcome - outcomes_.data()));
    taskPassLog_.push_back(passLog);
    return true;
}

void TBatchRun::dropLastTask(int task) {
    dravec_.RemoveTask(task);
    taskRowMap_.pop_back();
    taskOutcome_.pop_back();
    taskPassLog_.pop_back();
}

std::string TBatchRun::passLogPrefix() const {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    return (dir / ("kolmo-fit-" + std::to_string(::getpid()) + "-" + std::to_string(taskRowMap_.size()))).string();
}

TOutputOptions FirstPassOptions(const TOutputOptions& output, const std::string& passLog) {
    TOutputOptions first = output;
    first.FileName = passLog + ".pass";  // the null container writes no file
    first.FileFormat = "null";
    first.DisableAudio = true;
    first.DisableSubtitle = true;
    AppendOptionLine(first.ExtOptions, "pass=1\npasslogfile=" + passLog);
    return first;
}

void RemovePassLogs(const std::string& passLog) {
    const std::filesystem::path prefix(passLog);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path(), ec))
        if (entry.path().filename().string().rfind(prefix.filename().string(), 0) == 0)
            std::filesystem::remove(entry.path(), ec);
}

// A log that cannot be written is no reason to refuse the conversion.
void TBatchRun::attachLog(int task, TlvFilesRecord& job, const TTaskOutcome& outcome, const TOutputOptions& output) {
    std::error_code ec;
    std::filesystem::create_directories(*logDir_, ec);
    auto log = std::make_shared<TConversionLog>(NewConversionLogPath(*logDir_, outcome.Source));
    if (!log->Good()) return;
    log->Note("Source: " + outcome.Source);
    log->Note("Output: " + outcome.Output);
    log->Note("Profile: " + std::to_string(ProfileCode()));
    log->Note("Encoder options: " + DescribeOutputOptions(output));
    dravec_.Task(task)->SetLogSink(log);
    job.LogFile = log->Path();
}

std::string TBatchRun::outputName(const std::string& source, const std::string& suffix, IniFile& settings,
                                  const TWarn& warn) const {
    if (!outputDir_) return MakeOutputName(source, suffix, settings, warn, taken_);
    std::error_code ec;
    std::filesystem::create_directories(*outputDir_, ec);
    if (!std::filesystem::is_directory(*outputDir_, ec))
        throw std::runtime_error("Cannot create output directory:" + *outputDir_);
    return FreeOutputName(*outputDir_, source, suffix, taken_);
}

int TBatchRun::RowOfTask(int taskIndex) const {
    return taskIndex >= 0 && taskIndex < static_cast<int>(taskRowMap_.size()) ? taskRowMap_[taskIndex] : -1;
}

const TTaskOutcome* TBatchRun::TaskEnded(const TTerminateInfo& info) {
    if (info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskOutcome_.size())) return nullptr;
    TTaskOutcome& outcome = outcomes_[taskOutcome_[info.TaskIndex]];
    if (!taskPassLog_[info.TaskIndex].empty()) RemovePassLogs(taskPassLog_[info.TaskIndex]);
    // A failed first pass stays the file's outcome.
    if (outcome.Result == TTaskOutcome::Failed) return &outcome;
    if (info.Finished) {
        outcome.Result = TTaskOutcome::Converted;
    } else if (info.ExceptionRaised) {
        outcome.Result = TTaskOutcome::Failed;
        outcome.Message = info.ExceptionMsg;
    } else {
        outcome.Result = TTaskOutcome::Stopped;
    }
    return &outcome;
}

void TBatchRun::MarkUnfinishedStopped() {
    for (TTaskOutcome& o : outcomes_)
        if (o.Result == TTaskOutcome::Waiting) o.Result = TTaskOutcome::Stopped;
}

bool TBatchRun::AllConverted() const {
    for (const TTaskOutcome& o : outcomes_)
        if (o.Result != TTaskOutcome::Converted) return false;
    return !outcomes_.empty();
}

TTaskProgress TaskProgressOf(const TProgressInfo& info) {
    return {info.TaskIndex, info.FrameNumber, info.FPS, info.CurrentSize, info.CurrentDuration, info.TotalDuration};
}

}  // namespace kolmo
