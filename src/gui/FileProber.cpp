#include "gui/FileProber.h"

#include <stdexcept>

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
        QMetaObject::invokeMethod(this, [this, file = std::move(file)] { emit probed(file); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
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
