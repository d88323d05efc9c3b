// SPDX-License-Identifier: GPL-2.0-or-later
// A named pipe that serves a file slowly: a thread writes the first part of
// the file into it and then holds it open without writing, so the reader
// waits in the middle of the file, as it would on a stalled network share.
// Finish (or the destructor) writes the rest and closes the pipe.
//
//   StalledPipe pipe(dir.file("clip.fifo"), clipPath, 4096);
//   probe.LoadFile(pipe.path().string());  // on another thread: it stalls
//   ...
//   pipe.Finish();                          // the reader gets the rest
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace kolmo::testsupport {

class StalledPipe {
  public:
    // Creates the pipe at pipePath (throws std::runtime_error when it
    // cannot) and writes the first bytes of source once a reader opens it.
    StalledPipe(std::filesystem::path pipePath, const std::filesystem::path& source,
                std::size_t bytes);
    ~StalledPipe();
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The reader has opened the pipe and the first part is in it or read.
    bool FirstPartWritten() const { return firstPartWritten_.load(); }
    // Writes the rest of the file, closes the pipe and waits for the writer.
    void Finish();

  private:
    void write(std::size_t bytes);

    std::filesystem::path path_;
    std::string data_;
    std::mutex lock_;
    std::condition_variable finishRequested_;
    bool finish_ = false;
    std::atomic<bool> opened_{false};
    std::atomic<bool> firstPartWritten_{false};
    std::thread writer_;
};

// Whether the process-wide codec lock is free at this moment, as a codec
// opening elsewhere would find it while a reader is stuck in the pipe.
bool CodecLockIsFree();

}  // namespace kolmo::testsupport
