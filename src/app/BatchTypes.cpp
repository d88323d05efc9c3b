/*
 * Turns one task's progress record into the texts a progress display shows; speed, remaining time
 * and expected size share one rate taken from that record.
 */
#include "app/BatchTypes.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/TaskRate.h"

namespace kolmo {

namespace {
// Cuts off the fraction: 1999999 gives "1 Second".
std::string seconds(std::int64_t microseconds) { return std::to_string(microseconds / 1000000) + " Second"; }
}  // namespace

std::string ShortCaption(const std::string& path) { return ShortenPath(path, 51, 44); }

TProgressView DescribeTaskProgress(const TTaskProgress& progress, int taskCount, const std::string& caption) {
    TProgressView view;
    // Guards the division: without a known length Percent stays as the view starts. 45 s of 60 s
    // gives 75; a position past the end is held at 100.
    if (progress.TotalDuration > 0)
        view.Percent = static_cast<int>(
            std::min<std::int64_t>(100, progress.CurrentDuration * 100 / progress.TotalDuration));
    view.TimeText = seconds(progress.CurrentDuration);
    view.LengthText = progress.TotalDuration > 0 ? seconds(progress.TotalDuration) : "";
    view.SizeText = std::to_string(progress.CurrentSize / 1000) + " kb";
    // Task counts from 0, so the first of three shows "[1/3]".
    view.ProgressText = "[" + std::to_string(progress.Task + 1) + "/" + std::to_string(taskCount) + "]";
    view.OutputText = ShortCaption(caption);
    const TTaskRate rate = RateOf(progress);
    view.SpeedText = SpeedText(rate);
    view.RemainingText = RemainingText(rate);
    view.ExpectedSizeText = ExpectedSizeText(rate);
    return view;
}

}  // namespace kolmo
