// SPDX-License-Identifier: GPL-2.0-or-later
// Playing generated clips into a memory surface with the dummy sound driver.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "PlayerTestSupport.h"
#include "SubtitleClip.h"
#include "player/MemorySurface.h"
#include "services/MainThread.h"

using namespace kolmo;
using namespace kolmo::playertest;

namespace {

// Drives a whole player from Open to Stop on short generated clips and checks what reaches the
// outside: pictures and their times on a memory surface, and states and positions through event
// handlers. Playback runs on the player's own threads, so a test makes a request, waits for the
// picture or state that proves it happened, and then checks values. Several tests clear the
// surface's history before a request, so that old pictures cannot satisfy the next wait. Picture
// times are in seconds, while positions, durations and Seek targets are in microseconds.
class PlayerPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PreparePlayerEnvironment(); }
    void SetUp() override { recorder.Attach(player); }

    // Counts pictures since the last ResetHistory, so WaitShown(1) after a reset means one new
    // picture. It gives false when kWaitMs passes first, which is why callers wrap it in
    // ASSERT_TRUE.
    bool WaitShown(int count) {
        return surface.WaitFor([count](const MemorySurface& s) { return s.ShownCount() >= count; },
                               kWaitMs);
    }

    // The surface and the recorder outlive the player that uses them.
    MemorySurface surface;
    EventRecorder recorder;
    // Members are destroyed in reverse order of declaration, so the player must stay last to go
    // first.
    TFFPlayer player;
};

TEST_F(PlayerPlayback, PlaysToTheEndShowingPicturesInOrder) {
    int openedWidth = 0;
    int openedHeight = 0;
    std::int64_t openedDuration = 0;
    // The handler runs before Open returns, since its values are checked right after. It receives
    // the clip's own size and sets the area through the two references; 128x96 has the same 4:3
    // shape as 64x48, so the picture can fill it without borders.
    player.SetOnFileOpen([&](TCustomPlayer*, std::int64_t duration, int width, int height,
                             int& screenWidth, int& screenHeight) {
        openedDuration = duration;
        openedWidth = width;
        openedHeight = height;
        screenWidth = 128;
        screenHeight = 96;
    });
    ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
    EXPECT_EQ(openedWidth, 64);
    EXPECT_EQ(openedHeight, 48);
    EXPECT_NEAR(openedDuration, 2000000, 100000);
    EXPECT_GT(player.Probe().StreamCount(), 0);

    ASSERT_TRUE(recorder.WaitForState(psEnd));
    const std::vector<double> shown = surface.ShownTimes();
    ASSERT_GE(shown.size(), 10u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a picture twice";
    EXPECT_GT(shown.back(), 1.8);
    // The surface got the size the open handler asked for, the picture fills it.
    EXPECT_EQ(surface.Width(), 128);
    const SurfaceRect rect = surface.LastRect();
    EXPECT_EQ(rect.Width, 128);
    EXPECT_EQ(rect.Height, 96);

    const std::vector<std::int64_t> positions = recorder.Positions();
    ASSERT_GE(positions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LT(positions.front(), 500000);
    EXPECT_GE(positions.back(), 1800000);
    EXPECT_LE(positions.back(), 2000000);

    // Stop(true) waits for the stop to be done, so IsOpen and the recorded states can be read at
    // once.
    player.Stop(true);
    EXPECT_FALSE(player.IsOpen());
    const std::vector<TPlayState> states = recorder.States();
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), psPlay);
    EXPECT_EQ(states.back(), psStop);
}

struct AudioCase {
    const char* name;
    const char* codec;
    const char* file;  // the extension picks the container
};

class PlayerAudioOnly : public PlayerPlayback, public ::testing::WithParamInterface<AudioCase> {};

// Every sample format reaches the device as 16-bit; the sound is drawn
// instead of pictures and positions come from the audio clock.
TEST_P(PlayerAudioOnly, ReportsPositionsDrawsTheSoundAndEnds) {
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.audioCodec = GetParam().codec;
    spec.durationSeconds = 0.6;
    const auto clip = dir.file(GetParam().file);
    testsupport::makeClip(clip, spec);

    ASSERT_TRUE(player.Open(clip.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(recorder.WaitForState(psEnd));
    const std::vector<std::int64_t> positions = recorder.Positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GE(positions.back(), 500000);
    EXPECT_GT(surface.ShownCount(), 0);
    const SurfaceRect rect = surface.LastRect();
    EXPECT_EQ(rect.Width, 640);
    EXPECT_EQ(rect.Height, 480);
    Bitmap24 last;
    ASSERT_TRUE(surface.LastPicture(last));
    EXPECT_EQ(last.Width(), 640);
    // Counts pixels whose green byte, the middle of three, is above 200. More than 640 of them
    // means more than one per column on average, so a flat line one pixel high would not pass.
    int white = 0;  // the trace of the tone
    for (int y = 0; y < last.Height(); ++y)
        for (int x = 0; x < last.Width(); ++x) white += last.ScanLine(y)[x * 3 + 1] > 200;
    EXPECT_GT(white, 640);
    std::int64_t pts = 0;
    // The drawn sound went to the surface only; with no video decoded, CurrentFrame stays empty
    // and pts is -1.
    EXPECT_TRUE(player.CurrentFrame(pts)->Empty());
    EXPECT_EQ(pts, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerAudioOnly,
                         ::testing::Values(AudioCase{"AacFloatPlanar", "aac", "a.m4a"},
                                           AudioCase{"Mp2Signed16", "mp2", "a.mp2"},
                                           AudioCase{"PcmUnsigned8", "pcm_u8", "a.wav"},
                                           AudioCase{"PcmFloat", "pcm_f32le", "a.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerPlayback, PausesAndResumes) {
    ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(2));
    player.Pause();
    player.Settle();  // requests are carried out on the player's own thread
    EXPECT_TRUE(player.IsPaused());
    EXPECT_EQ(player.State(), psPause);
    // The single psPause counted at the end proves that this second request raised no event.
    player.Pause();  // already paused: nothing
    player.Settle();
    ASSERT_TRUE(recorder.WaitForState(psPause));

    player.Resume();
    player.Settle();
    EXPECT_FALSE(player.IsPaused());
    ASSERT_TRUE(recorder.WaitForState(psResume));
    ASSERT_TRUE(recorder.WaitForState(psEnd));
    const std::vector<TPlayState> states = recorder.States();
    EXPECT_EQ(std::count(states.begin(), states.end(), psPause), 1);
    const std::vector<double> shown = surface.ShownTimes();
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.back(), 1.8);
}

// The target goes to Seek; the expected time is the middle of the accepted window, and differs
// from the target only where that lies past the end.
struct SeekCase {
    const char* name;
    bool paused;
    std::int64_t target;  // microseconds
    double expected;      // seconds
};

class PlayerSeek : public PlayerPlayback, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(PlayerSeek, NextPictureIsNearTheTarget) {
    const SeekCase& c = GetParam();
    ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(1));
    if (c.paused) player.Pause();
    player.Settle();
    surface.ResetHistory();
    player.Seek(0, true, c.target);
    // A window of 0.45 s either way allows for a seek that lands on a nearby picture: 1.0 accepts
    // 0.55 to 1.45.
    auto nearTarget = [&](double t) { return t >= c.expected - 0.45 && t <= c.expected + 0.45; };
    ASSERT_TRUE(surface.WaitFor(
        [&](const MemorySurface& s) {
            const auto times = s.ShownTimes();
            return std::any_of(times.begin(), times.end(), nearTarget);
        },
        kWaitMs));
    // At most the two pictures queued before the seek come first.
    const auto times = surface.ShownTimes();
    const auto firstNear = std::find_if(times.begin(), times.end(), nearTarget);
    EXPECT_LE(firstNear - times.begin(), 2);
    // The wait above proved that such a picture exists, and the history is not cleared in between,
    // so the iterator cannot be the end.
    const double first = *firstNear;
    EXPECT_EQ(player.IsPaused(), c.paused);
    // While paused the picture on display stays put, so CurrentFrame must agree with it: for one
    // shown at 1.2 s, pts has to be within 0.1 s of 1200000. Resume is needed afterwards, or psEnd
    // would never come.
    if (c.paused) {
        std::int64_t pts = 0;
        Bitmap24* frame = player.CurrentFrame(pts);
        EXPECT_EQ(frame->Width(), 64);
        EXPECT_NEAR(pts, first * 1000000, 100000);
        player.Resume();
        player.Settle();
    }
    ASSERT_TRUE(recorder.WaitForState(psEnd));
}

// The third target is 9 s into a clip of about 2 s; it must end up near the last pictures, between
// 1.45 and 2.35, and still reach the end.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerSeek,
                         ::testing::Values(SeekCase{"Playing", false, 1000000, 1.0},
                                           SeekCase{"Paused", true, 1200000, 1.2},
                                           SeekCase{"PastTheEnd", false, 9000000, 1.9}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HookCase {
    const char* name;
    bool throws;
};

class PlayerHook : public PlayerPlayback, public ::testing::WithParamInterface<HookCase> {};

TEST_P(PlayerHook, WhatTheHookDrawsIsShown) {
    const bool throws = GetParam().throws;
    // The hook runs on a thread of the player while the test thread reads the count, hence the
    // atomic.
    std::atomic<int> calls{0};
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, Bitmap24& bitmap, std::int64_t) {
        ++calls;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                std::uint8_t* p = bitmap.ScanLine(y) + x * 3;
                p[0] = 0;    // blue
                p[1] = 0;    // green
                p[2] = 255;  // red
            }
        // Throws only after painting the whole bitmap, so a red picture on the surface would show
        // that a failed hook's drawing was kept.
        if (throws) throw std::runtime_error("drawing failed");
    });
    ASSERT_TRUE(player.Open(TestClips().videoOnly.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(3));
    Bitmap24 last;
    ASSERT_TRUE(surface.LastPicture(last));
    ASSERT_EQ(last.Width(), 64);
    const std::uint8_t* p = last.ScanLine(24) + 32 * 3;
    const bool red = p[2] > 200 && p[1] < 60 && p[0] < 60;
    // Red is wanted exactly when the hook returned normally; after a throw the picture must appear
    // without the hook's paint.
    EXPECT_EQ(red, !throws) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    EXPECT_GE(calls.load(), 3);
    ASSERT_TRUE(recorder.WaitForState(psEnd));  // a failing hook does not stop playback
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerHook,
                         ::testing::Values(HookCase{"Draws", false}, HookCase{"Throws", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Paused, Redraw has the hook draw the picture on display again, starting
// from the picture as decoded, and nothing else moves.
TEST_F(PlayerPlayback, RedrawWhilePausedDrawsThePictureOnDisplayAgain) {
    std::atomic<bool> rightHalf{false};
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, Bitmap24& bitmap, std::int64_t) {
        // Half of 64 is 32, so the hook paints columns 0 to 31 at first and 32 to 63 once the flag
        // is set. It runs on another thread, which is why the flag is atomic.
        const int from = rightHalf ? bitmap.Width() / 2 : 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = from; x < from + bitmap.Width() / 2; ++x) {
                std::uint8_t* p = bitmap.ScanLine(y) + x * 3;
                p[0] = p[1] = 0;
                p[2] = 255;
            }
    });
    auto red = [](const Bitmap24& b, int x) {
        const std::uint8_t* p = b.ScanLine(24) + x * 3;
        return p[2] > 200 && p[1] < 60 && p[0] < 60;
    };
    ASSERT_TRUE(player.Open(TestClips().videoOnly.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(1));
    player.Pause();
    player.Settle();
    player.Seek(0, true, 400000);
    auto at = [](double t) { return std::abs(t - 0.4) < 0.001; };
    ASSERT_TRUE(surface.WaitFor([&](const MemorySurface& s) { return !s.ShownTimes().empty() && at(s.ShownTimes().back()); },
                                kWaitMs));
    // Cleared before the redraw, so that the one picture counted below comes from it and not from
    // the seek.
    surface.ResetHistory();
    rightHalf = true;
    player.Redraw();
    ASSERT_TRUE(WaitShown(1));
    Bitmap24 last;
    ASSERT_TRUE(surface.LastPicture(last));
    // Column 48 lies in the right half and column 16 in the left. Had the redraw started from the
    // picture already painted, the left half would still be red.
    EXPECT_TRUE(red(last, 48)) << "drawn with what the hook draws now";
    EXPECT_FALSE(red(last, 16)) << "on the picture as decoded";
    ASSERT_EQ(surface.ShownCount(), 1);
    EXPECT_TRUE(at(surface.ShownTimes().back())) << "the same picture";
    EXPECT_TRUE(player.IsPaused());
    EXPECT_EQ(player.Position(), 400000);
}

TEST_F(PlayerPlayback, OpeningAnotherFileStopsTheFirst) {
    ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(1));
    // Opens with the first clip still open and no Stop between; by the time it returns, psStop for
    // the first must already be recorded.
    ASSERT_TRUE(player.Open(TestClips().videoOnly.string(), &surface)) << player.LastErrMsg();
    const std::vector<TPlayState> states = recorder.States();
    ASSERT_FALSE(states.empty());
    EXPECT_NE(std::find(states.begin(), states.end(), psStop), states.end());
    player.Stop(true);
    EXPECT_EQ(recorder.States().back(), psStop);
}

TEST_F(PlayerPlayback, StopWorksWithoutAStateHandler) {
    player.SetOnState(nullptr);
    ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
    player.Stop(true);  // returns: both threads ended
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.State(), psStop);
    EXPECT_EQ(player.Position(), -1);
}

struct OpenFailure {
    const char* name;
    std::string file;     // in a temporary folder; empty: the audio and video clip
    std::string content;  // written into the file when not empty
    bool disableStreams;
    std::string expectedSuffix;
};

class PlayerOpenFailure : public ::testing::TestWithParam<OpenFailure> {
protected:
    static void SetUpTestSuite() { PreparePlayerEnvironment(); }
};

TEST_P(PlayerOpenFailure, GivesFalseWithTheMessage) {
    const OpenFailure& c = GetParam();
    testsupport::TempDir dir;
    std::string file = c.file.empty() ? TestClips().audioVideo.string() : dir.file(c.file).string();
    // Without content nothing is written: the Missing case keeps a path to no file, and
    // StreamsDisabled keeps the good clip untouched.
    if (!c.content.empty()) {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.content.c_str(), f);
        std::fclose(f);
    }
    MemorySurface surface;
    TFFPlayer player;
    if (c.disableStreams) {
        player.SetDisableAudio(true);
        player.SetDisableVideo(true);
    }
    EXPECT_FALSE(player.Open(file, &surface));
    EXPECT_FALSE(player.IsOpen());
    // rfind with position 0 matches only at the very start, so the message must begin with the
    // path as it was given.
    EXPECT_EQ(player.LastErrMsg().rfind(file, 0), 0u) << player.LastErrMsg();
    // Searched for anywhere in the message; where the case gives just ": ", the reason after it is
    // left open.
    EXPECT_NE(player.LastErrMsg().find(c.expectedSuffix), std::string::npos) << player.LastErrMsg();
    EXPECT_EQ(surface.ShownCount(), 0);
}

// The subtitle file is well formed but offers neither sound nor pictures, so it fails with the
// same message as a good clip with both streams disabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerOpenFailure,
    ::testing::Values(OpenFailure{"Missing", "missing.mp4", "", false, ": "},
                      OpenFailure{"NotMedia", "garbage.mp4", "this is not a media file at all\n",
                                  false, ": "},
                      OpenFailure{"StreamsDisabled", "", "", true,
                                  ": could not open codecs, no stream to play."},
                      OpenFailure{"OnlySubtitles", "subtitles.srt",
                                  "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n", false,
                                  ": could not open codecs, no stream to play."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// With a main thread installed, positions and states arrive on it while it
// waits, and stopping from it never deadlocks against those hand-overs.
TEST(PlayerMainThread, EventsRunOnTheMainThreadAndStopDoesNotDeadlock) {
    PreparePlayerEnvironment();
    // Installed before the player exists and uninstalled after the inner block has destroyed it,
    // so the player has a main thread to hand events to for its whole life.
    MainThread::Install();
    {
        MemorySurface surface;
        TFFPlayer player;
        player.SetTriggerEventInMainThread(true);
        const std::thread::id mainId = std::this_thread::get_id();
        // No lock guards these three because the handlers are expected on this very thread;
        // allOnMain stays false once an event came from another.
        std::vector<TPlayState> states;
        int positions = 0;
        bool allOnMain = true;
        player.SetOnState([&](TCustomPlayer*, TPlayState state) {
            allOnMain = allOnMain && std::this_thread::get_id() == mainId;
            states.push_back(state);
        });
        player.SetOnPosition([&](TCustomPlayer*, std::int64_t) {
            allOnMain = allOnMain && std::this_thread::get_id() == mainId;
            ++positions;
        });
        ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
        // WaitServing runs handed-over events while it waits. A plain wait would block the thread
        // they need, and positions would never reach 3.
        ASSERT_TRUE(MainThread::WaitServing([&] { return positions >= 3; },
                                            std::chrono::milliseconds(kWaitMs)));
        player.Stop(true);
        EXPECT_TRUE(allOnMain);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), psPlay);
        EXPECT_EQ(states.back(), psStop);
    }
    MainThread::Uninstall();
}

struct ShapeCase {
    const char* name;
    float aspect;
    SurfaceRect expected;  // in a 200x100 area, for a 64x48 picture
};

class PlayerShape : public PlayerPlayback, public ::testing::WithParamInterface<ShapeCase> {};

// A new aspect while paused redraws the picture at the new shape.
TEST_P(PlayerShape, NewAspectRedrawsWhilePaused) {
    const ShapeCase& c = GetParam();
    // 200x100 is wider than the picture's 4:3, so before the change the picture covers only part
    // of the area, and both new shapes differ from that.
    player.SetOnFileOpen([](TCustomPlayer*, std::int64_t, int, int, int& w, int& h) {
        w = 200;
        h = 100;
    });
    ASSERT_TRUE(player.Open(TestClips().videoOnly.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(1));
    player.Pause();
    player.Settle();
    surface.ResetHistory();
    player.SetAspectRatio(c.aspect);
    ASSERT_TRUE(WaitShown(1));
    const SurfaceRect r = surface.LastRect();
    EXPECT_EQ(r.X, c.expected.X);
    EXPECT_EQ(r.Y, c.expected.Y);
    EXPECT_EQ(r.Width, c.expected.Width);
    EXPECT_EQ(r.Height, c.expected.Height);
    EXPECT_TRUE(player.IsPaused());
}

// At aspect 1 the height of 100 gives a width of 100 and (200 - 100) / 2 = 50 at the left; -1
// takes the whole area.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerShape,
                         ::testing::Values(ShapeCase{"Fill", -1.0f, {0, 0, 200, 100}},
                                           ShapeCase{"Square", 1.0f, {50, 0, 100, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerPlayback, ResizingTheAreaResizesTheSurface) {
    ASSERT_TRUE(player.Open(TestClips().videoOnly.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(1));
    player.Pause();
    player.Settle();
    player.VideoResized(320, 240);
    // Two waits, because the surface can have its new size before a picture has been placed in it.
    // 320x240 is 4:3 like the clip, so the picture's width is the full 320.
    ASSERT_TRUE(surface.WaitFor([](const MemorySurface& s) { return s.Width() == 320; }, kWaitMs));
    ASSERT_TRUE(surface.WaitFor([](const MemorySurface& s) { return s.LastRect().Width == 320; },
                                kWaitMs));
    EXPECT_EQ(player.ScreenWidth(), 320);
    EXPECT_EQ(player.ScreenHeight(), 240);
}

}  // namespace

namespace {

// What the windows do at the end: rewind to the start and play again.
TEST_F(PlayerPlayback, RewindAfterTheEndPlaysAgain) {
    // Counts ends rather than waiting for the state, since the second end has to be told from the
    // first.
    std::atomic<int> ends{0};
    player.SetOnState([&](TCustomPlayer*, TPlayState state) {
        if (state == psEnd) ++ends;
    });
    ASSERT_TRUE(player.Open(TestClips().videoOnly.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(surface.WaitFor([&](const MemorySurface&) { return ends.load() == 1; }, kWaitMs));
    // Leaves out the first run, so the checks below cannot be met by its pictures.
    surface.ResetHistory();
    player.Seek(kSeekAny, true, 0);
    ASSERT_TRUE(surface.WaitFor([&](const MemorySurface&) { return ends.load() == 2; }, kWaitMs));
    const std::vector<double> shown = surface.ShownTimes();
    ASSERT_GE(shown.size(), 10u);
    EXPECT_LT(*std::min_element(shown.begin(), shown.end()), 0.3);
    EXPECT_GT(shown.back(), 0.8);
}

// A relative seek moves from where playback is.
TEST_F(PlayerPlayback, SeekByMovesFromTheCurrentPosition) {
    ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(1));
    player.Pause();
    player.Settle();
    const double before = surface.ShownTimes().back();
    surface.ResetHistory();
    // SeekBy counts in seconds, unlike Seek. From a picture at 0.1 the next one accepted lies
    // between 0.6 and 1.6, half a second either side of the expected 1.1.
    player.SeekBy(0, true, 1.0);
    ASSERT_TRUE(surface.WaitFor(
        [&](const MemorySurface& s) {
            const auto times = s.ShownTimes();
            return !times.empty() && times.back() > before + 0.5;
        },
        kWaitMs));
    const auto times = surface.ShownTimes();
    const double after = *std::find_if(times.begin(), times.end(),
                                       [&](double t) { return t > before + 0.5; });
    EXPECT_LT(after, before + 1.5);
    EXPECT_TRUE(player.IsPaused());
}

}  // namespace

namespace {

struct StopInHandlerCase {
    const char* name;
    bool onMainThread;
};

class PlayerStopInHandler : public ::testing::TestWithParam<StopInHandlerCase> {
protected:
    static void SetUpTestSuite() { PreparePlayerEnvironment(); }
};

// A state handler may stop playback itself, on the main thread or on the
// event thread, without waiting for its own delivery.
TEST_P(PlayerStopInHandler, StopFromTheEndHandler) {
    const bool onMain = GetParam().onMainThread;
    if (onMain) MainThread::Install();
    {
        MemorySurface surface;
        TFFPlayer player;
        player.SetTriggerEventInMainThread(onMain);
        std::mutex lock;
        std::vector<TPlayState> states;
        player.SetOnState([&](TCustomPlayer* sender, TPlayState state) {
            {
                // The inner block frees the lock before Stop is called. Stop leads to psStop
                // through this same handler, which takes the lock again, so holding it across the
                // call would deadlock.
                std::lock_guard<std::mutex> guard(lock);
                states.push_back(state);
            }
            if (state == psEnd) static_cast<TFFPlayer*>(sender)->Stop(true);
        });
        auto stopped = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return !states.empty() && states.back() == psStop;
        };
        ASSERT_TRUE(player.Open(TestClips().videoOnly.string(), &surface)) << player.LastErrMsg();
        ASSERT_TRUE(MainThread::WaitServing(stopped, std::chrono::milliseconds(kWaitMs)));
        EXPECT_FALSE(player.IsOpen());
        // Declared after the player, so it is released before the player is destroyed at the end
        // of the block.
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(std::count(states.begin(), states.end(), psEnd), 1);
    }
    if (onMain) MainThread::Uninstall();
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerStopInHandler,
                         ::testing::Values(StopInHandlerCase{"EventThread", false},
                                           StopInHandlerCase{"MainThread", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A bitmap subtitle is blended into the pictures of its time and gone after it.
TEST_F(PlayerPlayback, SubtitleIsShownInItsTimeOnly) {
    testsupport::TempDir dir;
    const auto clip = dir.file("subtitled.mkv");
    // The subtitle covers the whole 64x48 picture in white from 0.2 to 0.7 s.
    AddSubtitle(TestClips().videoOnly, clip, 64, 48, 0.2, 0.7, 0xFFFFFFFF);
    ASSERT_TRUE(player.Open(clip.string(), &surface)) << player.LastErrMsg();

    // Samples nine points, near the edges and at the middle, so a subtitle that is shifted or too
    // small fails.
    auto allWhite = [](const Bitmap24& b) {
        for (int y : {4, 24, 44})
            for (int x : {4, 32, 60}) {
                const std::uint8_t* p = b.ScanLine(y) + x * 3;
                if (p[0] < 220 || p[1] < 220 || p[2] < 220) return false;
            }
        return true;
    };
    // 0.35 lies well inside the subtitle's time, leaving room for a few more pictures before the
    // pause takes hold.
    ASSERT_TRUE(surface.WaitFor(
        [](const MemorySurface& s) {
            const auto t = s.ShownTimes();
            return !t.empty() && t.back() >= 0.35;
        },
        kWaitMs));
    player.Pause();
    player.Settle();
    Bitmap24 during;
    ASSERT_TRUE(surface.LastPicture(during));
    const double duringTime = surface.ShownTimes().back();
    // On a slow machine the pause could come too late; this stops the test with its own message
    // instead of a misleading colour failure.
    ASSERT_LT(duringTime, 0.65) << "played past the subtitle before the pause";
    EXPECT_TRUE(allWhite(during)) << "at " << duringTime;

    player.Resume();

    player.Settle();
    ASSERT_TRUE(recorder.WaitForState(psEnd));
    // After the end the last picture stays on the surface; its time above 0.8 puts it past the
    // subtitle's end at 0.7.
    Bitmap24 after;
    ASSERT_TRUE(surface.LastPicture(after));
    EXPECT_GT(surface.ShownTimes().back(), 0.8);
    EXPECT_FALSE(allWhite(after));
}

}  // namespace
