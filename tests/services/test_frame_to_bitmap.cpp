// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "services/AVPtr.h"
#include "services/FrameToBitmap.h"

using namespace kolmo;

namespace {

// Feeds pictures to TFrameToBitmap and reads the 24-bit bitmap back row by row. solidYuvFrame
// makes one-colour 4:2:0 frames whose converted colour is known within a small tolerance, while
// the BGR test passes raw planes that must come out byte for byte. A successful Convert comes
// before any use of Bitmap, and Reset drops the bitmap again.
AVFramePtr solidYuvFrame(int width, int height, int y, int u, int v) {
    AVFramePtr f = makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int row = 0; row < height; ++row)
        std::memset(f->data[0] + row * f->linesize[0], y, width);
    // Chroma has half the size, rounded up: a 7x5 picture needs 3 rows of 4 samples, and plain
    // halving would leave the last column and row unset.
    for (int row = 0; row < (height + 1) / 2; ++row) {
        std::memset(f->data[1] + row * f->linesize[1], u, (width + 1) / 2);
        std::memset(f->data[2] + row * f->linesize[2], v, (width + 1) / 2);
    }
    return f;
}

}  // namespace

TEST(FrameToBitmap, OddWidthYuvFrameBecomesBgrRows) {
    // Pure red in studio-range YUV.
    AVFramePtr frame = solidYuvFrame(7, 5, 81, 90, 240);
    TFrameToBitmap conv;
    ASSERT_TRUE(conv.Convert(frame.get()));
    Bitmap24* bmp = conv.Bitmap();
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Width(), 7);
    EXPECT_EQ(bmp->Height(), 5);
    EXPECT_EQ(bmp->Stride(), 24) << "7 * 3 = 21 bytes, padded to 24";
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // Pixels are stored blue, green, red, three bytes each.
            const std::uint8_t* px = bmp->ScanLine(y) + x * 3;
            EXPECT_LE(px[0], 12) << "blue at " << x << "," << y;
            EXPECT_LE(px[1], 12) << "green at " << x << "," << y;
            EXPECT_GE(px[2], 240) << "red at " << x << "," << y;
        }
    }
    // A second picture of another size reuses the converter.
    AVFramePtr white = solidYuvFrame(8, 4, 235, 128, 128);
    ASSERT_TRUE(conv.Convert(white.get()));
    EXPECT_EQ(conv.Bitmap()->Width(), 8);
    // Byte 8 * 3 - 1 = 23 is the red of the last pixel in the last row; luma 235 with neutral
    // chroma 128 is studio-range white.
    EXPECT_GE(conv.Bitmap()->ScanLine(3)[8 * 3 - 1], 250);
}

TEST(FrameToBitmap, MatchingBgrPictureIsCopiedExactly) {
    const int w = 4, h = 2;  // 12 bytes a row: already the bitmap's stride
    std::uint8_t pixels[h][w * 3];
    // The rows hold 0 to 11 and 50 to 61, so swapped rows or shifted bytes would show.
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) pixels[y][i] = static_cast<std::uint8_t>(y * 50 + i);
    const std::uint8_t* data[4] = {&pixels[0][0], nullptr, nullptr, nullptr};
    const int linesize[4] = {w * 3, 0, 0, 0};
    TFrameToBitmap conv;
    // This overload takes the height before the width.
    ASSERT_TRUE(conv.Convert(data, linesize, AV_PIX_FMT_BGR24, h, w));
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(std::memcmp(conv.Bitmap()->ScanLine(y), pixels[y], w * 3), 0);
    conv.Reset();
    EXPECT_EQ(conv.Bitmap(), nullptr);
}
