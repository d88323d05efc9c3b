/*
 * Probes the requested files one after another on a worker thread and passes the results to the
 * GUI thread through a queue guarded by lock_. The worker appends each result with publish, and
 * deliver takes a batch out and emits it. The flags for a pending notice and for the end change
 * under the same lock as the queue, so finished comes after the last batch.
 */
#include "gui/FileProber.h"

#include <stdexcept>
#include <utility>

#include "probe/AVProbe.h"
#include "services/FFmpegLogger.h"

namespace kolmo {

TFileProber::TFileProber(std::vector<TProbeRequest> files) : files_(std::move(files)) {}

TFileProber::~TFileProber() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void TFileProber::Start() {
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

// Nothing is held while a notice is posted, and the probe's log lines never
// wait for the GUI thread: it may be waiting for this thread to end.
void TFileProber::run(const std::stop_token& stop) {
    const TFFLogger::NoWaitScope noWait;
    for (const TProbeRequest& request : files_) {
        if (stop.stop_requested()) break;
        TProbedFile file = ProbeFile(request);
        publish(&file);
    }
    publish(nullptr);
}

void TFileProber::publish(TProbedFile* file) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (file) ready_.push_back(std::move(*file));
        else ended_ = true;
        // deliver clears the flag only when it leaves the queue empty, under this same lock, so no
        // result can stay behind without a notice on its way.
        if (std::exchange(noticeQueued_, true)) return;  // the queued notice takes this one too
    }
    QMetaObject::invokeMethod(this, &TFileProber::deliver, Qt::QueuedConnection);
}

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
        // The end counts only once the queue is empty: 60 waiting results go out as 25, 25 and 10,
        // and finished follows the third batch.
        ended = ended_ && !more;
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
        // Set only after the stream information has been read, so an exception before this leaves
        // Opened false and the reason in Error.
        file.Opened = true;
        file.Duration = info.Duration;
    } catch (const std::exception& e) {  // the media libraries are not loaded
        file.Error = e.what();
    }
    return file;
}

}  // namespace kolmo
