// SPDX-License-Identifier: GPL-2.0-or-later
// An event handler that the application sets on its thread while conversion
// threads call it. A caller takes a copy under a short lock, so replacing the
// handler never races with a delivery and no lock is held while it runs; a
// delivery that took its copy just before a change still finishes with the
// handler it took.
#pragma once

#include <mutex>
#include <utility>

namespace kolmo {

template <class Handler>
class EventSlot {
public:
    void Set(Handler handler) {
        std::lock_guard<std::mutex> guard(lock_);
        handler_ = std::move(handler);
    }
    Handler Get() const {
        std::lock_guard<std::mutex> guard(lock_);
        return handler_;
    }
    bool Assigned() const {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<bool>(handler_);
    }

private:
    mutable std::mutex lock_;
    Handler handler_;
};

}  // namespace kolmo
