// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/StalledPipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "services/FFmpegLoader.h"

namespace kolmo::testsupport {

namespace {

// Writes everything, unless the reader has gone.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // A write to a pipe may take fewer bytes than offered, so the loop goes on from where the
        // last one stopped.
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

StalledPipe::StalledPipe(std::filesystem::path pipePath, const std::filesystem::path& source,
                         std::size_t bytes)
    : path_(std::move(pipePath)) {
    std::ifstream in(source, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data_.empty()) throw std::runtime_error("cannot read " + source.string());
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path_.string());
    // A reader that leaves early must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // The thread starts last because write needs both the data and the pipe. The cap keeps the
    // split inside the file: 4096 bytes asked of a 1000-byte file make a first part of 1000 and an
    // empty rest.
    writer_ = std::thread([this, bytes] { write(std::min(bytes, data_.size())); });
}

StalledPipe::~StalledPipe() { Finish(); }

void StalledPipe::write(std::size_t bytes) {
    const int fd = ::open(path_.c_str(), O_WRONLY);  // waits for the reader
    if (fd < 0) return;
    opened_ = true;
    std::unique_lock<std::mutex> guard(lock_);
    // If Finish came first, the open may have succeeded only through Finish's own reading end,
    // which nobody reads; writing a large file to it would block and the join would never return.
    if (!finish_) {
        // Writing can block on the reader, and Finish needs this lock to set finish_.
        guard.unlock();
        writeAll(fd, data_.data(), bytes);
        firstPartWritten_ = true;
        guard.lock();
        // The condition also catches a Finish that ran during the first write, whose notification
        // nobody was waiting for.
        finishRequested_.wait(guard, [this] { return finish_; });
        guard.unlock();
        writeAll(fd, data_.data() + bytes, data_.size() - bytes);
    }
    ::close(fd);
}

void StalledPipe::Finish() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        finish_ = true;
    }
    finishRequested_.notify_all();
    // The destructor calls Finish again after an explicit call and stops here.
    if (!writer_.joinable()) return;
    // No reader came: open the reading end here so the writer's open returns.
    const int unblock = opened_ ? -1 : ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (unblock >= 0) ::close(unblock);
}

bool CodecLockIsFree() {
    if (!CodecLock().try_lock()) return false;
    CodecLock().unlock();
    return true;
}

}  // namespace kolmo::testsupport
