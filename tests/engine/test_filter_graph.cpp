// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "engine/FFmpegException.h"
#include "engine/pipeline/video/VideoFilterGraph.h"

using namespace kolmo;

namespace {

// Builds filter graphs from a 160x120 input spec with a 64x48 target and checks what leaves them.
// Frames enter through Push and leave through Pull, which returns false once nothing is waiting. A
// chain naming an unknown filter makes the constructor throw.
TFilterGraphSpec spec160(const char* chain) {
    TFilterGraphSpec s;
    s.InputWidth = 160;
    s.InputHeight = 120;
    s.InputFormat = AV_PIX_FMT_YUV420P;
    s.OutputWidth = 64;
    s.OutputHeight = 48;
    s.OutputFormat = AV_PIX_FMT_YUV420P;
    s.Chain = chain;
    return s;
}

}  // namespace

TEST(FilterGraph, CropScaleAndUserChainDecideTheEncoderSize) {
    // Cropping 4 from each side leaves 152x112, which is scaled to 64x48. The user chain runs last
    // and pads that to 64+16 by 48+16, so the encoder must be sized 80x64.
    TFilterGraphSpec s = spec160("pad=iw+16:ih+16:8:8");
    s.CropLeft = s.CropRight = s.CropTop = s.CropBottom = 4;
    VideoFilterGraph graph(s);
    EXPECT_EQ(graph.OutputWidth(), 80);
    EXPECT_EQ(graph.OutputHeight(), 64);

    AVFramePtr in = makeFrame();
    in->format = AV_PIX_FMT_YUV420P;
    in->width = 160;
    in->height = 120;
    ASSERT_EQ(av_frame_get_buffer(in.get(), 0), 0);
    av_frame_make_writable(in.get());
    in->pts = 40000;
    graph.Push(in.get());
    AVFramePtr out = makeFrame();
    ASSERT_TRUE(graph.Pull(out.get()));
    EXPECT_EQ(out->width, 80);
    EXPECT_EQ(out->height, 64);
    EXPECT_EQ(out->pts, 40000);
    EXPECT_FALSE(graph.Pull(out.get()));
}

TEST(FilterGraph, SinkOffersOnlyTheEncoderFormat) {
    // The null filter passes frames through unchanged, so the format change must come from the
    // graph itself.
    TFilterGraphSpec s = spec160("null");
    s.OutputFormat = AV_PIX_FMT_YUVJ420P;
    VideoFilterGraph graph(s);
    AVFramePtr in = makeFrame();
    in->format = AV_PIX_FMT_YUV420P;
    in->width = 160;
    in->height = 120;
    ASSERT_EQ(av_frame_get_buffer(in.get(), 0), 0);
    in->pts = 0;
    graph.Push(in.get());
    AVFramePtr out = makeFrame();
    ASSERT_TRUE(graph.Pull(out.get()));
    EXPECT_EQ(out->format, AV_PIX_FMT_YUVJ420P);
}

TEST(FilterGraph, BadChainFailsWithTheMessage) {
    try {
        VideoFilterGraph graph(spec160("nosuchfilter=1"));
        FAIL();
    } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), "Error opening filters!");
    }
}
