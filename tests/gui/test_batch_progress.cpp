// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "gui/progress/BatchProgress.h"

using namespace kolmo;

namespace {

constexpr std::int64_t kLength = 10'000'000;  // each task is 10 s long

struct Step {
    const char* what;
    int task;
    std::int64_t done;  // -1: the task ends
    bool shownReport;   // what Report answers
    int shown, finished, percent;
};

}  // namespace

// Three tasks, two at a time: the window follows the one started last, falls
// back to the other running one when it ends, and counts every task in the
// overall share.
TEST(BatchProgress, FollowsTheLatestRunningFileAndCountsTheWhole) {
    const Step steps[] = {
        {"first report of task 0", 0, 2'000'000, true, 0, 0, 6},
        {"task 1 starts later", 1, 0, true, 1, 0, 6},
        {"task 0 goes on", 0, 5'000'000, false, 1, 0, 16},
        {"task 1 goes on", 1, 3'000'000, true, 1, 0, 26},
        {"task 1 ends", 1, -1, false, 0, 1, 50},
        {"task 0 is shown again", 0, 6'000'000, true, 0, 1, 53},
        {"task 2 starts", 2, 1'000'000, true, 2, 1, 56},
        {"a late report of ended task 1", 1, 9'000'000, false, 2, 1, 56},
        {"task 0 ends", 0, -1, false, 2, 2, 70},
        {"task 2 ends, the last", 2, -1, false, 2, 3, 100},
        {"ended twice counts once", 2, -1, false, 2, 3, 100},
    };
    TBatchProgress p(3);
    EXPECT_EQ(p.Shown(), -1);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.done < 0)
            p.Ended(s.task);
        else
            EXPECT_EQ(p.Report(s.task, s.done, kLength), s.shownReport);
        EXPECT_EQ(p.Shown(), s.shown);
        EXPECT_EQ(p.Finished(), s.finished);
        EXPECT_EQ(p.OverallPercent(), s.percent);
    }
}

TEST(BatchProgress, UnknownLengthsAndStrayTasks) {
    TBatchProgress p(2);
    EXPECT_TRUE(p.Report(0, 4'000'000, 0));
    EXPECT_EQ(p.OverallPercent(), 0) << "no length: no share until it ends";
    EXPECT_TRUE(p.Report(1, 30'000'000, kLength));
    EXPECT_EQ(p.OverallPercent(), 50) << "a report past the length counts as whole";
    EXPECT_FALSE(p.Report(2, 1, kLength));
    EXPECT_FALSE(p.Report(-1, 1, kLength));
    p.Ended(7);
    EXPECT_EQ(p.Finished(), 0);
    EXPECT_EQ(p.Shown(), 1);
    EXPECT_EQ(TBatchProgress().OverallPercent(), 0);
}

// The whole batch weighs each file by its length to convert; a file known
// only at its turn weighs what the known ones weigh on average; a file's two
// passes are one file; the time left follows from the time taken.
TEST(BatchProgress, FilesWeighByTheirLength) {
    TBatchProgress p(std::vector<std::int64_t>{10'000'000, 30'000'000, 0});
    p.Report(1, 15'000'000, 30'000'000);
    EXPECT_EQ(p.OverallPercent(), 25) << "half of 30 s of 60 s (the unknown file counts 20 s)";
    p.Ended(0);
    EXPECT_EQ(p.OverallPercent(), 41);
    p.Report(2, 5'000'000, 50'000'000, 2, 2);
    EXPECT_EQ(p.OverallPercent(), 58) << "its length known now (50 s), its second pass a tenth done: 55 % of it";
    EXPECT_NEAR(p.RemainingUs(35'000'000), 25'000'000, 1000) << "7/12 done in 35 s: 25 s left";
    EXPECT_EQ(TBatchProgress(2).RemainingUs(1'000'000), -1) << "nothing done yet: unknown";
}
