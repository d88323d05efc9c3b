// SPDX-License-Identifier: GPL-2.0-or-later
// The player as its sessions see it: the calls a session's threads make back
// into the player that runs it.
#include "player/CustomPlayer.h"
#include "services/FFmpegLogger.h"

namespace kolmo {

// Forwards a session's calls to the one player it refers to and keeps no state of its own. Plain
// values such as volume, mute and the audio callback's time cross between threads in the player's
// atomics. The hook handler can't be atomic, so it is read under hookLock_.
const void* TCustomPlayer::SessionHost::LogSender() const { return &player_; }

void TCustomPlayer::SessionHost::OpenFailed(const std::string& text) {
    player_.setLastErrMsg(text, false);
}

void TCustomPlayer::SessionHost::PushEvent(PlayEventKind kind) { player_.events_.Push(kind); }

void TCustomPlayer::SessionHost::PositionChanged(PlaySession& session) {
    player_.updatePosition(session);
}

int TCustomPlayer::SessionHost::ScreenWidth() const { return player_.ScreenWidth(); }

int TCustomPlayer::SessionHost::ScreenHeight() const { return player_.ScreenHeight(); }

void TCustomPlayer::SessionHost::SetScreenSize(int width, int height) {
    player_.SetScreenWidth(width);
    player_.SetScreenHeight(height);
}

float TCustomPlayer::SessionHost::AspectRatio() const { return player_.AspectRatio(); }

bool TCustomPlayer::SessionHost::HookActive() {
    // The flag is tested first, so with hooking off no lock is taken.
    if (!player_.hook_.load()) return false;
    std::lock_guard<std::mutex> guard(player_.hookLock_);
    return static_cast<bool>(player_.onHook_);
}

bool TCustomPlayer::SessionHost::CallHook(Bitmap24& bitmap, std::int64_t pts) {
    THookEvent handler;
    {
        // Copied under the lock but called after its release: hookLock_ isn't recursive, and a
        // slow handler would hold up HookActive.
        std::lock_guard<std::mutex> guard(player_.hookLock_);
        handler = player_.onHook_;
    }
    // The handler may have been cleared since HookActive said yes.
    if (!handler) return false;
    std::lock_guard<std::recursive_mutex> canvas(bitmap.Mutex());
    // A std::exception from the handler is logged and becomes false, so it doesn't unwind into the
    // calling session.
    try {
        handler(&player_, bitmap, pts);
    } catch (const std::exception& e) {
        Log(&player_, llError, std::string("Error occurs OnHook: ") + e.what());
        return false;
    }
    return true;
}

void TCustomPlayer::SessionHost::StampAudioCallback(std::int64_t now) {
    player_.lastAudioCallback_.store(now);
}

std::int64_t TCustomPlayer::SessionHost::LastAudioCallback() const {
    return player_.lastAudioCallback_.load();
}

int TCustomPlayer::SessionHost::Volume() const { return player_.AudioVolume(); }

bool TCustomPlayer::SessionHost::Muted() const { return player_.Mute(); }

}  // namespace kolmo
