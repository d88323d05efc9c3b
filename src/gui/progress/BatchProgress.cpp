// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/progress/BatchProgress.h"

#include <algorithm>

namespace kolmo {

// Keeps each task's progress and derives from it the task to show, the overall share and the time
// left. Report puts a task on show at its first report, and Ended hands the display to the latest
// starter still running. The percentage and the remaining time both come from overallShare.
TBatchProgress::TBatchProgress(int taskCount) : tasks_(static_cast<std::size_t>(std::max(0, taskCount))) {}

TBatchProgress::TBatchProgress(const std::vector<std::int64_t>& lengths) : tasks_(lengths.size()) {
    for (std::size_t i = 0; i < lengths.size(); ++i) tasks_[i].length = std::max<std::int64_t>(0, lengths[i]);
}

bool TBatchProgress::Report(int task, std::int64_t done, std::int64_t total, int pass, int passes) {
    if (!valid(task) || tasks_[task].ended) return false;
    Task& t = tasks_[task];
    if (t.startOrder < 0) {
        t.startOrder = started_++;
        shown_ = task;
    }
    passes = std::max(1, passes);
    pass = std::clamp(pass, 1, passes);
    const double inPass = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    // Half way through pass 2 of 2 gives (1 + 0.5) / 2 = 0.75.
    t.share = (pass - 1 + inPass) / passes;
    if (total > 0) t.length = total;
    return task == shown_;
}

void TBatchProgress::Ended(int task) {
    // A repeated call is ignored, so finished_ counts a task once.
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

double TBatchProgress::overallShare() const {
    if (tasks_.empty()) return 0;
    double known = 0;
    int knownCount = 0;
    for (const Task& t : tasks_)
        if (t.length > 0) known += double(t.length), ++knownCount;
    // With known lengths 10 and 30, an unknown one weighs 20; the first ended alone gives 10 / 60.
    const double guess = knownCount > 0 ? known / knownCount : 1.0;
    double done = 0, all = 0;
    for (const Task& t : tasks_) {
        const double weight = t.length > 0 ? double(t.length) : guess;
        done += weight * t.share;
        all += weight;
    }
    return all > 0 ? done / all : 0;
}

// The tiny addend keeps a share like 0.29, whose product is 28.999..., from becoming 28.
int TBatchProgress::OverallPercent() const {
    // Rounded down, so that 100 means every file has ended.
    return static_cast<int>(overallShare() * 100 + 1e-9);
}

std::int64_t TBatchProgress::RemainingUs(std::int64_t elapsedUs) const {
    const double share = overallShare();
    if (share < 0.005 || elapsedUs <= 0) return -1;
    // A quarter done after 60 s leaves 60 * 0.75 / 0.25 = 180 s.
    return static_cast<std::int64_t>(double(elapsedUs) * (1 - share) / share);
}

}  // namespace kolmo
