// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/BatchTypes.h"

#include <algorithm>

#include "app/settings/AppText.h"
#include "app/batch/TaskRate.h"

namespace kolmo {

namespace {
// Turns a task's raw progress numbers into the percentage and label texts of one report.
// DescribeTaskProgress gathers them: the percentage from TaskPercent, the path label from
// ShortCaption, and the speed, remaining time and expected size from a single TTaskRate. Nothing
// is kept between calls.
std::string seconds(std::int64_t microseconds) { return std::to_string(microseconds / 1000000) + " Second"; }
}  // namespace

std::string ShortCaption(const std::string& path) { return ShortenPath(path, 51, 44); }

int TaskPercent(const TTaskProgress& progress) {
    if (progress.TotalDuration <= 0) return -1;
    // At least one pass is assumed and the pass number is held within 1..passes, so the division
    // below never meets zero and the result stays in 0..100.
    const int passes = std::max(1, progress.Passes), pass = std::clamp(progress.Pass, 1, passes);
    const std::int64_t inPass =
        std::clamp<std::int64_t>(progress.CurrentDuration * 100 / progress.TotalDuration, 0, 100);
    // Passes weigh the same: halfway through pass 2 of 2 gives (100 + 50) / 2 = 75.
    return static_cast<int>(((pass - 1) * 100 + inPass) / passes);
}

TProgressView DescribeTaskProgress(const TTaskProgress& progress, int taskCount, const std::string& caption) {
    TProgressView view;
    view.Percent = TaskPercent(progress);
    view.TimeText = seconds(progress.CurrentDuration);
    view.LengthText = progress.TotalDuration > 0 ? seconds(progress.TotalDuration) : "";
    view.SizeText = std::to_string(progress.CurrentSize / 1000) + " kb";
    // Task counts from 0 and the label from 1.
    view.ProgressText = "[" + std::to_string(progress.Task + 1) + "/" + std::to_string(taskCount) + "]";
    if (progress.Passes > 1)
        view.ProgressText += " pass " + std::to_string(progress.Pass) + " of " + std::to_string(progress.Passes);
    view.OutputText = ShortCaption(caption);
    const TTaskRate rate = RateOf(progress);
    view.SpeedText = SpeedText(rate);
    view.RemainingText = RemainingText(rate);
    view.ExpectedSizeText = ExpectedSizeText(rate);
    return view;
}

}  // namespace kolmo
