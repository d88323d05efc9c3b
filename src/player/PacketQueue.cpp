// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/PacketQueue.h"

namespace kolmo {

// Items pass through one deque under one mutex: producers append through putItem, which wakes one
// waiting Get, and size_ rises and falls by the same amount per item. Abort leaves the items in
// place but makes Get return -1, until Init clears the flag and queues a fresh flush marker.
void PacketQueue::Init() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_.clear();
        size_ = 0;
        abort_ = false;
    }
    // Outside the block above because putItem locks the same non-recursive mutex.
    PutFlush();
}

int PacketQueue::Put(const AVPacket* packet) {
    AVPacketPtr copy = makePacket();
    if (!copy || av_packet_ref(copy.get(), packet) < 0) return -1;
    // Must match what Get subtracts: a 1000-byte packet adds 1072 here and takes off 1072 there.
    const int bytes = copy->size + kNodeOverhead;
    putItem(QueuedPacket{std::move(copy), AV_NOPTS_VALUE}, bytes);
    return 0;
}

int PacketQueue::PutEnd() {
    AVPacketPtr end = makePacket();  // a reference would give it a data pointer
    if (!end) return -1;
    putItem(QueuedPacket{std::move(end), AV_NOPTS_VALUE}, kNodeOverhead);
    return 0;
}

void PacketQueue::PutFlush(std::int64_t startAt) {
    putItem(QueuedPacket{nullptr, startAt}, kNodeOverhead);
}

void PacketQueue::putItem(QueuedPacket item, int bytes) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_.push_back(std::move(item));
        size_ += bytes;
    }
    cond_.notify_one();
}

int PacketQueue::Get(QueuedPacket& item, bool block) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Tested before the items, so an abort wins over packets still queued, and again after
        // each wake-up.
        if (abort_) return -1;
        if (!items_.empty()) {
            item = std::move(items_.front());
            items_.pop_front();
            size_ -= (item.Packet ? item.Packet->size : 0) + kNodeOverhead;
            return 1;
        }
        if (!block) return 0;
        cond_.wait(guard);
    }
}

void PacketQueue::Abort() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock, so a Get between its abort check and its wait cannot miss the
        // notification.
        abort_ = true;
    }
    cond_.notify_all();
}

bool PacketQueue::Aborted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return abort_;
}

void PacketQueue::Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    items_.clear();
    size_ = 0;
}

bool PacketQueue::FlushFirst() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !items_.empty() && items_.front().IsFlush();
}

int PacketQueue::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(items_.size());
}

int PacketQueue::Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return size_;
}

}  // namespace kolmo
