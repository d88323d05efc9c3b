// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of every common decoded pixel format turn upright through the
// filter graph and lose none of their bits.
#include <gtest/gtest.h>

#include <string>

#include "services/AVPtr.h"
#include "services/UprightFilter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

using namespace kolmo;

namespace {

constexpr int kWidth = 16, kHeight = 8, kBlock = 4;

AVFramePtr newPicture(int width, int height, AVPixelFormat format) {
    AVFramePtr frame = makeFrame();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

AVFramePtr converted(const AVFrame* in, AVPixelFormat format) {
    AVFramePtr out = newPicture(in->width, in->height, format);
    SwsContextPtr sws(sws_getContext(in->width, in->height, static_cast<AVPixelFormat>(in->format), in->width,
                                     in->height, format, SWS_POINT, nullptr, nullptr, nullptr));
    if (!out || !sws) return nullptr;
    sws_scale(sws.get(), in->data, in->linesize, 0, in->height, out->data, out->linesize);
    return out;
}

// Black with a white block in the stored top left corner.
AVFramePtr markedPicture(AVPixelFormat format) {
    AVFramePtr rgb = newPicture(kWidth, kHeight, AV_PIX_FMT_RGB24);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 3; ++x)
            rgb->data[0][y * rgb->linesize[0] + x] = (y < kBlock && x < kBlock * 3) ? 255 : 0;
    return converted(rgb.get(), format);
}

// The mean level of a kBlock square of an RGB24 picture.
double blockLevel(const AVFrame* rgb, int left, int top) {
    double sum = 0;
    for (int y = top; y < top + kBlock; ++y)
        for (int x = left * 3; x < (left + kBlock) * 3; ++x) sum += rgb->data[0][y * rgb->linesize[0] + x];
    return sum / (kBlock * kBlock * 3);
}

struct Corner {
    int rotation;
    bool right, bottom;  // where the stored top left corner is shown
};

class UprightFilterFormats : public ::testing::TestWithParam<AVPixelFormat> {};

TEST_P(UprightFilterFormats, TheStoredTopLeftLandsWhereTheTurnTakesIt) {
    const AVPixelFormat format = GetParam();
    const AVFramePtr stored = markedPicture(format);
    ASSERT_TRUE(stored);
    const int depth = av_pix_fmt_desc_get(format)->comp[0].depth;
    for (const Corner c : {Corner{0, false, false}, Corner{90, true, false}, Corner{180, true, true},
                           Corner{270, false, true}}) {
        UprightFilter filter(c.rotation);
        const AVFrame* turned = filter.Turn(stored.get());
        ASSERT_NE(turned, nullptr) << c.rotation;
        const bool swaps = c.rotation % 180 != 0;
        ASSERT_EQ(turned->width, swaps ? kHeight : kWidth) << c.rotation;
        ASSERT_EQ(turned->height, swaps ? kWidth : kHeight) << c.rotation;
        // A quarter turn of 4:2:2 goes through a format the turn takes (4:4:4), never with fewer bits.
        EXPECT_GE(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(turned->format))->comp[0].depth, depth)
            << c.rotation << ": " << av_get_pix_fmt_name(static_cast<AVPixelFormat>(turned->format));
        const AVFramePtr rgb = converted(turned, AV_PIX_FMT_RGB24);
        ASSERT_TRUE(rgb);
        const int right = turned->width - kBlock, bottom = turned->height - kBlock;
        EXPECT_GT(blockLevel(rgb.get(), c.right ? right : 0, c.bottom ? bottom : 0), 200) << c.rotation;
        EXPECT_LT(blockLevel(rgb.get(), c.right ? 0 : right, c.bottom ? 0 : bottom), 50) << c.rotation;
    }
}

INSTANTIATE_TEST_SUITE_P(Decoded, UprightFilterFormats,
                         ::testing::Values(AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P10LE,
                                           AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P,
                                           AV_PIX_FMT_NV12, AV_PIX_FMT_GRAY8, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA),
                         [](const auto& info) { return std::string(av_get_pix_fmt_name(info.param)); });

// A change of size or format midway makes the graph anew; the pixel shape of
// a quarter turn swaps.
TEST(UprightFilter, FollowsAChangeOfPictureAndSwapsThePixelShape) {
    UprightFilter filter(90);
    AVFramePtr first = markedPicture(AV_PIX_FMT_YUV420P);
    first->sample_aspect_ratio = {4, 3};
    const AVFrame* turned = filter.Turn(first.get());
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(av_cmp_q(turned->sample_aspect_ratio, TurnedAspect({4, 3}, 90)), 0);
    const AVFramePtr other = newPicture(6, 10, AV_PIX_FMT_YUV420P10LE);
    turned = filter.Turn(other.get());
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->width, 10);
    EXPECT_EQ(turned->height, 6);
    EXPECT_EQ(turned->format, AV_PIX_FMT_YUV420P10LE);
}

}  // namespace
