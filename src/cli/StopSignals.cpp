/*
 * Waits for stop signals and for the end of the work through file descriptors, so that one poll
 * covers both, plus one descriptor of the caller's. The constructor blocks SIGINT and SIGTERM,
 * which then queue for the signalfd. Done raises an eventfd counter that WaitFor looks at but does
 * not read, so it stays raised for later waits until Rearm reads it back to zero.
 */
#include "cli/StopSignals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

namespace kolmo {

namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

TStopSignals::TStopSignals() {
    const sigset_t set = stopSet();
    // Blocked before the descriptor is used: an unblocked signal would take its default action and
    // end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_ = signalfd(-1, &set, SFD_CLOEXEC);
    if (signals_ < 0) fail("signalfd");
    done_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (done_ < 0) {
        // The destructor does not run when the constructor throws, so the first descriptor is
        // closed here.
        close(signals_);
        fail("eventfd");
    }
}

TStopSignals::~TStopSignals() {
    close(done_);
    close(signals_);
}

void TStopSignals::Done() {
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow: it is readable then anyway.
    [[maybe_unused]] const ssize_t written = write(done_, &one, sizeof one);
}

void TStopSignals::Rearm() {
    std::uint64_t count = 0;
    // EAGAIN: there was no Done to take back.
    [[maybe_unused]] const ssize_t taken = read(done_, &count, sizeof count);
}

bool TStopSignals::Wait() { return WaitFor(std::chrono::milliseconds(-1)) == Event::Signal; }

TStopSignals::Event TStopSignals::WaitFor(std::chrono::milliseconds timeout, int descriptor) {
    pollfd fds[3] = {{signals_, POLLIN, 0}, {done_, POLLIN, 0}, {descriptor, POLLIN, 0}};
    const nfds_t count = descriptor >= 0 ? 3 : 2;
    const int limit = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    int ready;
    while ((ready = poll(fds, count, limit)) < 0)
        if (errno != EINTR) fail("poll");
    if (ready == 0) return Event::Timeout;
    // The signal is looked at first: when the work ends at the same moment, the stop request wins
    // and Done stays readable for the next call.
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return Event::Signal;
    }
    if (fds[1].revents & POLLIN) return Event::Done;
    return count == 3 && fds[2].revents ? Event::Readable : Event::Timeout;
}

}  // namespace kolmo
