// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/pipeline/video/VideoPreprocess.h"
#include "services/FFmpegLogger.h"

using namespace kolmo;

namespace {

// Builds a YUV 4:2:0 picture of one brightness without colour. Format and size must be set before
// av_frame_get_buffer, which derives the plane sizes from them.
AVFramePtr greyFrame(int width, int height, int luma) {
    AVFramePtr f = makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    // Rows are linesize bytes apart, which can be more than the width, so each row is filled
    // separately.
    for (int y = 0; y < height; ++y) std::memset(f->data[0] + y * f->linesize[0], luma, width);
    // Chroma planes have half the size, rounded up: a 7x6 picture has 4x3 chroma samples. The
    // value 128 means no colour.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (height + 1) / 2; ++y)
            std::memset(f->data[p] + y * f->linesize[p], 128, (width + 1) / 2);
    return f;
}

void paintRed(Bitmap24& bmp) {
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            // Pixels take three bytes in the order blue, green, red, so 255 in the last byte alone
            // is pure red.
            std::uint8_t* px = bmp.ScanLine(y) + 3 * x;
            px[0] = 0;
            px[1] = 0;
            px[2] = 255;
        }
}

// Collects log messages for as long as it lives. The callback holds this object's address, so the
// object must stay where it was built, and the destructor removes the callback before lines is
// destroyed.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        TFFLogger::Logger().SetTriggerEventInMainThread(false);
        TFFLogger::Logger().SetOnLog([this](const TLogInfo& i) { lines.push_back(i.Msg); });
    }
    ~LogCapture() { TFFLogger::Logger().SetOnLog(nullptr); }
};

}  // namespace

// An odd width of 7 leaves the last chroma column covering a single luma column, a case that an
// even size would not reach.
TEST(VideoPreprocess, HookChangesReachAnOddWidthPicture) {
    VideoPreprocessor pre;
    int calls = 0;
    std::int64_t seenPts = 0;
    pre.SetCustomHook([&](const void*, TCustomHookArgs& a) {
        ++calls;
        seenPts = a.PTS;
        EXPECT_EQ(a.Bitmap.Width(), 7);
        // The counter was raised just above, so this also fixes that frame numbers start at 1 and
        // go up by one per picture.
        EXPECT_EQ(a.FrameNumber, calls);
        paintRed(a.Bitmap);
    });
    AVFramePtr in = greyFrame(7, 6, 128);
    const AVFrame* out = pre.Process(in.get(), 40000);
    ASSERT_NE(out, in.get()) << "the hook works on a copy";
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenPts, 40000);
    // Red in studio-range YUV: Y about 81, V well above 128.
    EXPECT_NEAR(out->data[0][3], 81, 6);
    // Chroma sample 1 covers luma columns 2 and 3, the same area as the luma sample checked before
    // it.
    EXPECT_GT(out->data[2][1], 200);
    EXPECT_EQ(in->data[0][3], 128) << "the decoded picture itself is untouched";
    pre.Process(in.get(), 80000);
    EXPECT_EQ(pre.HookFrameCount(), 2);
}

TEST(VideoPreprocess, ThrowingHookIsLoggedAndThePictureStays) {
    LogCapture log;
    VideoPreprocessor pre;
    pre.SetCustomHook([&](const void*, TCustomHookArgs& a) {
        // Painting comes before the throw on purpose: luma must still read 100 afterwards, so a
        // half-finished change is discarded. Three messages for three pictures show that a failing
        // hook stays installed.
        paintRed(a.Bitmap);
        throw std::runtime_error("watermark missing");
    });
    AVFramePtr in = greyFrame(8, 4, 100);
    for (int i = 0; i < 3; ++i) {
        const AVFrame* out = pre.Process(in.get(), i);
        EXPECT_EQ(out->data[0][0], 100);
    }
    int messages = 0;
    for (const auto& l : log.lines) messages += l == "Error occurs OnCustomHook: watermark missing";
    EXPECT_EQ(messages, 3) << "once per picture";
}

TEST(VideoPreprocess, StopHookEndsTheCallsForTheRun) {
    VideoPreprocessor pre;
    int calls = 0;
    pre.SetCustomHook([&](const void*, TCustomHookArgs& a) {
        ++calls;
        a.Update = false;
        // Only the second call asks to stop, so five pictures give two calls. The hook is
        // suspended, not forgotten: after ResetRun it is called a third time, and as calls is then
        // 3 it does not stop again.
        a.StopHook = calls == 2;
    });
    AVFramePtr in = greyFrame(8, 4, 50);
    for (int i = 0; i < 5; ++i) pre.Process(in.get(), i);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(pre.HasCustomHook());
    pre.ResetRun();
    pre.Process(in.get(), 0);
    EXPECT_EQ(calls, 3) << "a new run calls the hook again";
}

TEST(VideoPreprocess, DeinterlaceBlendsLines) {
    AVFramePtr f = greyFrame(4, 4, 0);
    // Rows 0 and 2 become 200 while rows 1 and 3 stay 0, like two fields taken at different
    // moments. Row 1 is the one checked, since it has a bright neighbour on both sides.
    for (int y = 0; y < 4; y += 2) std::memset(f->data[0] + y * f->linesize[0], 200, 4);
    ASSERT_TRUE(DeinterlaceInPlace(f.get()));
    EXPECT_EQ(f->data[0][f->linesize[0]], 100) << "(200 + 0 + 200) / 4";
    AVFramePtr rgb = makeFrame();
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = rgb->height = 4;
    ASSERT_EQ(av_frame_get_buffer(rgb.get(), 0), 0);
    // A packed RGB picture is refused by the return value. Its pixels are never filled because
    // only that answer matters.
    EXPECT_FALSE(DeinterlaceInPlace(rgb.get()));
}
