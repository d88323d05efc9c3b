// SPDX-License-Identifier: GPL-2.0-or-later
// Hands a player's position and end events, which come on the player's own
// thread, to a window's thread without the player ever waiting: the position
// as the newest value, the end as a queued call. Events of a file opened
// before the current one are dropped.
//
//   TPlayerRelay relay_{this, [this](std::int64_t pts) { ... }, [this] { ... }};
//   relay_.Bind(FFPlayer);
//   ... FFPlayer.Stop(true); relay_.NextFile(); FFPlayer.Open(...);
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

#include "player/CustomPlayer.h"
#include "widgets/QueuedLatest.h"

namespace kolmo {

class TPlayerRelay {
public:
    // Both run on context's thread.
    TPlayerRelay(QObject* context, std::function<void(std::int64_t pts)> position, std::function<void()> ended);
    TPlayerRelay(const TPlayerRelay&) = delete;
    TPlayerRelay& operator=(const TPlayerRelay&) = delete;

    // Sets the player's position and state handlers, which run on the
    // player's event thread. The player's OnFileOpen is not touched: Open
    // runs on the caller's thread.
    void Bind(TCustomPlayer& player);
    // Call after the player's Stop(true), before it opens the next file:
    // what is still queued of the file before is dropped.
    void NextFile() { ++file_; }

private:
    struct TAt {
        int File = 0;
        std::int64_t Pts = 0;
    };

    QObject* context_;
    std::function<void(std::int64_t)> position_;
    std::function<void()> ended_;
    std::atomic<int> file_{0};
    TQueuedLatest<TAt> latest_;
};

}  // namespace kolmo
