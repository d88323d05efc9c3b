// SPDX-License-Identifier: GPL-2.0-or-later
// The play thread's own event queue: the kinds of events it handles and a
// small blocking queue for them. Any thread may push; only the play thread
// waits.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kolmo {

enum class PlayEventKind {
    Quit,         // close the session and end the loop
    VideoResize,  // the host resized the drawing area (Width, Height)
    VideoExpose,  // the host needs the picture again
    Alloc,        // allocate the picture slot the video thread waits for
    Refresh,      // time to show the next picture
    ResetVideo,   // set the surface size again and redraw
};

struct PlayEvent {
    PlayEventKind Kind = PlayEventKind::Refresh;
    int Width = 0;
    int Height = 0;
};

class PlayEventQueue {
public:
    void Push(const PlayEvent& event) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back(event);
        }
        cond_.notify_one();
    }
    void Push(PlayEventKind kind) { Push(PlayEvent{kind, 0, 0}); }

    PlayEvent Wait() {
        std::unique_lock<std::mutex> guard(lock_);
        cond_.wait(guard, [this] { return !events_.empty(); });
        PlayEvent event = events_.front();
        events_.pop_front();
        return event;
    }

    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable cond_;
    std::deque<PlayEvent> events_;
};

}  // namespace kolmo
