// SPDX-License-Identifier: GPL-2.0-or-later
// The display side of a session, run by the play thread: pacing, showing or
// dropping queued pictures, slot allocation and the surface size.
#include <algorithm>
#include <chrono>

#include "player/PictureLayout.h"
#include "player/PlaySession.h"
#include "services/FFmpegLogger.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

namespace {
// Takes decoded pictures out of a two-slot ring as they fall due and puts them on the surface, or
// draws the waveform for a session without video. refreshThread only pushes events; Refresh drops
// or shows the picture at the read index, and displayPicture keeps a reference to it so that
// Redisplay can paint it again. pictLock_ guards the ring's indices and count, shownLock_ the
// picture on display. The surface is opened on first use.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
}  // namespace

void PlaySession::refreshThread() {
    while (!abort_.load()) {
        // exchange returns the old value, so an event is pushed only when the flag was clear.
        // While refreshPending_ stays set, no further event goes out, which keeps slow handling
        // from piling up events.
        if (!refreshPending_.exchange(true)) host().PushEvent(PlayEventKind::Refresh);
        std::this_thread::sleep_for(std::chrono::milliseconds(audioDisplay_ ? 20 : 5));
    }
}

// Under pictLock_.
void PlaySession::updateTiming(VideoPicture& picture, double pts) {
    double delay = pts - lastFramePts_;
    // An unknown, zero or negative gap, or one of ten seconds and more, counts as a break in the
    // timestamps and the previous delay stands in. From 3.96 to 4.00 the delay is 0.04 and is
    // remembered; a jump on to 60.0 uses 0.04 again.
    if (!lastFramePtsKnown_ || delay <= 0 || delay >= 10.0)
        delay = lastFrameDelay_;
    else
        lastFrameDelay_ = delay;
    lastFramePts_ = pts;
    lastFramePtsKnown_ = true;

    if (HasAudio()) {
        // Positive when the video clock is ahead. With a delay of 0.04 the threshold is 0.04 too:
        // a diff of -0.05 cuts the delay to 0, one of +0.05 doubles it to 0.08. Differences of ten
        // seconds or more are not corrected.
        const double diff = VideoClock() - MasterClock();
        const double threshold = std::max(0.01, delay);
        if (std::abs(diff) < 10.0) {
            if (diff <= -threshold)
                delay = 0;
            else if (diff >= threshold)
                delay = 2 * delay;
        }
    }
    // Targets build on one another, not on the current time, so a picture shown late does not push
    // back those after it.
    frameTimer_.store(frameTimer_.load() + delay);
    picture.Target = frameTimer_.load();
}

// Under pictLock_.
void PlaySession::advanceReadIndex() {
    // The count is not checked here, so the caller must know that the ring holds a picture. The
    // notify also wakes videoFlush, which waits for the count to reach zero.
    pictRead_ = (pictRead_ + 1) % 2;
    --pictCount_;
    pictCond_.notify_all();
}

void PlaySession::Refresh() {
    if (HasVideo()) {
        bool dropped = false;
        for (;;) {
            std::unique_lock<std::mutex> guard(pictLock_);
            if (pictCount_ == 0) break;
            VideoPicture& picture = pictures_[pictRead_];
            const double now = WallTime();
            if (now < picture.Target) return;  // not due yet

            if (!picture.Redraw) {
                currentPts_.store(picture.PTS);
                currentDrift_.store(picture.PTS - now);
                currentPos_.store(picture.Pos);
            }
            // The end of this picture: the next one's target if that is queued, else an estimate
            // from videoClockValue_, which the decoder sets to pts plus duration. With target
            // 100.00, pts 4.00 and a clock value of 4.04 the end is 100.04.
            const double next = pictCount_ > 1
                                    ? pictures_[(pictRead_ + 1) % 2].Target
                                    : picture.Target + videoClockValue_.load() - picture.PTS;
            const bool afterSeek = dropAfterSeek_.load();
            // Paused, nothing is late: the picture a seek or a redraw brings is shown.
            const bool late = now > next && !isCaptureDevice_ && !paused_.load() && !picture.Redraw;
            if (late || afterSeek) {
                // handleDecodedFrame compares its counter with this factor, so raising it by 5
                // percent makes the decoder side leave out more pictures before they are queued.
                skipFactor_.store(skipFactor_.load() * 1.05f);
                // A late picture with no successor is still shown unless it is more than half a
                // second over, so a slow decoder does not freeze the display. After a seek each
                // picture is dropped until handleDecodedFrame clears the flag.
                if (pictCount_ > 1 || now > next + 0.5 || afterSeek) {
                    advanceReadIndex();
                    dropped = true;
                    continue;
                }
            }
            // Unlocked so that the decoder can go on queuing during the blending and painting. The
            // slot is given back only by advanceReadIndex, after the lock is taken again.
            guard.unlock();
            // The decoder does not touch the slot at the read index.
            if (subtitleIndex_ >= 0) {
                // Must precede the blending, which takes whatever subtitle stands at the read
                // index without checking whether its time is over.
                retireSubtitles();
                blendSubtitles(picture.Frame.get(), picture.PTS);
            }
            displayPicture(picture);
            guard.lock();
            advanceReadIndex();
            dropped = false;
            break;
        }
        if (dropped) return;
    } else if (audioDisplay_) {
        drawWaveform();
    }
    host().PositionChanged(*this);
}

void PlaySession::displayPicture(const VideoPicture& picture) {
    {
        std::lock_guard<std::mutex> guard(shownLock_);
        // A clone is a new reference to the same buffers, not a copy of the samples; it keeps them
        // alive after the slot lets go of its frame.
        shown_.reset(av_frame_clone(picture.Frame.get()));
        shownPlain_.reset(picture.Plain ? av_frame_clone(picture.Plain.get()) : nullptr);
        shownPts_ = picture.PTS;
        shownAspect_ = picture.SampleAspect;
    }
    pictureShown_.store(true);
    // The seek this picture ends is over (unless another one came since).
    std::int64_t target = picture.StartAt;
    // Compares before clearing: a picture that answers a seek to 5000000 leaves a newer target of
    // 9000000 in place. A failed exchange writes into its first argument, hence the local copy.
    if (target != AV_NOPTS_VALUE) pendingTarget_.compare_exchange_strong(target, AV_NOPTS_VALUE);
    // The position is the picture's before anyone can see the picture.
    host().PositionChanged(*this);
    Redisplay();
}

void PlaySession::Redisplay() {
    VideoSurface* surface = settings_.Surface;
    if (!surface) return;
    if (!surfaceOpen_ && !OpenSurface(false)) return;
    // Taken after OpenSurface, which may lock pictLock_, so the two locks are not nested here. It
    // is held through ShowPicture because the planes passed belong to shown_.
    std::lock_guard<std::mutex> guard(shownLock_);
    if (!shown_) return;
    SurfacePicture out;
    out.Format = AV_PIX_FMT_YUV420P;
    out.Width = shown_->width;
    out.Height = shown_->height;
    for (int i = 0; i < 3; ++i) {
        out.Data[i] = shown_->data[i];
        out.Linesize[i] = shown_->linesize[i];
    }
    out.PTS = shownPts_;
    const SurfaceRect rect = PlacePicture(displayWidth_, displayHeight_, out.Width, out.Height,
                                          shownAspect_, host().AspectRatio());
    surface->ShowPicture(out, rect);
}

void PlaySession::Display() {
    if (!settings_.Surface) return;
    if (!surfaceOpen_ && !OpenSurface(false)) return;
    if (HasVideo())
        Redisplay();
    else if (audioDisplay_)
        drawWaveform();
}

void PlaySession::drawWaveform() {
    VideoSurface* surface = settings_.Surface;
    if (!surface) return;
    if (!surfaceOpen_ && !OpenSurface(false)) return;
    if (displayWidth_ <= 0 || displayHeight_ <= 0) return;
    if (!waveFrame_ || waveFrame_->width != displayWidth_ || waveFrame_->height != displayHeight_) {
        waveFrame_ = makeFrame();
        if (!waveFrame_) return;
        waveFrame_->format = AV_PIX_FMT_BGR24;
        waveFrame_->width = displayWidth_;
        waveFrame_->height = displayHeight_;
        if (av_frame_get_buffer(waveFrame_.get(), 0) < 0) {
            // Dropping the frame makes the next call try again; a kept one would match the size
            // and be drawn into without a buffer.
            waveFrame_.reset();
            return;
        }
    }
    // What is still waiting for the device, less what it played since the
    // last callback.
    const int channels = std::max(1, audioChannels_);
    const std::int64_t last = host().LastAudioCallback();
    const std::int64_t elapsed =
        last > 0 ? std::clamp<std::int64_t>(av_gettime() - last, 0, 1000000) : 0;
    // In sample frames, at two bytes a sample. With 17640 bytes left, two channels, 44100 Hz and
    // 20 ms since the callback: 4410 - 882 = 3528.
    const int delay = AudioBytesLeft() / (2 * channels) -
                      static_cast<int>(elapsed * audioRate_ / 1000000);
    waveform_.Draw(waveFrame_->data[0], waveFrame_->linesize[0], displayWidth_, displayHeight_,
                   channels, delay, paused_.load());
    SurfacePicture out;
    out.Format = AV_PIX_FMT_BGR24;
    out.Width = displayWidth_;
    out.Height = displayHeight_;
    out.Data[0] = waveFrame_->data[0];
    out.Linesize[0] = waveFrame_->linesize[0];
    out.PTS = AudioClock();
    surface->ShowPicture(out, SurfaceRect{0, 0, displayWidth_, displayHeight_});
}

bool PlaySession::OpenSurface(bool force) {
    VideoSurface* surface = settings_.Surface;
    if (!surface) return false;
    int width = host().ScreenWidth();
    int height = host().ScreenHeight();
    if (width <= 0 || height <= 0) {
        std::lock_guard<std::mutex> guard(pictLock_);
        width = allocWidth_;
        height = allocHeight_;
    }
    if (width <= 0 || height <= 0) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    // Compares with the size asked for, not the one granted: a surface that keeps its own size
    // would otherwise be set up anew on each call.
    if (!force && surfaceOpen_ && requestedWidth_ == width && requestedHeight_ == height)
        return true;
    return setSurfaceMode(surface, width, height);
}

bool PlaySession::setSurfaceMode(VideoSurface* surface, int width, int height) {
    // A refusal returns before any field changes, so the state of a surface opened earlier stays
    // as it was.
    if (!surface->SetMode(width, height)) {
        Log(logSender_, llError, "SDL: could not set video mode.");
        return false;
    }
    surfaceOpen_ = true;
    requestedWidth_ = width;
    requestedHeight_ = height;
    displayWidth_ = surface->Width();
    displayHeight_ = surface->Height();
    surface->Clear();
    return true;
}

void PlaySession::Resized(int width, int height) {
    VideoSurface* surface = settings_.Surface;
    if (!surface || width <= 0 || height <= 0) return;
    if (!setSurfaceMode(surface, width, height)) return;
    host().SetScreenSize(width, height);
    // During playback the next picture fills the new area; while paused none may come, so the last
    // one is painted again.
    if (paused_.load()) Redisplay();
}

void PlaySession::AllocPicture() {
    std::unique_lock<std::mutex> guard(pictLock_);
    VideoPicture& slot = pictures_[pictWrite_];
    const int width = allocWidth_;
    const int height = allocHeight_;
    // Released because OpenSurface may lock pictLock_ itself, and std::mutex cannot be locked
    // twice by one thread. The size was copied beforehand for the same reason.
    guard.unlock();
    if (settings_.Surface && !surfaceOpen_) OpenSurface(false);

    AVFramePtr frame = makeFrame();
    if (frame) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) frame.reset();
    }
    guard.lock();
    if (!frame) {
        // Without memory for pictures there is nothing to show: stop the video.
        Log(logSender_, llError, "SDL: could not set video mode.");
        videoQueue_.Abort();
    } else {
        slot.Frame = std::move(frame);
        slot.Width = width;
        slot.Height = height;
    }
    // Set after a failure as well, so that a wait for this flag ends either way.
    slot.Allocated = true;
    pictCond_.notify_all();
}

// The copy shares its buffers with the picture on display, so its samples must not be written in
// place. False means that nothing was shown yet or the clone failed.
bool PlaySession::CopyShownPicture(AVFramePtr& copy, double& pts) {
    std::lock_guard<std::mutex> guard(shownLock_);
    if (!shown_) return false;
    copy.reset(av_frame_clone(shown_.get()));
    pts = shownPts_;
    return copy != nullptr;
}

}  // namespace kolmo
