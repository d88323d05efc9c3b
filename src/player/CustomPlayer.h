// The preview player: plays one media file into a VideoSurface with audio on
// the sound device as the master clock, seeking, pause, volume and a hook
// that lets the application draw on every picture. TFFPlayer (FFPlayer.h) is
// the name the application uses.
//
// The application calls the player from its main thread. OnFileOpen runs
// inside Open; OnPosition and OnState come from the player's event thread
// (handed to the main thread, MainThread, only when TriggerEventInMainThread
// is turned on, which no program does: widgets/PlayerRelay queues them);
// OnHook runs on the video decoding thread.
//
// Pictures are shown, hooked and reported upright: a stream that says it is
// to be shown turned (phone videos) is turned here, and the frame size
// OnFileOpen gives is the turned one.
#pragma once

#include <atomic>
#include <cstdint>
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
    // Plays the file into the surface (not owned; it must outlive playback).
    // A null surface plays without showing pictures.
    bool Open(const std::string& fileName, VideoSurface* surface);
    void Stop(bool waitForEnd);
    void Pause();
    void Resume();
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

    void setLastErrMsg(const std::string& message, bool log);
    void setState(TPlayState state);
    // After every refresh, and at the end of the video stream.
    void updatePosition(PlaySession& session);
    void resetOpenState();
    PlaySessionSettings sessionSettings() const;
    void fileOpened();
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
};

}  // namespace kolmo
