// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/StopSignals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

#include "services/StopFlags.h"

namespace kolmo {

namespace {

// Turns SIGINT and SIGTERM into descriptors that can be polled. The signal thread reads them from
// a signalfd, sets the process-wide stop, records the number and adds a count to an eventfd, which
// WaitFor polls next to the one for Done. The signals must be blocked before that thread starts,
// and the thread must have ended before the descriptors are closed.
sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

void add(int eventFd) {
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow: it is readable then anyway.
    [[maybe_unused]] const ssize_t written = write(eventFd, &one, sizeof one);
}

// Takes one count of an eventfd; false when there was none.
bool take(int eventFd) {
    std::uint64_t count = 0;
    return read(eventFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

}  // namespace

TStopSignals::TStopSignals() {
    const sigset_t set = stopSet();
    // An unblocked signal would take its default action and end the process instead of reaching
    // the signalfd. The thread started below inherits this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_ = signalfd(-1, &set, SFD_CLOEXEC);
    // As a semaphore, each read takes one count, so two signals answer two waits; a plain eventfd
    // would hand over both at once.
    taken_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    done_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    quit_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signals_ < 0 || taken_ < 0 || done_ < 0 || quit_ < 0) {
        // Closing may overwrite errno, and the exception should report why a descriptor could not
        // be made.
        const int err = errno;
        closeAll({signals_, taken_, done_, quit_});
        errno = err;
        fail("signalfd/eventfd");
    }
    thread_ = std::thread([this] { takeSignals(); });
}

TStopSignals::~TStopSignals() {
    // The thread sleeps in poll without a limit, so it must be woken before the join.
    add(quit_);
    thread_.join();
    closeAll({signals_, taken_, done_, quit_});
}

void TStopSignals::takeSignals() {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {quit_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        signalfd_siginfo info;
        if (!(fds[0].revents & POLLIN) || read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        // Everything that opens or reads media gives up now, whatever the
        // main thread is doing; the program learns of it when it next looks.
        RequestGlobalStop();
        // The number is stored before the count is added, so a waiter woken by the count already
        // finds it in LastSignal.
        signalled_.store(static_cast<int>(info.ssi_signo));
        add(taken_);
    }
}

void TStopSignals::Done() { add(done_); }

void TStopSignals::Rearm() {
    // EAGAIN: there was no Done to take back.
    take(done_);
}

bool TStopSignals::Wait() { return WaitFor(std::chrono::milliseconds(-1)) == Event::Signal; }

TStopSignals::Event TStopSignals::WaitFor(std::chrono::milliseconds timeout, int descriptor) {
    pollfd fds[3] = {{taken_, POLLIN, 0}, {done_, POLLIN, 0}, {descriptor, POLLIN, 0}};
    const nfds_t count = descriptor >= 0 ? 3 : 2;
    const int limit = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    int ready;
    while ((ready = poll(fds, count, limit)) < 0)
        if (errno != EINTR) fail("poll");
    if (ready == 0) return Event::Timeout;
    // A signal goes before Done when both are ready. Done is only looked at, not taken, so later
    // waits see it too until Rearm.
    if ((fds[0].revents & POLLIN) && take(taken_)) return Event::Signal;
    if (fds[1].revents & POLLIN) return Event::Done;
    // Any event counts, a hang-up or error as well, so the caller gets to handle a closed
    // descriptor.
    return count == 3 && fds[2].revents ? Event::Readable : Event::Timeout;
}

TSignalsForLaunch::TSignalsForLaunch() {
    const sigset_t set = stopSet();
    // Keeps the whole earlier mask, so the destructor restores exactly what was blocked before.
    pthread_sigmask(SIG_UNBLOCK, &set, &before_);
}

TSignalsForLaunch::~TSignalsForLaunch() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace kolmo
