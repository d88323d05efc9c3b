// A session's life (start, close), its clocks, pause and seek requests.
#include "player/PlaySession.h"

#include <chrono>

#include "player/CustomPlayer.h"
#include "services/MainThread.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

double WallTime() { return static_cast<double>(av_gettime_relative()) / 1000000.0; }

PlaySession::PlaySession(TCustomPlayer& owner, std::string fileName)
    : owner_(owner), fileName_(std::move(fileName)) {}

PlaySession::~PlaySession() {
    Close();
    av_channel_layout_uninit(&resamplerLayout_);
}

bool PlaySession::StartReading() {
    try {
        readThread_ = std::thread([this] {
            readThread();
            readDone_.Set();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PlaySession::StartRefresh() {
    audioDisplay_ = !HasVideo() && HasAudio() && owner_.surface_ != nullptr;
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
    if (readThread_.joinable()) {
        // The read thread closes the streams; a hook may be handing work to
        // the main thread meanwhile, so the main thread keeps serving.
        MainThread::WaitServing(readDone_);
        readThread_.join();
    }
    if (refreshThread_.joinable()) refreshThread_.join();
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
    if (!MainThread::WaitServing(owner_.seekDone_, milliseconds(250), milliseconds(100)))
        owner_.seekDone_.Set();
    if (abort_.load()) return;
    if (paused_.load()) {
        const double now = WallTime();
        frameTimer_.store(frameTimer_.load() + now + currentDrift_.load() - currentPts_.load());
        if (readPauseResult_.load() != AVERROR(ENOSYS)) currentPts_.store(currentDrift_.load() + now);
        currentDrift_.store(currentPts_.load() - now);
        paused_.store(false);
    } else {
        if (HasVideo() &&
            !MainThread::WaitServing(owner_.frameReady_, milliseconds(250), milliseconds(100)))
            owner_.frameReady_.Set();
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
    owner_.seekDone_.Reset();
    seekRequest_.store(true);
    if (!wait) return;
    using std::chrono::milliseconds;
    MainThread::WaitServing([this] { return owner_.seekDone_.IsSet() || abort_.load(); },
                            milliseconds::max(), milliseconds(100));
    if (HasVideo())
        MainThread::WaitServing([this] { return owner_.frameReady_.IsSet() || abort_.load(); },
                                milliseconds::max(), milliseconds(100));
}

bool PlaySession::EndDrained() {
    if (!eofDrained_.load()) return false;
    if (!HasVideo()) return true;
    std::lock_guard<std::mutex> guard(pictLock_);
    return pictCount_ == 0;
}

int PlaySession::VideoWidth() const { return videoCodec_ ? videoCodec_->width : 0; }
int PlaySession::VideoHeight() const { return videoCodec_ ? videoCodec_->height : 0; }

}  // namespace kolmo
