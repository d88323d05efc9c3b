// SPDX-License-Identifier: GPL-2.0-or-later
// The ring of position and state notifications between the player's threads
// and its event thread. A notification not yet delivered is replaced by a
// newer one of the same kind; when more than nine wait, the oldest is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "services/ManualResetEvent.h"

namespace kolmo {

enum TNotificationKind : std::int32_t {
    nkNone = 0,
    nkPosition = 1,
    nkState = 2,
    nkEndOfDelivery = 3,
    nkOpened = 4,  // an open's outcome waits in the player's slot
};

struct TNotification {
    std::int32_t Kind = nkNone;
    std::int32_t State = 0;
    std::int64_t Position = 0;  // microseconds
    std::uint64_t Ticket = 0;   // the open the notification belongs to
};

class NotificationRing {
public:
    static constexpr int kSlots = 10;

    void Post(const TNotification& n);
    // Kind nkNone when nothing waits.
    TNotification Take();
    // Forgets everything waiting.
    void Clear();

    ManualResetEvent& Signal() { return signal_; }

private:
    std::mutex lock_;
    std::array<TNotification, kSlots> slots_{};
    int readIndex_ = 0;  // oldest waiting
    int count_ = 0;      // waiting, at most kSlots - 1
    ManualResetEvent signal_{false};
};

}  // namespace kolmo
