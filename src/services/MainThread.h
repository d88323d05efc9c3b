// SPDX-License-Identifier: GPL-2.0-or-later
// Hand-over of work to the main (window) thread.
//
// Worker threads call MainThread::Call(fn): fn runs on the main thread and the
// caller waits for it; or MainThread::Post(fn): fn is queued and the caller
// goes on. The main thread serves both in ProcessPending, which the GUI runs
// from its event loop (woken by the wake handler). A wait on the main thread
// (WaitServing) serves waiting calls only, so it can never deadlock against
// one, but it never runs posted work nor the window's event loop: nothing the
// window does can happen inside a wait. Until a main thread is installed, Call
// and Post run fn directly on the caller's thread.
#pragma once

#include <chrono>
#include <functional>

#include "services/ManualResetEvent.h"

namespace kolmo {

class MainThread {
public:
    // Makes the calling thread the main thread. wake is called (from any
    // thread) whenever a hand-over is waiting; the GUI posts an event to its
    // loop there. pump handles waiting window messages in ProcessMessages.
    static void Install(std::function<void()> wake = {}, std::function<void()> pump = {});
    // Serves what is still waiting, then goes back to direct calls.
    static void Uninstall();
    static bool IsInstalled();
    static bool IsMainThread();

    // Runs fn on the main thread and waits; directly when already there or
    // when no main thread is installed. An exception thrown by fn reaches the caller.
    static void Call(const std::function<void()>& fn);
    // Queues fn for the main thread and returns at once; it runs, in turn
    // with waiting calls, the next time the main thread serves hand-overs.
    // For threads that must never wait for the main thread. Directly when
    // already there or when no main thread is installed; what fn throws is
    // dropped.
    static void Post(std::function<void()> fn);

    // Runs every waiting call and posted function (main thread only;
    // elsewhere it does nothing). For the event loop, never for a wait.
    static void ProcessPending();
    // ProcessPending plus the installed window-message pump.
    static void ProcessMessages();
    // Whether the calling thread is inside WaitServing (for re-entrancy checks).
    static bool InWait();

    // Waits for the event; on the main thread in slices, serving waiting
    // calls (only those) between them. Returns whether the event was set.
    static bool WaitServing(ManualResetEvent& event,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds::max(),
                            std::chrono::milliseconds slice = std::chrono::milliseconds(5));
    // The same for any condition (checked every slice).
    static bool WaitServing(const std::function<bool()>& done,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds::max(),
                            std::chrono::milliseconds slice = std::chrono::milliseconds(2));
};

// The names the rest of the system uses for the two services.
inline void CallInMainThread(const std::function<void()>& fn) { MainThread::Call(fn); }
inline void ProcessMessages() { MainThread::ProcessMessages(); }

}  // namespace kolmo
