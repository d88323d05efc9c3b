// SPDX-License-Identifier: GPL-2.0-or-later
#include "task/FFmpegVCL.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/MainThread.h"
#include "task/ApplyTaskOptions.h"
#include "task/ReentryGuard.h"


namespace kolmo {

namespace {
// Drives a batch of engines from opening to teardown. StartTask launches the first ones, and each
// engine's end comes back through taskTerminated, which counts it and, in a threaded run, launches
// the next; a run in the caller's thread loops in StartTask instead. Termination notices of
// threaded runs pass through a queue to a notifier thread, while the other events are called
// without a queue. During a run terminateLock_ covers the counters and tasksLock_ the engine list,
// and where both are held terminateLock_ is taken first. The component counts as working until
// ClearTasks, even after the last task has ended.
constexpr int kMaxOutputs = 20;
}

TCustomFFmpegVCL::TCustomFFmpegVCL() = default;

TCustomFFmpegVCL::~TCustomFFmpegVCL() {
    checkNotReentered("free the task component");
    // A conversion thread may hold an event lock while it waits for the main
    // thread: the runs end first, with waiting calls served, before the locks
    // are taken, so that no event is in progress while the engines go.
    stopRunningTasks();
    { std::lock_guard<std::mutex> g(previewLock_); }
    { std::lock_guard<std::mutex> g(progressLock_); }
    { std::lock_guard<std::recursive_mutex> g(terminateLock_); }
    // The engines are moved out and freed without tasksLock_, which indexOf takes when an engine's
    // callback runs.
    std::vector<std::unique_ptr<TFFmpeg>> engines;
    {
        std::lock_guard<std::mutex> g(tasksLock_);
        engines.swap(tasks_);
    }
    engines.clear();
    // The notifier goes last, so that notices queued while the engines ended are still delivered.
    stopNotifier();
}

// With the pending count at zero, taskTerminated starts no further task. The engines are returned
// as plain pointers so that the caller can stop them without holding tasksLock_, which their last
// callbacks need. The pointers hold only as long as no task is removed.
std::vector<TFFmpeg*> TCustomFFmpegVCL::startNoMore() {
    {
        std::lock_guard<std::recursive_mutex> lock(terminateLock_);
        pendingCount_ = 0;
    }
    std::vector<TFFmpeg*> engines;
    std::lock_guard<std::mutex> g(tasksLock_);
    for (auto& t : tasks_) engines.push_back(t.get());
    return engines;
}

void TCustomFFmpegVCL::stopRunningTasks() {
    const ReentryScope waiting(this);
    for (TFFmpeg* e : startNoMore()) e->StopConvert(true);
}

void TCustomFFmpegVCL::callHandler(const char* event, const std::function<void()>& handler) {
    try {
        const ReentryScope delivering(this);
        handler();
    } catch (const std::exception& e) {
        TFFLogger::Logger().Log(this, llError, std::string("The ") + event + " handler failed: " + e.what());
    } catch (...) {
        TFFLogger::Logger().Log(this, llError, std::string("The ") + event + " handler failed.");
    }
}

void TCustomFFmpegVCL::deliver(const char* event, const std::function<void()>& handler) {
    // The wrapper puts the try block on the thread that runs the handler, so no exception has to
    // cross MainThread::Call.
    auto contained = [&] { callHandler(event, handler); };
    if (triggerInMainThread_)
        MainThread::Call(contained);
    else
        contained();
}

void TCustomFFmpegVCL::checkNotReentered(const char* operation) const {
    if (ReentryScope::Inside(this))
        ReentryFault(std::string("Cannot ") + operation + " inside one of its own event handlers or waits.");
}

// The order of the two checks matters. An ending task may still queue a notice, so looking at the
// queue first could miss one from a task that is gone by the second check. notifierBusy_ covers a
// notice that has left the queue but is still with its handler.
bool TCustomFFmpegVCL::Quiet() const {
    {
        std::lock_guard<std::mutex> g(tasksLock_);
        for (const auto& t : tasks_)
            if (t->Working()) return false;
    }
    std::lock_guard<std::mutex> g(notifierLock_);
    return notifications_.empty() && !notifierBusy_;
}

void TCustomFFmpegVCL::setLastErrMsg(const std::string& msg) {
    std::lock_guard<std::mutex> g(errLock_);
    lastErrMsg_ = msg;
}

std::string TCustomFFmpegVCL::LastErrMsg() const {
    std::lock_guard<std::mutex> g(errLock_);
    return lastErrMsg_;
}

// working_ stays set after the last task has ended, so a finished batch refuses changes too until
// ClearTasks resets it.
void TCustomFFmpegVCL::guard(const char* operation) const {
    if (!working_) return;
    char buf[128];
    std::snprintf(buf, sizeof buf, "Cannot %s while working.", operation);
    throw std::runtime_error(buf);
}

// Looked up anew for each event, because RemoveTask shifts the indexes. An engine that is not in
// the list yet, such as one whose input AddTask is still opening, gives -1.
int TCustomFFmpegVCL::indexOf(const RunControl& engine) const {
    std::lock_guard<std::mutex> g(tasksLock_);
    for (std::size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i].get() == &engine) return static_cast<int>(i);
    return -1;
}

int TCustomFFmpegVCL::TaskCount() const {
    std::lock_guard<std::mutex> g(tasksLock_);
    return static_cast<int>(tasks_.size());
}

// The lock covers only the lookup. The pointer stays good until the task is removed or the list is
// cleared.
TFFmpeg* TCustomFFmpegVCL::Task(int taskIndex) {
    std::lock_guard<std::mutex> g(tasksLock_);
    if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) return nullptr;
    return tasks_[static_cast<std::size_t>(taskIndex)].get();
}

TTaskState TCustomFFmpegVCL::TaskState(int taskIndex) const {
    std::lock_guard<std::mutex> g(tasksLock_);
    if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) return TTaskState::Waiting;
    const TFFmpeg& e = *tasks_[static_cast<std::size_t>(taskIndex)];
    // An ended task is judged first, and Finished outranks a raised exception. Ended with neither
    // means it was stopped.
    if (e.Terminated())
        return e.Finished() ? TTaskState::Converted : e.ExceptionRaised() ? TTaskState::Failed : TTaskState::Stopped;
    if (!e.Working()) return TTaskState::Waiting;
    if (!e.StopRequested()) return TTaskState::Running;
    return e.Stuck() ? TTaskState::Stuck : TTaskState::Stopping;
}

std::vector<std::string> TCustomFFmpegVCL::RemoveUnfinishedOutputs() {
    std::vector<std::string> removed;
    std::lock_guard<std::mutex> g(tasksLock_);
    for (auto& t : tasks_)
        for (std::string& file : t->RemoveUnfinishedOutputs()) removed.push_back(std::move(file));
    return removed;
}

TAVProbe* TCustomFFmpegVCL::TaskProbe(int taskIndex, int inputIndex) {
    TFFmpeg* e = Task(taskIndex);
    return e ? e->Probe(inputIndex) : nullptr;
}

bool TCustomFFmpegVCL::LoadAVLib(const std::string& libraryPath) {
    FFLoader().SetLibraryPath(libraryPath);
    if (FFLoader().LoadLibraries(ConverterLibraries)) return true;
    setLastErrMsg(FFLoader().GetLastErrMsg());
    return false;
}

void TCustomFFmpegVCL::SetPreview(bool on) {
    preview_ = on;
    std::lock_guard<std::mutex> g(tasksLock_);
    // Only the one bit changes, so the bitmap flag keeps its state. The stored setting serves
    // tasks added later.
    for (auto& t : tasks_) t->SetPreviewFlags(on ? t->PreviewFlags() | pfPreview : t->PreviewFlags() & ~pfPreview);
}

void TCustomFFmpegVCL::SetPreviewBitmap(bool on) {
    previewBitmap_ = on;
    std::lock_guard<std::mutex> g(tasksLock_);
    for (auto& t : tasks_)
        t->SetPreviewFlags(on ? t->PreviewFlags() | pfPreviewBitmap : t->PreviewFlags() & ~pfPreviewBitmap);
}

int TCustomFFmpegVCL::AddTask(const std::string& fileName, TInputOptions* inputOptions) {
    guard("AddTask");
    // The engine stays out of the list until its input is open. On failure it is freed here, and
    // no index is used up.
    auto engine = std::make_unique<TFFmpeg>();
    TFFmpeg& e = *engine;
    try {
        e.ResetEngine();
        e.Options().Verbose = verbose_;
        e.SetPreviewFlags((preview_ ? pfPreview : 0u) | (previewBitmap_ ? pfPreviewBitmap : 0u));
        // Attached before the input opens, unlike the progress and termination callbacks, which
        // follow once opening has succeeded.
        attachPreview(e);
        if (inputOptions && inputOptions->FileName.empty()) inputOptions->FileName = fileName;
        OpenTaskInput(e, fileName, inputOptions);
        e.AttachProbe(e.InputFileCount() - 1);
    } catch (const std::exception& ex) {
        setLastErrMsg(ex.what());
        return -1;
    }
    attachProgress(e);
    e.SetOnTerminate([this](RunControl& sender) { taskTerminated(sender); });
    std::lock_guard<std::mutex> g(tasksLock_);
    tasks_.push_back(std::move(engine));
    return static_cast<int>(tasks_.size()) - 1;
}

void TCustomFFmpegVCL::attachPreview(TFFmpeg& engine) {
    TFFmpeg* owner = &engine;
    engine.SetOnPreviewBitmap([this, owner](const void*, Bitmap24& bitmap, std::int32_t frame, std::int64_t pts) {
        const TPreviewEvent handler = onPreviewBitmap_.Get();
        if (!handler) return;
        // Held until the handler returns, even when that handler runs on the main thread, so a
        // slow preview handler holds up the previews of the other tasks.
        std::lock_guard<std::mutex> g(previewLock_);
        const TPreviewInfo info{indexOf(*owner), &bitmap, frame, pts};
        deliver("OnPreviewBitmap", [&] { handler(*this, info); });
    });
}

void TCustomFFmpegVCL::attachProgress(TFFmpeg& engine) {
    engine.SetOnProgress([this](RunControl& sender, const TProgressValues& v) {
        const TProgressEvent handler = onProgress_.Get();
        if (!handler) return;
        std::lock_guard<std::mutex> g(progressLock_);
        // The record lives on this stack frame, so the pointer given to the handler is valid only
        // during the call.
        TProgressInfo info{indexOf(sender), v.FileIndex,  v.FrameNumber,     v.FPS,          v.Quality,
                           v.BitRate,       v.CurrentSize, v.CurrentDuration, v.TotalDuration};
        deliver("OnProgress", [&] { handler(*this, &info); });
    });
}

// Each task draws on its own pictures: a lock of its own keeps one task's
// hook calls (from its encoder and conversion threads) in turn without
// making the other tasks wait.
void TCustomFFmpegVCL::attachHook(TFFmpeg& engine) {
    TFFmpeg* owner = &engine;
    // A mutex cannot be copied but a std::function must be copyable, so the copies of the callback
    // share one lock through the pointer.
    auto lock = std::make_shared<std::mutex>();
    engine.SetOnCustomHook([this, owner, lock](const void*, TCustomHookArgs& a) {
        const THookEvent handler = onCustomHook_.Get();
        if (!handler) return;
        std::lock_guard<std::mutex> g(*lock);
        THookInfo info{indexOf(*owner), &a.Bitmap, a.FrameNumber, a.PTS, a.Update, a.StopHook};
        {
            std::lock_guard<std::recursive_mutex> canvas(a.Bitmap.Mutex());
            // Called directly and not through deliver, so the hook stays on the engine's thread
            // whatever TriggerEventInMainThread says.
            callHandler("OnCustomHook", [&] { handler(*this, &info); });
        }
        // The handler's answers are copied back even if it threw, with whatever it had set by
        // then.
        a.Update = info.Update;
        a.StopHook = info.StopHook;
    });
}

bool TCustomFFmpegVCL::SetOutputFile(int taskIndex, const std::string& fileName,
                                     TOutputOptions* outputOptions) {
    guard("SetOutputFile");
    TFFmpeg* e = Task(taskIndex);
    if (!e) {
        setLastErrMsg("Task index " + std::to_string(taskIndex) + " out of range");
        return false;
    }
    // Checked before opening: with 20 outputs present the next one is refused.
    if (e->OutputFileCount() >= kMaxOutputs) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "max output files %d reached", kMaxOutputs);
        setLastErrMsg(buf);
        return false;
    }
    try {
        if (outputOptions) {
            if (outputOptions->FileName.empty()) outputOptions->FileName = fileName;
            if (outputOptions->CustomHook) attachHook(*e);
        }
        OpenTaskOutput(*e, fileName, outputOptions);
    } catch (const std::exception& ex) {
        setLastErrMsg(ex.what());
        return false;
    }
    return true;
}

void TCustomFFmpegVCL::StartTask(int threadCount) {
    guard("StartTask");
    // Held while the first tasks start, so a background task that ends at once waits in
    // taskTerminated until the counters and the loop are settled.
    std::unique_lock<std::recursive_mutex> lock(terminateLock_);
    finishedCount_ = 0;
    nextTask_ = 0;
    pendingCount_ = TaskCount();
    allDone_ = false;
    allDonePending_ = false;
    threaded_ = threadCount > 0;
    // The share follows the number of tasks that can really run together: a limit of 8 with only 2
    // tasks on 16 cores gives 8 cores each, not 2.
    threadShare_ = threaded_ ? CoreShare(std::min(threadCount, pendingCount_)) : 0;
    working_ = true;
    int started = 0;
    // With 5 tasks and a limit of 2 the loop leaves after two starts, with 3 still pending for
    // taskTerminated to launch. In the caller's thread each startNext returns after its
    // conversion, so the loop goes through the whole batch unless Stop clears the pending count.
    while (pendingCount_ > 0) {
        startNext();
        if (threaded_ && ++started >= threadCount) break;
    }
    if (TaskCount() == 0) allDonePending_ = true;  // nothing to run
    // A run in this thread has ended here: its end is reported last, once
    // no engine is busy any more.
    if (allDonePending_) allDone();
}

// Needs terminateLock_, which both callers hold. The counters move before the engine starts,
// because in the caller's thread taskTerminated runs inside StartConvert and must already see this
// task as no longer pending.
void TCustomFFmpegVCL::startNext() {
    --pendingCount_;
    TFFmpeg* e = Task(nextTask_);
    ++nextTask_;
    if (!e) return;
    // The property is in milliseconds and is scaled by 1000: the default 500 becomes 500000.
    e->SetReportInterval(static_cast<std::int64_t>(progressInterval_.load()) * 1000);
    e->SetThreadShare(threadShare_);
    if (threaded_) {
        if (TConvertThread* t = e->StartConvert(true, threadPriority_.load())) t->Resume();
        if (paused_) e->PauseConvert();  // a file that starts while the others are paused waits with them
    } else {
        e->StartConvert(false, threadPriority_.load());
    }
}

// The task's own notice goes out before the count, which keeps it ahead of the final one. With 3
// tasks and a limit of 2, the first end starts the third task, the second finds nothing pending
// but only 2 of 3 finished, and the third end reports the batch.
void TCustomFFmpegVCL::taskTerminated(RunControl& engine) {
    std::lock_guard<std::recursive_mutex> lock(terminateLock_);
    if (onTerminate_.Assigned())
        deliverTerminate({indexOf(engine), engine.Finished(), engine.ExceptionRaised(), engine.ExceptionMsg()});
    ++finishedCount_;
    if (pendingCount_ < 1) {
        if (finishedCount_ >= TaskCount()) {
            if (threaded_)
                allDone();
            else
                allDonePending_ = true;  // StartTask reports it once the last task is unwound
        }
    } else if (threaded_) {
        startNext();
    }
}

void TCustomFFmpegVCL::allDone() {
    allDonePending_ = false;
    // Set before the notice goes out, so that another thread reacting to it finds ClearTasks
    // willing. Index -1 marks the end of the batch, as opposed to one task.
    allDone_ = true;
    if (onTerminate_.Assigned()) deliverTerminate({-1, true, false, {}});
}

void TCustomFFmpegVCL::deliverTerminate(const TTerminateInfo& info) {
    if (!threaded_) {
        if (const TTerminateEvent handler = onTerminate_.Get())
            callHandler("OnTerminate", [&] { handler(*this, info); });
        return;
    }
    std::lock_guard<std::mutex> g(notifierLock_);
    notifications_.push_back(info);
    // The thread is created with the first notice and kept for later batches. notifierDone_ is
    // reset before it starts, since it begins set and stopNotifier would otherwise not wait.
    if (!notifier_.joinable()) {
        notifierDone_.Reset();
        notifier_ = std::thread([this] {
            notifierLoop();
            notifierDone_.Set();
        });
    }
    notifierWake_.notify_one();
}

void TCustomFFmpegVCL::notifierLoop() {
    std::unique_lock<std::mutex> lock(notifierLock_);
    for (;;) {
        notifierWake_.wait(lock, [this] { return notifierQuit_ || !notifications_.empty(); });
        // Quitting counts only once the queue is empty, so notices still waiting at shutdown are
        // delivered first.
        if (notifications_.empty()) return;  // quitting with nothing left
        TTerminateInfo info = std::move(notifications_.front());
        notifications_.pop_front();
        // Set under the same lock as the removal from the queue, so Quiet cannot see an empty
        // queue and miss this notice. The lock is then released so that ending tasks can queue
        // more while the handler runs.
        notifierBusy_ = true;
        lock.unlock();
        if (const TTerminateEvent handler = onTerminate_.Get())
            callHandler("OnTerminate", [&] { handler(*this, info); });
        lock.lock();
        notifierBusy_ = false;
    }
}

void TCustomFFmpegVCL::stopNotifier() {
    {
        std::lock_guard<std::mutex> g(notifierLock_);
        notifierQuit_ = true;
    }
    notifierWake_.notify_one();
    if (notifier_.joinable() && notifier_.get_id() != std::this_thread::get_id()) {
        // The handlers it still delivers may hand work to the main thread.
        const ReentryScope waiting(this);
        // A bare join would not serve main-thread calls, and a handler waiting for one would never
        // return. The loop sets this event as its last step, which leaves the join little to wait
        // for.
        MainThread::WaitServing(notifierDone_);
        notifier_.join();
    }
    // Still joinable only when this runs on the notifier thread itself, which cannot join itself.
    if (notifier_.joinable()) notifier_.detach();
}

void TCustomFFmpegVCL::Pause() {
    // Set before the loop, so that a task launched meanwhile either is paused here or sees the
    // flag in startNext.
    paused_ = true;
    std::lock_guard<std::mutex> g(tasksLock_);
    for (auto& t : tasks_) t->PauseConvert();
}

void TCustomFFmpegVCL::Resume() {
    paused_ = false;
    std::lock_guard<std::mutex> g(tasksLock_);
    for (auto& t : tasks_) t->ResumeConvert();
}

void TCustomFFmpegVCL::Stop(bool waitForStop) {
    paused_ = false;
    const ReentryScope waiting(this);
    for (TFFmpeg* e : startNoMore()) e->TerminateConvert(waitForStop);
}

void TCustomFFmpegVCL::RemoveTask(int taskIndex) {
    guard("RemoveTask");
    checkNotReentered("remove a task");
    // Declared before the lock guard and so destroyed after it: the engine is freed with
    // tasksLock_ released. Later tasks move down by one, so removing task 1 turns task 2 into task
    // 1.
    std::unique_ptr<TFFmpeg> gone;
    std::lock_guard<std::mutex> g(tasksLock_);
    if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) return;
    gone = std::move(tasks_[static_cast<std::size_t>(taskIndex)]);
    tasks_.erase(tasks_.begin() + taskIndex);
}

void TCustomFFmpegVCL::ClearTasks() {
    // Unlike guard, this lets a batch through once its end has been reached, since clearing is the
    // way out of the working state.
    if (working_ && !allDone_) throw std::runtime_error("Cannot ClearTasks while working.");
    checkNotReentered("clear the tasks");
    std::vector<std::unique_ptr<TFFmpeg>> engines;
    {
        std::lock_guard<std::mutex> g(tasksLock_);
        engines.swap(tasks_);
    }
    engines.clear();
    setLastErrMsg({});
    finishedCount_ = 0;
    nextTask_ = -1;
    pendingCount_ = 0;
    allDone_ = false;
    threaded_ = false;
    // From here on AddTask, SetOutputFile and StartTask are accepted again.
    working_ = false;
    paused_ = false;
}

}  // namespace kolmo
