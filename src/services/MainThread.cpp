#include "services/MainThread.h"

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kolmo {

namespace {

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
    std::deque<HandOver*> waiting;
};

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
    std::deque<HandOver*> rest;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.installed = false;
        s.wake = nullptr;
        s.pump = nullptr;
        rest.swap(s.waiting);
    }
    for (HandOver* h : rest) runHandOver(h);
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
    State& s = state();
    HandOver h{&fn, nullptr, ManualResetEvent()};
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.installed || s.mainId == std::this_thread::get_id()) {
            // Direct call; released before running so fn may hand over again.
            wake = nullptr;
            h.fn = nullptr;
        } else {
            s.waiting.push_back(&h);
            wake = s.wake;
        }
    }
    if (!h.fn) {
        fn();
        return;
    }
    if (wake) wake();
    h.done.Wait();
    if (h.error) std::rethrow_exception(h.error);
}

void MainThread::ProcessPending() {
    State& s = state();
    for (;;) {
        HandOver* h = nullptr;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (!s.installed || s.mainId != std::this_thread::get_id() || s.waiting.empty())
                return;
            h = s.waiting.front();
            s.waiting.pop_front();
        }
        runHandOver(h);
    }
}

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
    for (;;) {
        if (done()) return true;
        if (serving) ProcessMessages();
        if (done()) return true;
        if (!forever && std::chrono::steady_clock::now() >= deadline) return false;
        if (slice.count() > 0) std::this_thread::sleep_for(slice);
    }
}

}  // namespace kolmo
