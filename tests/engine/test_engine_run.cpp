// SPDX-License-Identifier: GPL-2.0-or-later
// The run control of the real engine: starts that cannot run, pause and stop,
// failed runs, report spacing and waits on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "engine/CustomFFmpeg.h"
#include "services/AVPtr.h"
#include "services/FrameToBitmap.h"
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
    // The clips have 25 pictures a second, so the default of 20 s gives 500, the limit the stop
    // test compares with.
    c.durationSeconds = seconds;
    const auto path = dir.file("long.mp4");
    makeClip(path, c);
    return path;
}

// The colour of the centre pixel of the first decoded picture of a file (B, G, R).
std::array<int, 3> centreOfFirstPicture(const std::filesystem::path& file) {
    AVFormatContext* raw = nullptr;
    EXPECT_EQ(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), 0);
    // The pointer takes over the opened context, so the returns further down need no closing of
    // their own.
    AVInputContextPtr ic(raw);
    avformat_find_stream_info(ic.get(), nullptr);
    const int index = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* par = ic->streams[index]->codecpar;
    AVCodecContextPtr dec(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    // The decoder needs the stream's size and header data before it is opened, and these are not
    // in the packets of all formats.
    avcodec_parameters_to_context(dec.get(), par);
    EXPECT_EQ(avcodec_open2(dec.get(), nullptr, nullptr), 0);
    AVPacketPtr pkt = makePacket();
    AVFramePtr frame = makeFrame();
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == index) avcodec_send_packet(dec.get(), pkt.get());
        // av_read_frame hands out a new reference each time; the decoder holds its own to what it
        // was sent, so this one can go at once.
        av_packet_unref(pkt.get());
        // A decoder may ask for more packets before it gives its first picture. That is a non-zero
        // result here, and the loop simply reads on.
        if (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            TFrameToBitmap conv;
            EXPECT_TRUE(conv.Convert(frame.get()));
            const Bitmap24& b = *conv.Bitmap();
            // Three bytes make a pixel. For 160x120 this is row 60 and byte 240 of that row, the
            // blue byte of column 80.
            const std::uint8_t* px = b.ScanLine(b.Height() / 2) + 3 * (b.Width() / 2);
            return {px[0], px[1], px[2]};
        }
    }
    ADD_FAILURE() << "no picture in " << file;
    return {};
}

}  // namespace

TEST(EngineRun, CustomHookPaintsTheOutputAndSurvivesErrors) {
    TempDir dir;
    ClipSpec clip;
    clip.audio = false;
    const auto src = dir.file("src.mp4");
    makeClip(src, clip);

    struct Case {
        const char* name;
        std::function<void(TCustomHookArgs&)> hook;
        bool red;
        int expectedCalls;  // -1: every picture
    };
    // The throwing row expects calls for all pictures and a finished run: an exception in the hook
    // costs neither the conversion nor the later calls. In the stopping row StopHook ends the
    // calls after the first, while the run still goes to its end.
    const Case cases[] = {
        {"painting", [](TCustomHookArgs& a) {
             for (int y = 0; y < a.Bitmap.Height(); ++y)
                 for (int x = 0; x < a.Bitmap.Width(); ++x) {
                     std::uint8_t* px = a.Bitmap.ScanLine(y) + 3 * x;
                     // Bytes lie in the order blue, green, red, so index 2 is the one to fill for
                     // red.
                     px[0] = px[1] = 0;
                     px[2] = 255;
                 }
         }, true, -1},
        {"throwing", [](TCustomHookArgs&) { throw std::runtime_error("no watermark"); }, false, -1},
        {"stopping", [](TCustomHookArgs& a) {
             a.Update = false;
             a.StopHook = true;
         }, false, 1},
    };
    for (const Case& c : cases) {
        const auto out = dir.file(std::string(c.name) + ".avi");
        TFFmpeg engine;
        ASSERT_TRUE(engine.OpenInputFile(src.string()));
        engine.SetOption("vcodec", "mpeg4");
        // A low quantiser keeps the painted colour close to pure red, which the limits below rely
        // on.
        engine.SetOption("qscale", "2");
        ASSERT_GE(engine.OpenOutputFile(out.string(), false), 0);
        int calls = 0;
        // The count goes up before the row's own hook runs, so a call that throws is counted too.
        engine.SetOnCustomHook([&](const void* sender, TCustomHookArgs& a) {
            EXPECT_EQ(sender, &engine);
            ++calls;
            c.hook(a);
        });
        engine.StartConvert(false);
        EXPECT_TRUE(engine.Finished()) << c.name << ": " << engine.ExceptionMsg();
        EXPECT_EQ(calls, c.expectedCalls < 0 ? 25 : c.expectedCalls) << c.name;
        const auto bgr = centreOfFirstPicture(out);
        if (c.red) {
            // Painted were 0 for blue and 255 for red; conversion to the encoder's colour format
            // and lossy coding shift them a little, hence the margins.
            EXPECT_LT(bgr[0], 40) << c.name;
            EXPECT_GT(bgr[2], 210) << c.name;
        } else {
            EXPECT_FALSE(bgr[2] > 210 && bgr[0] < 40) << c.name << ": the picture stays as it was";
        }
    }
}

TEST(EngineRun, StartWithoutInputsFailsOnceUntilReset) {
    TempDir dir;
    TFFmpeg engine;
    int terminations = 0;
    engine.SetOnTerminate([&](RunControl&) { ++terminations; });
    engine.SetOption("vcodec", "mpeg4");
    engine.SetOption("s", "64x48");
    ASSERT_GE(engine.OpenOutputFile(dir.file("out.mp4").string(), false), 0) << engine.LastErrMsg();
    // A background start that cannot run gives no run object back, so callers have to check for
    // null before Resume(). The reason is in ExceptionMsg(), and the terminate handler has already
    // been called.
    EXPECT_EQ(engine.StartConvert(true), nullptr);
    EXPECT_EQ(engine.ExceptionMsg(), "At least one input file must be specified");
    EXPECT_TRUE(engine.Terminated());
    EXPECT_EQ(terminations, 1);
    // The engine still counts as terminated, so this start is refused without calling the handler
    // again.
    EXPECT_EQ(engine.StartConvert(true), nullptr);
    EXPECT_EQ(terminations, 1) << "no second run until ResetEngine";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4"))) << "an empty output is removed";

    // After a reset the engine makes a new run.
    engine.ResetEngine();
    EXPECT_FALSE(engine.Terminated());
    EXPECT_FALSE(engine.ExceptionRaised());
    ClipSpec clip;
    clip.durationSeconds = 0.4;
    makeClip(dir.file("in.mp4"), clip);
    // The new run gets its own input and output, opened after the reset.
    ASSERT_TRUE(engine.OpenInputFile(dir.file("in.mp4").string()));
    ASSERT_GE(engine.OpenOutputFile(dir.file("again.mkv").string(), false), 0);
    engine.StartConvert(false);
    EXPECT_TRUE(engine.Finished()) << engine.ExceptionMsg();
    // The handler was set once, before the reset, and is called for the new run too: ResetEngine
    // keeps it.
    EXPECT_EQ(terminations, 2);
}

TEST(EngineRun, StopWhilePausedKeepsAPlayableOutput) {
    TempDir dir;
    const auto src = longClip(dir);
    const auto out = dir.file("out.avi");
    TFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(src.string())) << engine.LastErrMsg();
    engine.SetOption("vcodec", "mpeg4");
    ASSERT_GE(engine.OpenOutputFile(out.string(), false), 0) << engine.LastErrMsg();
    // The handler may run on the conversion's thread while this thread reads the count, so it has
    // to be atomic.
    std::atomic<int> reports{0};
    engine.SetReportInterval(0);
    engine.SetOnProgress([&](RunControl&, const TProgressValues&) { ++reports; });
    engine.StartConvert(true)->Resume();
    // Waiting for some reports makes sure that the run is well under way, so there are pictures in
    // the file when it stops. The time limit turns a hang into a failure.
    ASSERT_TRUE(MainThread::WaitServing([&] { return reports > 5; }, 20s));
    engine.PauseConvert();
    // PauseConvert() is a request that the run takes up at a later point, so the test waits until
    // it has really paused.
    ASSERT_TRUE(MainThread::WaitServing([&] { return engine.Paused(); }, 20s));
    // With true the call returns after the run has ended. A paused run has to wake up for this, or
    // the wait would not end.
    engine.StopConvert(true);
    EXPECT_TRUE(engine.Terminated());
    // A stopped run is terminated but neither finished nor failed; callers need all three flags to
    // tell the outcomes apart.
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
    // The bad size is not noticed here: the encoder is opened when the conversion starts, so the
    // error belongs to the run.
    ASSERT_GE(engine.OpenOutputFile(out.string(), false), 0) << engine.LastErrMsg();
    engine.StartConvert(false);
    EXPECT_TRUE(engine.ExceptionRaised());
    // The text is searched for and not compared as a whole, because the encoder's own reason may
    // stand in front of it.
    EXPECT_NE(engine.ExceptionMsg().find("Error while opening encoder for output stream #0.0"),
              std::string::npos)
        << engine.ExceptionMsg();
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(EngineRun, RunFailingMidwayRemovesItsUnfinishedOutput) {
    TempDir dir;
    const auto src = longClip(dir, 5.0);
    const auto out = dir.file("out.mp4");
    TFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(src.string()));
    engine.SetOption("vcodec", "mpeg4");
    ASSERT_GE(engine.OpenOutputFile(out.string(), false), 0);
    engine.SetReportInterval(0);
    int reports = 0;
    engine.SetOnProgress([&](RunControl&, const TProgressValues&) {
        // An exception from the progress handler ends the run, unlike one from the picture hook,
        // and its text becomes the run's message. At the tenth report part of the output has been
        // produced.
        if (++reports == 10) throw std::runtime_error("progress window gone");
    });
    engine.StartConvert(false);
    EXPECT_TRUE(engine.ExceptionRaised());
    EXPECT_EQ(engine.ExceptionMsg(), "progress window gone");
    EXPECT_FALSE(engine.Finished());
    // A stopped run keeps its file, since its trailer is still written; a failed one does not. The
    // MP4 index is normally written at the end, and without it the pictures cannot be found.
    EXPECT_FALSE(std::filesystem::exists(out)) << "an MP4 without its index is no video";
}

TEST(EngineRun, ReportsAreSpacedByTheInterval) {
    TempDir dir;
    const auto src = longClip(dir, 10.0);
    TFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(src.string()));
    engine.SetOption("vcodec", "mpeg4");
    engine.SetOption("acodec", "mp2");
    ASSERT_GE(engine.OpenOutputFile(dir.file("out.mpg").string(), false), 0);
    // The interval is in microseconds like av_gettime(), so reports must lie more than 0.1 s
    // apart.
    engine.SetReportInterval(100000);
    std::vector<std::int64_t> times;
    engine.SetOnProgress([&](RunControl&, const TProgressValues&) { times.push_back(av_gettime()); });
    engine.StartConvert(false);
    ASSERT_TRUE(engine.Finished()) << engine.ExceptionMsg();
    // The loop below would pass without a single comparison on an empty list. Its bound i + 1 <
    // size leaves out the last gap: of four reports, the gaps between the first three are
    // compared.
    ASSERT_FALSE(times.empty());
    // The last report is the final one, which comes whenever the run ends.
    for (std::size_t i = 1; i + 1 < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 100000);
}

TEST(EngineRun, StopAndWaitOnTheMainThreadWhileProgressIsHandedOver) {
    TempDir dir;
    const auto src = longClip(dir);
    MainThread::Install();
    {
        // The inner block destroys the engine before Uninstall(), so no run can still hand calls
        // to a main thread that is no longer served.
        TFFmpeg engine;
        ASSERT_TRUE(engine.OpenInputFile(src.string()));
        engine.SetOption("vcodec", "mpeg4");
        ASSERT_GE(engine.OpenOutputFile(dir.file("out.mp4").string(), false), 0);
        engine.SetReportInterval(0);
        std::atomic<int> served{0};
        // Each report passes a call on to the main thread, which has to be serving calls for the
        // count to rise; WaitServing does that below.
        engine.SetOnProgress([&](RunControl&, const TProgressValues&) { CallInMainThread([&] { ++served; }); });
        engine.StartConvert(true)->Resume();
        ASSERT_TRUE(MainThread::WaitServing([&] { return served > 3; }, 20s));
        // The thread that waits here is also the one that must carry out the calls handed over. If
        // the run is waiting for such a call, a wait that did not serve it would leave both
        // threads stuck.
        engine.StopConvert(true);
        EXPECT_TRUE(engine.Terminated());
    }
    MainThread::Uninstall();
}
