// SPDX-License-Identifier: GPL-2.0-or-later
// Everything around one conversion run of an engine: the run states, the
// conversion thread, stop, pause and resume requests, the terminate
// notification (exactly once per run) and delivery of progress reports.
//
// The engine derives from RunControl and supplies the run's body (Transcode)
// and its clean-up. One run per engine between two ResetRunState calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/run/ErrorLineSink.h"
#include "engine/run/ProgressReport.h"
#include "services/ManualResetEvent.h"
#include "services/ThreadPriority.h"

namespace kolmo {

class TLogSink;

// How long a run that was asked to stop may show no progress before it
// counts as stuck.
inline constexpr std::chrono::seconds kStuckAfter{5};

class RunControl;

// The thread a threaded run executes on. It is created suspended: the run
// starts when Resume is called (or when a stop request releases it).
class TConvertThread {
public:
    ~TConvertThread();
    TConvertThread(const TConvertThread&) = delete;
    TConvertThread& operator=(const TConvertThread&) = delete;

    void Resume();
    bool Started() const { return started_.IsSet(); }
    TThreadPriority Priority() const { return priority_; }
    std::thread::id Id() const { return thread_.get_id(); }

private:
    friend class RunControl;
    TConvertThread(RunControl& engine, TThreadPriority priority);

    TThreadPriority priority_;
    ManualResetEvent started_;
    std::thread thread_;
};

class RunControl {
public:
    using TerminateEvent = std::function<void(RunControl& sender)>;
    using ProgressEvent = std::function<void(RunControl& sender, const TProgressValues& values)>;

    RunControl();
    virtual ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Starts a run. Returns the suspended conversion thread for a threaded
    // run (the caller resumes it), none for a synchronous run, a failed start
    // (no inputs or outputs: reported through the terminate event) or when a
    // run was already made since the last reset.
    TConvertThread* StartConvert(bool threaded,
                                 TThreadPriority priority = TThreadPriority::tpNormal);
    // Asks the run to end at its next safe point; releases a paused or
    // never-resumed thread. With wait, returns once the run's body has ended,
    // serving main-thread hand-overs meanwhile when called on the main thread.
    void StopConvert(bool wait);
    // While working: StopConvert. Otherwise, unless already terminated,
    // delivers the terminate notification from a thread of its own.
    void TerminateConvert(bool wait);
    // Holds the conversion thread at its next safe point, never inside a lock.
    void PauseConvert();
    void ResumeConvert();

    bool Working() const { return working_; }
    bool StopRequested() const { return stopRequested_; }
    bool Finished() const { return finished_; }
    bool Terminated() const { return terminated_; }
    bool Paused() const { return paused_; }
    bool HasConvertThread() const { return hasConvertThread_; }
    bool ExceptionRaised() const { return exceptionRaised_; }
    std::string ExceptionMsg() const;

    // The run made progress (a packet read or written, a picture encoded);
    // any of its threads may say so.
    void NoteProgress();
    // Without blocking: a stop was asked for, or the run's body has ended
    // and only its clean-up is left, and for longer than quiet neither that
    // nor any progress was seen: it hangs in a call that does not return
    // (an encoder's teardown that waits forever). Such a run may never end.
    bool Stuck(std::chrono::milliseconds quiet = kStuckAfter) const;

    // Minimum wall time between two progress reports, microseconds.
    std::int64_t ReportInterval() const { return reportInterval_; }
    void SetReportInterval(std::int64_t us) { reportInterval_ = us; }
    // Minimum wall time between two preview pictures, microseconds.
    std::int64_t PreviewInterval() const { return previewInterval_; }
    void SetPreviewInterval(std::int64_t us) { previewInterval_ = us; }
    // Expected duration of the output in microseconds; -1 when unknown.
    std::int64_t TotalDuration() const { return totalDuration_; }
    void SetTotalDuration(std::int64_t us) { totalDuration_ = us; }

    void SetOnTerminate(TerminateEvent handler);
    void SetOnProgress(ProgressEvent handler);
    // Where the run's messages go besides the logger's handler (none: nowhere
    // else); set before the run starts.
    void SetLogSink(std::shared_ptr<TLogSink> sink) { logSink_ = std::move(sink); }
    bool HasProgressCallback() const;

protected:
    // The run's body: maps, opens, loops and writes the trailers. Returns
    // true when the loop ended without a stop request. Fatal conditions throw.
    virtual bool Transcode() = 0;
    // Closes every encoder and decoder still open after the body.
    virtual void CloseOpenCodecs() = 0;
    // Closes files and frees what the options and the run built.
    virtual void FreeResources() = 0;
    virtual int InputFileCount() const = 0;
    virtual int OutputFileCount() const = 0;

    // A safe point of the conversion thread: blocks while paused, then
    // returns whether a stop was requested.
    bool CheckStop();
    // The last error line the libraries (or the engine) logged on the
    // conversion thread since the previous call; empty when none.
    std::string TakeErrorLine() { return errorLines_.Take(); }
    // Logs and hands a report to the progress event.
    void DeliverReport(const TReportResult& report);
    // Records an error that ends (or prevented) the run: logged at llQuiet.
    void RecordException(const std::string& message);
    // For the engine's reset: waits for finished threads and clears the run state.
    void ResetRunState();
    // For the engine's destructor, while the derived object still exists:
    // stops the run, waits for it and for a pending terminate notification.
    void ShutdownRun();

private:
    friend class TConvertThread;
    void DoConvert();
    void DoTerminate();
    void JoinThreads();
    bool OnConvertThread() const;

    std::atomic<bool> working_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> exceptionRaised_{false};
    std::atomic<bool> hasConvertThread_{false};
    std::shared_ptr<TLogSink> logSink_;
    ErrorLineSink errorLines_;  // the run thread's sink, in front of logSink_
    std::atomic<bool> pauseRequested_{false};
    std::atomic<bool> paused_{false};
    std::atomic<std::int64_t> reportInterval_{500000};
    std::atomic<std::int64_t> previewInterval_{100000};
    std::atomic<std::int64_t> totalDuration_{-1};
    // Steady-clock microseconds of the first stop request of the run (0:
    // none) and of the last progress.
    std::atomic<std::int64_t> stopAskedAt_{0};
    // When the run's body ended and its clean-up began (0: not yet).
    std::atomic<std::int64_t> cleanUpSince_{0};
    std::atomic<std::int64_t> lastProgressAt_{0};

    mutable std::mutex lock_;  // guards the members below
    std::string exceptionMsg_;
    TerminateEvent onTerminate_;
    ProgressEvent onProgress_;
    std::unique_ptr<TConvertThread> thread_;
    std::thread terminateThread_;
    bool terminatePending_ = false;

    ManualResetEvent convertDone_{true};
    ManualResetEvent terminateDone_{true};
    ManualResetEvent resume_{true};
};

}  // namespace kolmo
