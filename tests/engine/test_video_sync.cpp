// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/pipeline/video/VideoSync.h"

using namespace kolmo;

namespace {

// Feeds pictures at the given positions (in output frame units) and counts
// what comes out, advancing the output position by each emitted frame.
struct Outcome {
    // Extra copies count as dups and pictures that give no frame as drops, so emitted - dups +
    // drops equals the number of pictures fed in.
    int emitted = 0, dups = 0, drops = 0;
    // The next output position, which each decision compares with the picture's own position.
    std::int64_t syncOpts = 0;
};

Outcome run(const std::vector<double>& positions, int method, bool vfrFormat) {
    Outcome o;
    for (double p : positions) {
        // The position is passed by reference, and the decision may move it forward itself in the
        // variable-rate and pass-through methods. The frames emitted are added afterwards, as a
        // caller has to do for the next picture to be judged correctly.
        const int frames = DecideVideoFrames(p, o.syncOpts, method, vfrFormat).Frames;
        if (frames == 0) ++o.drops;
        if (frames > 1) o.dups += frames - 1;
        o.emitted += frames;
        o.syncOpts += frames;
    }
    return o;
}

std::vector<double> steady(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

}  // namespace

// Method 1 is constant rate, 0 is pass-through, and -1 chooses between constant and variable rate
// by the output format.
TEST(VideoSync, Cases) {
    struct Case {
        const char* name;
        std::vector<double> positions;
        int method;
        bool vfrFormat;
        int emitted, dups, drops;
    };
    // Ten pictures bring the output position to 10. At constant rate the picture at 13 is three
    // slots ahead and yields three frames, two of them duplicates; 14 and 15 add one each, 15 in
    // all. At variable rate the 13 pictures pass once each and the gap remains in the timestamps.
    std::vector<double> gap = steady(10);
    for (double p : {13.0, 14.0, 15.0}) gap.push_back(p);  // slots 10, 11 and 12 missing
    const Case cases[] = {
        {"steady constant rate", steady(50), 1, false, 50, 0, 0},
        {"steady automatic, fixed-rate format", steady(50), -1, false, 50, 0, 0},
        {"gap of three intervals", gap, 1, false, 15, 2, 0},
        {"gap in a variable-rate output", gap, -1, true, 13, 0, 0},
        {"early picture, variable rate", {0, 1, 1.3, 2}, -1, true, 3, 0, 1},
        {"early picture, constant rate is kept", {0, 1, 1.3, 2}, 1, false, 4, 0, 0},
        {"far too early is dropped anywhere", {0, 1, 2, 0.5}, 1, false, 3, 0, 1},
        {"pass-through never drops or dups", {0, 1, 4, 4.2}, 0, false, 4, 0, 0},
    };
    // In the early-picture rows 1.3 meets output position 2. Being 0.7 early is too much for
    // variable rate but tolerated at constant rate, whereas 0.5 against position 3 is dropped even
    // there.
    for (const Case& c : cases) {
        Outcome o = run(c.positions, c.method, c.vfrFormat);
        EXPECT_EQ(o.emitted, c.emitted) << c.name;
        EXPECT_EQ(o.dups, c.dups) << c.name;
        EXPECT_EQ(o.drops, c.drops) << c.name;
    }
}

TEST(VideoSync, LatePicturesMoveTheVariableRateClock) {
    // Position 7.2 is rounded to 7 and written back, so the late picture keeps its own time and no
    // copies fill slots 3 to 6. The frame it yields is not yet counted in opts.
    std::int64_t opts = 3;
    EXPECT_EQ(DecideVideoFrames(7.2, opts, 2, false).Frames, 1);
    EXPECT_EQ(opts, 7);
    opts = 3;
    EXPECT_EQ(DecideVideoFrames(7.2, opts, 0, false).Frames, 1);
    EXPECT_EQ(opts, 7);
}

// A picture further away than maxGap allows is a timestamp discontinuity:
// passed on once, never bridged by duplicates or drops.
TEST(VideoSync, GapsBeyondTheBoundAreDiscontinuities) {
    // Every ordered comparison with NaN is false, so a plain test for a distance above the bound
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double position;
        int method;
        int frames;
        bool discontinuity;
    } cases[] = {
        {"a gap within the bound is bridged", 200.0, 1, 200, false},
        {"a jump of days is not", 5.0e9, 1, 1, true},
        {"nor one backwards", -5.0e9, 1, 1, true},
        {"nor in variable-rate sync", 5.0e9, 2, 1, true},
        {"a position that is not a number", nan, 1, 1, true},
        {"pass-through ignores the bound", 5.0e9, 0, 1, false},
    };
    for (const Case& c : cases) {
        // Starting from 0 for each row makes the position equal to the distance that is held
        // against the bound of 250.
        std::int64_t syncOpts = 0;
        const TVideoSyncDecision d = DecideVideoFrames(c.position, syncOpts, c.method, false, 250.0);
        EXPECT_EQ(d.Frames, c.frames) << c.name;
        EXPECT_EQ(d.Discontinuity, c.discontinuity) << c.name;
    }
    // Without a bound the count stays an int however far the jump.
    std::int64_t syncOpts = 0;
    // The distance of 1.0e12 frames does not fit an int, and converting such a double directly is
    // undefined in C++, so the count has to stop at the largest int.
    EXPECT_EQ(DecideVideoFrames(1.0e12, syncOpts, 1, false).Frames, std::numeric_limits<int>::max());
}
