// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C and termination requests, for every program. SIGINT and
// SIGTERM are blocked in the constructing thread and in every thread it
// starts afterwards (construct it first thing in main, before any file is
// opened), so no conversion thread takes them. A thread of its own takes each
// one as it comes and sets the process-wide stop at once (services/
// StopFlags.h): an opening, probe or read under way on any thread, the main
// one included, ends within a fraction of a second. The main thread then
// learns of the signal when it next waits, or asks Signalled; an event loop
// (the desktop program's) watches Descriptor and then takes the signal with
// WaitFor(0).
#pragma once

#include <csignal>

#include <atomic>
#include <chrono>
#include <thread>

namespace kolmo {

class TStopSignals {
public:
    TStopSignals();  // throws std::system_error when the descriptors cannot be made
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // From any thread: the work has ended. Every Wait from now on returns at once.
    void Done();
    // For the next piece of work (a watch converts one batch after another):
    // takes back an earlier Done.
    void Rearm();
    // Blocks until a stop signal arrives (true; each signal is taken once)
    // or Done was called (false).
    bool Wait();
    enum class Event { Signal, Done, Timeout, Readable };
    // As Wait, for at most timeout (negative: without a limit). With a
    // descriptor, returns Readable as soon as it has something to read.
    Event WaitFor(std::chrono::milliseconds timeout, int descriptor = -1);
    // A stop signal came since the start (taken by a wait or not).
    bool Signalled() const { return signalled_.load() != 0; }
    // The last stop signal's number, 0 before the first.
    int LastSignal() const { return signalled_.load(); }
    // Readable while a signal waits to be taken by a wait (for an event
    // loop's notifier); it stays the object's.
    int Descriptor() const { return taken_; }

private:
    void takeSignals();

    int signals_ = -1;  // signalfd for SIGINT and SIGTERM, read by the signal thread
    int taken_ = -1;    // eventfd (semaphore): one count for each signal not yet waited for
    int done_ = -1;     // eventfd, readable once Done was called
    int quit_ = -1;     // eventfd: the signal thread ends
    std::atomic<int> signalled_{0};  // the last signal's number
    std::thread thread_;
};

// A program started from a thread inherits that thread's blocked signals
// (they stay blocked across exec): a launch is made inside one of these, so
// what it starts can be interrupted and terminated as usual. For that moment
// the launching thread takes a stop signal itself, by its default action.
class TSignalsForLaunch {
public:
    TSignalsForLaunch();
    ~TSignalsForLaunch();
    TSignalsForLaunch(const TSignalsForLaunch&) = delete;
    TSignalsForLaunch& operator=(const TSignalsForLaunch&) = delete;

private:
    sigset_t before_;
};

}  // namespace kolmo
