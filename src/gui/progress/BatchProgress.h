// SPDX-License-Identifier: GPL-2.0-or-later
// What the progress window follows while several files of a batch convert at
// once: the file that started last among those still running (so the labels
// and the live picture stay on one file instead of jumping between reports),
// how far the whole batch is, and how many files have ended. The whole
// batch's share weighs each file by its length to convert: a file known
// only at its turn weighs what the files known so far weigh on average. A
// file's passes are one file.
//
//   TBatchProgress p(3);
//   p.Report(0, 5'000'000, 10'000'000);   // true: task 0 is on show
//   p.Report(1, 1'000'000, 10'000'000);   // true: task 1 started later
//   p.Report(0, 6'000'000, 10'000'000);   // false: task 1 stays on show
//   p.Ended(1);                            // task 0 is on show again
#pragma once

#include <cstdint>
#include <vector>

namespace kolmo {

class TBatchProgress {
public:
    explicit TBatchProgress(int taskCount = 0);
    // lengths: each task's length to convert in microseconds; 0: not known yet.
    explicit TBatchProgress(const std::vector<std::int64_t>& lengths);

    // A task's progress in microseconds in its pass (total 0: its length is
    // unknown). True when the report is about the task on show. Reports of
    // a task that has ended are ignored.
    bool Report(int task, std::int64_t done, std::int64_t total, int pass = 1, int passes = 1);
    // The task has ended, whatever the outcome.
    void Ended(int task);

    // Whether the task has reported at least once.
    bool Started(int task) const { return valid(task) && tasks_[task].startOrder >= 0; }
    // The task on show; -1 before the first report.
    int Shown() const { return shown_; }
    int Finished() const { return finished_; }
    int TaskCount() const { return static_cast<int>(tasks_.size()); }
    // The whole batch's share done, 0..100: an ended task counts whole, a
    // running one by its own share, one of unknown length as nothing yet.
    int OverallPercent() const;
    // The time the rest of the batch will take, from the time it has taken
    // so far (pauses left out by the caller); -1 until a share is done.
    std::int64_t RemainingUs(std::int64_t elapsedUs) const;

private:
    struct Task {
        double share = 0;  // 0..1
        std::int64_t length = 0;  // microseconds to convert; 0: not known
        int startOrder = -1;  // -1: no report yet
        bool ended = false;
    };
    bool valid(int task) const { return task >= 0 && task < TaskCount(); }
    // The running task that started last; -1 when none runs.
    int latestRunning() const;
    double overallShare() const;

    std::vector<Task> tasks_;
    int shown_ = -1;
    int started_ = 0;
    int finished_ = 0;
};

}  // namespace kolmo
