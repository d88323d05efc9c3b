// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/JsonProgress.h"

#include "app/automation/JsonEvents.h"

namespace kolmo {

// Writes each event as one flushed line and remembers times between events. A source's length,
// noted from progress reports, is used when its task ends, and the times stored then are used
// again in the summary. The entry points hold the mutex while they work; print and elapsed rely on
// that and must not lock it again.
void TJsonProgress::print(const std::string& json) {
    std::fprintf(out_, "%s\n", json.c_str());
    std::fflush(out_);
}

double TJsonProgress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TJsonProgress::Progress(const TTaskProgress& info, int taskCount, const std::string& source) {
    std::lock_guard<std::mutex> g(lock_);
    if (info.TotalDuration > 0) lengths_[source] = static_cast<double>(info.TotalDuration) / 1e6;
    const auto now = std::chrono::steady_clock::now();
    const bool last = TaskPercent(info) >= 100;
    // Stores the current time for a task's first report, which therefore passes the limit below.
    auto [it, first] = lastReport_.try_emplace(info.Task, now);
    // A dropped report leaves the stored time alone: with reports at 0, 150 and 250 ms, the second
    // is dropped and the third printed.
    if (!first && !last && now - it->second < std::chrono::milliseconds(200)) return;
    it->second = now;
    print(ProgressEvent(info, taskCount, source));
}

void TJsonProgress::TaskEnded(const TTaskOutcome& outcome) {
    std::lock_guard<std::mutex> g(lock_);
    const auto length = lengths_.find(outcome.Source);
    TFileTimes& times = ended_[key(outcome)];
    // A length of -1 means no progress report gave one.
    times = {elapsed(), length != lengths_.end() ? length->second : -1};
    print(FileEvent(FileResult(outcome, times.Elapsed, times.Length)));
}

void TJsonProgress::Line(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    print(MessageEvent("note", text));
}

void TJsonProgress::Warning(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    print(MessageEvent("warning", text));
}

void TJsonProgress::Event(const std::string& json) {
    std::lock_guard<std::mutex> g(lock_);
    print(json);
}

void TJsonProgress::Summary(const std::vector<TTaskOutcome>& outcomes, int exitStatus) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<TJsonObject> results;
    for (const TTaskOutcome& o : outcomes) {
        // An outcome that never went through TaskEnded has no times and gets -1 for both.
        const auto times = ended_.find(key(o));
        results.push_back(times != ended_.end() ? FileResult(o, times->second.Elapsed, times->second.Length)
                                                : FileResult(o, -1, -1));
    }
    print(SummaryEvent(outcomes, results, exitStatus, elapsed()));
}

}  // namespace kolmo
