// SPDX-License-Identifier: GPL-2.0-or-later
// What a play session takes from the player that runs it: the settings the
// player fixes when it opens a file, and the few calls the session's threads
// make back into the player.
#pragma once

#include <cstdint>
#include <string>

#include "player/PlayEvents.h"

namespace kolmo {

class Bitmap24;
class PlaySession;
class VideoSurface;

// Taken once, when the file is opened.
struct PlaySessionSettings {
    VideoSurface* Surface = nullptr;  // not owned; null plays without pictures
    int FrameWidth = 0;               // picture size forced on raw input when both are set
    int FrameHeight = 0;
    bool DisableVideo = false;  // no video and no subtitle stream
    bool DisableAudio = false;
};

// Implemented by the player. The session calls it until its Close returns,
// never after: a read thread left behind by Close touches none of it.
class PlaySessionHost {
public:
    // The sender of the session's log lines (a value only, never called).
    virtual const void* LogSender() const = 0;

    // Read thread, while the player waits for the open: why it failed.
    virtual void OpenFailed(const std::string& text) = 0;

    // Play and video threads.
    virtual void PushEvent(PlayEventKind kind) = 0;
    // The session's clocks moved (after every refresh, and at the end of
    // the video stream).
    virtual void PositionChanged(PlaySession& session) = 0;

    // Play thread: the drawing area.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    virtual void SetScreenSize(int width, int height) = 0;
    virtual float AspectRatio() const = 0;

    // Video thread: the hook, when it is on and bound; CallHook is false
    // when there is no handler or it failed (the picture stays as decoded).
    virtual bool HookActive() = 0;
    virtual bool CallHook(Bitmap24& bitmap, std::int64_t pts) = 0;

    // The audio device's callback (these never wait), and the play thread
    // for the stamp of the callback's last run (microseconds).
    virtual void StampAudioCallback(std::int64_t now) = 0;
    virtual std::int64_t LastAudioCallback() const = 0;
    virtual int Volume() const = 0;  // 0..128
    virtual bool Muted() const = 0;

protected:
    PlaySessionHost() = default;
    ~PlaySessionHost() = default;
    PlaySessionHost(const PlaySessionHost&) = default;
    PlaySessionHost& operator=(const PlaySessionHost&) = default;
};

}  // namespace kolmo
