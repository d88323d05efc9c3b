// SPDX-License-Identifier: GPL-2.0-or-later
// Seeking shows the picture of the time asked for, not the key frame before
// it: a clip with a key frame every 8 seconds, sought while paused.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "PlayerTestSupport.h"
#include "player/MemorySurface.h"
#include "support/PictureReader.h"

using namespace kolmo;
using namespace kolmo::playertest;

namespace {

// Checks that a seek ends on the exact picture, using a clip whose key frames lie so far apart
// that stopping at one would show. Each case opens the clip, pauses, optionally moves to a
// starting point and then seeks; the picture's time, the reported position and the picture's
// content are compared with the source. A second test resumes after such a seek and follows
// playback to the end. MemorySurface records the times shown and EventRecorder the positions, and
// both are shared with the player for the whole test.
constexpr int kRate = 30;
constexpr double kLength = 10.0;

// 10 s at 30 pictures a second with sound; key frames at 0 and 8 s only. The
// bar moves 4 pixels a picture across 192, so neighbouring pictures differ.
const std::filesystem::path& longGroupClip() {
    static const std::unique_ptr<testsupport::TempDir> dir = [] {
        auto d = std::make_unique<testsupport::TempDir>();
        testsupport::ClipSpec spec;
        spec.width = 192;
        spec.height = 144;
        spec.frameRate = {kRate, 1};
        // A group of 240 pictures puts the second key frame at picture 240 of 300.
        spec.gopSize = 8 * kRate;
        spec.durationSeconds = kLength;
        testsupport::makeClip(d->file("long-groups.mp4"), spec);
        return d;
    }();
    static const std::filesystem::path clip = dir->file("long-groups.mp4");
    return clip;
}

constexpr std::int64_t us(double seconds) { return static_cast<std::int64_t>(seconds * 1000000 + 0.5); }
// Adding half the divisor rounds to the nearest microsecond: picture 96 gives 3200000, and picture
// 299 gives 9966667.
constexpr std::int64_t frameTime(int frame) { return (frame * std::int64_t{1000000} + kRate / 2) / kRate; }

// One millisecond allows for rounded timestamps and is still far less than the 33 ms between
// pictures.
bool near(double seconds, std::int64_t microseconds) { return std::llabs(us(seconds) - microseconds) <= 1000; }

struct SeekStep {
    const char* name;
    std::int64_t from;  // sought first, while paused (0: stays at the start)
    bool relative;      // then SeekBy(by seconds), else Seek(to)
    double by;
    std::int64_t to;
    std::int64_t expected;  // the picture's time
};

// GoogleTest calls this to print a case, so messages show its name instead of raw bytes.
void PrintTo(const SeekStep& c, std::ostream* os) { *os << c.name; }

class PlayerExactSeek : public ::testing::TestWithParam<SeekStep> {
protected:
    static void SetUpTestSuite() {
        PreparePlayerEnvironment();
        longGroupClip();
    }
    void SetUp() override { recorder.Attach(player); }

    // Waits for the picture of that time to be shown.
    bool shows(std::int64_t time) {
        return surface.WaitFor(
            [time](const MemorySurface& s) {
                const auto times = s.ShownTimes();
                return std::any_of(times.begin(), times.end(), [time](double t) { return near(t, time); });
            },
            kWaitMs);
    }

    // The player is declared last and so destroyed first, while the surface and the recorder it
    // reports to still exist.
    MemorySurface surface;
    EventRecorder recorder;
    TFFPlayer player;
};

TEST_P(PlayerExactSeek, ShowsThePictureOfTheTime) {
    const SeekStep& c = GetParam();
    ASSERT_TRUE(player.Open(longGroupClip().string(), &surface)) << player.LastErrMsg();
    // Pausing only after a picture has appeared makes sure the seek starts from a player that is
    // really showing the clip.
    ASSERT_TRUE(surface.WaitFor([](const MemorySurface& s) { return s.ShownCount() >= 1; }, kWaitMs));
    player.Pause();
    player.Settle();
    if (c.from > 0) {
        player.Seek(0, true, c.from);
        ASSERT_TRUE(shows(c.from)) << "the first seek";
    }
    // Forgets the pictures shown so far, so that only one shown by the seek under test can satisfy
    // the wait below.
    surface.ResetHistory();
    if (c.relative)
        player.SeekBy(0, true, c.by);
    else
        player.Seek(0, true, c.to);
    ASSERT_TRUE(shows(c.expected)) << ::testing::PrintToString(surface.ShownTimes());
    EXPECT_TRUE(player.IsPaused());

    std::int64_t pts = 0;
    Bitmap24 shown;
    const Bitmap24* current = player.CurrentFrame(pts);
    shown.SetSize(current->Width(), current->Height());
    // Copied because the frame belongs to the player, and the comparisons below need the picture
    // as it was at this moment.
    std::copy(current->Bits(), current->Bits() + std::size_t(current->Stride()) * current->Height(), shown.Bits());
    EXPECT_NEAR(pts, c.expected, 1000) << "the picture on display";
    EXPECT_NEAR(player.Position(), c.expected, 1000) << "the position";
    ASSERT_TRUE(surface.WaitFor([&](const MemorySurface&) {
        const auto positions = recorder.Positions();
        return !positions.empty() && std::llabs(positions.back() - c.expected) <= 1000;
    }, kWaitMs)) << "the position reported";

    // It is the source's picture of that time, not a neighbour's.
    const double seconds = c.expected / 1e6;
    const double frame = 1.0 / kRate;
    Bitmap24 source;
    // Asks half a millisecond early, so that a time rounded slightly upwards does not skip the
    // picture wanted and return the next one.
    testsupport::ReadBitmap(longGroupClip(), seconds - 0.0005, source);
    const double distance = PictureDistance(shown, source);
    EXPECT_LT(distance, 4.0);
    testsupport::ReadBitmap(longGroupClip(), seconds - frame - 0.0005, source);
    // The limit of 4 alone could let a similar neighbour pass. The right picture must also be less
    // than half as far away as the one before it.
    EXPECT_LT(distance * 2, PictureDistance(shown, source)) << "the picture before";
    // The last picture has no successor to compare with: its time, 9966667, equals 10000000 -
    // 33333, so the condition is false for it.
    if (c.expected < us(kLength) - frameTime(1)) {
        testsupport::ReadBitmap(longGroupClip(), seconds + frame - 0.0005, source);
        EXPECT_LT(distance * 2, PictureDistance(shown, source)) << "the picture after";
    }
    player.Stop(true);
}

// Expected times are picture numbers at 30 a second. 3.21 s lies between pictures 96 (3.200) and
// 97 (3.233), and the earlier one is due. Picture 250 is at 8.333 s, so five seconds back is
// picture 100, across the key frame at 8 s. A seek to 30 s stops at the last picture, 299.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerExactSeek,
    ::testing::Values(SeekStep{"InsideAGroup", 0, false, 0, us(3.2), frameTime(96)},
                      SeekStep{"BetweenTwoPictures", 0, false, 0, us(3.21), frameTime(96)},
                      SeekStep{"LeftFromAKeyFrame", us(8.0), true, -5, 0, frameTime(90)},
                      SeekStep{"RightFromAKeyFrame", us(8.0), true, 1, 0, frameTime(270)},
                      SeekStep{"LeftFromBetweenKeyFrames", frameTime(250), true, -5, 0, frameTime(100)},
                      SeekStep{"RightFromBetweenKeyFrames", frameTime(250), true, 1, 0, frameTime(280)},
                      SeekStep{"BackIntoTheFirstGroup", us(9.0), false, 0, us(0.5), frameTime(15)},
                      SeekStep{"PastTheEnd", 0, false, 0, us(30), frameTime(kRate * 10 - 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// Playing on after a seek made while paused: the pictures go on from there,
// in order.
TEST_F(PlayerExactSeek, PlaysOnFromThePictureSought) {
    ASSERT_TRUE(player.Open(longGroupClip().string(), &surface)) << player.LastErrMsg();
    player.Pause();
    player.Settle();
    player.Seek(0, true, us(8.5));
    ASSERT_TRUE(shows(frameTime(255)));
    // From here the history holds just what is shown after resuming, so its first entry tells
    // where playback went on.
    surface.ResetHistory();
    player.Resume();
    player.Settle();
    // Waiting for the end state means the list read next covers the whole rest of the clip.
    ASSERT_TRUE(recorder.WaitForState(psEnd));
    const std::vector<double> times = surface.ShownTimes();
    ASSERT_GE(times.size(), 5u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Pictures between the key frame at 8 s and the 8.5 s sought have to be decoded, but none of
    // them may be shown.
    EXPECT_GE(times.front(), 8.5 - 0.001);
    // The last 0.2 s hold six pictures, so playback may not break off long before the end.
    EXPECT_GT(times.back(), kLength - 0.2);
}

}  // namespace
