// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/MainThread.h"

#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kolmo {

namespace {

// A caller waiting for its function to run on the main thread.
struct HandOver {
    const std::function<void()>* fn;
    std::exception_ptr error;
    ManualResetEvent done;
};

struct State {
    std::mutex lock;
    bool installed = false;
    std::thread::id mainId;
    std::function<void()> wake;
    std::function<void()> pump;
    // Waiting calls (their callers block) and posted functions, each in
    // the order they came.
    std::deque<std::function<void()>> calls;
    std::deque<std::function<void()>> posted;
};

thread_local int t_waitDepth = 0;

State& state() {
    static State s;
    return s;
}

void runHandOver(HandOver* h) {
    try {
        (*h->fn)();
    } catch (...) {
        h->error = std::current_exception();
    }
    h->done.Set();
}

void runPosted(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        // Nobody waits for a posted function: what it throws goes nowhere.
    }
}

// Queues work for the main thread (taking it). False, leaving work alone,
// when the caller should run it itself: no main thread is installed, or the
// caller is the main thread.
bool enqueue(std::function<void()>& work, bool blocking) {
    State& s = state();
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.installed || s.mainId == std::this_thread::get_id()) return false;
        (blocking ? s.calls : s.posted).push_back(std::move(work));
        wake = s.wake;
    }
    if (wake) wake();
    return true;
}

}  // namespace

void MainThread::Install(std::function<void()> wake, std::function<void()> pump) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.installed = true;
    s.mainId = std::this_thread::get_id();
    s.wake = std::move(wake);
    s.pump = std::move(pump);
}

void MainThread::Uninstall() {
    State& s = state();
    std::deque<std::function<void()>> calls, posted;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.installed = false;
        s.wake = nullptr;
        s.pump = nullptr;
        calls.swap(s.calls);
        posted.swap(s.posted);
    }
    for (const auto& work : calls) work();
    for (const auto& work : posted) work();
}

bool MainThread::IsInstalled() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.installed;
}

bool MainThread::IsMainThread() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.installed && s.mainId == std::this_thread::get_id();
}

void MainThread::Call(const std::function<void()>& fn) {
    HandOver h{&fn, nullptr, ManualResetEvent()};
    // The caller waits below, so the queued work may refer to h.
    std::function<void()> work = [&h] { runHandOver(&h); };
    if (!enqueue(work, true)) {
        fn();  // no lock is held: fn may hand over again
        return;
    }
    h.done.Wait();
    if (h.error) std::rethrow_exception(h.error);
}

void MainThread::Post(std::function<void()> fn) {
    std::function<void()> work = [fn = std::move(fn)] { runPosted(fn); };
    if (!enqueue(work, false)) work();
}

namespace {

// Takes the next waiting call (and, when posted too, the next posted
// function once no call waits); false when there is nothing or the caller
// is not the main thread.
bool takeNext(bool withPosted, std::function<void()>& work) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.installed || s.mainId != std::this_thread::get_id()) return false;
    std::deque<std::function<void()>>& queue = !s.calls.empty() || !withPosted ? s.calls : s.posted;
    if (queue.empty()) return false;
    work = std::move(queue.front());
    queue.pop_front();
    return true;
}

void serve(bool withPosted) {
    std::function<void()> work;
    while (takeNext(withPosted, work)) work();
}

// Marks the calling thread as waiting while it lives.
struct WaitScope {
    WaitScope() { ++t_waitDepth; }
    ~WaitScope() { --t_waitDepth; }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

}  // namespace

void MainThread::ProcessPending() { serve(true); }

bool MainThread::InWait() { return t_waitDepth > 0; }

void MainThread::ProcessMessages() {
    ProcessPending();
    std::function<void()> pump;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.mainId == std::this_thread::get_id()) pump = s.pump;
    }
    if (pump) pump();
}

bool MainThread::WaitServing(ManualResetEvent& event, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds slice) {
    const WaitScope waiting;
    if (!IsMainThread()) {
        if (timeout == std::chrono::milliseconds::max()) {
            event.Wait();
            return true;
        }
        return event.WaitFor(timeout);
    }
    return WaitServing([&] { return event.WaitFor(slice); }, timeout, std::chrono::milliseconds(0));
}

bool MainThread::WaitServing(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds slice) {
    const bool forever = timeout == std::chrono::milliseconds::max();
    const auto deadline = forever ? std::chrono::steady_clock::time_point::max()
                                  : std::chrono::steady_clock::now() + timeout;
    const bool serving = IsMainThread();
    const WaitScope waiting;
    for (;;) {
        if (done()) return true;
        if (serving) serve(false);
        if (done()) return true;
        if (!forever && std::chrono::steady_clock::now() >= deadline) return false;
        if (slice.count() > 0) std::this_thread::sleep_for(slice);
    }
}

}  // namespace kolmo
