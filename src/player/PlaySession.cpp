// SPDX-License-Identifier: GPL-2.0-or-later
// A session's life (start, close), its clocks, pause and seek requests.
#include "player/PlaySession.h"

#include <chrono>

#include "services/DisplayRotation.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

double WallTime() { return static_cast<double>(av_gettime_relative()) / 1000000.0; }

PlaySession::PlaySession(PlaySessionHost& host, const PlaySessionSettings& settings,
                         std::string fileName)
    : host_(&host),
      logSender_(host.LogSender()),
      settings_(settings),
      fileName_(std::move(fileName)) {}

namespace {
// How long Close waits for a read thread before leaving it behind.
constexpr auto kReaderWait = std::chrono::seconds(2);
}  // namespace

PlaySession::~PlaySession() {
    // Closed already by its owner, or this is the last step of a read thread
    // that was left behind.
    Close();
    av_channel_layout_uninit(&resamplerLayout_);
}

bool PlaySession::StartReading() {
    try {
        readThread_ = std::thread([this] {
            readThread();
            const std::shared_ptr<PlaySession> last = finishReading();
            // When last held the final reference, the session is gone now.
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::shared_ptr<PlaySession> PlaySession::finishReading() {
    std::lock_guard<std::mutex> guard(readerLock_);
    readDone_.Set();
    return std::move(keepAlive_);
}

bool PlaySession::endReading() {
    if (!readThread_.joinable()) return !readerLeft_;
    if (!readDone_.WaitFor(kReaderWait)) {
        std::lock_guard<std::mutex> guard(readerLock_);
        std::shared_ptr<PlaySession> self = weak_from_this().lock();
        if (!readDone_.IsSet() && self) {
            // Stuck in a read: it finishes on its own and frees the session.
            keepAlive_ = std::move(self);
            readThread_.detach();
            readerLeft_ = true;
            return false;
        }
    }
    readThread_.join();
    return true;
}

void PlaySession::StartRefresh() {
    audioDisplay_ = !HasVideo() && HasAudio() && settings_.Surface != nullptr;
    refreshThread_ = std::thread([this] { refreshThread(); });
}

void PlaySession::Close() {
    abort_.store(true);
    audioQueue_.Abort();
    videoQueue_.Abort();
    subtitleQueue_.Abort();
    subCond_.notify_all();
    {
        std::lock_guard<std::mutex> guard(pictLock_);
    }
    pictCond_.notify_all();
    const bool readerEnded = endReading();
    if (refreshThread_.joinable()) refreshThread_.join();
    closeStreams();
    // Every thread that calls the host has ended; a reader left behind does not call it.
    host_.store(nullptr);
    if (readerEnded) {
        format_.reset();
        io_.reset();
    }
}

double PlaySession::AudioClock() const {
    const int bytesPerSecond = 2 * audioChannels_ * audioRate_;
    std::lock_guard<std::mutex> guard(audioClockLock_);
    if (bytesPerSecond <= 0) return audioClockValue_;
    return audioClockValue_ - static_cast<double>(audioBytesLeft_) / bytesPerSecond;
}

int PlaySession::AudioBytesLeft() const {
    std::lock_guard<std::mutex> guard(audioClockLock_);
    return audioBytesLeft_;
}

double PlaySession::VideoClock() const {
    if (paused_.load()) return currentPts_.load();
    return currentDrift_.load() + WallTime();
}

double PlaySession::MasterClock() const { return HasAudio() ? AudioClock() : VideoClock(); }

void PlaySession::TogglePause() {
    using std::chrono::milliseconds;
    if (!seekDone_.WaitFor(milliseconds(250))) seekDone_.Set();
    if (abort_.load()) return;
    if (paused_.load()) {
        const double now = WallTime();
        frameTimer_.store(frameTimer_.load() + now + currentDrift_.load() - currentPts_.load());
        if (readPauseResult_.load() != AVERROR(ENOSYS)) currentPts_.store(currentDrift_.load() + now);
        currentDrift_.store(currentPts_.load() - now);
        paused_.store(false);
    } else {
        if (HasVideo() &&
            !frameReady_.WaitFor(milliseconds(250)))
            frameReady_.Set();  // a seek's picture still on its way is shown when ready
        if (abort_.load()) return;
        paused_.store(true);
    }
}

void PlaySession::RequestSeek(std::int64_t target, std::int64_t span, int flags, bool wait) {
    if (seekRequest_.load()) return;
    pausedAtSeek_.store(paused_.load());
    seekTarget_ = target;
    seekSpan_ = span;
    seekFlags_ = flags & 0x0f;
    pendingTarget_.store(flags & AVSEEK_FLAG_BYTE ? AV_NOPTS_VALUE : target);
    seekDone_.Reset();
    seekRequest_.store(true);
    if (!wait) return;
    // Checked in short slices: the read thread may still reset the picture
    // event after a close has set it.
    while (!seekDone_.WaitFor(std::chrono::milliseconds(2)) && !abort_.load()) {
    }
    if (HasVideo())
        while (!frameReady_.WaitFor(std::chrono::milliseconds(2)) && !abort_.load()) {
        }
}

bool PlaySession::EndDrained() {
    if (!eofDrained_.load()) return false;
    if (!HasVideo()) return true;
    std::lock_guard<std::mutex> guard(pictLock_);
    return pictCount_ == 0;
}

int PlaySession::VideoWidth() const {
    if (!videoCodec_) return 0;
    return SwapsSides(rotation_) ? videoCodec_->height : videoCodec_->width;
}

int PlaySession::VideoHeight() const {
    if (!videoCodec_) return 0;
    return SwapsSides(rotation_) ? videoCodec_->width : videoCodec_->height;
}

}  // namespace kolmo
