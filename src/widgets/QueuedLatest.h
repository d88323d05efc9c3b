// SPDX-License-Identifier: GPL-2.0-or-later
// Hands the newest value a worker thread produces to the thread of a
// window object, without the worker ever waiting: Post stores the value and
// queues one delivery; values that come before it runs replace each other,
// so the window sees the newest, at the pace it can take.
//
//   TQueuedLatest<std::int64_t> position_{this, [this](std::int64_t pts) { showPosition(pts); }};
//   ... on the player's thread:  position_.Post(pts);
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <mutex>
#include <utility>

namespace kolmo {

template <class T>
class TQueuedLatest {
public:
    // use runs on context's thread; deliveries still queued when context
    // goes are dropped with it.
    TQueuedLatest(QObject* context, std::function<void(const T&)> use) : context_(context), use_(std::move(use)) {}
    TQueuedLatest(const TQueuedLatest&) = delete;
    TQueuedLatest& operator=(const TQueuedLatest&) = delete;

    void Post(T value) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            value_ = std::move(value);
            if (queued_) return;
            queued_ = true;
        }
        QMetaObject::invokeMethod(context_, [this] { deliver(); }, Qt::QueuedConnection);
    }

private:
    void deliver() {
        T value;
        {
            std::lock_guard<std::mutex> guard(lock_);
            value = value_;
            queued_ = false;
        }
        use_(value);
    }

    QObject* context_;
    std::function<void(const T&)> use_;
    std::mutex lock_;
    T value_{};
    bool queued_ = false;
};

}  // namespace kolmo
