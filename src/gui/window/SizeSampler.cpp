// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/SizeSampler.h"

#include <algorithm>

#include "app/sizes/SizeSample.h"

namespace kolmo {

namespace {
// Measures queued rows one after another on a worker thread and hands the results over on the
// thread that owns the timer. Measure queues a record and startThread starts the worker if none
// runs; run fills results_, which deliver empties at each tick. The queue, the results, current_
// and the two flags are shared under lock_, while stop_ is atomic so that a measure in progress
// can see it without the lock.
constexpr int kPollMs = 250;
}

TSizeSampler::TSizeSampler(const TGlobalObject& global, QObject* parent) : QObject(parent), global_(global) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &TSizeSampler::deliver);
}

TSizeSampler::~TSizeSampler() {
    {
        // The queue is emptied before the stop is raised, so the thread finds no further row to
        // begin, which would clear the flag again.
        std::lock_guard<std::mutex> guard(lock_);
        waiting_.clear();
    }
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void TSizeSampler::Measure(quint64 id, const TlvFilesRecord& record) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto same = std::find_if(waiting_.begin(), waiting_.end(), [id](const Waiting& w) { return w.Id == id; });
        // A row that waits already keeps its place in the queue and only gets the newer record.
        if (same != waiting_.end())
            same->Record = record;
        else
            waiting_.push_back({id, record});
        // The row being measured has changed: its measure is of the record before.
        if (current_ == id) stop_.store(true);
    }
    startThread();
}

void TSizeSampler::Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    waiting_.clear();
    results_.clear();
    if (current_) stop_.store(true);
}

void TSizeSampler::Hold(bool on) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = on;
        if (on && current_) stop_.store(true);
    }
    if (!on) startThread();
}

bool TSizeSampler::Busy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_ || !waiting_.empty() || !results_.empty();
}

// The thread ends when no row waits; a new one starts with the next.
void TSizeSampler::startThread() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (running_ || held_ || waiting_.empty()) return;
        running_ = true;
    }
    // Assigning to a std::thread that is still joinable ends the program, so the finished one is
    // joined first.
    if (thread_.joinable()) thread_.join();  // it has left its loop already
    stop_.store(false);
    thread_ = std::thread(&TSizeSampler::run, this);
    poll_.start();
}

void TSizeSampler::run() {
    for (;;) {
        Waiting next;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (held_ || waiting_.empty()) {
                // Cleared under the same lock that found the queue empty: a row added after this
                // sees no running thread and starts one.
                running_ = false;
                current_.reset();
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
            current_ = next.Id;
            // Reset while the lock is held, together with current_, so a stop meant for this row
            // can only come later and is not wiped out.
            stop_.store(false);
        }
        std::optional<TSizeMeasure> size = MeasureOutputSize(global_, next.Record, stop_);
        std::lock_guard<std::mutex> guard(lock_);
        current_.reset();
        if (stop_.load()) {
            // Stopped for a newer record (which waits already) or a hold:
            // a held row is measured once the hold ends.
            const bool queued = std::any_of(waiting_.begin(), waiting_.end(),
                                            [&next](const Waiting& w) { return w.Id == next.Id; });
            if (held_ && !queued) waiting_.push_front(std::move(next));
            continue;
        }
        results_.push_back({next.Id, size});
    }
}

void TSizeSampler::deliver() {
    std::vector<Result> results;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Swapped out so that measured() is emitted without the lock; a slot may then call
        // Measure, which takes it.
        results.swap(results_);
    }
    for (const Result& r : results) emit measured(r.Id, r.Size);
    if (!Busy()) poll_.stop();
}

}  // namespace kolmo
