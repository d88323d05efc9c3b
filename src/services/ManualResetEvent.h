// SPDX-License-Identifier: GPL-2.0-or-later
// An event that stays signalled until it is reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kolmo {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : signalled_(signalled) {}

    // Notifies while holding the lock: a waiter may destroy the event as soon
    // as it sees it set, so nothing here may touch it after the unlock.
    void Set() {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = true;
        cond_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = false;
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> guard(lock_);
        return signalled_;
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(lock_);
        cond_.wait(guard, [this] { return signalled_; });
    }
    // True when the event was (or became) signalled within the timeout.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        return cond_.wait_for(guard, timeout, [this] { return signalled_; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable cond_;
    bool signalled_;
};

}  // namespace kolmo
