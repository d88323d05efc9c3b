// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "engine/run/ProgressReport.h"

using namespace kolmo;

namespace {

// Sets just the values a video line needs; picture size, error sums and the PSNR flag keep their
// defaults until a test fills them in, as the PSNR test does.
TReportStream video(int frames, float q, double pts) {
    TReportStream s;
    s.IsVideo = true;
    s.FrameNumber = frames;
    s.Quality = q;
    s.PtsSeconds = pts;
    return s;
}

// Leaves IsVideo, FrameNumber and Quality at their defaults, so an audio entry adds nothing but
// its time to a report.
TReportStream audio(double pts) {
    TReportStream s;
    s.PtsSeconds = pts;
    return s;
}

}  // namespace

TEST(ProgressReport, VideoLineAndValues) {
    // The expected numbers follow from these inputs: 50 frames in 2.0 s give 25 fps, 10240 bytes
    // are 10 kB, and 10240 * 8 bits over 2.0 s are 40.96 kbit/s. The line rounds that to 41.0
    // while Values keeps 40.96.
    std::vector<TReportStream> streams{video(50, 2.0f, 2.0), audio(2.1)};
    TReportInput in;
    in.Streams = streams;
    in.CurrentSize = 10240;
    in.FileIndex = 0;
    in.ElapsedSeconds = 2.0;
    in.HasCallback = true;
    // Durations are in microseconds, stream times in seconds: this is 5 s and comes back
    // unchanged, while the stream time of 2.0 s is reported as 2000000.
    in.TotalDuration = 5000000;
    TReportResult r = BuildReport(in);
    ASSERT_FALSE(r.Abandoned);
    EXPECT_TRUE(r.CallProgress);
    // With a callback the report goes there, so the same line is not logged as well.
    EXPECT_FALSE(r.LogLine);
    EXPECT_EQ(r.Line, "frame=   50 fps= 25 q=2.0 size=      10kB time=2.00 bitrate=  41.0kbits/s");
    EXPECT_EQ(r.Values.FrameNumber, 50);
    EXPECT_EQ(r.Values.FPS, 25);
    EXPECT_FLOAT_EQ(r.Values.Quality, 2.0f);
    EXPECT_FLOAT_EQ(r.Values.BitRate, 40.96f);
    EXPECT_EQ(r.Values.CurrentDuration, 2000000) << "the smallest positive stream time";
    EXPECT_EQ(r.Values.TotalDuration, 5000000);
    EXPECT_TRUE(r.Summary.empty());
}

TEST(ProgressReport, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<TReportStream> streams;
        bool isLast;
        double elapsed;
        bool abandoned;
        // Both are -1 when there is no video stream, which tells "no video" apart from a video
        // with 0 frames.
        int frame, fps;
        float quality;
        std::int64_t duration;
    };
    // A video stream still at frame 0 abandons the report, even the last one. One frame in 0.5 s
    // reports 0 fps, not 2, while 10 frames in 2.0 s report 5. Without a positive stream time the
    // duration is the huge start value of the minimum search, 10^10 s in microseconds; a time of
    // 0.001 s is raised to 0.01 s, that is 10000.
    const Case cases[] = {
        {"audio only", {audio(1.5)}, false, 3.0, false, -1, -1, -1.0f, 1500000},
        {"no frame yet", {video(0, 2.0f, 0.0), audio(1.0)}, false, 3.0, true, 0, 0, 0, 0},
        {"no frame yet, final", {video(0, 2.0f, 0.0)}, true, 3.0, true, 0, 0, 0, 0},
        {"no positive time", {video(1, 3.0f, 0.0)}, false, 0.5, false, 1, 0, 3.0f,
         10000000000000000LL},
        {"stream copy quality", {video(10, -1.0f, 0.4)}, false, 2.0, false, 10, 5, -1.0f, 400000},
        {"tiny time clamps", {video(1, 1.0f, 0.001)}, false, 0.1, false, 1, 0, 1.0f, 10000},
    };
    for (const Case& c : cases) {
        TReportInput in;
        in.Streams = c.streams;
        in.IsLast = c.isLast;
        in.ElapsedSeconds = c.elapsed;
        in.HasCallback = true;
        TReportResult r = BuildReport(in);
        EXPECT_EQ(r.Abandoned, c.abandoned) << c.name;
        // The zeros in the abandoned rows are placeholders: an abandoned report has no values
        // worth comparing, but it must not reach the callback.
        if (c.abandoned) {
            EXPECT_FALSE(r.CallProgress) << c.name;
            continue;
        }
        EXPECT_EQ(r.Values.FrameNumber, c.frame) << c.name;
        EXPECT_EQ(r.Values.FPS, c.fps) << c.name;
        EXPECT_FLOAT_EQ(r.Values.Quality, c.quality) << c.name;
        EXPECT_EQ(r.Values.CurrentDuration, c.duration) << c.name;
    }
}

TEST(ProgressReport, SecondVideoStreamAddsItsQuality) {
    // The first video stream supplies frame, fps and q; the second adds nothing but its own q. The
    // L of a last report stands between the two, which gives "Lq=4.5".
    std::vector<TReportStream> streams{video(5, 2.0f, 1.0), video(5, 4.5f, 1.0)};
    TReportInput in;
    in.Streams = streams;
    in.HasCallback = true;
    in.IsLast = true;
    // Compares the first 32 characters, which end right after the second quality, so size and time
    // do not matter here. No elapsed time is set, so five frames still show 0 fps.
    EXPECT_EQ(BuildReport(in).Line.substr(0, 32), "frame=    5 fps=  0 q=2.0 Lq=4.5");
}

TEST(ProgressReport, DupDropAndLoggingWithoutCallback) {
    std::vector<TReportStream> streams{video(20, 2.0f, 1.0)};
    TReportInput in;
    in.Streams = streams;
    in.DupFrames = 2;
    in.DropFrames = 1;
    // A changed count gets a log entry of its own while a callback takes the line. Without a
    // callback the logged line already carries dup and drop, and a second entry would repeat them.
    in.DupDropChanged = true;
    in.HasCallback = true;
    TReportResult r = BuildReport(in);
    EXPECT_NE(r.Line.find(" dup=2 drop=1"), std::string::npos);
    EXPECT_TRUE(r.DupDropLogged);

    in.HasCallback = false;  // then the whole line is logged instead
    r = BuildReport(in);
    EXPECT_FALSE(r.DupDropLogged);
    EXPECT_TRUE(r.LogLine);
    EXPECT_FALSE(r.CallProgress);

    in.Verbose = -1;  // quiet and not the last report: nothing at all
    r = BuildReport(in);
    EXPECT_FALSE(r.LogLine);
    EXPECT_FALSE(r.CallProgress);
}

TEST(ProgressReport, FinalSummary) {
    std::vector<TReportStream> streams{video(20, 2.0f, 1.0)};
    TReportInput in;
    in.Streams = streams;
    in.IsLast = true;
    // The overhead is what the file holds beyond its streams: 3300 / (2048 + 1024 + 0) - 1 =
    // 0.07421875, printed as 7.421875%.
    in.CurrentSize = 3300;
    in.VideoSize = 2048;
    in.AudioSize = 1024;
    in.ExtraSize = 0;
    TReportResult r = BuildReport(in);
    EXPECT_EQ(r.Summary,
              "video:2kB audio:1kB global headers:0kB muxing overhead 7.421875%\r\n");
    // Nothing encoded: no division by zero.
    in.VideoSize = in.AudioSize = 0;
    EXPECT_NE(BuildReport(in).Summary.find("muxing overhead 0.000000%"), std::string::npos);
}

TEST(ProgressReport, QpHistogramAndPsnr) {
    std::array<std::int32_t, 52> hist{};
    TReportStream s = video(1, 3.0f, 1.0);
    s.Psnr = true;
    s.Width = 16;
    s.Height = 16;
    // Error sums that give 20 dB on each plane: luma has 16 * 16 pixels and a peak square of 255 *
    // 255 = 65025, and a hundredth of that is 10 * log10(100) = 20. A chroma plane has a quarter
    // of the pixels, hence 400 as its divisor. The three together keep the ratio of 1 to 100, so
    // the total is 20.00 too.
    s.FrameError = {16 * 16 * 65025 / 100, 16 * 16 * 65025 / 400, 16 * 16 * 65025 / 400};
    std::vector<TReportStream> streams{s};
    TReportInput in;
    in.Streams = streams;
    in.QpHistogram = &hist;
    in.HasCallback = true;
    TReportResult r = BuildReport(in);
    // BuildReport counts into the caller's histogram through the pointer: quality 3.0 adds one to
    // slot 3.
    EXPECT_EQ(hist[3], 1);
    // 32 hexadecimal digits follow the quality: only slot 3 is non-zero (log2(2) = 1).
    EXPECT_NE(r.Line.find("q=3.0 00010000000000000000000000000000PSNR=Y:20.00 U:20.00 V:20.00 *:20.00 "),
              std::string::npos)
        << r.Line;
}
