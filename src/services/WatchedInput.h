// SPDX-License-Identifier: GPL-2.0-or-later
// A local input file (or named pipe) read through an I/O context of our
// own that waits for data in short slices instead of blocking in the
// system: between two slices it asks the interrupt callback (a run's or
// the process's stop), and it gives up when no data came for the time-out. A pipe whose writer goes
// silent, or a stop, so ends the read instead of holding the run forever.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

namespace kolmo {

// How long an input may give no data before it fails, unless told otherwise.
inline constexpr std::int64_t kDefaultStallTimeoutUs = 60'000'000;

class WatchedInput {
public:
    // Opens a regular file or a named pipe for reading. timeoutUs <= 0
    // waits without limit. Returns nullptr for anything else (devices,
    // folders, missing files: the libraries open those themselves); err is
    // then 0, or the error of a file that exists but cannot be opened.
    static std::unique_ptr<WatchedInput> Open(const std::string& path, AVIOInterruptCB interrupt,
                                              std::int64_t timeoutUs, int& err);
    ~WatchedInput();
    WatchedInput(const WatchedInput&) = delete;
    WatchedInput& operator=(const WatchedInput&) = delete;

    // For AVFormatContext::pb; owned by this object.
    AVIOContext* IO() const { return io_; }
    // A read gave up because no data came for the time-out.
    bool TimedOut() const { return timedOut_; }
    // "no data for N s".
    std::string StallMessage() const;

private:
    WatchedInput(int fd, bool seekable, AVIOInterruptCB interrupt, std::int64_t timeoutUs);
    static int read(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    int readSome(std::uint8_t* buf, int size);

    int fd_;
    bool seekable_;
    AVIOInterruptCB interrupt_;
    std::int64_t timeoutUs_;
    std::atomic<bool> timedOut_{false};
    AVIOContext* io_ = nullptr;
};

}  // namespace kolmo
