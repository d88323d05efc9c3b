// SPDX-License-Identifier: GPL-2.0-or-later
// One batch, as the window and kolmo-convert run it. A file is data (its job
// record, the batch's profile choices, its effects) until its turn; at its
// turn, on a conversion thread, it is probed, its options built, its output
// name chosen and held, its engine made (app/JobRun). Start returns at once,
// whatever the list's length. The front end polls: it takes what happened
// since it last looked (TakeNews, TakePreview) from a timer or a wait.
// No conversion thread ever waits for the front end: each task's newest
// progress report and preview picture wait in a slot of their own (a newer
// one replaces them), its end in a queue, until the front end takes them.
//
//   TBatchSession session(global);
//   session.Start(jobs, 2, callbacks, pictures);
//   ... every display interval:  TBatchNews news = session.TakeNews();
//   ... Cancel:                   session.RequestStop();   // returns at once
//   ... news.BatchEnded:          the outcomes are final
//
// A task that hangs in a library call (asked to stop, or in its clean-up
// after its end) for a few seconds is given up: its outcome is Failed, its
// unfinished output removed, and the batch goes on without it. Its thread
// is left behind; Quiet() says when none is left. Freeing the session never
// waits for a hung thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/batch/BatchTypes.h"
#include "app/profiles/Edition.h"
#include "services/ThreadPriority.h"

namespace kolmo {

// What a batch did since the front end last looked.
struct TBatchNews {
    std::vector<TTaskProgress> Progress;  // the newest report of each task that reported since
    std::vector<TTaskOutcome> Ended;      // tasks that ended since, in the order they ended
    std::vector<int> EndedTasks;          // their task indices
    std::vector<std::string> Warnings;    // what the files' turns found to say (an unreadable watermark)
    bool BatchEnded = false;              // every outcome is final (reported once)
};

class TBatchSession {
public:
    explicit TBatchSession(const TGlobalObject& global);
    // Stops what still runs and waits for it, except for threads that hang.
    ~TBatchSession();
    TBatchSession(const TBatchSession&) = delete;
    TBatchSession& operator=(const TBatchSession&) = delete;

    // Before Start. Choices of this batch that replace the user's ("paraVideoSize" ...).
    void SetOverrides(std::map<std::string, std::string> overrides);
    // The overrides are the whole of the choices (a My profile's): the user's
    // settings for the profile are not read, its defaults fill in the rest.
    void SetOverridesOnly(bool only);
    // The profile of this batch instead of the settings' "FormatCode".
    void SetProfileCode(int code);
    // The output folder of this batch instead of the settings' "OutPutDir".
    void SetOutputDir(std::string folder);
    // Gives every task a log file of its own in folder; none by default.
    void SetLogDir(std::string folder);
    // How often a task reports its progress (milliseconds, at least 100).
    void SetReportInterval(int milliseconds);
    // Whether the tasks leave preview pictures for TakePreview (on by default).
    void SetPreviewPictures(bool on);
    // The conversion threads' priority instead of the settings' "priority".
    void SetThreadPriority(TThreadPriority priority);
    // Keeps what can be converted from damaged files, whatever the settings'
    // choice says (without it: the settings' "SalvageDamaged").
    void SetSalvage(bool on);

    // Takes the checked jobs as the batch's tasks and starts converting them,
    // at most threadCount at once (at least one). Reads the profile's choices
    // and makes the output folder; throws std::runtime_error when the
    // libraries, a choice or the folder cannot be had. pictures draws the
    // effects and watermarks; the session keeps it while any task may draw.
    TBatchStart Start(std::vector<TBatchJob> jobs, int threadCount, TBatchCallbacks callbacks,
                      std::shared_ptr<TBatchPictures> pictures = nullptr);

    int TaskCount() const;
    // The job (index into Start's jobs) a task converts; -1 when none.
    int JobOfTask(int task) const;
    // The length a task converts as its job's record knows it (trimmed);
    // 0 when not known before its turn.
    std::int64_t TaskLength(int task) const;
    // The batch's copy of a job's record, with what the batch set in it
    // (the zoom used, the log file) once its task has ended.
    const TlvFilesRecord& Job(int job) const;
    // Every checked job's outcome, in job order (Row is the job index), as
    // the news so far told it.
    const std::vector<TTaskOutcome>& Outcomes() const;

    void Pause();
    void Resume();
    bool Paused() const;
    // Asks every task to stop and returns at once; the ends arrive as news.
    void RequestStop();
    bool StopRequested() const;
    // For a program that ends at once: stops everything and removes the
    // unfinished outputs of the tasks still converting, without waiting for
    // them. Returns the files removed.
    std::vector<std::string> Abandon();

    // What happened since the last call. Never waits for a conversion.
    TBatchNews TakeNews();
    // For front ends without an event loop: waits until there may be news,
    // or for at most timeout.
    void WaitForNews(std::chrono::milliseconds timeout);
    // The task's newest preview picture, when one came since the last take.
    bool TakePreview(int task, TBatchPicture& picture);
    // The end of the batch has been reported by TakeNews.
    bool Ended() const;
    // No conversion thread of the batch is left, not even a hung one.
    bool Quiet() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kolmo
