// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ConsoleProgress.h"

#include <algorithm>
#include <filesystem>

#include "engine/open/PrintableName.h"
#include "services/StringFormat.h"

namespace kolmo {

namespace {

// Cells between the brackets of the bar. BarText fills Percent * 24 / 100 of them, rounded down:
// 50 percent gives 12, 99 percent gives 23, so the bar looks full only at 100.
constexpr int kBarWidth = 24;

// Names and messages are shown on one line each: a line break or an escape
// sequence in a file name is shown escaped.
std::string fileName(const std::string& path) {
    return PrintableName(std::filesystem::path(path).filename().string());
}

const char* resultText(const TTaskOutcome& o) {
    // Tested ahead of the switch because a partial conversion also has the result Converted and
    // would otherwise read as a full one.
    if (o.Partial && o.Result == TTaskOutcome::Converted) return "partial";
    switch (o.Result) {
        case TTaskOutcome::Converted: return "converted";
        case TTaskOutcome::Failed: return "FAILED";
        case TTaskOutcome::Stopped: return "stopped";
        // Leaves the switch for the final return, which also covers a value outside the four named
        // here.
        case TTaskOutcome::Waiting: break;
    }
    return "not started";
}

// What became of a file that did not convert's output: the part a stop kept,
// or that it was removed.
std::string outputNote(const TTaskOutcome& o) {
    // Without an output name there is nothing to report. Removal is tested before the last return,
    // so a deleted output is never described as kept.
    if (o.Output.empty()) return {};
    if (o.OutputRemoved) return " (its output " + PrintableName(o.Output) + " was removed)";
    return " (the part converted is kept in " + PrintableName(o.Output) + ")";
}

// The table's last column: the output of a converted file, the reason of a
// failed one, what a stop left of a stopped one.
std::string detail(const TTaskOutcome& o) {
    // The message of a converted file is added only when it went over its target size or is
    // partial; a plain success shows the output name alone.
    if (o.Result == TTaskOutcome::Converted)
        return o.OverTarget || o.Partial ? o.Output + " (" + o.Message + ")" : o.Output;
    // A reason takes precedence over what became of the output, so the lines below matter only
    // when no message was set.
    if (!o.Message.empty()) return o.Message;
    if (o.OutputRemoved) return "output removed";
    return o.Output.empty() ? std::string() : "part kept: " + o.Output;
}

}  // namespace

// Hours appear only when there are some, and minutes are then padded: 3723 gives 1:02:03, 123
// gives 2:03. Negative input counts as zero.
std::string TConsoleProgress::Clock(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const auto h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h ? StrFormat("%lld:%02lld:%02lld", (long long)h, (long long)m, (long long)s)
             : StrFormat("%lld:%02lld", (long long)m, (long long)s);
}

std::string TConsoleProgress::BarText(const TTaskProgress& info, int taskCount, const std::string& source,
                                      std::int64_t elapsed) {
    const TProgressView view = DescribeTaskProgress(info, taskCount, source);
    std::string text = view.ProgressText + " " + fileName(source) + "  ";
    // Sound alone has no pictures to count.
    const std::string fps = info.FPS >= 0 ? StrFormat("  %d fps", info.FPS) : "";
    // A negative percentage means the total length is unknown, so there is neither a bar nor an
    // estimate of the time left.
    if (view.Percent >= 0) {
        const int filled = view.Percent * kBarWidth / 100;
        text += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
        text += StrFormat("%3d%%%s  %s elapsed", view.Percent, fps.c_str(), Clock(elapsed).c_str());
        // Assumes the rest goes at the average speed so far: 30 s elapsed at 25 percent gives 30 *
        // 75 / 25 = 90, shown as 1:30 left. Zero percent is left out because it would divide by
        // zero, and at 100 nothing remains.
        if (view.Percent > 0 && view.Percent < 100)
            text += "  " + Clock(elapsed * (100 - view.Percent) / view.Percent) + " left";
    } else {
        // The total length is unknown: no percentage, just what is done.
        text += StrFormat("%s converted  %lld kB%s  %s elapsed", Clock(info.CurrentDuration / 1000000).c_str(),
                          static_cast<long long>(info.CurrentSize / 1000), fps.c_str(), Clock(elapsed).c_str());
    }
    return text;
}

void TConsoleProgress::Progress(const TTaskProgress& info, int taskCount, const std::string& source) {
    std::lock_guard<std::mutex> g(lock_);
    const auto now = std::chrono::steady_clock::now();
    // A report for another task restarts the clock. The two plain-line marks are set far back so
    // that the first report of the task is due at once, whether its length is known (0 >= -100 +
    // 10) or not (an hour is more than 5 s).
    if (info.Task != task_) {
        task_ = info.Task;
        taskStart_ = now;
        lastPlainPercent_ = -100;
        lastPlainLine_ = now - std::chrono::hours(1);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - taskStart_).count();
    const std::string text = BarText(info, taskCount, source, elapsed);
    if (terminal_) {
        // The carriage return goes back to the start of the line and the escape sequence erases
        // what is left of a longer earlier text. No line break is written, so endBar must run
        // before other output.
        std::fprintf(out_, "\r%s\x1b[K", text.c_str());
        barShown_ = true;
    } else {
        // Plain lines: one per 10 percent, or every 5 s when the length is unknown.
        const int percent = TaskPercent(info);
        // Counted from the last printed value, not from multiples of ten: after a line at 12
        // percent the next one is due at 22.
        const bool due = percent >= 0 ? percent >= lastPlainPercent_ + 10 : now - lastPlainLine_ >= std::chrono::seconds(5);
        if (!due) return;
        lastPlainPercent_ = percent;
        lastPlainLine_ = now;
        std::fprintf(out_, "%s\n", text.c_str());
    }
    // The bar has no line break that could trigger a flush, so it is pushed out here to appear at
    // once.
    std::fflush(out_);
}

// Callers already hold lock_, which is not recursive, so this must not lock it again. In plain
// mode barShown_ stays false and nothing is written.
void TConsoleProgress::endBar() {
    if (barShown_) std::fputc('\n', out_);
    barShown_ = false;
}

void TConsoleProgress::TaskEnded(const TTaskOutcome& outcome) {
    std::lock_guard<std::mutex> g(lock_);
    endBar();
    if (outcome.Result == TTaskOutcome::Converted)
        std::fprintf(out_, "%s %s -> %s%s\n", outcome.Partial ? "Partly converted" : "Converted",
                     fileName(outcome.Source).c_str(), PrintableName(outcome.Output).c_str(),
                     outcome.OverTarget || outcome.Partial ? (" (" + outcome.Message + ")").c_str() : "");
    else if (outcome.Result == TTaskOutcome::Failed)
        std::fprintf(out_, "Failed %s: %s\n", fileName(outcome.Source).c_str(),
                     PrintableName(outcome.Message).c_str());
    else
        std::fprintf(out_, "Stopped %s%s\n", fileName(outcome.Source).c_str(), outputNote(outcome).c_str());
    std::fflush(out_);
}

// Takes lock_ itself, so code of this class that already holds it must write directly instead of
// calling this or Warning.
void TConsoleProgress::Line(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    endBar();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void TConsoleProgress::Summary(const std::vector<TTaskOutcome>& outcomes, int /*exitStatus*/) {
    std::lock_guard<std::mutex> g(lock_);
    endBar();
    // Starts at the length of the heading "File", so the column is never narrower than its title.
    std::size_t width = 4;
    for (const TTaskOutcome& o : outcomes) width = std::max(width, fileName(o.Source).size());
    std::fprintf(out_, "\n%-*s  %-11s  %s\n", static_cast<int>(width), "File", "Result", "Output or reason");
    int converted = 0, partial = 0;
    for (const TTaskOutcome& o : outcomes) {
        // Full and partial conversions are counted apart, while the total takes in each outcome,
        // also those not started. One converted, one partial and one failed file give "1 of 3
        // converted, 1 partly".
        converted += o.Result == TTaskOutcome::Converted && !o.Partial;
        partial += o.Result == TTaskOutcome::Converted && o.Partial;
        std::fprintf(out_, "%-*s  %-11s  %s\n", static_cast<int>(width), fileName(o.Source).c_str(),
                     resultText(o), PrintableName(detail(o)).c_str());
    }
    if (partial)
        std::fprintf(out_, "%d of %zu converted, %d partly (damaged sources).\n", converted, outcomes.size(), partial);
    else
        std::fprintf(out_, "%d of %zu converted.\n", converted, outcomes.size());
    std::fflush(out_);
}

}  // namespace kolmo
