// SPDX-License-Identifier: GPL-2.0-or-later
// A queue of demuxed packets between the read thread and one decoder. Each
// queue starts with a flush marker so that every decoder begins with a
// flush; a seek puts another one in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "services/AVPtr.h"

namespace kolmo {

// One queued item: a packet, or the flush marker (packet null). A flush
// after a seek to a time carries that time (AV_TIME_BASE units, stream
// time): the decoder leaves out what comes before it.
struct QueuedPacket {
    AVPacketPtr Packet;
    std::int64_t StartAt = AV_NOPTS_VALUE;
    bool IsFlush() const { return !Packet; }
};

class PacketQueue {
public:
    // Bytes a queued packet counts beyond its payload.
    static constexpr int kNodeOverhead = 72;

    PacketQueue() = default;
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Clears the abort flag and the content, then puts the flush marker.
    void Init();
    // Takes a reference to the packet's data; -1 when that fails.
    int Put(const AVPacket* packet);
    void PutFlush(std::int64_t startAt = AV_NOPTS_VALUE);
    // An empty packet (no data, size 0): the end of the stream, after which
    // a decoder gives up the pictures it still delays.
    int PutEnd();
    // 1 with an item, 0 when empty and not blocking, -1 when aborted.
    int Get(QueuedPacket& item, bool block);
    void Abort();
    bool Aborted() const;
    void Flush();

    // The next item is a flush marker.
    bool FlushFirst() const;
    int Count() const;
    int Size() const;

private:
    void putItem(QueuedPacket item, int bytes);

    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::deque<QueuedPacket> items_;
    int size_ = 0;
    bool abort_ = false;
};

}  // namespace kolmo
