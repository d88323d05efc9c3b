// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "engine/run/Preview.h"

using namespace kolmo;

namespace {

// Offers one small picture again and again to a PreviewDispatcher and checks which offers get
// through. The wall time is passed in as a number of microseconds, so nothing waits and the
// results do not depend on the machine's speed. Flags choose between the bitmap callback and a
// window made by the previewer factory.
AVFramePtr smallPicture() {
    AVFramePtr f = makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 16;
    f->height = 8;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

// A window the user closes after it has shown the given number of pictures.
class ClosingPreviewer : public TPreviewer {
public:
    ClosingPreviewer(int& shown, int closeAfter) : shown_(shown), closeAfter_(closeAfter) {}
    // Counts first, then compares: with closeAfter 2 the first call gives 1 < 2, true, and the
    // second gives false, which means closed.
    bool Show(Bitmap24&, std::int32_t, std::int64_t) override { return ++shown_ < closeAfter_; }

private:
    int& shown_;
    int closeAfter_;
};

}  // namespace

TEST(Preview, BitmapsAreThrottledToTheInterval) {
    PreviewDispatcher preview;
    std::vector<std::int32_t> frames;
    preview.SetOnPreviewBitmap([&](const void*, Bitmap24& b, std::int32_t n, std::int64_t) {
        EXPECT_EQ(b.Width(), 16);
        frames.push_back(n);
    });
    AVFramePtr pic = smallPicture();
    preview.Offer(pic.get(), 1, 0, 1000000, 100000);
    EXPECT_TRUE(frames.empty()) << "no flag, no preview";
    preview.SetFlags(pfPreviewBitmap);
    // Pictures every 30 ms of wall time, one preview per 100 ms at most.
    for (int i = 0; i < 20; ++i) preview.Offer(pic.get(), i + 1, i * 40000, 1000000 + i * 30000, 100000);
    // Offers come 30 ms apart, so after a preview the third is at 90 ms, too early, and the fourth
    // at 120 ms: every fourth picture passes.
    EXPECT_EQ(frames, (std::vector<std::int32_t>{1, 5, 9, 13, 17}));
}

TEST(Preview, ClosingTheWindowEndsPreviewsForTheRun) {
    int shown = 0;
    SetPreviewerFactory([&] { return std::make_unique<ClosingPreviewer>(shown, 2); });
    PreviewDispatcher preview;
    preview.SetFlags(pfPreview);
    AVFramePtr pic = smallPicture();
    for (int i = 0; i < 10; ++i) preview.Offer(pic.get(), i, 0, 1000000 + i * 200000, 100000);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(preview.Flags() & pfPreview, 0u);
    SetPreviewerFactory(nullptr);
}
