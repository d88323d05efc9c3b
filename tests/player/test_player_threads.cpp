// SPDX-License-Identifier: GPL-2.0-or-later
// The player's threads against the rest of the process: a read that never
// returns, a main thread that is busy, the environment other threads read.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "BrokenAudioClip.h"
#include "PlayerTestSupport.h"
#include "player/MemorySurface.h"
#include "services/FFmpegLogger.h"
#include "services/MainThread.h"
#include "support/StalledPipe.h"

using namespace kolmo;
using namespace kolmo::playertest;
using namespace std::chrono_literals;

namespace {

// Stop ends playback even while the read thread waits inside a read that
// does not return (a stalled share or pipe): it leaves that thread behind.
TEST(PlayerThreads, StopReturnsWhileTheReadThreadIsStuck) {
    PreparePlayerEnvironment();
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.durationSeconds = 3.0;
    const auto clip = dir.file("av.mkv");
    testsupport::makeClip(clip, spec);
    // All but the end of the file, then nothing.
    const auto firstPart = static_cast<std::size_t>(std::filesystem::file_size(clip)) - 4000;
    testsupport::StalledPipe pipe(dir.file("av.fifo"), clip, firstPart);

    MemorySurface surface;
    TFFPlayer player;
    ASSERT_TRUE(player.Open(pipe.path().string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(surface.WaitFor([](const MemorySurface& s) { return s.ShownCount() >= 3; }, kWaitMs));

    // Should Stop not return, the rest of the file is sent after a while,
    // which lets the read go on: the test then fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> l(m);
        if (cv.wait_for(l, 15s, [&] { return stopped; })) return;
        rescued = true;
        l.unlock();
        pipe.Finish();
    });
    player.Stop(true);
    {
        std::lock_guard<std::mutex> l(m);
        stopped = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(rescued) << "Stop waited for the stuck read";
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.State(), psStop);
    // The rest of the file lets the thread left behind end and free what it kept.
    pipe.Finish();
}

// Reading the stream information of a slow file does not hold up codec
// opens elsewhere in the process (conversions, other players, probes).
TEST(PlayerThreads, ASlowFileLeavesTheCodecLockFree) {
    PreparePlayerEnvironment();
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;  // a first picture far larger than the part sent first
    spec.width = 640;
    spec.height = 480;
    const auto clip = dir.file("av.mkv");
    testsupport::makeClip(clip, spec);

    TFFLogger& logger = TFFLogger::Logger();
    const TLogLevel savedLevel = logger.LogLevel();
    logger.SetLogLevel(llDebug);  // the libraries say when they read the stream information
    logger.SetTriggerEventInMainThread(false);
    std::mutex m;
    std::condition_variable cv;
    bool readingInfo = false;
    logger.SetOnLog([&](const TLogInfo& info) {
        if (info.Msg.find("Before avformat_find_stream_info()") == std::string::npos) return;
        std::lock_guard<std::mutex> l(m);
        readingInfo = true;
        cv.notify_all();
    });

    MemorySurface surface;
    TFFPlayer player;
    std::atomic<bool> returned{false};
    bool sawReading = false;
    bool stillOpening = false;
    bool codecLockFree = false;
    testsupport::StalledPipe pipe(dir.file("av.fifo"), clip, 2100);
    // Open waits for the file on this thread (the player's calls come from
    // the main thread); another looks while it waits, then lets it go on.
    std::jthread observer([&] {
        {
            std::unique_lock<std::mutex> l(m);
            sawReading = cv.wait_for(l, 20s, [&] { return readingInfo; });
        }
        stillOpening = !returned;
        codecLockFree = testsupport::CodecLockIsFree();
        pipe.Finish();
    });
    const bool opened = player.Open(pipe.path().string(), &surface);
    returned = true;
    observer.join();
    EXPECT_TRUE(sawReading);
    EXPECT_TRUE(stillOpening) << "the first part of the file was enough";
    EXPECT_TRUE(codecLockFree) << "reading the stream information holds the codec lock";
    logger.SetOnLog(nullptr);
    logger.SetLogLevel(savedLevel);
    logger.SetTriggerEventInMainThread(true);
    EXPECT_TRUE(opened) << player.LastErrMsg();
    player.Stop(true);
}

// The sound device's callback never waits for the main thread: while the
// main thread is busy, a broken packet that the decoder complains about does
// not stop the sound, and the complaint reaches the main thread afterwards.
TEST(PlayerThreads, SoundGoesOnWhileTheMainThreadIsBusy) {
    PreparePlayerEnvironment();
    testsupport::TempDir dir;
    const auto clip = dir.file("broken.mkv");
    WriteBrokenAudioClip(clip, 1.0, 0.3);

    TFFLogger& logger = TFFLogger::Logger();
    const TLogLevel savedLevel = logger.LogLevel();
    logger.SetLogLevel(llError);  // the decoder's complaint, nothing of the reading
    logger.SetTriggerEventInMainThread(true);
    std::vector<TLogInfo> lines;  // main thread only
    logger.SetOnLog([&](const TLogInfo& info) { lines.push_back(info); });
    MainThread::Install();
    {
        MemorySurface surface;
        EventRecorder recorder;
        TFFPlayer player;
        recorder.Attach(player);  // states arrive on the player's event thread
        ASSERT_TRUE(player.Open(clip.string(), &surface)) << player.LastErrMsg();
        // Busy: nothing is served on the main thread until the end.
        EXPECT_TRUE(recorder.WaitForState(psEnd)) << "the sound stopped at the broken packet";
        player.Stop(true);
        MainThread::ProcessPending();
    }
    MainThread::Uninstall();
    logger.SetOnLog(nullptr);
    logger.SetLogLevel(savedLevel);
    ASSERT_FALSE(lines.empty()) << "the decoder's complaint was lost";
    for (const TLogInfo& line : lines) EXPECT_NE(line.ThreadID, CurrentThreadId()) << line.Msg;
}

// The sound system is chosen through SDL itself: the process environment,
// which other threads may read at any time, stays as it is.
TEST(PlayerThreads, ChoosingTheSoundSystemLeavesTheEnvironmentAlone) {
    PreparePlayerEnvironment();
    MemorySurface surface;
    TFFPlayer player;
    player.SetAudioDriver(adDirectSound);
    if (player.Open(TestClips().audioVideo.string(), &surface)) {
        EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "pulseaudio");
        player.Stop(true);
    } else {  // no sound server here
        EXPECT_EQ(player.LastErrMsg().rfind("Could not initialize SDL with ScreenHandle(", 0), 0u)
            << player.LastErrMsg();
    }
    EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");

    player.SetAudioDriver(adDefault);  // what the environment says
    ASSERT_TRUE(player.Open(TestClips().audioVideo.string(), &surface)) << player.LastErrMsg();
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
    player.Stop(true);
}

}  // namespace
