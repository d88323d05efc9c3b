// SPDX-License-Identifier: GPL-2.0-or-later
// The preview player: plays one media file into a VideoSurface with audio on
// the sound device as the master clock, seeking, pause, volume and a hook
// that lets the application draw on every picture. TFFPlayer (FFPlayer.h) is
// the name the application uses.
//
// The application calls the player from its main thread, which never waits
// for it: BeginOpen, Stop(false), Pause and Resume are requests that the
// player's control thread carries out in turn, and BeginOpen's outcome comes
// as OnOpened. Open and Stop(true) are the waiting forms (for callers that
// may wait, and for tearing down). OnFileOpen runs on the control thread
// while the file opens; OnOpened, OnPosition and OnState come from the
// player's event thread (handed to the main thread, MainThread, only when
// TriggerEventInMainThread is turned on, which no program does:
// widgets/PlayerRelay queues them); OnHook runs on the video decoding thread.
//
// Pictures are shown, hooked and reported upright: a stream that says it is
// to be shown turned (phone videos) is turned here, and the frame size
// OnFileOpen gives is the turned one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "player/Notifications.h"
#include "player/PlayEvents.h"
#include "player/PlaySessionHost.h"
#include "player/VideoSurface.h"
#include "probe/AVProbe.h"
#include "services/Bitmap24.h"
#include "services/FrameToBitmap.h"
#include "services/ManualResetEvent.h"

namespace kolmo {

class PlaySession;

enum TPlayState { psPlay = 0, psPause = 1, psResume = 2, psStep = 3, psStop = 4, psEnd = 5 };

// Sound systems: the desktop's sound server or the sound card directly.
enum TAudioDriver { adDefault, adDirectSound, adWaveOut };
// Kept for the component's interface; the player draws into a VideoSurface.
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI };

using TAudioVolume = int;  // 0..128

class TCustomPlayer;

using TFileOpenEvent =
    std::function<void(TCustomPlayer* sender, std::int64_t ADuration, int AFrameWidth,
                       int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
using TPositionEvent = std::function<void(TCustomPlayer* sender, std::int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* sender, TPlayState AState)>;
// What became of a BeginOpen: Ticket is the one BeginOpen returned.
struct TOpenOutcome {
    std::uint64_t Ticket = 0;
    bool Opened = false;
    std::string Error;              // when not opened
    std::int64_t Duration = 0;      // microseconds; 0 for image sequences
    int FrameWidth = -1;            // upright; -1 without video
    int FrameHeight = -1;
};
using TOpenedEvent = std::function<void(TCustomPlayer* sender, const TOpenOutcome& outcome)>;
using THookEvent = std::function<void(TCustomPlayer* sender, Bitmap24& ABitmap, std::int64_t APTS)>;

// Seek flags (the demuxer's): backward 1, byte 2, any frame 4. Only the byte
// flag changes what Seek does: a seek to a time is exact whatever the others say.
constexpr std::uint8_t kSeekBackward = 1;
constexpr std::uint8_t kSeekByte = 2;
constexpr std::uint8_t kSeekAny = 4;

class TCustomPlayer {
public:
    TCustomPlayer();
    virtual ~TCustomPlayer();
    TCustomPlayer(const TCustomPlayer&) = delete;
    TCustomPlayer& operator=(const TCustomPlayer&) = delete;

    // Operations (main thread).
    bool AVLibLoaded() const;
    bool LoadAVLib(const std::string& path);
    // Starts playing the file into the surface (not owned; it must outlive
    // playback; a null surface plays without showing pictures) and returns
    // at once with the open's ticket. The file before is stopped first. The
    // outcome comes as OnOpened, unless a later BeginOpen or Stop came first:
    // then the open is given up (its file closed) and nothing is reported.
    std::uint64_t BeginOpen(const std::string& fileName, VideoSurface* surface);
    // BeginOpen, waiting for its outcome.
    bool Open(const std::string& fileName, VideoSurface* surface);
    // Gives up an open under way and stops playback. Without waitForEnd it
    // returns at once; with it, it returns when every player thread but the
    // event thread is idle and (except inside a handler) psStop was delivered.
    void Stop(bool waitForEnd);
    // Requests, carried out in turn on the control thread.
    void Pause();
    void Resume();
    // Waits until the control thread has carried out every request made
    // so far (for callers that may wait).
    void Settle();
    // Whether every request made so far has been carried out (no wait).
    bool Idle() const;
    // Seeks to a time (microseconds from the start of the file): the
    // picture shown next, also while paused, is the one of that time. With
    // kSeekByte, position is a byte offset and the key frame near it is shown.
    void Seek(std::uint8_t flags, bool wait, std::int64_t position);
    // Seeks by seconds from the picture on display.
    void SeekBy(std::uint8_t flags, bool wait, double increment);
    // While paused: the hook draws the picture on display again (for hosts
    // whose drawing changed). Playing, the next picture shows it anyway.
    void Redraw();
    // The picture on display as a bitmap owned by the player (overwritten by
    // the next call); empty with PTS -1 without a file or video.
    Bitmap24* CurrentFrame();
    Bitmap24* CurrentFrame(std::int64_t& pts);

    // The host's drawing area changed size, or needs the picture again.
    void VideoResized(int width, int height);
    void VideoExposed();

    // Read-only state.
    const std::string& LastErrMsg() const { return lastErrMsg_; }
    std::int64_t Position() const { return position_.load(); }
    TAVProbe& Probe() { return probe_; }
    TPlayState State() const { return static_cast<TPlayState>(state_.load()); }
    bool IsOpen() const;
    bool IsPaused() const;

    // Properties.
    const std::string& About() const { return about_; }
    void SetAbout(const std::string& text) { about_ = text; }
    std::string Version() const { return "2.3"; }
    float AspectRatio() const { return aspectRatio_.load(); }
    void SetAspectRatio(float value);
    TAudioDriver AudioDriver() const { return audioDriver_; }
    void SetAudioDriver(TAudioDriver value) { audioDriver_ = value; }
    TVideoDriver VideoDriver() const { return videoDriver_; }
    void SetVideoDriver(TVideoDriver value) { videoDriver_ = value; }
    TAudioVolume AudioVolume() const { return audioVolume_.load(); }
    void SetAudioVolume(TAudioVolume value);
    bool Mute() const { return mute_.load(); }
    void SetMute(bool value) { mute_.store(value); }
    bool DisableAudio() const { return disableAudio_; }
    void SetDisableAudio(bool value) { disableAudio_ = value; }
    bool DisableVideo() const { return disableVideo_; }
    void SetDisableVideo(bool value) { disableVideo_ = value; }
    bool DisableDisplay() const { return disableDisplay_; }
    void SetDisableDisplay(bool value) { disableDisplay_ = value; }
    int FrameWidth() const { return frameWidth_; }
    void SetFrameWidth(int value) { frameWidth_ = value; }
    int FrameHeight() const { return frameHeight_; }
    void SetFrameHeight(int value) { frameHeight_ = value; }
    int ScreenWidth() const { return screenWidth_.load(); }
    void SetScreenWidth(int value) { screenWidth_.store(value); }
    int ScreenHeight() const { return screenHeight_.load(); }
    void SetScreenHeight(int value) { screenHeight_.store(value); }
    bool Hook() const { return hook_.load(); }
    void SetHook(bool value) { hook_.store(value); }
    bool TriggerEventInMainThread() const { return triggerInMainThread_.load(); }
    void SetTriggerEventInMainThread(bool value) { triggerInMainThread_.store(value); }

    // Events.
    void SetOnFileOpen(TFileOpenEvent handler) {
        std::lock_guard<std::mutex> guard(handlersLock_);
        onFileOpen_ = std::move(handler);
    }
    void SetOnPosition(TPositionEvent handler) {
        std::lock_guard<std::mutex> guard(handlersLock_);
        onPosition_ = std::move(handler);
    }
    void SetOnState(TPlayStateEvent handler) {
        std::lock_guard<std::mutex> guard(handlersLock_);
        onState_ = std::move(handler);
    }
    void SetOnHook(THookEvent handler);
    void SetOnOpened(TOpenedEvent handler) {
        std::lock_guard<std::mutex> guard(handlersLock_);
        onOpened_ = std::move(handler);
    }

private:
    // What the player's sessions may call (CustomPlayerHost.cpp).
    class SessionHost final : public PlaySessionHost {
    public:
        explicit SessionHost(TCustomPlayer& player) : player_(player) {}
        const void* LogSender() const override;
        void OpenFailed(const std::string& text) override;
        void PushEvent(PlayEventKind kind) override;
        void PositionChanged(PlaySession& session) override;
        int ScreenWidth() const override;
        int ScreenHeight() const override;
        void SetScreenSize(int width, int height) override;
        float AspectRatio() const override;
        bool HookActive() override;
        bool CallHook(Bitmap24& bitmap, std::int64_t pts) override;
        void StampAudioCallback(std::int64_t now) override;
        std::int64_t LastAudioCallback() const override;
        int Volume() const override;
        bool Muted() const override;

    private:
        TCustomPlayer& player_;
    };

    // A request for the control thread.
    struct ControlRequest {
        enum Kind { Open, Stop, Pause, Resume, Seek, SeekBy } What = Stop;
        std::uint64_t Ticket = 0;
        std::string FileName;
        VideoSurface* Surface = nullptr;
        std::int64_t Position = 0;  // a Seek's
        double Increment = 0;       // a SeekBy's
        std::uint8_t Flags = 0;
    };

    void setLastErrMsg(const std::string& message, bool log);
    void request(ControlRequest r);
    void controlThread();
    void carryOut(const ControlRequest& r);
    TOpenOutcome openNow(const ControlRequest& r);
    void stopNow();
    void togglePause(bool pause);
    void seekNow(std::uint8_t flags, bool wait, std::int64_t position);
    void seekByNow(std::uint8_t flags, bool wait, double increment);
    bool superseded(std::uint64_t ticket) const { return ticket_.load() != ticket; }
    void publishOutcome(TOpenOutcome outcome);
    void deliverOutcome();
    void startEventThread();
    void endControlThread();
    // Whether this thread's waits must serve the events handed to it.
    bool handsOver() const;
    void setState(TPlayState state);
    // After every refresh, and at the end of the video stream.
    void updatePosition(PlaySession& session);
    void resetOpenState();
    PlaySessionSettings sessionSettings() const;
    void fileOpened(TOpenOutcome& outcome);
    void playThread();
    void eventThread();
    void runEventLoop();
    void closeSession();
    void quitSDL();
    void deliver(const std::function<void()>& fn);
    std::shared_ptr<PlaySession> session() const;

    // Properties.
    std::string about_;
    std::atomic<float> aspectRatio_{0.0f};
    TAudioDriver audioDriver_ = adDefault;
    TVideoDriver videoDriver_ = vdDefault;
    std::atomic<int> audioVolume_{128};
    std::atomic<bool> mute_{false};
    bool disableAudio_ = false;
    bool disableVideo_ = false;
    bool disableDisplay_ = false;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    std::atomic<int> screenWidth_{0};
    std::atomic<int> screenHeight_{0};
    std::atomic<bool> hook_{false};
    std::atomic<bool> triggerInMainThread_{false};

    std::mutex handlersLock_;
    TFileOpenEvent onFileOpen_;
    TPositionEvent onPosition_;
    TPlayStateEvent onState_;
    TOpenedEvent onOpened_;
    std::mutex hookLock_;
    THookEvent onHook_;

    // State.
    std::string fileName_;
    std::string lastErrMsg_;
    std::atomic<std::int64_t> position_{-1};
    std::mutex positionLock_;
    std::optional<std::int64_t> lastReported_;
    std::atomic<int> state_{psStop};
    std::atomic<std::int64_t> lastAudioCallback_{0};
    bool sdlStarted_ = false;

    TAVProbe probe_;
    TFrameToBitmap currentFrameConverter_;
    Bitmap24 currentBitmap_;

    // The session and the threads around it. Threads that use the session
    // hold a reference, so it outlives a close that happens meanwhile; it
    // calls the host only until it is closed.
    SessionHost sessionHost_{*this};
    mutable std::mutex sessionLock_;
    std::shared_ptr<PlaySession> session_;
    std::recursive_timed_mutex playerLock_;
    VideoSurface* surface_ = nullptr;
    PlayEventQueue events_;
    std::thread playThread_;
    std::thread eventThread_;
    ManualResetEvent playThreadDone_{true};
    ManualResetEvent eventThreadDone_{true};
    ManualResetEvent stopDelivered_{true};
    NotificationRing notifications_;

    // The control thread and its requests. ticket_ counts BeginOpen and Stop
    // requests: a request made under an older ticket is out of date.
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<std::uint64_t> openTicket_{0};     // the newest BeginOpen's
    std::atomic<std::uint64_t> playingTicket_{0};  // the open session's
    mutable std::mutex controlLock_;
    std::condition_variable controlWake_;
    std::condition_variable controlIdle_;
    std::deque<ControlRequest> requests_;
    bool controlBusy_ = false;
    bool controlQuit_ = false;
    std::thread controlThread_;
    // The newest outcome: waiting for the event thread, and for Open.
    std::mutex outcomeLock_;
    std::condition_variable outcomeKnown_;
    std::optional<TOpenOutcome> undelivered_;
    std::uint64_t lastOutcomeTicket_ = 0;
    bool lastOpened_ = false;
    // Held while a notification is checked and handed over, and while
    // BeginOpen takes a new ticket: a handler never gets an event of the
    // file before once BeginOpen has returned.
    std::recursive_mutex deliveryLock_;
    // CurrentFrame (caller) against a file opening (control thread).
    std::mutex frameLock_;
};

}  // namespace kolmo
