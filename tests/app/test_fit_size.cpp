// SPDX-License-Identifier: GPL-2.0-or-later
// Fit to size through the batch: an encoder without a first pass (MPEG-2 on
// a DVD) lands near the size asked for, and a size below what the file can
// weigh is refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProfileSweep.h"
#include "app/profiles/Catalogue.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

constexpr int kPalDvd = 2201;  // general edition

class FitSize : public ::testing::Test {
protected:
    FitSize() {
        global.ApplyEdition(EditionOf(EditionKind::General), (dir.path() / "settings").string(),
                            KOLMO_SOURCE_DATA_DIR);
        ClipSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.durationSeconds = 10.0;
        source = dir.file("ten.mp4").string();
        makeClip(source, spec);
    }

    TTaskOutcome convert(double megabytes) {
        TlvFilesRecord job;
        job.SourceFile = source;
        job.FitSizeMB = megabytes;
        return ConvertWithBatch(global, kPalDvd, job, (dir.path() / "out").string());
    }

    TempDir dir;
    TGlobalObject global;
    std::string source;
};

}  // namespace

TEST_F(FitSize, TheDvdTargetLandsWithinFivePercent) {
    for (double megabytes : {1.0, 1.3}) {
        SCOPED_TRACE(megabytes);
        const TTaskOutcome done = convert(megabytes);
        ASSERT_EQ(done.Result, TTaskOutcome::Converted) << done.Message;
        const double bytes = static_cast<double>(std::filesystem::file_size(done.Output));
        EXPECT_NEAR(bytes / (megabytes * 1e6), 1.0, 0.05) << bytes;
        std::filesystem::remove(done.Output);
    }
}

TEST_F(FitSize, ASizeBelowWhatTheFileCanWeighIsRefused) {
    const TTaskOutcome done = convert(0.3);
    EXPECT_EQ(done.Result, TTaskOutcome::Failed);
    EXPECT_NE(done.Message.find("Fit to size: 0.30 MB is less than this file can weigh with the profile"),
              std::string::npos)
        << done.Message;
    EXPECT_TRUE(done.ExistingOutput().empty()) << "nothing is left behind";
}
