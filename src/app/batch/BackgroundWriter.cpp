// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/BackgroundWriter.h"

#include <stdexcept>

#include "app/settings/AtomicFile.h"

namespace kolmo {

// A single worker thread drains pending_, a map from path to newest text, and writes with the lock
// released so that Write does not wait for the disk. wake_ tells the worker of new texts or of
// quitting, idle_ tells Flush that a write has ended. thread_ is the last member in the class, so
// everything run() uses exists before it starts.
TBackgroundWriter::TBackgroundWriter(std::function<void(const std::string&)> onError)
    : onError_(std::move(onError)), thread_([this] { run(); }) {}

TBackgroundWriter::~TBackgroundWriter() {
    {
        std::lock_guard<std::mutex> l(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();  // what is pending is written first
}

void TBackgroundWriter::Write(const std::string& path, std::string text) {
    {
        std::lock_guard<std::mutex> l(lock_);
        pending_[path] = std::move(text);
    }
    wake_.notify_all();
}

void TBackgroundWriter::Flush() {
    std::unique_lock<std::mutex> l(lock_);
    idle_.wait(l, [this] { return pending_.empty() && !writing_; });
}

void TBackgroundWriter::run() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
        wake_.wait(l, [this] { return quit_ || !pending_.empty(); });
        if (pending_.empty()) return;  // quitting with nothing left
        auto next = pending_.extract(pending_.begin());
        // The extracted text is no longer in pending_, so without this flag Flush would return
        // while it is still being written.
        writing_ = true;
        l.unlock();
        try {
            WriteFileAtomically(next.key(), next.mapped());
        } catch (const std::runtime_error& e) {
            if (onError_) onError_(e.what());
        }
        l.lock();
        writing_ = false;
        idle_.notify_all();
    }
}

}  // namespace kolmo
