// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/WatchedInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/StopFlags.h"
#include "services/StringFormat.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/time.h>
}

namespace kolmo {

namespace {

// Feeds the media libraries from a file or named pipe through callbacks that never block for long.
// Open makes the object and its I/O context, which calls back into read and seek with the object
// as its opaque pointer. Each read polls in short slices and checks the stop and the time-out
// between them. The object must outlive whatever uses its context.
constexpr int kBufferSize = 64 * 1024;
// How long one wait for data lasts before the stop and the time-out are
// looked at again.
constexpr int kSliceMs = 50;

}  // namespace

std::unique_ptr<WatchedInput> WatchedInput::Open(const std::string& path, AVIOInterruptCB interrupt,
                                                 std::int64_t timeoutUs, int& err) {
    err = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) return nullptr;
    // Non-blocking: a pipe opens before its writer does, and reads never
    // block; the slices below do the waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = AVERROR(errno);
        return nullptr;
    }
    // From here the object owns the descriptor, so the failures below close it through the
    // destructor.
    std::unique_ptr<WatchedInput> in(new WatchedInput(fd, S_ISREG(st.st_mode), interrupt, timeoutUs));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer) in->io_ = avio_alloc_context(buffer, kBufferSize, 0, in.get(), &WatchedInput::read, nullptr,
                                             &WatchedInput::seek);
    if (!in->io_) {
        // No context took the buffer over, so it is freed here; freeing null does nothing.
        av_free(buffer);
        err = AVERROR(ENOMEM);
        return nullptr;
    }
    // Tells the demuxers not to count on seeking when the input is a pipe.
    in->io_->seekable = in->seekable_ ? AVIO_SEEKABLE_NORMAL : 0;
    return in;
}

WatchedInput::WatchedInput(int fd, bool seekable, AVIOInterruptCB interrupt, std::int64_t timeoutUs)
    : fd_(fd), seekable_(seekable), interrupt_(interrupt), timeoutUs_(timeoutUs) {}

WatchedInput::~WatchedInput() {
    if (io_) {
        // Freed through the context, because the libraries may have replaced the buffer that Open
        // allocated, and freeing the context does not free it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    ::close(fd_);
}

std::string WatchedInput::StallMessage() const {
    // A time-out of 60000000 microseconds reads "no data for 60 s".
    return StrFormat("no data for %g s", static_cast<double>(timeoutUs_) / 1e6);
}

int WatchedInput::read(void* opaque, std::uint8_t* buf, int size) {
    return static_cast<WatchedInput*>(opaque)->readSome(buf, size);
}

int WatchedInput::readSome(std::uint8_t* buf, int size) {
    // Once timed out, the input has failed: no read waits again.
    if (timedOut_) return AVERROR(ETIMEDOUT);
    // Taken anew for each read, so the limit applies to one silence and not to the whole input.
    const std::int64_t since = av_gettime_relative();
    for (;;) {
        if (Interrupted(interrupt_)) return AVERROR_EXIT;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready < 0 && errno != EINTR) return AVERROR(errno);
        if (ready > 0) {
            const ssize_t n = ::read(fd_, buf, static_cast<std::size_t>(size));
            if (n > 0) return static_cast<int>(n);
            if (n == 0) return AVERROR_EOF;
            // Another reader may have emptied the pipe since the poll, or a signal may have
            // interrupted the read; both just wait for the next slice.
            if (errno != EAGAIN && errno != EINTR) return AVERROR(errno);
        }
        // Looked at after a slice, so the time-out can come about one slice late.
        if (timeoutUs_ > 0 && av_gettime_relative() - since > timeoutUs_) {
            timedOut_ = true;
            return AVERROR(ETIMEDOUT);
        }
    }
}

std::int64_t WatchedInput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<WatchedInput*>(opaque);
    if (!in->seekable_) return AVERROR(ESPIPE);
    // A question for the size, which must leave the read position where it is.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(in->fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // lseek does not know the libraries' AVSEEK_FORCE flag, so it is taken out of whence.
    const off_t pos = ::lseek(in->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return pos < 0 ? AVERROR(errno) : static_cast<std::int64_t>(pos);
}

}  // namespace kolmo
