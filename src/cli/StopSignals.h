// Ctrl-C and termination requests for the command-line programs. SIGINT and
// SIGTERM are blocked in the constructing thread and in every thread it
// starts afterwards (construct it first thing in main), so the conversion
// threads never take them. The main thread then waits for either a stop
// signal or the end of the work, without polling: a run that ends is seen
// at once.
#pragma once

#include <chrono>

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

private:
    int signals_ = -1;  // signalfd for SIGINT and SIGTERM
    int done_ = -1;     // eventfd, readable once Done was called
};

}  // namespace kolmo
