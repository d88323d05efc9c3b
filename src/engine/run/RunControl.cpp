// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/run/RunControl.h"
#include "services/StopFlags.h"

#include <algorithm>
#include <exception>

#include "services/FFmpegLogger.h"
#include "services/MainThread.h"

namespace kolmo {

namespace {
// Drives a conversion run from start to termination and lets other threads stop, pause or watch
// it. StartConvert checks the files, then runs DoConvert on the spot or on a TConvertThread that
// waits for Resume. DoConvert transcodes, cleans up and ends in DoTerminate, which calls the
// terminate handler. Stop and pause requests take effect through CheckStop. lock_ guards the
// handlers, the exception text and the thread objects, and handlers are called after it is
// released. After a run, ResetRunState is needed before StartConvert accepts another.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
constexpr auto kForever = std::chrono::milliseconds::max();

// A steady clock keeps the differences in Stuck right when the system time is changed.
std::int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// ---- TConvertThread ------------------------------------------------------

TConvertThread::TConvertThread(RunControl& engine, TThreadPriority priority)
    : priority_(priority) {
    // The body holds at started_ until it is released, and convertDone_ is set only after
    // DoConvert has returned, terminate handler included.
    thread_ = std::thread([this, &engine] {
        started_.Wait();
        SetCurrentThreadPriority(priority_);
        engine.DoConvert();
        engine.convertDone_.Set();
    });
}

// A thread that was never resumed is released first, since joining it would otherwise wait
// forever; its body then runs in full.
TConvertThread::~TConvertThread() {
    started_.Set();
    if (thread_.joinable()) thread_.join();
}

void TConvertThread::Resume() { started_.Set(); }

// ---- RunControl ----------------------------------------------------------

RunControl::RunControl() = default;

RunControl::~RunControl() {
    // The derived engine has already stopped the run (ShutdownRun); all that
    // can be left are threads that have finished their work.
    JoinThreads();
}

std::string RunControl::ExceptionMsg() const {
    std::lock_guard<std::mutex> guard(lock_);
    return exceptionMsg_;
}

void RunControl::SetOnTerminate(TerminateEvent handler) {
    std::lock_guard<std::mutex> guard(lock_);
    onTerminate_ = std::move(handler);
}

void RunControl::SetOnProgress(ProgressEvent handler) {
    std::lock_guard<std::mutex> guard(lock_);
    onProgress_ = std::move(handler);
}

bool RunControl::HasProgressCallback() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<bool>(onProgress_);
}

void RunControl::RecordException(const std::string& message) {
    // Logged before lock_ is taken, so a sink that reads ExceptionMsg does not deadlock.
    TFFLogger::Logger().Log(this, llQuiet, message);
    std::lock_guard<std::mutex> guard(lock_);
    exceptionRaised_ = true;
    exceptionMsg_ = message;
}

TConvertThread* RunControl::StartConvert(bool threaded, TThreadPriority priority) {
    if (working_ || terminated_) return nullptr;

    const char* refusal = nullptr;
    if (OutputFileCount() == 0)
        refusal = "At least one output file must be specified";
    else if (InputFileCount() == 0)
        refusal = "At least one input file must be specified";
    // A refused start still frees resources and calls the terminate handler; the refusal is
    // recorded after a clean-up error and so replaces its message.
    if (refusal) {
        try {
            FreeResources();
        } catch (const std::exception& e) {
            RecordException(e.what());
        }
        RecordException(refusal);
        DoTerminate();
        return nullptr;
    }

    stopAskedAt_ = 0;
    cleanUpSince_ = 0;
    working_ = true;
    stopRequested_ = false;
    finished_ = false;
    terminated_ = false;
    pauseRequested_ = false;
    resume_.Set();

    JoinThreads();  // a previous run's finished thread, if any
    // Reset only after the join: the earlier thread sets this event as its last step and could
    // otherwise signal the new run as done.
    convertDone_.Reset();
    if (!threaded) {
        DoConvert();
        convertDone_.Set();
        // Null here means the run is already over, not that it was refused.
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    thread_.reset(new TConvertThread(*this, priority));
    hasConvertThread_ = true;
    return thread_.get();
}

void RunControl::NoteProgress() { lastProgressAt_ = steadyMicroseconds(); }

bool RunControl::Stuck(std::chrono::milliseconds quiet) const {
    const std::int64_t asked = stopAskedAt_, cleaning = cleanUpSince_;
    if (!working_ || (asked == 0 && cleaning == 0)) return false;
    // Each sign of progress restarts the quiet period: a stop asked at 10 s, last progress at 12 s
    // and a quiet of 5 s mean stuck after 17 s.
    const std::int64_t lastSign = std::max({asked, cleaning, lastProgressAt_.load()});
    return steadyMicroseconds() - lastSign > std::chrono::duration_cast<std::chrono::microseconds>(quiet).count();
}

void RunControl::StopConvert(bool wait) {
    std::int64_t none = 0;
    // Only the first request is stamped, so repeated stops do not postpone Stuck.
    if (working_) stopAskedAt_.compare_exchange_strong(none, steadyMicroseconds());
    // Set before the wake-up below, so a paused CheckStop returns true as soon as it resumes.
    stopRequested_ = true;
    pauseRequested_ = false;
    resume_.Set();
    {
        // A thread the caller never resumed still has to run its body to the end.
        std::lock_guard<std::mutex> guard(lock_);
        if (thread_ && !thread_->Started()) thread_->Resume();
    }
    // The conversion thread cannot wait for its own end.
    if (wait && !OnConvertThread()) MainThread::WaitServing(convertDone_, kForever, kWaitSlice);
}

void RunControl::TerminateConvert(bool wait) {
    if (working_) {
        StopConvert(wait);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (terminated_ || terminatePending_) return;
        terminatePending_ = true;
        terminateDone_.Reset();
        if (terminateThread_.joinable()) terminateThread_.join();
        // With no run active, DoTerminate gets its own thread, so a caller that does not wait is
        // not held up by the handler.
        terminateThread_ = std::thread([this] {
            DoTerminate();
            {
                std::lock_guard<std::mutex> g(lock_);
                terminatePending_ = false;
            }
            terminateDone_.Set();
        });
    }
    if (wait) MainThread::WaitServing(terminateDone_, kForever, kWaitSlice);
}

void RunControl::PauseConvert() {
    if (!working_ || !hasConvertThread_ || pauseRequested_) return;
    // The event is reset before the flag is raised; in the other order CheckStop could see the
    // flag and pass straight through.
    resume_.Reset();
    pauseRequested_ = true;
}

void RunControl::ResumeConvert() {
    pauseRequested_ = false;
    resume_.Set();
}

bool RunControl::CheckStop() {
    NoteProgress();
    if (pauseRequested_ && !stopRequested_) {
        paused_ = true;
        resume_.Wait();
        paused_ = false;
    }
    return stopRequested_ || GlobalStopRequested();
}

void RunControl::DeliverReport(const TReportResult& report) {
    if (report.Abandoned) return;
    TFFLogger& log = TFFLogger::Logger();
    if (report.DupDropLogged) log.Log(this, llVerbose, report.DupDropLine);
    if (report.CallProgress) {
        ProgressEvent handler;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Copied so that it runs without lock_ and may itself replace the handlers.
            handler = onProgress_;
        }
        if (handler) handler(*this, report.Values);
    } else if (report.LogLine) {
        log.Log(this, llVerbose, report.Line);
    }
    if (!report.Summary.empty()) log.Log(this, llVerbose, report.Summary);
}

void RunControl::DoConvert() {
    finished_ = false;
    // Each step is guarded by itself, so a failed Transcode still leads to clean-up and
    // termination.
    auto guarded = [this](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            RecordException(e.what());
        } catch (...) {
            RecordException("Unknown error");
        }
    };
    {
        errorLines_.SetNext(logSink_.get());
        errorLines_.Take();  // a line of an earlier run is no reason for this one
        const TFFLogger::ThreadSinkScope toSink(&errorLines_);
        guarded([this] { finished_ = Transcode(); });
        // From here Stuck can report a hang in clean-up even if no stop was asked for.
        cleanUpSince_ = steadyMicroseconds();
        guarded([this] { CloseOpenCodecs(); });
        guarded([this] { FreeResources(); });
    }
    guarded([this] { DoTerminate(); });
}

void RunControl::DoTerminate() {
    // Terminated first: a caller looking on never sees a run that is neither
    // working nor terminated in between.
    terminated_ = true;
    working_ = false;
    hasConvertThread_ = false;
    TerminateEvent handler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        handler = onTerminate_;
    }
    if (!handler) return;
    try {
        handler(*this);
    } catch (const std::exception& e) {
        RecordException(e.what());
    }
}

bool RunControl::OnConvertThread() const {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_ && thread_->Id() == std::this_thread::get_id();
}

void RunControl::JoinThreads() {
    std::unique_ptr<TConvertThread> convert;
    std::thread terminate;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Never join the thread we are running on.
        if (thread_ && thread_->Id() != std::this_thread::get_id()) convert = std::move(thread_);
        if (terminateThread_.joinable() && terminateThread_.get_id() != std::this_thread::get_id())
            terminate = std::move(terminateThread_);
    }
    // Joined outside lock_, because a thread that is finishing may still need it in DoTerminate.
    convert.reset();
    if (terminate.joinable()) terminate.join();
}

void RunControl::ResetRunState() {
    JoinThreads();
    working_ = false;
    stopRequested_ = false;
    finished_ = false;
    // Until this is cleared StartConvert returns null.
    terminated_ = false;
    exceptionRaised_ = false;
    pauseRequested_ = false;
    paused_ = false;
    hasConvertThread_ = false;
    totalDuration_ = -1;
    resume_.Set();
    std::lock_guard<std::mutex> guard(lock_);
    exceptionMsg_.clear();
}

void RunControl::ShutdownRun() {
    StopConvert(true);
    bool pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Read under lock_ but waited for outside it, since the terminate thread takes lock_ to
        // clear the flag.
        pending = terminatePending_;
    }
    if (pending) MainThread::WaitServing(terminateDone_, kForever, kWaitSlice);
    JoinThreads();
}

}  // namespace kolmo
