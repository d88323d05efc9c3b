// SPDX-License-Identifier: GPL-2.0-or-later
// The state of one opened file and the threads that play it: the read thread
// (ReadThread.cpp) fills the packet queues, the video thread
// (VideoDecoder.cpp, PictureQueue.cpp) fills the picture queue with upright
// pictures, the audio device's callback
// (AudioOutput.cpp) plays sound and keeps the master clock, the refresh
// thread paces the play thread, which shows pictures (SessionDisplay.cpp).
//
// The owning player creates a session in Open with its settings and the host
// it answers to (PlaySessionHost.h), waits for the read thread to open the
// file, and destroys it when playback is closed.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL_audio.h>

#include "player/PacketQueue.h"
#include "player/PlaySessionHost.h"
#include "player/Waveform.h"
#include "services/AVPtr.h"
#include "services/FrameToBitmap.h"
#include "services/ManualResetEvent.h"
#include "services/UprightFilter.h"

namespace kolmo {

// One slot of the subtitle queue: a decoded bitmap subtitle, its palette in
// Y, U, V and alpha (0xAAYYUUVV).
class SubPicture {
public:
    SubPicture() = default;
    ~SubPicture() { Free(); }
    SubPicture(const SubPicture&) = delete;
    SubPicture& operator=(const SubPicture&) = delete;

    void Take(AVSubtitle& sub, double pts) {
        Free();
        Sub = sub;
        sub = AVSubtitle{};
        PTS = pts;
        Used = true;
    }
    void Free() {
        if (Used) avsubtitle_free(&Sub);
        Used = false;
    }

    double PTS = 0.0;
    AVSubtitle Sub{};
    bool Used = false;
};

// One slot of the picture queue.
struct VideoPicture {
    double PTS = 0.0;     // seconds
    std::int64_t Pos = -1;  // byte position in the file
    double Target = 0.0;  // wall time (seconds) at which to show it
    AVFramePtr Frame;     // YUV 4:2:0 at the even size below the decoded one, upright
    AVFramePtr Plain;     // with a hook: the same before the hook drew on it
    int Width = 0;
    int Height = 0;
    AVRational SampleAspect{0, 1};
    // The first picture at or after this seek target (AV_TIME_BASE units).
    std::int64_t StartAt = AV_NOPTS_VALUE;
    bool Redraw = false;  // the picture on display again, drawn anew
    bool Allocated = false;
};

// What goes with a picture into the queue.
struct QueuedPictureInfo {
    double PTS = 0.0;
    std::int64_t Pos = -1;
    AVRational SampleAspect{0, 1};
    std::int64_t StartAt = AV_NOPTS_VALUE;
    bool Redraw = false;
};

class PlaySession : public std::enable_shared_from_this<PlaySession> {
public:
    PlaySession(PlaySessionHost& host, const PlaySessionSettings& settings, std::string fileName);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Starts the read thread; it opens the file and sets OpenResult.
    bool StartReading();
    // Starts the refresh thread (after a successful open).
    void StartRefresh();
    // Aborts the session, ends its threads, closes its streams and lets go
    // of the host. A read thread stuck in a read that does not return is
    // left behind after a short wait: it keeps the session alive and frees
    // it (with the demuxer) when the read returns, touching nothing of the
    // player.
    void Close();

    // Clocks, in seconds.
    double AudioClock() const;
    double VideoClock() const;
    double MasterClock() const;

    void TogglePause();
    bool Paused() const { return paused_.load(); }
    // Asks the read thread to seek. A seek to a time (target in AV_TIME_BASE
    // units, stream time) shows the picture of that time; a byte seek
    // (AVSEEK_FLAG_BYTE) goes to the key frame near target, span telling the
    // direction.
    void RequestSeek(std::int64_t target, std::int64_t span, int flags, bool wait);
    bool SeekPending() const { return seekRequest_.load(); }
    // The time of the last seek whose picture has not been shown yet;
    // AV_NOPTS_VALUE when none.
    std::int64_t PendingSeekTarget() const { return pendingTarget_.load(); }
    // Paused: the hook draws the picture on display again.
    void RequestRedraw() { redrawRequested_.store(true); }

    // Play-thread work.
    void Refresh();
    void Redisplay();
    void Display();
    void AllocPicture();
    bool OpenSurface(bool force);
    void Resized(int width, int height);
    void RefreshHandled() { refreshPending_.store(false); }

    // The picture last shown, with its time in seconds; false when none.
    bool CopyShownPicture(AVFramePtr& copy, double& pts);

    // State the component reads.
    int OpenResult() const { return openResult_.load(); }
    bool HasAudio() const { return audioIndex_ >= 0; }
    bool HasVideo() const { return videoIndex_ >= 0; }
    bool IsImageSequence() const { return isImageSequence_; }
    bool IsCaptureDevice() const { return isCaptureDevice_; }
    // The file is read to its end and every queue is empty.
    bool EndDrained();
    // A picture has been shown since the open (the video clock runs).
    bool PictureShown() const { return pictureShown_.load(); }
    bool EndRaised() const { return endRaised_.load(); }
    void MarkEndRaised() { endRaised_.store(true); }
    std::int64_t FileStartTime() const { return fileStartTime_; }
    std::int64_t FileDuration() const { return fileDuration_; }
    std::int64_t AudioDuration() const { return audioDuration_; }
    // The size of the video's pictures as shown (upright).
    int VideoWidth() const;
    int VideoHeight() const;
    // Clockwise degrees the pictures are turned by to show them upright.
    int Rotation() const { return rotation_; }
    AVFormatContext* Format() const { return format_.get(); }
    bool InReadCall() const { return inReadCall_.load(); }

private:
    // ReadThread.cpp
    void readThread();
    // The read thread's last step; the session it returns may be the last
    // reference to this one.
    std::shared_ptr<PlaySession> finishReading();
    // Waits a while for the read thread, then joins it or leaves it behind.
    // True when it has ended.
    bool endReading();
    void closeStreams();
    bool openFile();
    void readLoop();
    void doSeek();
    // Puts the demuxer before the seek target; the library's result.
    int seekFile();
    int openStream(int index);
    void closeAudioStream();
    void closeVideoStream();
    void closeSubtitleStream();
    // Joins a decoding thread; the main thread keeps serving hand-overs
    // meanwhile (the thread may be logging or running a hook through it).
    static void joinEnded(std::thread& thread, ManualResetEvent& done);
    // Ends a decoding thread that waits on its packet queue or on cond
    // (under lock), then frees its decoder.
    static void endDecoder(PacketQueue& queue, std::mutex& lock, std::condition_variable& cond,
                           std::thread& thread, ManualResetEvent& done, AVCodecContextPtr& codec);
    static int interruptCallback(void* opaque);

    // Subtitles.cpp
    void subtitleThread();
    void retireSubtitles();
    void blendSubtitles(AVFrame* frame, double pts);

    // VideoDecoder.cpp
    void videoThread();
    bool waitWhilePaused();
    bool receivePicture(AVFrame* frame);
    void sendPacket(const AVPacket* packet);
    void videoFlush(std::int64_t startAt);
    double frameDuration(AVFrame* frame) const;
    bool holdBackBeforeStart(AVFrame* frame, double duration);
    void passHeldBack();
    void handleDecodedFrame(AVFrame* frame);

    // PictureQueue.cpp
    int queuePicture(const AVFrame* frame, double pts, std::int64_t pos, std::int64_t startAt);
    VideoPicture* freeSlot(int width, int height);
    const AVFrame* turnUpright(const AVFrame* frame);
    bool fillSlot(VideoPicture& slot, const AVFrame* frame, int width, int height);
    void finishSlot(VideoPicture& slot, const QueuedPictureInfo& info);
    void keepPlain(VideoPicture& slot);
    void runHook(VideoPicture& slot, double pts);
    void redrawShown();

    // AudioOutput.cpp
    bool openAudioDevice();
    void closeAudioDevice();
    static void audioCallback(void* opaque, Uint8* stream, int len);
    void fillAudio(Uint8* stream, int len);
    int AudioBytesLeft() const;
    int decodeAudioChunk();
    int convertAudioFrame(const AVFrame* frame);
    int skipBeforeStart(double start, int bytes);

    // SessionDisplay.cpp
    // Sets the surface to a size and clears it; false (logged) when it cannot.
    bool setSurfaceMode(VideoSurface* surface, int width, int height);
    void refreshThread();
    void displayPicture(const VideoPicture& picture);
    void updateTiming(VideoPicture& picture, double pts);
    void advanceReadIndex();
    void drawWaveform();

    // Valid until Close lets go of it (null from then on).
    PlaySessionHost& host() const { return *host_.load(); }

    std::atomic<PlaySessionHost*> host_;
    const void* const logSender_;  // the host's, kept for a read thread left behind
    const PlaySessionSettings settings_;
    const std::string fileName_;

    std::thread readThread_;
    std::thread refreshThread_;
    std::thread videoThread_;
    std::thread subtitleThread_;

    // Flags.
    std::atomic<bool> abort_{false};
    std::atomic<bool> paused_{false};
    bool lastPaused_ = false;
    std::atomic<bool> seekRequest_{false};
    int seekFlags_ = 0;
    std::int64_t seekTarget_ = 0;
    std::int64_t seekSpan_ = 0;
    std::atomic<int> readPauseResult_{0};
    std::atomic<int> openResult_{0};
    bool isImageSequence_ = false;
    bool isCaptureDevice_ = false;
    std::atomic<bool> eofReported_{false};
    std::atomic<bool> eofDrained_{false};
    std::atomic<bool> endRaised_{false};
    std::atomic<bool> inReadCall_{false};
    std::atomic<bool> pausedAtSeek_{false};
    std::atomic<bool> dropAfterSeek_{false};
    std::atomic<bool> flushSeen_{false};
    std::atomic<bool> refreshPending_{false};
    std::atomic<bool> pictureShown_{false};
    std::atomic<bool> redrawRequested_{false};
    std::atomic<std::int64_t> pendingTarget_{AV_NOPTS_VALUE};
    // A seek has been carried out (set while none is pending); the video
    // thread has queued a picture since the last seek (or gave up). The
    // session's own, so a read thread left behind touches nothing else.
    ManualResetEvent seekDone_{true};
    ManualResetEvent frameReady_{true};
    ManualResetEvent readDone_{false};
    ManualResetEvent videoDone_{true};     // reset while the video thread runs
    ManualResetEvent subtitleDone_{true};  // reset while the subtitle thread runs
    std::mutex readerLock_;
    // Set when Close leaves a stuck read thread behind; that thread drops it.
    std::shared_ptr<PlaySession> keepAlive_;
    bool readerLeft_ = false;

    // File times, microseconds.
    std::int64_t fileStartTime_ = 0;
    std::int64_t fileDuration_ = -1;
    std::int64_t audioDuration_ = -1;

    // Demuxer and streams. The I/O context of a "unicode:" name outlives the demuxer.
    LibraryIOPtr io_;
    AVInputContextPtr format_;
    int audioIndex_ = -1;
    int videoIndex_ = -1;
    int subtitleIndex_ = -1;
    AVStream* subtitleStream_ = nullptr;
    AVCodecContextPtr subtitleCodec_;
    AVStream* audioStream_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVCodecContextPtr audioCodec_;  // opened and freed under CodecLock
    AVCodecContextPtr videoCodec_;
    int rotation_ = 0;  // set before the video thread starts

    // Clocks and picture timing.
    // The audio clock as published by the device callback: the end of the
    // audio decoded so far and the decoded bytes not yet handed to the
    // device, always updated together.
    mutable std::mutex audioClockLock_;
    double audioClockValue_ = 0.0;
    int audioBytesLeft_ = 0;
    std::atomic<double> videoClockValue_{0.0};   // time of the next decoded picture
    std::atomic<double> currentPts_{0.0};        // picture on display
    std::atomic<double> currentDrift_{0.0};      // its pts minus the wall time it was shown at
    std::atomic<std::int64_t> currentPos_{-1};
    std::atomic<double> frameTimer_{0.0};
    double lastFramePts_ = 0.0;  // under the picture lock
    double lastFrameDelay_ = 0.0;
    bool lastFramePtsKnown_ = false;
    std::atomic<float> skipFactor_{1.0f};
    float skipCounter_ = 0.0f;  // video thread only

    // Queues.
    PacketQueue audioQueue_;
    PacketQueue videoQueue_;
    PacketQueue subtitleQueue_;
    std::array<SubPicture, 4> subtitles_;
    int subRead_ = 0;
    int subWrite_ = 0;
    int subCount_ = 0;
    bool subClearAll_ = false;
    std::mutex subLock_;
    std::condition_variable subCond_;
    std::array<VideoPicture, 2> pictures_;
    int pictRead_ = 0;
    int pictWrite_ = 0;
    int pictCount_ = 0;
    int allocWidth_ = 0;  // size the video thread asks the play thread to allocate
    int allocHeight_ = 0;
    std::mutex pictLock_;
    std::condition_variable pictCond_;

    // The display area (play thread).
    bool surfaceOpen_ = false;
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    int displayWidth_ = 0;
    int displayHeight_ = 0;

    // What was shown last, for redisplay and CurrentFrame.
    std::mutex shownLock_;
    AVFramePtr shown_;
    AVFramePtr shownPlain_;  // before the hook drew on it; null without a hook
    double shownPts_ = 0.0;
    AVRational shownAspect_{0, 1};

    // Video thread.
    SwsContextPtr toYUV_;
    std::unique_ptr<UprightFilter> upright_;  // made for the first picture of a rotated stream
    bool codecDrained_ = false;  // the decoder was sent the end of the stream
    bool decoderHasOutput_ = false;  // it may have pictures to give
    // A seek's target (AV_TIME_BASE units), until its picture is decoded;
    // the latest picture before it, kept in case the stream ends first.
    std::int64_t videoStartAt_ = AV_NOPTS_VALUE;
    AVFramePtr heldBack_;
    TFrameToBitmap hookConverter_;

    // The sound picture of files without video.
    std::atomic<bool> audioDisplay_{false};
    WaveformRing waveform_;
    AVFramePtr waveFrame_;

    // Audio.
    SDL_AudioDeviceID audioDevice_ = 0;
    int audioRate_ = 0;
    int audioChannels_ = 0;  // of the device: 1 or 2
    std::vector<std::uint8_t> audioBuffer_;
    int audioBufSize_ = 0;
    int audioBufIndex_ = 0;
    double audioDecodedClock_ = 0.0;  // callback only: end of the audio decoded so far
    bool audioBufSilent_ = false;
    bool audioDecoderFed_ = false;
    std::int64_t audioStartAt_ = AV_NOPTS_VALUE;  // a seek's target: earlier sound is left out
    AVFramePtr audioFrame_;
    SwrContextPtr resampler_;
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    AVChannelLayout resamplerLayout_{};
};

// Wall time in seconds.
double WallTime();

}  // namespace kolmo
