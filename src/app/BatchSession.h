// One batch as a window runs it, with the engine out of sight: the rows are
// copied in, the conversions run on their own threads, and the window takes
// what happened since it last looked (TakeNews, TakePreview) from a timer.
// No conversion thread ever waits for the window: each task's newest
// progress report and preview picture wait in a slot of their own (a newer
// one replaces them), its end in a queue, until the window takes them.
//
//   auto session = std::make_unique<TBatchSession>(global);
//   session->Start(jobs, 2, callbacks, pictures);
//   ... every display interval:  TBatchNews news = session->TakeNews();
//   ... Cancel:                   session->RequestStop();   // returns at once
//   ... news.BatchEnded:          the outcomes are final
//   ... Quiet():                  no thread of the batch is left; free it
//
// A task asked to stop that shows no sign of life for a few seconds (stuck
// in a library call) is given up: its outcome is Failed, its unfinished
// output removed, and the batch ends without it. The session must then be
// kept until Quiet(), which may be never: freeing it earlier waits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/BatchTypes.h"
#include "app/Edition.h"

namespace kolmo {

// What a batch did since the window last looked.
struct TBatchNews {
    std::vector<TTaskProgress> Progress;  // the newest report of each task that reported since
    std::vector<TTaskOutcome> Ended;      // tasks that ended since, in the order they ended
    std::vector<int> EndedTasks;          // their task indices
    bool BatchEnded = false;              // every outcome is final (reported once)
};

class TBatchSession {
public:
    explicit TBatchSession(const TGlobalObject& global);
    ~TBatchSession();
    TBatchSession(const TBatchSession&) = delete;
    TBatchSession& operator=(const TBatchSession&) = delete;

    // Gives every task a log file of its own in folder; none by default.
    void SetLogDir(std::string folder);
    // How often a task reports its progress (milliseconds, at least 100).
    void SetReportInterval(int milliseconds);

    // Builds one task per checked job and starts them, at most threadCount
    // at once (0: all in the calling thread before Start returns). pictures
    // draws the effects and watermarks; the session keeps it while any task
    // may still draw.
    TBatchStart Start(std::vector<TBatchJob> jobs, int threadCount, TBatchCallbacks callbacks,
                      std::shared_ptr<TBatchPictures> pictures = nullptr);

    int TaskCount() const;
    // The job (index into Start's jobs) a task converts; -1 when none.
    int JobOfTask(int task) const;
    // The batch's copy of a job's record, with what the batch set in it
    // (the zoom used, the log file).
    const TlvFilesRecord& Job(int job) const;
    // Every checked job's outcome, in job order (Row is the job index).
    const std::vector<TTaskOutcome>& Outcomes() const;

    void Pause();
    void Resume();
    bool Paused() const;
    // Asks every task to stop and returns at once; the ends arrive as news.
    void RequestStop();
    bool StopRequested() const;

    // What happened since the last call. Never waits for a conversion.
    TBatchNews TakeNews();
    // The task's newest preview picture, when one came since the last take.
    bool TakePreview(int task, TBatchPicture& picture);
    // The end of the batch has been reported by TakeNews.
    bool Ended() const;
    // No conversion or notice thread of the batch is left: freeing the
    // session does not wait.
    bool Quiet() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kolmo
