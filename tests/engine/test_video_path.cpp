// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/FFmpegException.h"
#include "engine/pipeline/video/VideoOutputPath.h"
#include "LogRecorder.h"

using namespace kolmo;

namespace {

AVCodecContextPtr openEncoder(int width, int height) {
    const AVCodec* codec = avcodec_find_encoder_by_name("mpeg4");
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->gop_size = 12;
    EXPECT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0);
    return ctx;
}

AVFramePtr picture(int width, int height, int luma) {
    AVFramePtr f = makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int p = 0; p < 3; ++p) {
        const int h = p ? (height + 1) / 2 : height;
        for (int y = 0; y < h; ++y) std::memset(f->data[p] + y * f->linesize[p], p ? 128 : luma, f->linesize[p]);
    }
    return f;
}

struct Output {
    int packets = 0;
    int previews = 0;
    int previewWidth = 0;
    VideoOutputPath::Hooks hooks() {
        VideoOutputPath::Hooks h;
        h.packets = [this](AVPacket*) { ++packets; };
        h.preview = [this](const AVFrame* f, std::int64_t) {
            ++previews;
            previewWidth = f->width;
        };
        return h;
    }
};

constexpr std::int64_t frameUs(int i) { return i * 40000LL; }

}  // namespace

TEST(VideoPath, CropOnlyAndMaxFrames) {
    auto enc = openEncoder(64, 48);
    EngineOptions opt;
    opt.VideoSyncMethod = 1;
    opt.CropLeft = opt.CropRight = 8;
    opt.CropTop = opt.CropBottom = 6;
    opt.MaxFrames[mfVideo] = 10;
    VideoOutputPath path(enc.get(), AVRational{1, 12800}, TVideoStreamSetup{{80, 60, AV_PIX_FMT_YUV420P}}, opt);
    EXPECT_TRUE(path.Cropping());
    EXPECT_FALSE(path.Resampling()) << "the crop alone gives the encoder's size";
    TVideoCounters counters;
    Output run;
    auto hooks = run.hooks();
    AVFramePtr in = picture(80, 60, 90);
    for (int i = 0; i < 20; ++i) {
        path.Process(in.get(), frameUs(i), 0, 0, 0, counters, hooks);
        if (path.ReachedMaxFrames()) break;
    }
    path.Drain(counters, hooks);
    EXPECT_EQ(path.FrameNumber(), 10);
    EXPECT_EQ(run.packets, 10) << "exactly MaxFrames frames are encoded";
    EXPECT_EQ(run.previewWidth, 64);
    EXPECT_GT(counters.VideoSize, 0);
}

TEST(VideoPath, GapIsFilledWithDuplicatesAndCounted) {
    auto enc = openEncoder(64, 48);
    EngineOptions opt;
    opt.VideoSyncMethod = 1;
    VideoOutputPath path(enc.get(), AVRational{1, 25}, TVideoStreamSetup{{64, 48, AV_PIX_FMT_YUV420P}}, opt);
    TVideoCounters counters;
    Output run;
    auto hooks = run.hooks();
    AVFramePtr in = picture(64, 48, 50);
    for (int i : {0, 1, 2, 3, 7, 8}) path.Process(in.get(), frameUs(i), 0, 0, 0, counters, hooks);
    path.Drain(counters, hooks);
    // Slots 4, 5 and 6 have no picture: the one at 7 fills 4..6, the lag of
    // one frame stays within the tolerance.
    EXPECT_EQ(counters.DupFrames, 2);
    EXPECT_EQ(counters.DropFrames, 0);
    EXPECT_TRUE(counters.DupDropChanged);
    EXPECT_EQ(path.FrameNumber(), 8);
    EXPECT_EQ(run.packets, 8);
}

TEST(VideoPath, StopEndsDuplicationEarly) {
    auto enc = openEncoder(64, 48);
    EngineOptions opt;
    opt.VideoSyncMethod = 1;
    VideoOutputPath path(enc.get(), AVRational{1, 25}, TVideoStreamSetup{{64, 48, AV_PIX_FMT_YUV420P}}, opt);
    TVideoCounters counters;
    Output run;
    auto hooks = run.hooks();
    int checks = 0;
    hooks.stop = [&] { return ++checks > 2; };
    AVFramePtr in = picture(64, 48, 50);
    path.Process(in.get(), frameUs(10), 0, 0, 0, counters, hooks);  // ten copies asked
    EXPECT_EQ(path.FrameNumber(), 2);
}

TEST(VideoPath, SizeChangeRescalesOrFails) {
    auto enc = openEncoder(64, 48);
    EngineOptions opt;
    opt.VideoSyncMethod = 1;
    TVideoCounters counters;
    Output run;
    auto hooks = run.hooks();
    {
        VideoOutputPath scaled(enc.get(), AVRational{1, 25}, TVideoStreamSetup{{160, 120, AV_PIX_FMT_YUV420P}}, opt);
        ASSERT_TRUE(scaled.Resampling());
        EXPECT_EQ(scaled.InitialWidth(), 160);
        AVFramePtr a = picture(160, 120, 40), b = picture(96, 72, 40);
        scaled.Process(a.get(), frameUs(0), 0, 0, 0, counters, hooks);
        scaled.Process(b.get(), frameUs(1), 0, 0, 0, counters, hooks);
        EXPECT_EQ(scaled.FrameNumber(), 2) << "the new size is scaled to the encoder's";
    }
    auto enc2 = openEncoder(64, 48);
    VideoOutputPath fixed(enc2.get(), AVRational{1, 25}, TVideoStreamSetup{{64, 48, AV_PIX_FMT_YUV420P}}, opt);
    ASSERT_FALSE(fixed.Resampling());
    AVFramePtr c = picture(96, 72, 40);
    try {
        fixed.Process(c.get(), frameUs(0), 0, 1, 0, counters, hooks);
        FAIL() << "a size change without a scaler must end the run";
    } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), "Input Stream #1.0 frame size changed to 96x72, yuv420p");
    }
}

// A broken timestamp (a jump of days) must not turn one picture into
// millions: the jump is passed over with a warning and the pictures after it
// follow at their usual pace.
TEST(VideoPath, TimestampJumpIsNotBridgedByDuplicates) {
    auto enc = openEncoder(64, 48);
    EngineOptions opt;
    opt.VideoSyncMethod = 1;
    TVideoStreamSetup setup{{64, 48, AV_PIX_FMT_YUV420P}};
    setup.MaxGapFrames = 250;  // ten seconds at 25 fps
    VideoOutputPath path(enc.get(), AVRational{1, 25}, setup, opt);
    TVideoCounters counters;
    Output run;
    AVFramePtr in = picture(64, 48, 50);
    ::kolmo::testing::LogRecorder warnings(llWarning);
    const std::int64_t jump = 3LL * 24 * 3600 * 1000000;  // three days
    const std::int64_t times[] = {frameUs(0), frameUs(1), jump, jump + frameUs(1), jump + frameUs(2), frameUs(5)};
    for (const std::int64_t t : times) path.Process(in.get(), t, 0, 0, 0, counters, run.hooks());
    EXPECT_EQ(path.FrameNumber(), 6) << "one frame per picture, on both sides of the jumps";
    EXPECT_EQ(counters.DupFrames, 0);
    EXPECT_EQ(warnings.Count("timestamp discontinuity"), 2) << warnings.All();
}

// Repeating one picture has two limits, one per picture and one for all
// of them together: beyond either the run fails before it makes a copy.
TEST(VideoPath, RepeatsAreBounded) {
    const struct {
        const char* name;
        std::vector<int> frames;  // the pictures' positions, in frames
        int acceptedPictures;     // pictures that pass before the run fails (all: no failure)
        const char* says;
    } cases[] = {
        {"within both limits", {0, 5, 10, 15}, 4, nullptr},
        {"one gap too long", {0, 5, 17}, 2, "one picture would be repeated 11 times (at most 10)"},
        {"too many in all", {0, 9, 18, 27, 36}, 4, "pictures repeated 31 times in all"},
    };
    for (const auto& c : cases) {
        auto enc = openEncoder(64, 48);
        EngineOptions opt;
        opt.VideoSyncMethod = 1;
        TVideoStreamSetup setup{{64, 48, AV_PIX_FMT_YUV420P}};
        setup.MaxRepeatsPerPicture = 10;
        setup.MaxRepeats = 25;
        VideoOutputPath path(enc.get(), AVRational{1, 25}, setup, opt);
        TVideoCounters counters;
        Output run;
        AVFramePtr in = picture(64, 48, 50);
        std::string message;
        int accepted = 0;
        try {
            for (const int f : c.frames) {
                path.Process(in.get(), frameUs(f), 0, 0, 0, counters, run.hooks());
                ++accepted;
            }
        } catch (const FFmpegException& e) {
            message = e.what();
        }
        EXPECT_EQ(accepted, c.acceptedPictures) << c.name;
        if (c.says)
            EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
        else
            EXPECT_EQ(message, "") << c.name;
        // A picture fills the frames up to the next one's position.
        EXPECT_EQ(path.FrameNumber(), c.frames[static_cast<std::size_t>(c.acceptedPictures) - 1])
            << c.name << ": no copy of the refused picture was made";
    }
}

// With codec threads allowed, the encoder runs on a thread of its own. What
// comes out must be what the conversion thread would have written itself:
// the same packets, in the same order, also when the picture is scaled into
// a buffer the encoder thread may still hold.
TEST(VideoPath, EncoderThreadWritesTheSamePackets) {
    auto run = [](int threads) {
        auto enc = openEncoder(64, 48);
        EngineOptions opt;
        opt.VideoSyncMethod = 1;
        opt.ThreadCount = threads;
        VideoOutputPath path(enc.get(), AVRational{1, 25}, TVideoStreamSetup{{96, 72, AV_PIX_FMT_YUV420P}}, opt);
        std::vector<std::string> packets;
        VideoOutputPath::Hooks hooks;
        hooks.packets = [&](AVPacket* p) {
            packets.push_back(std::to_string(p->pts) + ":" +
                              std::string(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size)));
        };
        TVideoCounters counters;
        for (int i = 0; i < 30; ++i) {
            AVFramePtr in = picture(96, 72, 16 + 7 * i);
            path.Process(in.get(), frameUs(i), 0, 0, 0, counters, hooks);
        }
        path.Drain(counters, hooks);
        EXPECT_EQ(path.FrameNumber(), 30);
        return std::make_pair(packets, counters.VideoSize);
    };
    const auto own = run(1), threaded = run(0);
    ASSERT_EQ(own.first.size(), 30u);
    EXPECT_TRUE(own.first == threaded.first) << "packets differ";
    EXPECT_EQ(own.second, threaded.second);
}

// An encoder that fails on its thread ends the run on the conversion thread
// with the usual message; one dropped with pictures still queued stops cleanly.
TEST(EncoderThread, FailureReachesTheCallerAndPendingPicturesAreDropped) {
    const AVCodec* codec = avcodec_find_encoder_by_name("mpeg4");
    AVCodecContextPtr unopened(avcodec_alloc_context3(codec));
    AVFramePtr in = picture(64, 48, 50);
    {
        EncoderThread worker(unopened.get(), false);
        worker.Send(in.get(), AVRational{0, 1});
        // The failure shows at the next hand-over or when the packets are
        // taken, whichever comes after the thread met it.
        EXPECT_THROW(
            {
                worker.Send(nullptr, AVRational{0, 1});
                worker.Take(true);
            },
            FFmpegException);
        EXPECT_THROW(worker.Send(in.get(), AVRational{0, 1}), FFmpegException);
    }
    auto enc = openEncoder(64, 48);
    EncoderThread worker(enc.get(), false, 2);
    for (int i = 0; i < 5; ++i) worker.Send(in.get(), AVRational{0, 1});
}
