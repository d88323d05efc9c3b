#include "app/BatchSession.h"

#include <chrono>
#include <deque>
#include <mutex>

#include "app/BatchRun.h"
#include "task/FFmpegVCL.h"

namespace kolmo {

namespace {
const char* const kGivenUp = "The conversion did not stop when asked; its unfinished output was removed.";
}

// What the conversion threads leave for the window, under one short lock.
struct TaskSlot {
    TTaskProgress Progress;
    bool ProgressFresh = false;
    // Where the task's speed is measured from; RateFrom -1: from its next report.
    std::int64_t RateFrom = -1;
    std::chrono::steady_clock::time_point RateSince;
    TBatchPicture Picture;
    bool PictureFresh = false;
};

struct TBatchSession::Impl {
    explicit Impl(const TGlobalObject& global) : run(dravec, global) {}

    void bindEvents();
    TaskSlot& slot(int task);  // under lock
    void giveUpStuckTasks(TBatchNews& news);
    bool allDecided() const;
    void recordEnd(const TTerminateInfo& info, TBatchNews& news);

    // Declared before the component: its threads use these until it is gone
    // (the batch's picture hook draws through pictures).
    std::shared_ptr<TBatchPictures> pictures;
    mutable std::mutex lock;
    std::vector<TaskSlot> slots;
    std::deque<TTerminateInfo> ended;

    TFFmpegVCL dravec;
    TBatchRun run;
    std::vector<TBatchJob> jobs;
    // The window's side: touched on its thread only.
    std::vector<bool> decided;  // per task: its outcome is final
    bool runEnded = false;
    bool batchEnded = false;
    bool paused = false;
    bool stopRequested = false;
};

TaskSlot& TBatchSession::Impl::slot(int task) {
    if (task >= static_cast<int>(slots.size())) slots.resize(static_cast<std::size_t>(task) + 1);
    return slots[static_cast<std::size_t>(task)];
}

// Every handler runs on a conversion (or notice) thread and only leaves its
// news in a slot or the queue.
void TBatchSession::Impl::bindEvents() {
    dravec.SetTriggerEventInMainThread(false);
    dravec.SetPreviewBitmap(true);
    dravec.SetOnProgress([this](TCustomFFmpegVCL&, PProgressInfo info) {
        if (info->TaskIndex < 0) return;
        std::lock_guard<std::mutex> guard(lock);
        TaskSlot& s = slot(info->TaskIndex);
        s.Progress = TaskProgressOf(*info);
        const auto now = std::chrono::steady_clock::now();
        if (s.RateFrom < 0) {
            s.RateFrom = info->CurrentDuration;
            s.RateSince = now;
        }
        s.Progress.RateDuration = info->CurrentDuration - s.RateFrom;
        s.Progress.RateElapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(now - s.RateSince).count();
        s.ProgressFresh = true;
    });
    dravec.SetOnPreviewBitmap([this](TCustomFFmpegVCL&, const TPreviewInfo& info) {
        if (info.TaskIndex < 0 || !info.Bitmap || info.Bitmap->Empty()) return;
        const Bitmap24& b = *info.Bitmap;
        std::lock_guard<std::mutex> guard(lock);
        TaskSlot& s = slot(info.TaskIndex);
        TBatchPicture& p = s.Picture;
        p.Task = info.TaskIndex;
        p.Width = b.Width();
        p.Height = b.Height();
        p.Stride = b.Stride();
        p.Bits.assign(b.Bits(), b.Bits() + static_cast<std::size_t>(b.Stride()) * b.Height());
        s.PictureFresh = true;
    });
    dravec.SetOnTerminate([this](TCustomFFmpegVCL&, const TTerminateInfo& info) {
        std::lock_guard<std::mutex> guard(lock);
        ended.push_back(info);
    });
}

void TBatchSession::Impl::recordEnd(const TTerminateInfo& info, TBatchNews& news) {
    if (info.TaskIndex < 0) {
        runEnded = true;
        return;
    }
    const auto task = static_cast<std::size_t>(info.TaskIndex);
    if (task >= decided.size() || decided[task]) return;  // given up before it ended
    decided[task] = true;
    if (const TTaskOutcome* outcome = run.TaskEnded(info)) {
        news.Ended.push_back(*outcome);
        news.EndedTasks.push_back(info.TaskIndex);
    }
}

// A task that hangs in a library call after the stop request never ends by
// itself: its file is marked failed and its unfinished output removed, and
// the batch goes on without it.
void TBatchSession::Impl::giveUpStuckTasks(TBatchNews& news) {
    for (std::size_t task = 0; task < decided.size(); ++task) {
        if (decided[task] || dravec.TaskState(static_cast<int>(task)) != TTaskState::Stuck) continue;
        if (TFFmpeg* engine = dravec.Task(static_cast<int>(task))) engine->RemoveUnfinishedOutputs();
        recordEnd({static_cast<std::int32_t>(task), false, true, kGivenUp}, news);
    }
}

bool TBatchSession::Impl::allDecided() const {
    for (bool d : decided)
        if (!d) return false;
    return true;
}

TBatchSession::TBatchSession(const TGlobalObject& global) : impl_(std::make_unique<Impl>(global)) {
    impl_->bindEvents();
}

TBatchSession::~TBatchSession() = default;

void TBatchSession::SetLogDir(std::string folder) { impl_->run.SetLogDir(std::move(folder)); }

void TBatchSession::SetReportInterval(int milliseconds) { impl_->dravec.SetProgressInterval(milliseconds); }

TBatchStart TBatchSession::Start(std::vector<TBatchJob> jobs, int threadCount, TBatchCallbacks callbacks,
                                 std::shared_ptr<TBatchPictures> pictures) {
    Impl& d = *impl_;
    d.jobs = std::move(jobs);
    d.pictures = std::move(pictures);
    callbacks.Pictures = d.pictures.get();
    std::vector<TBatchRow> rows;
    rows.reserve(d.jobs.size());
    for (TBatchJob& job : d.jobs) rows.push_back({&job.Record, job.Checked, job.Caption});
    const TBatchStart result = d.run.Start(rows, threadCount, callbacks);
    d.decided.assign(d.run.TaskRowMap().size(), false);
    return result;
}

int TBatchSession::TaskCount() const { return static_cast<int>(impl_->run.TaskRowMap().size()); }

int TBatchSession::JobOfTask(int task) const { return impl_->run.RowOfTask(task); }

const TlvFilesRecord& TBatchSession::Job(int job) const { return impl_->jobs.at(static_cast<std::size_t>(job)).Record; }

const std::vector<TTaskOutcome>& TBatchSession::Outcomes() const { return impl_->run.Outcomes(); }

void TBatchSession::Pause() {
    if (impl_->stopRequested) return;
    impl_->paused = true;
    impl_->dravec.Pause();
}

// The time paused does not count against the speed: it is measured afresh.
void TBatchSession::Resume() {
    impl_->paused = false;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        for (TaskSlot& s : impl_->slots) s.RateFrom = -1;
    }
    impl_->dravec.Resume();
}

bool TBatchSession::Paused() const { return impl_->paused; }

void TBatchSession::RequestStop() {
    impl_->stopRequested = true;
    impl_->paused = false;
    impl_->dravec.Stop(false);
}

bool TBatchSession::StopRequested() const { return impl_->stopRequested; }

TBatchNews TBatchSession::TakeNews() {
    Impl& d = *impl_;
    TBatchNews news;
    std::deque<TTerminateInfo> ended;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        for (TaskSlot& s : d.slots) {
            if (!s.ProgressFresh) continue;
            news.Progress.push_back(s.Progress);
            s.ProgressFresh = false;
        }
        ended.swap(d.ended);
    }
    for (const TTerminateInfo& info : ended) d.recordEnd(info, news);
    if (d.stopRequested) d.giveUpStuckTasks(news);
    if (!d.batchEnded && (d.runEnded || (d.stopRequested && d.allDecided()))) {
        // Files of tasks that never started (or never got far) go now, not
        // when the batch is freed; finished and stopped outputs stay.
        d.dravec.RemoveUnfinishedOutputs();
        d.run.MarkUnfinishedStopped();
        d.batchEnded = news.BatchEnded = true;
    }
    return news;
}

bool TBatchSession::TakePreview(int task, TBatchPicture& picture) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (task < 0 || task >= static_cast<int>(impl_->slots.size())) return false;
    TaskSlot& s = impl_->slots[static_cast<std::size_t>(task)];
    if (!s.PictureFresh) return false;
    s.PictureFresh = false;
    picture = s.Picture;
    return true;
}

bool TBatchSession::Ended() const { return impl_->batchEnded; }

bool TBatchSession::Quiet() const { return impl_->dravec.Quiet(); }

}  // namespace kolmo
