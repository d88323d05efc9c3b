// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert --json: one JSON object per line on standard output, for
// every progress report, every file's end and every message, and a summary
// at the end (see app/JsonEvents.h). Progress comes at most five times a
// second per file, and always at 100%.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "cli/ProgressReport.h"

namespace kolmo {

class TJsonProgress : public TProgressReport {
public:
    explicit TJsonProgress(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {}

    void Progress(const TTaskProgress& progress, int taskCount, const std::string& source) override;
    void TaskEnded(const TTaskOutcome& outcome) override;
    void Line(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Summary(const std::vector<TTaskOutcome>& outcomes, int exitStatus) override;
    // Any other event, already one JSON object.
    void Event(const std::string& json);

private:
    struct TFileTimes {
        double Elapsed = -1, Length = -1;
    };
    void print(const std::string& json);
    double elapsed() const;
    static std::string key(const TTaskOutcome& outcome) { return outcome.Source + '\0' + outcome.Output; }

    std::mutex lock_;
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    std::map<std::string, double> lengths_;   // source -> its length, from the progress reports
    std::map<std::string, TFileTimes> ended_;  // key() -> its times
    std::map<int, std::chrono::steady_clock::time_point> lastReport_;  // task -> when it was reported
};

}  // namespace kolmo
