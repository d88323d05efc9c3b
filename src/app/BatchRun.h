// One batch: every checked row of the file list becomes one conversion task
// of the task component, converted with the chosen profile. Shared by the
// desktop window and the command line; neither writes this logic again.
//
//   TBatchRun batch(dravec, global);
//   batch.Start(rows, 1, callbacks);     // tasks created, the first one started
//   ... dravec's OnProgress -> batch.DescribeProgress(info, caption)
//   ... dravec's OnTerminate -> batch.TaskEnded(info)
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/BatchTypes.h"
#include "app/Edition.h"
#include "app/OptionBuilder.h"
#include "app/OutputName.h"
#include "app/ProfileChoices.h"
#include "task/FFmpegVCL.h"

namespace kolmo {

class TAVProbe;

// The task component's progress record as the application keeps it.
TTaskProgress TaskProgressOf(const TProgressInfo& info);

class TBatchRun {
public:
    TBatchRun(TFFmpegVCL& dravec, const TGlobalObject& global) : dravec_(dravec), global_(global) {}

    // Choices of this run that replace the user's ("paraVideoSize" ...).
    void SetOverrides(std::map<std::string, std::string> overrides) { overrides_ = std::move(overrides); }
    // The overrides are the whole of the choices (a My profile's): the user's
    // settings for the profile are not read, its defaults fill in the rest.
    void SetOverridesOnly(bool only) { overridesOnly_ = only; }
    // The profile of this run instead of the settings' "FormatCode".
    void SetProfileCode(int code) { code_ = code; }
    int ProfileCode() const;
    // The output folder of this run instead of the settings' "OutPutDir".
    void SetOutputDir(std::string folder) { outputDir_ = std::move(folder); }
    // Gives every task a log file of its own in folder (the row's record
    // keeps its path) and keeps the newest ones there; none by default.
    void SetLogDir(std::string folder) { logDir_ = std::move(folder); }

    using StartResult = TBatchStart;
    // Builds one task per checked row and starts them (threadCount as the
    // task component's StartTask takes it). Files whose task cannot be made
    // are outcomes with Failed and their reason; the rest still convert.
    StartResult Start(const std::vector<TBatchRow>& rows, int threadCount, const TBatchCallbacks& callbacks);

    // Task index -> list row, one entry per task that was created.
    const std::vector<int>& TaskRowMap() const { return taskRowMap_; }
    int RowOfTask(int taskIndex) const;
    // Every checked row's outcome, in list order.
    const std::vector<TTaskOutcome>& Outcomes() const { return outcomes_; }
    // Records how a task ended (the task component's OnTerminate record);
    // returns its outcome, nullptr for the end-of-run notice.
    const TTaskOutcome* TaskEnded(const TTerminateInfo& info);
    // Marks tasks that never ended as stopped (after a stop).
    void MarkUnfinishedStopped();
    bool AllConverted() const;
    bool IsLastTask(int taskIndex) const { return taskIndex + 1 == static_cast<int>(taskRowMap_.size()); }

    // The progress labels for a report; caption is the row's source path.
    static TProgressView DescribeProgress(const TProgressInfo& info, int taskCount, const std::string& caption) {
        return DescribeTaskProgress(TaskProgressOf(info), taskCount, caption);
    }
    static std::string ShortPath(const std::string& path) { return ShortCaption(path); }

private:
    // The profile's choices for this batch.
    TProfileChoices readChoices() const;
    // Adds the task of one row; false with the reason in outcome.Message.
    bool addTask(const TBatchRow& row, const TProfileChoices& choices, TTaskOutcome& outcome,
                 const TBatchCallbacks& callbacks);
    // Gives one task of the row (its input open) its output; passLog: the
    // pass log it removes once it has ended.
    bool addOneTask(int task, TOutputOptions& output, const std::string& fileName, TlvFilesRecord& job,
                    TTaskOutcome& outcome, const TBatchCallbacks& callbacks, const std::string& passLog);
    std::string openProblem(const std::string& file);
    // Takes back the task addOneTask gave its output last.
    void dropLastTask(int task);
    std::string passLogPrefix() const;
    void applyPriority();
    void bindPictures(TBatchPictures* pictures);
    void attachLog(int task, TlvFilesRecord& job, const TTaskOutcome& outcome, const TOutputOptions& output);
    std::string outputName(const std::string& source, const std::string& suffix, IniFile& settings,
                           const TWarn& warn) const;

    TFFmpegVCL& dravec_;
    const TGlobalObject& global_;
    std::map<std::string, std::string> overrides_;
    bool overridesOnly_ = false;
    std::optional<int> code_;
    std::optional<std::string> outputDir_;
    std::optional<std::string> logDir_;
    std::vector<int> taskRowMap_;
    std::vector<int> taskOutcome_;  // task index -> index into outcomes_
    std::vector<std::string> taskPassLog_;  // task index -> pass log to remove when it ends
    std::vector<TTaskOutcome> outcomes_;
    // The outputs of this batch's tasks: their files are made only when
    // their tasks start.
    TTakenNames taken_;
};

// The builder's view of a file the probe has open.
TSourceFacts DescribeSource(TAVProbe& probe);

// Fit to size converts a file in two passes (where its encoder takes them):
// the first one's options, from the second's, learning into passLog's files.
TOutputOptions FirstPassOptions(const TOutputOptions& output, const std::string& passLog);
// Removes the files of a pass log.
void RemovePassLogs(const std::string& passLog);

}  // namespace kolmo
