// The run control of the real engine: starts that cannot run, pause and stop,
// failed runs, report spacing and waits on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/CustomFFmpeg.h"
#include "services/MainThread.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/time.h>
}

using namespace kolmo;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;

namespace {

// A long, tiny clip: many packets, little work each.
std::filesystem::path longClip(const TempDir& dir, double seconds = 20.0) {
    ClipSpec c;
    c.width = 64;
    c.height = 48;
    c.durationSeconds = seconds;
    const auto path = dir.file("long.mp4");
    makeClip(path, c);
    return path;
}

}  // namespace

TEST(EngineRun, StartWithoutInputsFailsOnceUntilReset) {
    TempDir dir;
    TFFmpeg engine;
    int terminations = 0;
    engine.SetOnTerminate([&](RunControl&) { ++terminations; });
    engine.SetOption("vcodec", "mpeg4");
    engine.SetOption("s", "64x48");
    ASSERT_GE(engine.OpenOutputFile(dir.file("out.mp4").string(), false), 0) << engine.LastErrMsg();
    EXPECT_EQ(engine.StartConvert(true), nullptr);
    EXPECT_EQ(engine.ExceptionMsg(), "At least one input file must be specified");
    EXPECT_TRUE(engine.Terminated());
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(engine.StartConvert(true), nullptr);
    EXPECT_EQ(terminations, 1) << "no second run until ResetEngine";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4"))) << "an empty output is removed";
}

TEST(EngineRun, StopWhilePausedKeepsAPlayableOutput) {
    TempDir dir;
    const auto src = longClip(dir);
    const auto out = dir.file("out.avi");
    TFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(src.string())) << engine.LastErrMsg();
    engine.SetOption("vcodec", "mpeg4");
    ASSERT_GE(engine.OpenOutputFile(out.string(), false), 0) << engine.LastErrMsg();
    std::atomic<int> reports{0};
    engine.SetReportInterval(0);
    engine.SetOnProgress([&](RunControl&, const TProgressValues&) { ++reports; });
    engine.StartConvert(true)->Resume();
    ASSERT_TRUE(MainThread::WaitServing([&] { return reports > 5; }, 20s));
    engine.PauseConvert();
    ASSERT_TRUE(MainThread::WaitServing([&] { return engine.Paused(); }, 20s));
    engine.StopConvert(true);
    EXPECT_TRUE(engine.Terminated());
    EXPECT_FALSE(engine.Finished());
    EXPECT_FALSE(engine.ExceptionRaised()) << engine.ExceptionMsg();
    ClipInfo info = readClip(out);
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_GT(v->decodedFrames, 0);
    EXPECT_LT(v->decodedFrames, 500) << "stopped before the end";
    EXPECT_EQ(v->decodeErrors, 0) << "the trailer was written";
}

TEST(EngineRun, FailedRunLeavesNoEmptyFile) {
    TempDir dir;
    ClipSpec c;
    c.audio = false;
    const auto src = dir.file("src.mp4");
    makeClip(src, c);
    const auto out = dir.file("out.3gp");
    TFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(src.string()));
    engine.SetOption("vcodec", "h263");  // 160x120 is not an H.263 size
    ASSERT_GE(engine.OpenOutputFile(out.string(), false), 0) << engine.LastErrMsg();
    engine.StartConvert(false);
    EXPECT_TRUE(engine.ExceptionRaised());
    EXPECT_NE(engine.ExceptionMsg().find("Error while opening encoder for output stream #0.0"),
              std::string::npos)
        << engine.ExceptionMsg();
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(EngineRun, ReportsAreSpacedByTheInterval) {
    TempDir dir;
    const auto src = longClip(dir, 10.0);
    TFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(src.string()));
    engine.SetOption("vcodec", "mpeg4");
    engine.SetOption("acodec", "mp2");
    ASSERT_GE(engine.OpenOutputFile(dir.file("out.mpg").string(), false), 0);
    engine.SetReportInterval(100000);
    std::vector<std::int64_t> times;
    engine.SetOnProgress([&](RunControl&, const TProgressValues&) { times.push_back(av_gettime()); });
    engine.StartConvert(false);
    ASSERT_TRUE(engine.Finished()) << engine.ExceptionMsg();
    ASSERT_FALSE(times.empty());
    // The last report is the final one, which comes whenever the run ends.
    for (std::size_t i = 1; i + 1 < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 100000);
}

TEST(EngineRun, StopAndWaitOnTheMainThreadWhileProgressIsHandedOver) {
    TempDir dir;
    const auto src = longClip(dir);
    MainThread::Install();
    {
        TFFmpeg engine;
        ASSERT_TRUE(engine.OpenInputFile(src.string()));
        engine.SetOption("vcodec", "mpeg4");
        ASSERT_GE(engine.OpenOutputFile(dir.file("out.mp4").string(), false), 0);
        engine.SetReportInterval(0);
        std::atomic<int> served{0};
        engine.SetOnProgress([&](RunControl&, const TProgressValues&) { CallInMainThread([&] { ++served; }); });
        engine.StartConvert(true)->Resume();
        ASSERT_TRUE(MainThread::WaitServing([&] { return served > 3; }, 20s));
        engine.StopConvert(true);
        EXPECT_TRUE(engine.Terminated());
    }
    MainThread::Uninstall();
}
