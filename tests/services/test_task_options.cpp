// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "services/TaskOptions.h"

using namespace kolmo;

// Changes some fields of the output and input options, then checks that the reset functions bring
// back the unset values, which differ by field: -1, 0, 1, AV_NOPTS_VALUE or an empty string.
TEST(TaskOptions, ResetGivesTheUnsetValues) {
    TOutputOptions out;
    out.VideoSyncMethod = 2;
    out.AudioSyncMethod = 1;
    out.TargetFallbackNorm = 2;
    out.Metadata.Year = 1999;
    out.FileName = "x.mp4";
    ResetOutputOptions(out);
    // Falls back to 1, unlike its neighbours, so a blanket zero or -1 would be wrong.
    EXPECT_EQ(out.TargetFallbackNorm, 1);
    EXPECT_EQ(out.VideoSyncMethod, -1);
    EXPECT_EQ(out.AudioSyncMethod, 0);
    EXPECT_EQ(out.Metadata.Year, -1);
    EXPECT_EQ(out.Metadata.Timestamp, -1.0);
    EXPECT_EQ(out.StartTime, AV_NOPTS_VALUE);
    EXPECT_EQ(out.RecordingTime, AV_NOPTS_VALUE);
    EXPECT_EQ(out.MuxDelay, -1.0f);
    EXPECT_TRUE(out.FileName.empty());

    TInputOptions in;
    in.ProgramID = 3;
    in.StartTime = 5;
    ResetInputOptions(in);
    EXPECT_EQ(in.StartTime, AV_NOPTS_VALUE);
    EXPECT_EQ(in.ProgramID, -1);
}
