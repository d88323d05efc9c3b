// SPDX-License-Identifier: GPL-2.0-or-later
#include "PlayerTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "services/FFmpegLoader.h"

namespace kolmo::playertest {

// Provides what the player tests have in common: an environment without sound hardware, two small
// clips, a measure for comparing pictures, and a recorder of player events.
// PreparePlayerEnvironment belongs before the first player is opened. The recorder's callbacks
// store each event under a lock and wake whoever waits, so a test can block in WaitForState while
// the player works.
void PreparePlayerEnvironment() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(FFLoader().LoadLibraries(PlayerLibraries)) << FFLoader().GetLastErrMsg();
}

const Clips& TestClips() {
    // Built on the first call and kept until the process ends, together with the temporary folder
    // that holds the clips.
    static const std::unique_ptr<Clips> clips = [] {
        auto c = std::make_unique<Clips>();
        testsupport::ClipSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.gopSize = 5;
        spec.durationSeconds = 2.0;
        c->audioVideo = c->dir.file("av.mp4");
        testsupport::makeClip(c->audioVideo, spec);

        spec.audio = false;
        spec.durationSeconds = 1.0;
        c->videoOnly = c->dir.file("video.mp4");
        testsupport::makeClip(c->videoOnly, spec);

        return c;
    }();
    return *clips;
}

double PictureDistance(const Bitmap24& a, const Bitmap24& b) {
    // Empty pictures also count as fully different, which keeps the division below from having a
    // zero divisor.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Empty()) return 255.0;
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width() * 3; ++x) sum += std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]);
    return sum / (3.0 * a.Width() * a.Height());
}

void EventRecorder::Attach(TCustomPlayer& player) {
    player.SetTriggerEventInMainThread(false);
    // The callbacks keep a pointer to this recorder, so it must outlive the player.
    player.SetOnState([this](TCustomPlayer*, TPlayState state) {
        {
            // The lock is released before the notification, so a woken waiter can take it at once.
            std::lock_guard<std::mutex> guard(lock_);
            states_.push_back(state);
        }
        changed_.notify_all();
    });
    player.SetOnPosition([this](TCustomPlayer*, std::int64_t pts) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            positions_.push_back(pts);
        }
        changed_.notify_all();
    });
}

bool EventRecorder::WaitForState(TPlayState state, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        // Searches everything recorded since Attach, so a state that came and went before the call
        // still counts.
        return std::find(states_.begin(), states_.end(), state) != states_.end();
    });
}

std::vector<TPlayState> EventRecorder::States() {
    std::lock_guard<std::mutex> guard(lock_);
    return states_;
}

std::vector<std::int64_t> EventRecorder::Positions() {
    std::lock_guard<std::mutex> guard(lock_);
    return positions_;
}

}  // namespace kolmo::playertest
