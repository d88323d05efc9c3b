/*
 * Folds the progress of a batch's tasks into one percentage and picks the task whose figures the
 * labels show. A task's first Report moves the labels to it; Ended fixes its share at 1, after
 * which its reports are ignored, and hands the labels to the latest started task still running.
 */
#include "gui/BatchProgress.h"

#include <algorithm>

namespace kolmo {

TBatchProgress::TBatchProgress(int taskCount) : tasks_(static_cast<std::size_t>(std::max(0, taskCount))) {}

bool TBatchProgress::Report(int task, std::int64_t done, std::int64_t total) {
    if (!valid(task) || tasks_[task].ended) return false;
    Task& t = tasks_[task];
    if (t.startOrder < 0) {
        t.startOrder = started_++;
        shown_ = task;
    }
    t.share = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    return task == shown_;
}

void TBatchProgress::Ended(int task) {
    if (!valid(task) || tasks_[task].ended) return;
    tasks_[task].ended = true;
    tasks_[task].share = 1.0;
    ++finished_;
    // The labels keep the last file until another one runs.
    if (task == shown_ && latestRunning() >= 0) shown_ = latestRunning();
}

int TBatchProgress::latestRunning() const {
    int latest = -1;
    for (int i = 0; i < TaskCount(); ++i) {
        const Task& t = tasks_[i];
        if (!t.ended && t.startOrder >= 0 && (latest < 0 || t.startOrder > tasks_[latest].startOrder)) latest = i;
    }
    return latest;
}

int TBatchProgress::OverallPercent() const {
    if (tasks_.empty()) return 0;
    double sum = 0;
    for (const Task& t : tasks_) sum += t.share;
    // Tasks weigh the same whatever their length: shares 1, 0.5 and 0 give 1.5 * 100 / 3 = 50.
    return static_cast<int>(sum * 100 / TaskCount());
}

}  // namespace kolmo
