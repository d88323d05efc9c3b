// SPDX-License-Identifier: GPL-2.0-or-later
// What kolmo-convert shows while it works: on a terminal one progress bar per
// file (percent, fps, elapsed, remaining), redrawn in place; otherwise plain
// progress lines. Every call is locked.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/batch/BatchTypes.h"
#include "cli/ProgressReport.h"

namespace kolmo {

class TConsoleProgress : public TProgressReport {
public:
    TConsoleProgress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

    void Progress(const TTaskProgress& progress, int taskCount, const std::string& source) override;
    void TaskEnded(const TTaskOutcome& outcome) override;
    // A message line that must not run into the bar.
    void Line(const std::string& text) override;
    void Warning(const std::string& text) override { Line("Warning: " + text); }
    // The table at the end: every file, its result and its output or reason.
    void Summary(const std::vector<TTaskOutcome>& outcomes, int exitStatus) override;

    // "1:02:03" or "2:03".
    static std::string Clock(std::int64_t seconds);
    // The bar's text for a report (without the leading carriage return).
    static std::string BarText(const TTaskProgress& info, int taskCount, const std::string& source,
                               std::int64_t elapsedSeconds);

private:
    void endBar();

    std::mutex lock_;
    std::FILE* out_;
    bool terminal_;
    bool barShown_ = false;
    int task_ = -1;
    int lastPlainPercent_ = -100;
    std::chrono::steady_clock::time_point taskStart_;
    std::chrono::steady_clock::time_point lastPlainLine_;
};

}  // namespace kolmo
