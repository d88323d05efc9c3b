// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/BatchSession.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/settings/AppPaths.h"
#include "app/batch/BatchSettings.h"
#include "app/batch/ConversionLog.h"
#include "app/settings/IniFile.h"
#include "app/batch/JobRun.h"
#include "app/batch/OutputName.h"
#include "app/profiles/ProfileChoices.h"
#include "engine/CustomFFmpeg.h"
#include "services/FFmpegLoader.h"
#include "task/ApplyTaskOptions.h"

namespace kolmo {

namespace {

using Clock = std::chrono::steady_clock;

// Runs the checked jobs of a batch as tasks on a few conversion threads, for a front end that
// polls. Start builds the plan, a record and a slot for each task, then the threads, which take
// tasks in order from a shared counter. SlotHost carries a conversion's reports into its slot;
// TakeNews collects them, gives up tasks that hang and settles each task's outcome once. Slots,
// queues and counters lie in Shared under one mutex, while jobs, outcomes and the decided flags
// belong to the front end's thread. The setters have an effect only before Start.
const char* const kNotStopped = "The conversion did not stop when asked; its unfinished output was removed.";
const char* const kNotEnded =
    "The conversion did not end: a call into the media libraries does not return. Its unfinished output was removed.";

struct TaskSlot {
    TTaskProgress Progress;
    // Set by each report and cleared by TakeNews, so several reports between two polls reach the
    // front end as the newest one.
    bool ProgressFresh = false;
    // Where the task's speed is measured from; RateFrom -1: from its next report.
    int RatePass = 0;
    std::int64_t RateFrom = -1;
    Clock::time_point RateSince;
    TBatchPicture Picture;
    bool PictureFresh = false;
    // A running task becomes Ended by its own thread or GivenUp by giveUpHungTasks, whichever
    // takes the lock first. A thread that comes back to find GivenUp drops its result.
    enum Phase { Waiting, Running, Ended, GivenUp } State = Waiting;
    // Borrowed, not owned. Pause, stop and removal call through it under the lock, so
    // Attach(nullptr) cannot finish while another thread is still using the engine.
    TCustomFFmpeg* Engine = nullptr;  // the engine converting it now
    std::string Claimed;              // the output name it holds
    FileIdentity ClaimedFile;
    std::size_t Worker = 0;  // the thread converting it
};

struct TaskEnd {
    int Task = -1;
    TJobResult Result;
};

// What the conversion threads share with the front end's side. Each thread
// keeps it alive, so that one left hanging in a library call never touches
// freed memory when (if ever) it returns.
struct Shared {
    std::mutex lock;
    std::condition_variable work;  // a paused batch resumed, or stopped
    std::condition_variable news;  // something for TakeNews
    bool newsWaiting = false;
    std::vector<TaskSlot> slots;
    std::vector<TlvFilesRecord> records;  // task -> its job's record as Start took it
    std::size_t next = 0;                 // the next task to take its turn
    bool stop = false, paused = false;
    // When the first stop was asked for; tasks without an engine are judged as hung by the time
    // since then.
    Clock::time_point stopAt;
    std::deque<TaskEnd> ended;
    TBatchPicture endedPicture;  // the last picture of a file that ended before it was taken
    std::vector<std::string> warnings;
    // The two counts part when a thread is given up: active falls at once, live only when the
    // thread returns. With two threads, one of them given up and replaced, active is 2 and live is
    // 3 until the hung one comes back.
    int live = 0;    // threads that have not returned, hung ones included
    int active = 0;  // threads that take turns (not given up)
    // Filled by Start before the first thread exists, which is why settings can hand the tasks a
    // plain pointer to it. It lives here, not in Impl, because a hung thread may outlast the
    // session.
    TBatchPlan plan;
    std::shared_ptr<TBatchPictures> pictures;
    TJobSettings settings;  // each task's, but for its index

    // The flag keeps news that comes while nobody waits; a bare notification would be lost.
    void tell() {  // under lock
        newsWaiting = true;
        news.notify_all();
    }
};

class SlotHost final : public TJobHost {
public:
    SlotHost(Shared& shared, int task) : s_(shared), task_(static_cast<std::size_t>(task)) {}

    bool StopRequested() const override {
        std::lock_guard<std::mutex> g(s_.lock);
        return s_.stop;
    }
    void Attach(TCustomFFmpeg* engine) override {
        std::lock_guard<std::mutex> g(s_.lock);
        s_.slots[task_].Engine = engine;
        if (!engine) return;
        // A stop or pause that came before this engine was attached found a null pointer in the
        // slot, so it is passed on here. Holding the lock keeps either from slipping in between
        // the check and the attaching.
        if (s_.stop) engine->StopConvert(false);
        else if (s_.paused) engine->PauseConvert();
    }
    void Claimed(const std::string& path, const FileIdentity& identity) override {
        std::lock_guard<std::mutex> g(s_.lock);
        s_.slots[task_].Claimed = path;
        s_.slots[task_].ClaimedFile = identity;
    }
    void Progress(const TTaskProgress& progress) override;
    // Copies Stride times Height bytes, row padding included. It does not call tell(): a picture
    // alone does not wake WaitForNews, the front end asks for it with TakePreview.
    void Picture(const Bitmap24& b) override {
        std::lock_guard<std::mutex> g(s_.lock);
        TBatchPicture& p = s_.slots[task_].Picture;
        p.Task = static_cast<int>(task_);
        p.Width = b.Width();
        p.Height = b.Height();
        p.Stride = b.Stride();
        p.Bits.assign(b.Bits(), b.Bits() + static_cast<std::size_t>(b.Stride()) * b.Height());
        s_.slots[task_].PictureFresh = true;
    }
    void Problems(const std::vector<std::string>& lines) override {
        std::lock_guard<std::mutex> g(s_.lock);
        s_.warnings.insert(s_.warnings.end(), lines.begin(), lines.end());
        s_.tell();
    }

private:
    Shared& s_;
    const std::size_t task_;
};

// The speed is measured from the first report of each pass, or since the
// batch last resumed.
void SlotHost::Progress(const TTaskProgress& progress) {
    std::lock_guard<std::mutex> g(s_.lock);
    TaskSlot& s = s_.slots[task_];
    s.Progress = progress;
    const auto now = Clock::now();
    // The report that sets the base gets RateDuration 0 and RateElapsed 0, so a reader has to
    // expect a zero elapsed time. With a base of 10,000,000, a report of 16,000,000 three seconds
    // later gives 6,000,000 over 3,000,000 microseconds.
    if (s.RateFrom < 0 || s.RatePass != progress.Pass) {
        s.RatePass = progress.Pass;
        s.RateFrom = progress.CurrentDuration;
        s.RateSince = now;
    }
    s.Progress.RateDuration = progress.CurrentDuration - s.RateFrom;
    s.Progress.RateElapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - s.RateSince).count();
    s.ProgressFresh = true;
    s_.tell();
}

// An exception that left the thread's function would end the whole program, so a std::exception
// becomes a Failed result for this one file. The row -1 is a placeholder that record() replaces.
TJobResult runTurn(Shared& s, int task, const TlvFilesRecord& record) {
    SlotHost host(s, task);
    TJobSettings settings = s.settings;
    settings.Task = task;
    try {
        return RunJob(settings, record, host);
    } catch (const std::exception& e) {  // out of memory, a thread that cannot be made
        TJobResult failed;
        failed.Record = record;
        failed.Outcome = {-1, record.SourceFile, {}, TTaskOutcome::Failed, e.what()};
        return failed;
    }
}

// A conversion thread: takes the next file's turn until none is left or the
// batch stops.
void convertTurns(std::shared_ptr<Shared> shared, std::size_t worker) {
    Shared& s = *shared;
    for (;;) {
        int task = -1;
        TlvFilesRecord record;
        {
            std::unique_lock<std::mutex> l(s.lock);
            // A pause holds back only threads that would start another file. When no task is left
            // they pass even while paused, so that they can leave.
            s.work.wait(l, [&] { return s.stop || !s.paused || s.next >= s.slots.size(); });
            if (s.stop || s.next >= s.slots.size()) break;
            // Taken and advanced under the lock, so no two threads get the same task. The record
            // is copied below, since the conversion runs without the lock.
            task = static_cast<int>(s.next++);
            s.slots[task].State = TaskSlot::Running;
            s.slots[task].Worker = worker;
            record = s.records[task];
        }
        TJobResult result = runTurn(s, task, record);
        std::lock_guard<std::mutex> l(s.lock);
        TaskSlot& slot = s.slots[task];
        // RunJob has returned, so nobody may call into its engine through the slot any more.
        slot.Engine = nullptr;
        // A list of any length holds the pictures of the files converting and
        // the last one of a file that ended, no more.
        if (slot.PictureFresh) s.endedPicture = std::move(slot.Picture);
        slot.Picture = {};
        slot.PictureFresh = false;
        // Its failure is already recorded and active was lowered when it was given up, so the
        // result is dropped and only live goes down.
        if (slot.State == TaskSlot::GivenUp) {  // another thread has taken this one's place
            --s.live;
            s.tell();
            return;
        }
        slot.State = TaskSlot::Ended;
        // Queued before this thread can lower active, so whoever sees active at 0 under the lock
        // also finds every end that was queued.
        s.ended.push_back({task, std::move(result)});
        s.tell();
    }
    std::lock_guard<std::mutex> l(s.lock);
    --s.live;
    --s.active;
    // Wakes the destructor too, which waits on news for active to reach 0.
    s.tell();
}

// Removes the file made for a name, when it is still the one the task made.
bool removeClaimed(const TaskSlot& slot) {
    if (slot.Claimed.empty()) return false;
    const auto now = IdentifyFile(slot.Claimed);
    // True only when the unlink itself succeeded, so Abandon lists just the files that this call
    // removed.
    return now && now->SameFile(slot.ClaimedFile) && ::unlink(slot.Claimed.c_str()) == 0;
}

}  // namespace

struct TBatchSession::Impl {
    explicit Impl(const TGlobalObject& g) : global(g) {}

    void readPlan(const TBatchCallbacks& callbacks);
    std::vector<std::shared_ptr<const TProfileChoices>> taskChoices(const IniFile& settings,
                                                                    const IniFile& formatIni) const;
    void startThread();
    // Under the lock: gives up the tasks that hang; their outcomes go to givenUp.
    void giveUpHungTasks(std::vector<TaskEnd>& givenUp);
    void record(const TaskEnd& end, TBatchNews& news);
    // True when there are no tasks at all, so TakeNews ends such a session on its first call.
    bool allDecided() const { return std::find(decided.begin(), decided.end(), false) == decided.end(); }
    void stopAll();

    const TGlobalObject& global;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // Entries are never erased, so a slot's Worker stays a valid index after threads were given up
    // and others added.
    std::vector<std::thread> threads;
    // The batch's choices.
    std::map<std::string, std::string> overrides;
    bool overridesOnly = false;
    std::optional<int> code;
    std::optional<TThreadPriority> priority;
    std::optional<std::string> outputDir, logDir;
    int reportMs = 500;
    bool previewPictures = true;
    bool salvage = false;
    // The front end's side, touched on its thread only.
    std::vector<TBatchJob> jobs;
    // Task index to job index. With jobs 0, 1 and 2 of which 1 is unchecked it holds 0 and 2, so
    // task 1 converts job 2.
    std::vector<int> taskJob;
    std::vector<TTaskOutcome> outcomes;  // task order, which is job order
    std::vector<bool> decided;
    // paused repeats the shared flag so that Paused() can answer without the lock.
    bool batchEnded = false, paused = false, stopRequested = false;
};

// The choices of the files that carry a profile of their own: the user's
// for that profile, with the batch's overrides, or the file's own choices.
std::vector<std::shared_ptr<const TProfileChoices>> TBatchSession::Impl::taskChoices(const IniFile& settings,
                                                                                    const IniFile& formatIni) const {
    std::vector<std::shared_ptr<const TProfileChoices>> choices;
    for (const TlvFilesRecord& record : shared->records) {
        // A null entry keeps the list in step with the task indices; the file has no choices of
        // its own.
        if (record.ProfileCode < 0) choices.emplace_back();
        else if (!record.ProfileChoices.empty())
            choices.push_back(std::make_shared<const TProfileChoices>(formatIni, record.ProfileCode, record.ProfileChoices));
        else
            choices.push_back(std::make_shared<const TProfileChoices>(settings, formatIni, record.ProfileCode, overrides));
    }
    return choices;
}

// Runs on the caller's thread before any conversion thread exists, so what it throws leaves
// through Start.
void TBatchSession::Impl::readPlan(const TBatchCallbacks& callbacks) {
    FFLoader().SetLibraryPath(ExecutableDir());
    // Comes first, so that missing libraries fail the start before the output folder is made or
    // old logs are pruned.
    if (!FFLoader().LoadLibraries(ConverterLibraries)) throw std::runtime_error(FFLoader().GetLastErrMsg());
    IniFile settings(global.SettingsIniPath());
    const IniFile formatIni(global.FormatIniPath());
    TBatchPlan& plan = shared->plan;
    plan.ProfileCode = code ? *code : settings.ReadInteger("settings", "FormatCode", 1);
    plan.Choices = overridesOnly ? std::make_shared<const TProfileChoices>(formatIni, plan.ProfileCode, overrides)
                                 : std::make_shared<const TProfileChoices>(settings, formatIni, plan.ProfileCode, overrides);
    plan.TaskChoices = taskChoices(settings, formatIni);
    plan.OutputFolder = outputDir ? MadeOutputFolder(*outputDir) : UsableFolder(settings, "OutPutDir", callbacks.Warn);
    // The question is asked at most once for the batch, when its choices or those of any single
    // file call for it. Without a callback the answer is no.
    bool asks = AsksDefaultSize(*plan.Choices);
    for (const auto& own : plan.TaskChoices) asks = asks || (own && AsksDefaultSize(*own));
    plan.DefaultSize = asks && callbacks.AskDefaultSize && callbacks.AskDefaultSize();
    plan.Salvage = salvage || KeepsDamagedParts(settings);
    // Old logs go before this batch writes its own, so none of its own goes.
    if (logDir) PruneConversionLogs(*logDir);
    plan.LogDir = logDir;
    // The setting is an index into this table, whose order is not one of rising or falling
    // priority. A 2 gives tpLower, while a 7 or a negative value falls back to tpNormal.
    static const TThreadPriority kPriorities[] = {TThreadPriority::tpIdle, TThreadPriority::tpNormal,
                                                  TThreadPriority::tpLower, TThreadPriority::tpLowest};
    const int chosen = settings.ReadInteger("settings", "priority", 1);
    shared->settings.Priority = priority                         ? *priority
                                : chosen >= 0 && chosen <= 3 ? kPriorities[chosen]
                                                             : TThreadPriority::tpNormal;
}

void TBatchSession::Impl::startThread() {  // under the lock, or before any thread runs
    // Counted before the thread exists, so its own decrements on leaving always have something to
    // take from.
    ++shared->live;
    ++shared->active;
    // threads.size() is read before the element is added, so it is the new thread's own index,
    // which convertTurns stores as the slot's Worker.
    threads.emplace_back(convertTurns, shared, threads.size());
}

void TBatchSession::Impl::giveUpHungTasks(std::vector<TaskEnd>& givenUp) {
    Shared& s = *shared;
    // Without an engine there is nothing to ask, so such a task counts as hung only once a stop
    // has gone unanswered for longer than kStuckAfter. Before a stop it is left to run.
    const bool stopHangs = s.stop && Clock::now() - s.stopAt > kStuckAfter;
    for (std::size_t task = 0; task < s.slots.size(); ++task) {
        TaskSlot& slot = s.slots[task];
        if (slot.State != TaskSlot::Running) continue;
        if (!(slot.Engine ? slot.Engine->Stuck() : stopHangs)) continue;
        slot.State = TaskSlot::GivenUp;
        if (slot.Engine) slot.Engine->RemoveAllOutputs();  // the file fails: nothing of it stays
        // Also covers a task that holds a name but has no engine attached. If the engine has
        // already removed the file, this does nothing.
        removeClaimed(slot);
        // Joining would wait for the hung call. A detached thread is no longer joinable, so the
        // joins at the end of the batch and in the destructor pass over it.
        if (threads[slot.Worker].joinable()) threads[slot.Worker].detach();
        --s.active;
        TaskEnd end{static_cast<int>(task), {}};
        end.Result.Record = s.records[task];
        end.Result.Outcome = {-1, s.records[task].SourceFile, slot.Claimed, TTaskOutcome::Failed,
                              s.stop ? kNotStopped : kNotEnded, !slot.Claimed.empty()};
        givenUp.push_back(std::move(end));
        // The batch goes on without it: another thread takes its place.
        if (!s.stop && s.next < s.slots.size()) startThread();
    }
}

void TBatchSession::Impl::record(const TaskEnd& end, TBatchNews& news) {
    const auto task = static_cast<std::size_t>(end.Task);
    // The first end told for a task stands; a later one changes neither the outcome nor the news.
    if (decided[task]) return;
    decided[task] = true;
    TTaskOutcome& outcome = outcomes[task];
    // Results come with row -1, so the job index that Start stored is saved across the assignment.
    const int row = outcome.Row;
    outcome = end.Result.Outcome;
    outcome.Row = row;
    if (outcome.Source.empty()) outcome.Source = jobs[static_cast<std::size_t>(row)].Caption;
    TlvFilesRecord& job = jobs[static_cast<std::size_t>(row)].Record;
    // Only what the conversion found out goes back into the job; the rest of the record stays as
    // the front end gave it.
    job.Zoom = end.Result.Record.Zoom;
    job.LogFile = end.Result.Record.LogFile;
    news.Ended.push_back(outcome);
    news.EndedTasks.push_back(end.Task);
}

void TBatchSession::Impl::stopAll() {  // under the lock
    Shared& s = *shared;
    // A second call, such as the destructor's after RequestStop, must not start the waiting time
    // for hung tasks afresh.
    if (!s.stop) s.stopAt = Clock::now();
    s.stop = true;
    s.paused = false;
    for (TaskSlot& slot : s.slots)
        if (slot.Engine) slot.Engine->StopConvert(false);
    s.work.notify_all();
}

TBatchSession::TBatchSession(const TGlobalObject& global) : impl_(std::make_unique<Impl>(global)) {}

// What still converts is stopped; a thread that hangs is given up and left
// to itself (it holds what it uses).
TBatchSession::~TBatchSession() {
    Impl& d = *impl_;
    Shared& s = *d.shared;
    std::unique_lock<std::mutex> l(s.lock);
    d.stopAll();
    while (s.active > 0) {
        std::vector<TaskEnd> givenUp;
        d.giveUpHungTasks(givenUp);
        // A hung task tells nobody, so the wait is kept short and the loop looks again for tasks
        // to give up.
        s.news.wait_for(l, std::chrono::milliseconds(50));
    }
    l.unlock();
    // Hung threads were detached in the loop, so those still joinable have taken their last turn
    // and the joins are short.
    for (std::thread& t : d.threads)
        if (t.joinable()) t.join();
}

void TBatchSession::SetOverrides(std::map<std::string, std::string> overrides) { impl_->overrides = std::move(overrides); }
void TBatchSession::SetOverridesOnly(bool only) { impl_->overridesOnly = only; }
void TBatchSession::SetProfileCode(int code) { impl_->code = code; }
void TBatchSession::SetOutputDir(std::string folder) { impl_->outputDir = std::move(folder); }

void TBatchSession::SetThreadPriority(TThreadPriority priority) { impl_->priority = priority; }
void TBatchSession::SetLogDir(std::string folder) { impl_->logDir = std::move(folder); }
// An interval below 100 is raised: 20 becomes 100.
void TBatchSession::SetReportInterval(int milliseconds) { impl_->reportMs = std::max(100, milliseconds); }
void TBatchSession::SetPreviewPictures(bool on) { impl_->previewPictures = on; }
void TBatchSession::SetSalvage(bool on) { impl_->salvage = on; }

TBatchStart TBatchSession::Start(std::vector<TBatchJob> jobs, int threadCount, TBatchCallbacks callbacks,
                                 std::shared_ptr<TBatchPictures> pictures) {
    Impl& d = *impl_;
    Shared& s = *d.shared;
    if (!d.threads.empty()) throw std::logic_error("A batch session starts once.");
    d.jobs = std::move(jobs);
    for (std::size_t i = 0; i < d.jobs.size(); ++i) {
        // Unchecked jobs stay in d.jobs without a task, so the job indices the front end knows
        // remain valid.
        if (!d.jobs[i].Checked) continue;
        d.taskJob.push_back(static_cast<int>(i));
        d.outcomes.push_back({static_cast<int>(i), d.jobs[i].Caption, {}, TTaskOutcome::Waiting, {}});
        TlvFilesRecord record = d.jobs[i].Record;
        record.SourceFile = d.jobs[i].Caption;
        s.records.push_back(std::move(record));
    }
    // Returns before readPlan, so with nothing checked no library is loaded and no folder made.
    if (d.taskJob.empty()) return TBatchStart::NothingChecked;
    d.readPlan(callbacks);
    const int tasks = static_cast<int>(d.taskJob.size());
    // For three tasks, a threadCount of 8 gives 3 and one of 0 gives 1. The return above ensures
    // at least one task, which std::clamp needs, as its upper bound must not lie below the lower
    // one.
    const int atOnce = std::clamp(threadCount, 1, tasks);
    s.pictures = std::move(pictures);
    s.settings.Batch = &s.plan;
    s.settings.Pictures = s.pictures.get();
    s.settings.ReportIntervalUs = static_cast<std::int64_t>(d.reportMs) * 1000;
    s.settings.ThreadShare = CoreShare(atOnce);
    s.settings.PreviewPictures = d.previewPictures;
    // Sized once, before the threads start: they keep references into the slots, which a later
    // resize could leave dangling.
    s.slots.resize(d.taskJob.size());
    d.decided.assign(d.taskJob.size(), false);
    // Held until all the first threads are made, so none of them takes a turn or changes the
    // counters while they are still being set up.
    std::lock_guard<std::mutex> l(s.lock);
    for (int i = 0; i < atOnce; ++i) d.startThread();
    return TBatchStart::Started;
}

int TBatchSession::TaskCount() const { return static_cast<int>(impl_->taskJob.size()); }

int TBatchSession::JobOfTask(int task) const {
    return task >= 0 && task < TaskCount() ? impl_->taskJob[static_cast<std::size_t>(task)] : -1;
}

std::int64_t TBatchSession::TaskLength(int task) const {
    const int job = JobOfTask(task);
    if (job < 0) return 0;
    const TlvFilesRecord& r = impl_->jobs[static_cast<std::size_t>(job)].Record;
    // A trimmed length wins. Otherwise the trim start is taken off: LengthUs 60,000,000 with
    // TrimStart 10,000,000 gives 50,000,000. A negative start counts as 0, and a start beyond the
    // end gives 0.
    if (r.TrimLength > 0) return r.TrimLength;
    return r.LengthUs > 0 ? std::max<std::int64_t>(0, r.LengthUs - std::max<std::int64_t>(0, r.TrimStart)) : 0;
}

// An index out of range throws std::out_of_range, unlike JobOfTask, which answers -1.
const TlvFilesRecord& TBatchSession::Job(int job) const { return impl_->jobs.at(static_cast<std::size_t>(job)).Record; }

const std::vector<TTaskOutcome>& TBatchSession::Outcomes() const { return impl_->outcomes; }

void TBatchSession::Pause() {
    Shared& s = *impl_->shared;
    std::lock_guard<std::mutex> l(s.lock);
    // After a stop there is nothing to hold back, and pausing the engines would work against their
    // stopping.
    if (s.stop) return;
    impl_->paused = s.paused = true;
    for (TaskSlot& slot : s.slots)
        if (slot.Engine) slot.Engine->PauseConvert();
}

// The time paused does not count against the speed: it is measured afresh.
void TBatchSession::Resume() {
    Shared& s = *impl_->shared;
    std::lock_guard<std::mutex> l(s.lock);
    impl_->paused = s.paused = false;
    for (TaskSlot& slot : s.slots) {
        slot.RateFrom = -1;
        if (slot.Engine) slot.Engine->ResumeConvert();
    }
    // Wakes the threads that finished a file during the pause and wait to take the next.
    s.work.notify_all();
}

bool TBatchSession::Paused() const { return impl_->paused; }

void TBatchSession::RequestStop() {
    impl_->stopRequested = true;
    impl_->paused = false;
    std::lock_guard<std::mutex> l(impl_->shared->lock);
    impl_->stopAll();
}

bool TBatchSession::StopRequested() const { return impl_->stopRequested; }

std::vector<std::string> TBatchSession::Abandon() {
    RequestStop();
    Shared& s = *impl_->shared;
    std::vector<std::string> removed;
    std::lock_guard<std::mutex> l(s.lock);
    for (const TaskSlot& slot : s.slots) {
        // Ended tasks are passed over, so their finished outputs stay.
        if (slot.State != TaskSlot::Running) continue;
        if (slot.Engine)
            for (std::string& file : slot.Engine->RemoveUnfinishedOutputs()) removed.push_back(std::move(file));
        // When the engine has just removed this file there is nothing left to unlink, so it is not
        // listed twice.
        if (removeClaimed(slot)) removed.push_back(slot.Claimed);
    }
    return removed;
}

TBatchNews TBatchSession::TakeNews() {
    Impl& d = *impl_;
    Shared& s = *d.shared;
    TBatchNews news;
    std::deque<TaskEnd> ended;
    std::vector<TaskEnd> givenUp;
    bool noThreadTakesTurns = false;
    {
        std::lock_guard<std::mutex> l(s.lock);
        // Cleared under the same lock that empties the slots and queues, so news arriving
        // afterwards sets it again and is not missed.
        s.newsWaiting = false;
        for (TaskSlot& slot : s.slots) {
            if (!slot.ProgressFresh) continue;
            news.Progress.push_back(slot.Progress);
            slot.ProgressFresh = false;
        }
        ended.swap(s.ended);
        news.Warnings.swap(s.warnings);
        // Besides the destructor, this is the one place where hung tasks are noticed, so a front
        // end has to keep polling for the batch to get past them.
        if (!d.batchEnded) d.giveUpHungTasks(givenUp);
        // Read in the same locked section as the swap of the ends: with active at 0 no further end
        // can be queued, so a task still undecided after a stop never had its turn.
        noThreadTakesTurns = s.active == 0;
    }
    for (const TaskEnd& end : ended) d.record(end, news);
    for (const TaskEnd& end : givenUp) d.record(end, news);
    if (d.batchEnded || !(d.allDecided() || (s.stop && noThreadTakesTurns))) return news;
    // After a stop, the files whose turn never came end as stopped.
    for (std::size_t task = 0; task < d.decided.size(); ++task)
        if (!d.decided[task]) d.record({static_cast<int>(task), {{-1, {}, {}, TTaskOutcome::Stopped, {}}, {}}}, news);
    d.batchEnded = news.BatchEnded = true;
    for (std::thread& t : d.threads)
        if (t.joinable()) t.join();  // each has returned, or is about to
    return news;
}

void TBatchSession::WaitForNews(std::chrono::milliseconds timeout) {
    Shared& s = *impl_->shared;
    std::unique_lock<std::mutex> l(s.lock);
    // Returns at once when news came before the call. A task that hangs sends no news, so the
    // timeout is what brings the front end back to TakeNews.
    s.news.wait_for(l, timeout, [&] { return s.newsWaiting; });
}

bool TBatchSession::TakePreview(int task, TBatchPicture& picture) {
    Shared& s = *impl_->shared;
    std::lock_guard<std::mutex> l(s.lock);
    if (task < 0 || task >= static_cast<int>(s.slots.size())) return false;
    TaskSlot& slot = s.slots[static_cast<std::size_t>(task)];
    if (slot.PictureFresh) {
        slot.PictureFresh = false;
        picture = slot.Picture;
        return true;
    }
    // One picture is kept for all ended files, so when two files end between two takes only the
    // later one's picture is left.
    if (s.endedPicture.Task != task) return false;
    picture = std::move(s.endedPicture);
    s.endedPicture = {};
    return true;
}

bool TBatchSession::Ended() const { return impl_->batchEnded; }

bool TBatchSession::Quiet() const {
    Shared& s = *impl_->shared;
    std::lock_guard<std::mutex> l(s.lock);
    // Uses live, not active, so a thread that was given up counts until it returns.
    return s.live == 0;
}

}  // namespace kolmo
