// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/CustomPlayer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <SDL2/SDL.h>

#include "player/PlaySession.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/MainThread.h"
#include "services/StringFormat.h"

namespace kolmo {

namespace {

// SDL counts the users of its audio subsystem without a lock of its own:
// players that start or stop on different threads (the preview's, a still
// picture's stopping on its own thread) take turns here.
std::mutex& sdlAudioLock() {
    // Created on first use, which the language guards against two threads arriving at once, and
    // shared by the players of the process.
    static std::mutex lock;
    return lock;
}

}  // namespace

using std::chrono::milliseconds;

TCustomPlayer::TCustomPlayer() { resetOpenState(); }

// The order matters: Stop(true) waits until the event thread has passed on psStop, so that thread
// may end only afterwards. The handlers cleared first are no longer found by deliveries that start
// later.
TCustomPlayer::~TCustomPlayer() {
    {
        std::lock_guard<std::mutex> guard(handlersLock_);
        onPosition_ = nullptr;
        onState_ = nullptr;
        onOpened_ = nullptr;
    }
    SetOnHook(nullptr);
    Stop(true);
    endControlThread();
    if (eventThread_.joinable()) {
        // eventThread leaves its loop on this kind alone, so the join below depends on it.
        notifications_.Post(TNotification{nkEndOfDelivery, 0, 0, 0});
        eventThreadDone_.Wait();
        eventThread_.join();
    }
    currentFrameConverter_.Reset();
}

namespace {
// The player whose notification is being delivered on this thread.
thread_local const TCustomPlayer* tDelivering = nullptr;

// Tells SDL which sound system to open: the desktop's sound server, the
// sound card, or (adDefault) what SDL_AUDIODRIVER in the environment says.
// A hint rather than the environment: other threads of the process may be
// reading the environment at any time.
void chooseAudioDriver(TAudioDriver driver) {
    if (driver == adDefault) {
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        return;
    }
    // Override priority is needed because a hint of normal priority gives way to an environment
    // variable of the same name.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver == adDirectSound ? "pulseaudio" : "alsa",
                            SDL_HINT_OVERRIDE);
}
}  // namespace

bool TCustomPlayer::AVLibLoaded() const { return FFLoader().AllLoaded(PlayerLibraries); }

bool TCustomPlayer::LoadAVLib(const std::string& path) {
    FFLoader().SetLibraryPath(path);
    if (!FFLoader().LoadLibraries(PlayerLibraries)) {
        lastErrMsg_ = FFLoader().GetLastErrMsg();
        return false;
    }
    return true;
}

void TCustomPlayer::setLastErrMsg(const std::string& message, bool log) {
    lastErrMsg_ = message;
    if (log) Log(this, llError, message);
}

// Hands out a shared reference, so a caller can go on using the session while closeSession takes
// it away from the player. The object lives until the last such reference is gone, though it may
// be closed by then.
std::shared_ptr<PlaySession> TCustomPlayer::session() const {
    std::lock_guard<std::mutex> guard(sessionLock_);
    return session_;
}

bool TCustomPlayer::IsOpen() const { return session() != nullptr; }

bool TCustomPlayer::IsPaused() const {
    auto s = session();
    return s && s->Paused();
}

// On the control thread. The file before is stopped first; an open that a
// later request makes out of date is given up as soon as that is seen.
TOpenOutcome TCustomPlayer::openNow(const ControlRequest& r) {
    TOpenOutcome outcome;
    outcome.Ticket = r.Ticket;
    const auto failed = [&](const std::string& message) {
        setLastErrMsg(message, true);
        outcome.Error = message;
        return outcome;
    };
    if (!AVLibLoaded()) return failed("libav or libsdl not loaded.");
    stopNow();
    // Stopping can take a while, so a newer request is looked for before anything of this file is
    // set up. The outcome then goes back without an error.
    if (superseded(r.Ticket)) return outcome;

    // Held over the hint and the start together, so that another player cannot change the driver
    // between the two.
    std::unique_lock<std::mutex> sdlGuard(sdlAudioLock());
    chooseAudioDriver(audioDriver_);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
        return failed(StrFormat("Could not initialize SDL with ScreenHandle(%u): %s",
                                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(r.Surface)),
                                SDL_GetError()));
    sdlStarted_ = true;
    // quitSDL takes the same lock, which is not recursive, so it has to be free before a failure
    // path below gets there.
    sdlGuard.unlock();
    av_log(nullptr, AV_LOG_DEBUG, "using audio driver: %s\n",
           SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "none");

    if (disableDisplay_) disableVideo_ = true;
    surface_ = disableDisplay_ ? nullptr : r.Surface;
    // Events left from the file before, such as a repeated Quit, would end the new play thread at
    // once.
    events_.Clear();

    auto s = std::make_shared<PlaySession>(sessionHost_, sessionSettings(), r.FileName);
    if (!s->StartReading()) {
        s.reset();
        quitSDL();
        return failed("SDL_CreateThread() failed.");
    }
    while (s->OpenResult() == 0 && !superseded(r.Ticket)) std::this_thread::sleep_for(milliseconds(2));
    // Only 1 is an opened file. The loop above also ends with 0, when a newer request came in
    // while the reader was still opening.
    if (s->OpenResult() != 1) {
        // A failed reader cleans up after itself; one given up is closed (and
        // left behind when it is stuck in a read).
        while (s->OpenResult() == -1) std::this_thread::sleep_for(milliseconds(2));
        s->Close();
        s.reset();
        resetOpenState();
        quitSDL();
        // Being overtaken by a newer request is not reported as an error.
        if (!superseded(r.Ticket)) outcome.Error = lastErrMsg_;
        return outcome;
    }
    {
        std::lock_guard<std::mutex> guard(sessionLock_);
        session_ = s;
    }
    // Notifications carry this ticket, and the event thread compares it before it calls a handler.
    // It has to be set before the play thread starts, whose first act is to post psPlay.
    playingTicket_.store(r.Ticket);
    s->StartRefresh();
    fileName_ = r.FileName;
    try {
        probe_.AttachContext(s->Format());
    } catch (const std::exception& e) {
        Log(this, llError, e.what());
    }
    // Runs before the play thread exists, so the open handler is done with the file before psPlay
    // is posted.
    fileOpened(outcome);
    // Both signals are reset before the thread starts; done later, this could wipe out the signal
    // of a thread that ended quickly.
    stopDelivered_.Reset();
    playThreadDone_.Reset();
    playThread_ = std::thread([this] { playThread(); });
    outcome.Opened = true;
    return outcome;
}

// On the control thread: asks the play thread to quit and waits for it; a
// play thread that does not answer has its session closed from here.
void TCustomPlayer::stopNow() {
    if (auto s = session()) {
        if (s->Paused()) s->TogglePause();
        events_.Push(PlayEventKind::Quit);
        int counter = 1;
        for (;;) {
            if (playThreadDone_.WaitFor(milliseconds(100))) break;
            if (!session()) break;
            // A play thread busy with an event holds this lock. The round is then repeated without
            // being counted.
            if (!playerLock_.try_lock_for(milliseconds(100))) continue;
            std::lock_guard<std::recursive_timed_mutex> lock(playerLock_, std::adopt_lock);
            if (auto still = session()) {
                ++counter;
                // The counter is 2 at the first check, so Quit is pushed again up to 9 times, and
                // up to 19 times when the session is not inside a read call. After that the
                // session is closed from this thread.
                if (counter <= 10 || (counter <= 20 && !still->InReadCall())) {
                    events_.Push(PlayEventKind::Quit);
                    continue;
                }
                // A play thread that wakes up later finds no session and leaves its loop.
                closeSession();
            }
            break;
        }
    }
    if (playThread_.joinable()) {
        playThreadDone_.Wait();
        playThread_.join();
    }
}

void TCustomPlayer::Stop(bool waitForEnd) {
    const std::uint64_t ticket = ++ticket_;
    request(ControlRequest{ControlRequest::Stop, ticket, {}, nullptr});
    if (!waitForEnd) return;
    Settle();
    // Everything up to psStop reaches the handlers before Stop returns,
    // unless Stop runs inside one of them.
    if (tDelivering == this || !eventThread_.joinable()) return;
    // Handlers may run through MainThread::Call. A main thread that simply blocked here would then
    // wait for a delivery that is itself waiting for the main thread.
    if (handsOver())
        MainThread::WaitServing(stopDelivered_);
    else
        stopDelivered_.Wait();
}

PlaySessionSettings TCustomPlayer::sessionSettings() const {
    PlaySessionSettings settings;
    settings.Surface = surface_;
    settings.FrameWidth = frameWidth_;
    settings.FrameHeight = frameHeight_;
    settings.DisableVideo = disableVideo_;
    settings.DisableAudio = disableAudio_;
    return settings;
}

// Fills in size and duration and lets the open handler adjust the screen size before playback
// starts. The converter is reset under frameLock_ because CurrentFrame may be using it on another
// thread.
void TCustomPlayer::fileOpened(TOpenOutcome& outcome) {
    {
        std::lock_guard<std::mutex> guard(frameLock_);
        currentFrameConverter_.Reset();
    }
    auto s = session();
    TFileOpenEvent handler;
    {
        std::lock_guard<std::mutex> guard(handlersLock_);
        // Copied out so that the handler runs with handlersLock_ free, which setState and the
        // event thread need as well.
        handler = onFileOpen_;
    }
    if (!s) return;
    if (s->HasVideo() && s->VideoWidth() > 0) {
        outcome.FrameWidth = s->VideoWidth();
        outcome.FrameHeight = s->VideoHeight();
    }
    outcome.Duration = s->IsImageSequence() ? 0 : s->FileDuration();
    if (handler) {
        // The handler gets these two locals, and whatever it leaves in them is stored back.
        int screenWidth = screenWidth_.load();
        int screenHeight = screenHeight_.load();
        handler(this, outcome.Duration, outcome.FrameWidth, outcome.FrameHeight, screenWidth, screenHeight);
        screenWidth_.store(screenWidth);
        screenHeight_.store(screenHeight);
    }
    // While either side is still 0, the surface's own size is taken, provided that it has one.
    if (surface_ && (screenWidth_.load() == 0 || screenHeight_.load() == 0) &&
        surface_->Width() > 0 && surface_->Height() > 0) {
        screenWidth_.store(surface_->Width());
        screenHeight_.store(surface_->Height());
    }
}

// Gives back the one use of the audio subsystem that openNow took. sdlStarted_ keeps a second call
// from giving it back twice, which would take it from another player.
void TCustomPlayer::quitSDL() {
    if (sdlStarted_) {
        const std::lock_guard<std::mutex> guard(sdlAudioLock());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted_ = false;
    }
}

// -1 stands for no position, and with lastReported_ empty the next position is reported however
// small the change.
void TCustomPlayer::resetOpenState() {
    position_.store(-1);
    {
        std::lock_guard<std::mutex> guard(positionLock_);
        lastReported_.reset();
    }
}

// Takes the session out under the lock but closes it outside, so that callers of session() do not
// wait for the close. A second call finds nothing and returns, which keeps the cleanup to once per
// session. The probe was attached to the session's format context and is therefore closed before
// it.
void TCustomPlayer::closeSession() {
    std::shared_ptr<PlaySession> s;
    {
        std::lock_guard<std::mutex> guard(sessionLock_);
        s = std::move(session_);
        session_.reset();
    }
    if (!s) return;
    probe_.CloseFile();
    s->Close();
    resetOpenState();
    quitSDL();
}

// However the loop ends, psStop is posted before playThreadDone_ is set, so stopNow does not get
// past its wait before that notification is queued. After an exception no Quit has closed the
// session, so it is done here.
void TCustomPlayer::playThread() {
    try {
        setState(psPlay);
        runEventLoop();
    } catch (const std::exception& e) {
        Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
        std::lock_guard<std::recursive_timed_mutex> lock(playerLock_);
        closeSession();
    }
    setState(psStop);
    playThreadDone_.Set();
}

void TCustomPlayer::runEventLoop() {
    for (;;) {
        // Waits without playerLock_, so that stopNow can get it between events. For the same
        // reason the session is looked up afresh after each wait: it may have been closed
        // meanwhile.
        const PlayEvent event = events_.Wait();
        std::lock_guard<std::recursive_timed_mutex> lock(playerLock_);
        auto s = session();
        if (!s) return;
        switch (event.Kind) {
            case PlayEventKind::Quit:
                closeSession();
                return;
            case PlayEventKind::VideoResize:
                s->Resized(event.Width, event.Height);
                break;
            case PlayEventKind::VideoExpose:
                if (s->Paused())
                    s->Redisplay();
                else
                    s->Display();
                break;
            case PlayEventKind::Alloc:
                s->AllocPicture();
                break;
            case PlayEventKind::Refresh:
                s->Refresh();
                s->RefreshHandled();
                break;
            case PlayEventKind::ResetVideo:
                s->OpenSurface(true);
                s->Display();
                break;
        }
    }
}

void TCustomPlayer::eventThread() {
    for (;;) {
        const TNotification n = notifications_.Take();
        bool end = n.Kind == nkEndOfDelivery;
        // A handler that throws is logged and does not end the thread, which later notifications
        // and a waiting Stop depend on.
        try {
            deliverOutcome();
            if (n.Kind == nkPosition) {
                deliver([this, n] {
                    TPositionEvent handler;
                    {
                        std::lock_guard<std::mutex> guard(handlersLock_);
                        handler = onPosition_;
                    }
                    // The ticket is compared at the moment of the call, not when the event was
                    // queued, so an event of a file that has since been replaced is dropped.
                    if (handler && n.Ticket == openTicket_.load()) handler(this, n.Position);
                });
            } else if (n.Kind == nkState) {
                deliver([this, n] {
                    TPlayStateEvent handler;
                    {
                        std::lock_guard<std::mutex> guard(handlersLock_);
                        handler = onState_;
                    }
                    if (handler && n.Ticket == openTicket_.load()) handler(this, static_cast<TPlayState>(n.State));
                });
            }
        } catch (const std::exception& e) {
            Log(this, llError, e.what());
        }
        // Set even when no handler was called or the handler threw, because Stop may be waiting
        // for it.
        if (n.Kind == nkState && n.State == psStop) stopDelivered_.Set();
        if (end) break;
        // Sleeps until signalled or for 100 ms at most, then looks for an open outcome again.
        if (n.Kind == nkNone) notifications_.Signal().WaitFor(milliseconds(100));
    }
    eventThreadDone_.Set();
}

void TCustomPlayer::deliver(const std::function<void()>& fn) {
    auto guarded = [this, &fn] {
        // The value before is put back rather than null, also after an exception, since a handler
        // of one player can set off a delivery for another on the same thread.
        const TCustomPlayer* outer = tDelivering;
        tDelivering = this;
        try {
            fn();
        } catch (...) {
            tDelivering = outer;
            throw;
        }
        tDelivering = outer;
    };
    if (triggerInMainThread_.load()) {
        MainThread::Call(guarded);
        return;
    }
    // BeginOpen takes its ticket under the same lock: once it has returned,
    // no handler is given an event of the file before.
    std::lock_guard<std::recursive_mutex> delivering(deliveryLock_);
    guarded();
}

void TCustomPlayer::setState(TPlayState state) {
    state_.store(state);
    bool bound;
    {
        std::lock_guard<std::mutex> guard(handlersLock_);
        bound = static_cast<bool>(onState_);
    }
    // psStop always goes through, so a Stop can tell when everything before
    // it has been delivered.
    if (bound || state == psStop) notifications_.Post(TNotification{nkState, state, 0, playingTicket_.load()});
}

void TCustomPlayer::updatePosition(PlaySession& s) {
    if (s.IsImageSequence()) return;
    // Before the first picture the video clock means nothing.
    if (s.HasVideo() && !s.PictureShown()) return;
    std::int64_t position;
    if (s.HasVideo()) {
        // Microseconds from the start of the file: a clock of 12.5 s in a file that starts at
        // 1,400,000 gives 12,500,000 - 1,400,000 = 11,100,000.
        position = std::llround(s.VideoClock() * 1000000.0) - s.FileStartTime();
    } else {
        position = std::llround(s.AudioClock() * 1000000.0) - s.FileStartTime();
        // Sound can be shorter than the file. With 59.8 s of sound in a file of 60 s, a position
        // of 59.8 s becomes 60 s, so that the end is still reached.
        if (s.AudioDuration() > 0 && position >= s.AudioDuration() && position < s.FileDuration())
            position = s.FileDuration();
    }
    bool report = false;
    {
        std::lock_guard<std::mutex> guard(positionLock_);
        if (s.FileDuration() > 0 && position >= s.FileDuration()) {
            position = s.FileDuration();
            // Makes sure that the end itself is reported: after 59,995,000 the end at 60,000,000
            // is only 5000 away and would fall under the limit below, but measured from 0 it
            // passes. Once it is reported the two are equal, and it is not sent again.
            if (lastReported_ && *lastReported_ != position) lastReported_ = 0;
        }
        position_.store(position);
        // Steps of 10 ms or less since the last report are stored in position_ but not sent to the
        // handler.
        if (!lastReported_ || std::llabs(position - *lastReported_) > 10000) {
            lastReported_ = position;
            report = true;
        }
    }
    if (report) {
        bool bound;
        {
            std::lock_guard<std::mutex> guard(handlersLock_);
            bound = static_cast<bool>(onPosition_);
        }
        if (bound) notifications_.Post(TNotification{nkPosition, 0, position, playingTicket_.load()});
    }
    if (!s.IsCaptureDevice() && !s.EndRaised() && s.EndDrained()) {
        setState(psEnd);
        if (s.HasVideo()) s.MarkEndRaised();
    }
}

// A seek that does not wait takes its turn after the pauses and resumes asked
// before it (a rewind at the end, then a pause, then the user's seek).
void TCustomPlayer::Seek(std::uint8_t flags, bool wait, std::int64_t position) {
    if (!wait) {
        // Uses the current ticket instead of drawing a new one as Stop does, since a seek belongs
        // to the file already asked for.
        ControlRequest r{ControlRequest::Seek, ticket_.load(), {}, nullptr};
        r.Position = position;
        r.Flags = flags;
        request(std::move(r));
        return;
    }
    seekNow(flags, wait, position);
}

void TCustomPlayer::seekNow(std::uint8_t flags, bool wait, std::int64_t position) {
    auto s = session();
    if (!s) return;
    // Byte positions go through as given; the limits and the start time below apply to times only.
    if (flags & kSeekByte) {
        s->RequestSeek(position, 0, flags, wait);
        return;
    }
    // Held between 0 and the duration, then moved by the file's start time: 70 s asked for in a
    // file of 60 s that starts at 1.4 s becomes 61.4 s. A negative duration sets no upper limit.
    std::int64_t target = std::max<std::int64_t>(0, position);
    if (s->FileDuration() >= 0 && target > s->FileDuration()) target = s->FileDuration();
    s->RequestSeek(target + s->FileStartTime(), 0, flags, wait);
}

// From the picture on display (or the one a seek is on its way to), so that
// every step goes the way asked, also from a key frame and while paused.
void TCustomPlayer::SeekBy(std::uint8_t flags, bool wait, double increment) {
    if (!wait) {
        ControlRequest r{ControlRequest::SeekBy, ticket_.load(), {}, nullptr};
        r.Increment = increment;
        r.Flags = flags;
        request(std::move(r));
        return;
    }
    seekByNow(flags, wait, increment);
}

void TCustomPlayer::seekByNow(std::uint8_t flags, bool wait, double increment) {
    auto s = session();
    if (!s) return;
    if (flags & kSeekByte) {
        // Turns seconds into bytes by the bit rate, or by 180000 bytes a second when there is
        // none: 10 s at 1,200,000 bits a second are 1,500,000 bytes, without a rate 1,800,000.
        const std::int64_t bitRate = s->Format()->bit_rate;
        const std::int64_t span =
            bitRate > 0 ? std::llround(increment * bitRate / 8.0) : std::llround(increment * 180000.0);
        const std::int64_t target = (s->Format()->pb ? avio_tell(s->Format()->pb) : 0) + span;
        s->RequestSeek(target, span, flags, wait);
        return;
    }
    // A seek still on its way counts before the clock, so that quick steps add up: two steps of 10
    // s from 30 s lead to 50 s, even if the first has not arrived yet.
    std::int64_t now = s->PendingSeekTarget();
    if (now == AV_NOPTS_VALUE) {
        const double clock = s->HasVideo() && s->PictureShown() ? s->VideoClock() : s->MasterClock();
        now = std::llround(clock * 1000000.0);
    }
    // The clock includes the file's start time, so it is taken off here; seekNow adds it again
    // after applying its limits.
    seekNow(flags, wait, now - s->FileStartTime() + std::llround(increment * 1000000.0));
}

void TCustomPlayer::Redraw() {
    if (auto s = session()) s->RequestRedraw();
}

Bitmap24* TCustomPlayer::CurrentFrame() {
    std::int64_t pts;
    return CurrentFrame(pts);
}

// The bitmap stays the player's own and is not to be deleted; a later call or the next file opened
// changes it. pts is in microseconds from the start of the file, or -1 when the result is the
// empty or the black picture.
Bitmap24* TCustomPlayer::CurrentFrame(std::int64_t& pts) {
    pts = -1;
    auto s = session();
    if (!s || !s->HasVideo()) {
        currentBitmap_.SetSize(0, 0);
        return &currentBitmap_;
    }
    AVFramePtr picture;
    double seconds = 0;
    std::lock_guard<std::mutex> guard(frameLock_);
    if (s->CopyShownPicture(picture, seconds) && currentFrameConverter_.Convert(picture.get()) &&
        currentFrameConverter_.Bitmap()) {
        pts = std::llround(seconds * 1000000.0) - s->FileStartTime();
        return currentFrameConverter_.Bitmap();
    }
    // Nothing shown yet: a black picture of the video's size.
    currentBitmap_.SetSize(s->VideoWidth() & ~1, s->VideoHeight() & ~1);
    if (!currentBitmap_.Empty())
        std::fill(currentBitmap_.Bits(),
                  currentBitmap_.Bits() + static_cast<std::size_t>(currentBitmap_.Stride()) *
                                              currentBitmap_.Height(),
                  0);
    return &currentBitmap_;
}

// Only queues the event; the play thread does the work under playerLock_, so the caller does not
// wait for it.
void TCustomPlayer::VideoResized(int width, int height) {
    if (session()) events_.Push(PlayEvent{PlayEventKind::VideoResize, width, height});
}

void TCustomPlayer::VideoExposed() {
    if (session()) events_.Push(PlayEventKind::VideoExpose);
}

void TCustomPlayer::SetAspectRatio(float value) {
    // Stores the new value and gets the old one in a single step. An unchanged ratio ends here and
    // does not have the surface opened again.
    if (aspectRatio_.exchange(value) == value) return;
    if (session()) events_.Push(PlayEventKind::ResetVideo);
}

void TCustomPlayer::SetAudioVolume(TAudioVolume value) {
    // Keeps to the range that MixAudio works with: 200 becomes 128, which leaves the samples
    // unchanged, and -5 becomes 0, which is silence.
    audioVolume_.store(value < 0 ? 0 : value > 128 ? 128 : value);
}

void TCustomPlayer::SetOnHook(THookEvent handler) {
    std::lock_guard<std::mutex> guard(hookLock_);
    onHook_ = std::move(handler);
}

}  // namespace kolmo
