// SPDX-License-Identifier: GPL-2.0-or-later
// Phone videos: pictures stored sideways with a display rotation are shown,
// handed to the hook and reported upright.
#include <atomic>
#include <string>

#include "PlayerTestSupport.h"
#include "player/MemorySurface.h"
#include "support/PictureReader.h"

using namespace kolmo;
using namespace kolmo::playertest;

namespace {

// The test picture's green grows from its stored top row (none) to its
// bottom row (full): where that dark row lands tells how it was turned.
enum Edge { Top, Right, Bottom, Left };

// Averages the green channel over a strip two pixels thick that runs the full length of one edge:
// for Top of a 64x48 picture that is 64x2 pixels, for Right 2x48 starting at x = 62.
double edgeGreen(const Bitmap24& b, Edge edge) {
    constexpr int kThick = 2;
    constexpr int kGreen = 1;
    switch (edge) {
        case Top: return testsupport::MeanLevel(b, 0, 0, b.Width(), kThick, kGreen);
        case Bottom: return testsupport::MeanLevel(b, 0, b.Height() - kThick, b.Width(), kThick, kGreen);
        case Left: return testsupport::MeanLevel(b, 0, 0, kThick, b.Height(), kGreen);
        case Right: return testsupport::MeanLevel(b, b.Width() - kThick, 0, kThick, b.Height(), kGreen);
    }
    // Reached only with a value outside the four edges, since each case above returns.
    return 0;
}

// One way of storing and turning the clip. Each clip is encoded as 64x48, so a quarter turn is
// listed here as 48x64 and a half turn keeps 64x48.
struct TurnCase {
    const char* name;
    int rotation;  // clockwise degrees the stream asks for
    int width, height;  // as shown
    Edge storedTop;     // where the stored top row is shown
    const char* codec = "mpeg4";
    const char* pixelFormat = "";  // empty: the encoder's first (8-bit 4:2:0)
};

// GoogleTest finds this overload by argument type and prints the case's name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class PlayerUpright : public ::testing::TestWithParam<TurnCase> {
protected:
    // Runs once before the first case of the suite, not before each one.
    static void SetUpTestSuite() { PreparePlayerEnvironment(); }
};

TEST_P(PlayerUpright, PicturesAreShownHookedAndReportedUpright) {
    const TurnCase& c = GetParam();
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    // The sides differ on purpose: a quarter turn that was missed then shows up in the reported
    // sizes already.
    spec.width = 64;
    spec.height = 48;
    spec.rotation = c.rotation;
    spec.videoCodec = c.codec;
    spec.pixelFormat = c.pixelFormat;
    spec.audio = false;
    const auto clip = dir.file("phone.mp4");
    testsupport::makeClip(clip, spec);

    MemorySurface surface;
    TFFPlayer player;
    int openedWidth = 0, openedHeight = 0;
    player.SetOnFileOpen([&](TCustomPlayer*, std::int64_t, int width, int height, int& screenWidth,
                             int& screenHeight) {
        openedWidth = width;
        openedHeight = height;
        // A square area favours neither shape, so the rectangle checked below gets its orientation
        // from the picture alone.
        screenWidth = screenHeight = 200;
    });
    std::atomic<int> hookedWidth{0}, hookedHeight{0};
    // The switch and the handler are both set before Open, so the first pictures already pass
    // through the hook.
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, Bitmap24& bitmap, std::int64_t) {
        hookedWidth = bitmap.Width();
        hookedHeight = bitmap.Height();
    });
    ASSERT_TRUE(player.Open(clip.string(), &surface)) << player.LastErrMsg();
    EXPECT_EQ(openedWidth, c.width);
    EXPECT_EQ(openedHeight, c.height);
    ASSERT_TRUE(surface.WaitFor([](const MemorySurface& s) { return s.ShownCount() >= 2; }, kWaitMs));
    player.Pause();
    player.Settle();
    EXPECT_EQ(hookedWidth.load(), c.width);
    EXPECT_EQ(hookedHeight.load(), c.height);

    Bitmap24 shown;
    ASSERT_TRUE(surface.LastPicture(shown));
    ASSERT_EQ(shown.Width(), c.width);
    ASSERT_EQ(shown.Height(), c.height);
    // The enumerators go round clockwise, so two steps on is the facing edge: Right (1) gives 3,
    // Left, and Left (3) gives 5 % 4 = 1, Right.
    const Edge opposite = static_cast<Edge>((c.storedTop + 2) % 4);
    // A missed half turn leaves the size at 64x48, so only these two levels reveal it. The wide
    // gap between 70 and 180 leaves room for lossy coding and for strips that cover slightly more
    // than the outermost row.
    EXPECT_LT(edgeGreen(shown, c.storedTop), 70) << "the stored top row";
    EXPECT_GT(edgeGreen(shown, opposite), 180) << "the stored bottom row";
    // Placed at its upright shape in the square area.
    const SurfaceRect rect = surface.LastRect();
    EXPECT_EQ(rect.Width > rect.Height, c.width > c.height) << rect.Width << "x" << rect.Height;

    std::int64_t pts = 0;
    const Bitmap24* frame = player.CurrentFrame(pts);
    EXPECT_EQ(frame->Width(), c.width);
    EXPECT_EQ(frame->Height(), c.height);
    player.Stop(true);
}

// The last four fields of a case follow from the rotation: at 90 degrees clockwise the stored top
// row ends up on the right, at 270 on the left. The libx264 cases repeat turns with 10-bit and
// 4:2:2 pictures, whose planes are laid out differently from 8-bit 4:2:0. The names become part of
// the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerUpright,
                         ::testing::Values(TurnCase{"AsStored", 0, 64, 48, Top},
                                           TurnCase{"QuarterClockwise", 90, 48, 64, Right},
                                           TurnCase{"HalfTurn", 180, 64, 48, Bottom},
                                           TurnCase{"QuarterAnticlockwise", 270, 48, 64, Left},
                                           TurnCase{"TenBitQuarterClockwise", 90, 48, 64, Right, "libx264",
                                                    "yuv420p10le"},
                                           TurnCase{"FourTwoTwoQuarterClockwise", 90, 48, 64, Right, "libx264",
                                                    "yuv422p"},
                                           TurnCase{"TenBitFourTwoTwoHalfTurn", 180, 64, 48, Bottom, "libx264",
                                                    "yuv422p10le"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
