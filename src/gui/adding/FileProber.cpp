// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/adding/FileProber.h"

#include <stdexcept>
#include <utility>

#include "probe/AVProbe.h"
#include "services/FFmpegLogger.h"
#include "services/ThreadPriority.h"

namespace kolmo {

// Threads take places in files_ in turn, probe without holding lock_, and put each result at its
// place in done_. The unbroken run from nextReady_ on moves to ready_, so a slow file holds back
// later ones already probed and the order given is kept. deliver, queued to the thread the prober
// lives in, hands ready_ on in batches and emits finished once the threads have ended and ready_
// is empty.
TFileProber::TFileProber(std::vector<TProbeRequest> files) : files_(std::move(files)), done_(files_.size()) {}

TFileProber::~TFileProber() {
    // All threads are asked before the first join, so files under way finish side by side instead
    // of a second thread taking more while the first is awaited.
    Stop();
    for (std::jthread& t : threads_)
        if (t.joinable()) t.join();
}

void TFileProber::Start() {
    if (!threads_.empty()) return;
    // An empty list still gets one thread: it takes nothing, and its threadEnded brings finished.
    const int count = static_cast<int>(std::min<std::size_t>(kThreads, std::max<std::size_t>(files_.size(), 1)));
    // Set before the first thread exists, since a thread that finds no file counts itself out at
    // once.
    running_ = count;
    for (int i = 0; i < count; ++i) threads_.emplace_back([this](std::stop_token stop) { run(stop); });
}

void TFileProber::Stop() {
    for (std::jthread& t : threads_) t.request_stop();
}

// Nothing is held while a notice is posted, and the probes' log lines never
// wait for the GUI thread: it may be waiting for these threads to end. The
// threads yield to the window when both cores are busy.
void TFileProber::run(const std::stop_token& stop) {
    const TFFLogger::NoWaitScope noWait;
    SetCurrentThreadPriority(TThreadPriority::tpLower);
    while (const auto place = take(stop)) opened(*place, ProbeFile(files_[*place]));
    threadEnded();
}

std::optional<std::size_t> TFileProber::take(const std::stop_token& stop) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stop.stop_requested() || nextToTake_ >= files_.size()) return std::nullopt;
    return nextToTake_++;
}

void TFileProber::opened(std::size_t place, TProbedFile file) {
    bool notice = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        done_[place] = std::move(file);
        const std::size_t before = nextReady_;
        // If place 1 is done before place 0, nothing moves; when 0 arrives, both move and
        // nextReady_ becomes 2.
        for (; nextReady_ < done_.size() && done_[nextReady_]; ++nextReady_) {
            ready_.push_back(std::move(*done_[nextReady_]));
            done_[nextReady_].reset();
        }
        notice = nextReady_ != before && needsNotice();
    }
    if (notice) QMetaObject::invokeMethod(this, &TFileProber::deliver, Qt::QueuedConnection);
}

void TFileProber::threadEnded() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (--running_ > 0) return;
        ended_ = true;
        // A notice already queued will see ended_ when it arrives, so it needs no second one.
        if (!needsNotice()) return;
    }
    QMetaObject::invokeMethod(this, &TFileProber::deliver, Qt::QueuedConnection);
}

// One queued notice takes everything that is ready when it arrives.
bool TFileProber::needsNotice() { return !std::exchange(noticeQueued_, true); }

void TFileProber::deliver() {
    std::vector<TProbedFile> files;
    bool more = false, ended = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        while (!ready_.empty() && files.size() < kFilesPerNotice) {
            files.push_back(std::move(ready_.front()));
            ready_.pop_front();
        }
        more = !ready_.empty();
        ended = ended_ && !more;
        // Stays true while files remain, because the next notice is queued below; 60 ready files
        // go out as 25, 25 and 10.
        noticeQueued_ = more;
    }
    if (more) QMetaObject::invokeMethod(this, &TFileProber::deliver, Qt::QueuedConnection);
    if (!files.empty()) emit probed(files);
    if (ended && !std::exchange(finishedSent_, true)) emit finished();
}

TProbedFile ProbeFile(const TProbeRequest& request) {
    TProbedFile file{request.Index, request.Path, false, -1, {}};
    try {
        TAVProbe probe;
        if (!probe.LoadFile(request.Path)) {
            file.Error = probe.LastErrorMessage();
            return file;
        }
        TFileStreamInfo info;
        probe.GetFileStreamInfo(info);
        file.Opened = true;
        file.Duration = info.Duration;
    } catch (const std::exception& e) {  // the media libraries are not loaded
        file.Error = e.what();
    }
    return file;
}

}  // namespace kolmo
