// SPDX-License-Identifier: GPL-2.0-or-later
// The player's requests return at once and are carried out on its own
// thread: an open of a file that stalls does not hold the caller, a newer
// open or a stop makes an older one out of date (its outcome is never
// reported), and a player goes while one of its opens is stuck.
#include <atomic>
#include <filesystem>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "PlayerTestSupport.h"
#include "player/MemorySurface.h"
#include "support/StalledPipe.h"

using namespace kolmo;
using namespace kolmo::playertest;

namespace {

// Records the outcomes OnOpened delivers.
class OutcomeRecorder {
public:
    void Attach(TCustomPlayer& player) {
        player.SetOnOpened([this](TCustomPlayer*, const TOpenOutcome& outcome) {
            std::lock_guard<std::mutex> guard(lock_);
            outcomes_.push_back(outcome);
            changed_.notify_all();
        });
    }
    std::optional<TOpenOutcome> WaitForOne(int timeoutMs = kWaitMs) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !outcomes_.empty(); }))
            return std::nullopt;
        return outcomes_.front();
    }
    std::vector<TOpenOutcome> All() {
        std::lock_guard<std::mutex> guard(lock_);
        return outcomes_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TOpenOutcome> outcomes_;
};

class PlayerRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PreparePlayerEnvironment(); }
    void SetUp() override { outcomes.Attach(player); }
    // A pipe that serves a Matroska clip's first bytes (64x48, 2 s), then
    // nothing until Finish: Matroska opens without seeking.
    std::unique_ptr<testsupport::StalledPipe> stalledPipe(const std::string& name) {
        const auto clip = dir.file(name + ".source.mkv");
        if (!std::filesystem::exists(clip)) {
            testsupport::ClipSpec spec;
            spec.width = 64;
            spec.height = 48;
            spec.durationSeconds = 2;
            spec.audio = false;
            testsupport::makeClip(clip, spec);
        }
        return std::make_unique<testsupport::StalledPipe>(dir.file(name), clip, 64);
    }

    testsupport::TempDir dir;
    MemorySurface surface;
    TFFPlayer player;
    OutcomeRecorder outcomes;
};

}  // namespace

// BeginOpen returns while the file is still being read; the outcome comes
// once the file can be opened, and the pictures follow.
TEST_F(PlayerRequests, AnOpenThatStallsDoesNotHoldTheCaller) {
    auto pipe = stalledPipe("stalled.mkv");
    const std::uint64_t ticket = player.BeginOpen(pipe->path().string(), &surface);
    const bool stalledWhenReturned = !outcomes.WaitForOne(300).has_value();
    EXPECT_TRUE(stalledWhenReturned) << "BeginOpen returned before the file could be opened";
    EXPECT_FALSE(player.IsOpen());
    pipe->Finish();
    const auto outcome = outcomes.WaitForOne();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->Ticket, ticket);
    EXPECT_TRUE(outcome->Opened) << outcome->Error;
    EXPECT_EQ(outcome->FrameWidth, 64);
    EXPECT_EQ(outcome->FrameHeight, 48);
    EXPECT_NEAR(outcome->Duration, 2000000, 100000);
    player.Stop(true);
}

// Only the newest request's outcome is reported: an open given up for a
// newer one or for a stop says nothing, whatever became of it.
TEST_F(PlayerRequests, ANewerRequestMakesAnOpenOutOfDate) {
    const struct {
        const char* name;
        bool thenOpen;  // a second open, else a stop
    } cases[] = {{"another open", true}, {"a stop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFFPlayer fresh;
        OutcomeRecorder recorded;
        recorded.Attach(fresh);
        auto pipe = stalledPipe(std::string("older-") + (c.thenOpen ? "open" : "stop") + ".mkv");
        const std::uint64_t older = fresh.BeginOpen(pipe->path().string(), &surface);
        std::uint64_t newer = 0;
        if (c.thenOpen)
            newer = fresh.BeginOpen(TestClips().videoOnly.string(), &surface);
        else
            fresh.Stop(false);
        pipe->Finish();
        fresh.Settle();
        if (c.thenOpen) {
            const auto outcome = recorded.WaitForOne();
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->Ticket, newer);
            EXPECT_TRUE(outcome->Opened);
            EXPECT_TRUE(fresh.IsOpen());
        } else {
            EXPECT_FALSE(recorded.WaitForOne(500).has_value());
            EXPECT_FALSE(fresh.IsOpen()) << "the stop came after the open: nothing plays";
        }
        for (const TOpenOutcome& o : recorded.All()) EXPECT_NE(o.Ticket, older);
        fresh.Stop(true);
    }
}

// Pause and Resume are carried out in turn after the open they follow.
TEST_F(PlayerRequests, PauseAskedWhileOpeningAppliesToTheFileOpened) {
    player.BeginOpen(TestClips().videoOnly.string(), &surface);
    player.Pause();
    player.Settle();
    EXPECT_TRUE(player.IsOpen());
    EXPECT_TRUE(player.IsPaused());
    player.Resume();
    player.Settle();
    EXPECT_FALSE(player.IsPaused());
    player.Stop(true);
}

// The player goes while an open is stuck in a read: the stuck reader is left
// to end on its own once the pipe lets it go.
TEST_F(PlayerRequests, APlayerGoesWhileItsOpenIsStuck) {
    auto pipe = stalledPipe("stuck.mkv");
    std::atomic<bool> gone{false}, released{false};
    std::thread release;
    {
        auto doomed = std::make_unique<TFFPlayer>();
        OutcomeRecorder recorded;
        recorded.Attach(*doomed);
        doomed->BeginOpen(pipe->path().string(), &surface);
        while (!pipe->FirstPartWritten()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Should the player wait for the reader, the pipe still lets it go.
        release = std::thread([&] {
            for (int i = 0; i < 300 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            released = true;
            pipe->Finish();
        });
        doomed.reset();
        EXPECT_FALSE(released) << "the player waited for the stuck reader";
        gone = true;
        EXPECT_TRUE(recorded.All().empty()) << "an open given up is not reported";
    }
    release.join();
}
