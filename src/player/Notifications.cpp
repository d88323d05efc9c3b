// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/Notifications.h"

namespace kolmo {

// Queues notifications in a ring for a reader woken by signal_, which stays set while entries
// wait; a new one overwrites the newest waiting if their kinds match.
void NotificationRing::Post(const TNotification& n) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool sameKindWaiting =
        count_ > 0 && slots_[(readIndex_ + count_ - 1) % kSlots].Kind == n.Kind;
    if (!sameKindWaiting) {
        // At most kSlots - 1 entries wait. With 4 slots and 3 waiting from index 0, reading moves
        // to 1 and the new entry goes into slot 3.
        if (count_ == kSlots - 1) {  // the oldest makes room
            readIndex_ = (readIndex_ + 1) % kSlots;
            --count_;
        }
        ++count_;
    }
    slots_[(readIndex_ + count_ - 1) % kSlots] = n;
    signal_.Set();
}

TNotification NotificationRing::Take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0) {
        signal_.Reset();
        return TNotification{};
    }
    TNotification n = slots_[readIndex_];
    readIndex_ = (readIndex_ + 1) % kSlots;
    if (--count_ == 0) signal_.Reset();
    return n;
}

void NotificationRing::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    readIndex_ = 0;
    count_ = 0;
    signal_.Reset();
}

}  // namespace kolmo
