// SPDX-License-Identifier: GPL-2.0-or-later
// The task component: runs a batch of conversions, one engine per task,
// either in the caller's thread or in background threads with a limit on
// how many run at once, and reports progress, preview pictures, per-frame
// hook calls and termination through four events.
//
// Calling order: LoadAVLib once; per file AddTask, then SetOutputFile;
// StartTask; after the run ClearTasks before building the next batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/CustomFFmpeg.h"
#include "probe/AVProbe.h"
#include "services/ManualResetEvent.h"
#include "services/TaskOptions.h"
#include "services/ThreadPriority.h"
#include "task/EventSlot.h"
#include "task/TaskEvents.h"

namespace kolmo {

// Where a task stands; see TaskState.
enum class TTaskState { Waiting, Running, Stopping, Stuck, Converted, Failed, Stopped };

class TCustomFFmpegVCL {
public:
    using TProgressEvent = std::function<void(TCustomFFmpegVCL& sender, PProgressInfo info)>;
    using TTerminateEvent = std::function<void(TCustomFFmpegVCL& sender, const TTerminateInfo& info)>;
    using THookEvent = std::function<void(TCustomFFmpegVCL& sender, PHookInfo info)>;
    using TPreviewEvent = std::function<void(TCustomFFmpegVCL& sender, const TPreviewInfo& info)>;

    TCustomFFmpegVCL();
    // Stops the running tasks (serving main-thread hand-overs meanwhile),
    // delivers the notices still due and frees every engine.
    virtual ~TCustomFFmpegVCL();
    TCustomFFmpegVCL(const TCustomFFmpegVCL&) = delete;
    TCustomFFmpegVCL& operator=(const TCustomFFmpegVCL&) = delete;

    static const char* Version() { return "3.3"; }

    // Points the library check at a folder and checks the converter's libraries.
    bool LoadAVLib(const std::string& libraryPath);

    // Opens a file as a new task; -1 with LastErrMsg when it cannot. An empty
    // FileName in the record takes fileName.
    int AddTask(const std::string& fileName, TInputOptions* inputOptions = nullptr);
    // Creates the task's output; false with LastErrMsg when it cannot.
    bool SetOutputFile(int taskIndex, const std::string& fileName,
                       TOutputOptions* outputOptions = nullptr);
    // Starts the batch: threadCount 0 converts every task here, one after the
    // other; otherwise at most threadCount tasks run at once in the background,
    // sharing the cores (see TFFmpeg::SetThreadShare).
    void StartTask(int threadCount);
    void Pause();
    void Resume();
    // Nothing further starts; running tasks stop (waiting for them when asked),
    // tasks not started yet terminate at once. Without waiting, every task's
    // end still arrives as its OnTerminate notice.
    void Stop(bool waitForStop);
    // No conversion or notifier thread of the run is left: every task has
    // ended or never started, and every notice has been delivered. The
    // component may then be freed without waiting. Any thread.
    bool Quiet() const;
    void RemoveTask(int taskIndex);
    void ClearTasks();
    int TaskCount() const;
    // The engine of a task (for its totals and state).
    TFFmpeg* Task(int taskIndex);
    // Without waiting for the task: not started yet, running, stopping, or
    // stuck (asked to stop, it has shown no progress for kStuckAfter: it
    // hangs in a call that does not return and may never end), or ended
    // converted, failed or stopped. Waiting for an unknown index.
    TTaskState TaskState(int taskIndex) const;
    // Removes the output files of the tasks that have not ended, for a caller
    // that gives up on stuck tasks (and ends the process); any thread.
    // Returns the files removed.
    std::vector<std::string> RemoveUnfinishedOutputs();
    // The probe attached to a task's input (none once the task's run has
    // freed its files).
    TAVProbe* TaskProbe(int taskIndex, int inputIndex);
    // A probe for the application to look at files before adding them.
    TAVProbe& Probe() { return probe_; }

    static void ResetInputOptions(TInputOptions& o) { kolmo::ResetInputOptions(o); }
    static void ResetOutputOptions(TOutputOptions& o) { kolmo::ResetOutputOptions(o); }

    // Properties.
    bool Preview() const { return preview_; }
    void SetPreview(bool on);
    bool PreviewBitmap() const { return previewBitmap_; }
    void SetPreviewBitmap(bool on);
    int ProgressInterval() const { return progressInterval_.load(); }
    void SetProgressInterval(int ms) { progressInterval_.store(ms <= 100 ? 100 : ms); }
    TThreadPriority ThreadPriority() const { return threadPriority_.load(); }
    void SetThreadPriority(TThreadPriority p) { threadPriority_.store(p); }
    // Off by default: handlers run on the component's threads. On, each
    // waits for the main thread (MainThread::Call); no program turns it on.
    bool TriggerEventInMainThread() const { return triggerInMainThread_; }
    void SetTriggerEventInMainThread(bool on) { triggerInMainThread_ = on; }
    int Verbose() const { return verbose_; }
    void SetVerbose(int v) { verbose_ = v; }
    std::string LastErrMsg() const;
    bool Working() const { return working_; }

    // Any thread may set an event while tasks run.
    void SetOnProgress(TProgressEvent e) { onProgress_.Set(std::move(e)); }
    void SetOnTerminate(TTerminateEvent e) { onTerminate_.Set(std::move(e)); }
    void SetOnCustomHook(THookEvent e) { onCustomHook_.Set(std::move(e)); }
    void SetOnPreviewBitmap(TPreviewEvent e) { onPreviewBitmap_.Set(std::move(e)); }

private:
    void guard(const char* operation) const;
    int indexOf(const RunControl& engine) const;
    void startNext();
    void taskTerminated(RunControl& engine);
    void deliverTerminate(const TTerminateInfo& info);
    void allDone();
    void notifierLoop();
    void stopNotifier();
    // Nothing further starts; the engines as they are now.
    std::vector<TFFmpeg*> startNoMore();
    // Stops the running tasks and waits for them (the tasks not started
    // stay as they are).
    void stopRunningTasks();
    void setLastErrMsg(const std::string& msg);
    // Runs an event handler: what it throws goes to the log, not into the
    // conversion (or the notifier thread, which has nobody to tell).
    void callHandler(const char* event, const std::function<void()>& handler);
    // Runs a handler on the main thread when TriggerEventInMainThread is set
    // (the caller waits), else here; contained either way.
    void deliver(const char* event, const std::function<void()>& handler);
    // Fails loudly when an operation that frees tasks runs inside one of this
    // component's own event deliveries or waits (it would free what the
    // delivery or wait still uses).
    void checkNotReentered(const char* operation) const;
    void attachPreview(TFFmpeg& engine);
    void attachProgress(TFFmpeg& engine);
    void attachHook(TFFmpeg& engine);

    TAVProbe probe_;
    mutable std::mutex tasksLock_;
    std::vector<std::unique_ptr<TFFmpeg>> tasks_;

    bool preview_ = false;
    bool previewBitmap_ = false;
    // Read by the conversion thread that starts the next task.
    std::atomic<int> progressInterval_{500};
    std::atomic<TThreadPriority> threadPriority_{TThreadPriority::tpNormal};
    std::atomic<bool> triggerInMainThread_{false};
    int verbose_ = 1;
    mutable std::mutex errLock_;
    std::string lastErrMsg_;

    // Run bookkeeping.
    int finishedCount_ = 0;
    int nextTask_ = -1;
    int pendingCount_ = 0;
    std::atomic<bool> allDone_{false};
    bool allDonePending_ = false;  // a run in the caller's thread reports it at the end
    bool threaded_ = false;
    int threadShare_ = 0;  // each task's share of the cores when several convert at once (0: all)
    std::atomic<bool> working_{false};

    // The preview and progress handlers of all tasks are called one at a
    // time; the picture hook has a lock per task (see attachHook).
    std::mutex previewLock_, progressLock_;
    std::atomic<bool> paused_{false};  // tasks started while paused wait too
    // Recursive: a run in the caller's thread terminates inside StartTask.
    std::recursive_mutex terminateLock_;
    EventSlot<TProgressEvent> onProgress_;
    EventSlot<TTerminateEvent> onTerminate_;
    EventSlot<THookEvent> onCustomHook_;
    EventSlot<TPreviewEvent> onPreviewBitmap_;

    // In threaded runs OnTerminate is delivered from a thread of its own, in
    // order, so a terminating task never waits for the handler.
    mutable std::mutex notifierLock_;
    std::condition_variable notifierWake_;
    std::deque<TTerminateInfo> notifications_;
    bool notifierBusy_ = false;  // a notice is being delivered
    bool notifierQuit_ = false;
    ManualResetEvent notifierDone_{true};  // reset while the notifier runs
    std::thread notifier_;
};

// The component as the application places it.
class TFFmpegVCL : public TCustomFFmpegVCL {};

}  // namespace kolmo
