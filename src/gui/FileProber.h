// Opens files on a thread of its own and hands what it learnt to the GUI
// thread in the order given, a few files at a time: one queued notice stands
// for every file opened since the last one, and each notice hands on at most
// kFilesPerNotice of them before it queues the next, so the window serves its
// other events in between however far behind it is. Each file is opened once,
// by a probe of the thread's own. The media libraries must be loaded before
// a prober is made.
//
//   TFileProber prober({{0, "/videos/a.mp4"}, {1, "/videos/b.mkv"}});
//   connect(&prober, &TFileProber::probed, ...);    // on the GUI thread
//   connect(&prober, &TFileProber::finished, ...);
//   prober.Start();
//
// Stop asks the thread to open no further file; the destructor stops it and
// waits for it (a file being opened is finished first). Notices that have not
// arrived when the prober goes are dropped.
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolmo {

struct TProbeRequest {
    int Index = 0;  // the caller's number for the file
    std::string Path;
};

struct TProbedFile {
    int Index = 0;
    std::string Path;
    bool Opened = false;
    std::int64_t Duration = -1;  // microseconds; -1 when unknown
    std::string Error;  // why it could not be opened
};

class TFileProber : public QObject {
    Q_OBJECT
public:
    explicit TFileProber(std::vector<TProbeRequest> files);
    ~TFileProber() override;

    static constexpr std::size_t kFilesPerNotice = 25;

    void Start();
    void Stop() { thread_.request_stop(); }
    int Count() const { return static_cast<int>(files_.size()); }

signals:
    void probed(const std::vector<kolmo::TProbedFile>& files);
    // After the last files (also after a stop).
    void finished();

private:
    void run(const std::stop_token& stop);
    // On the prober's thread: a file opened, or the end (nullptr).
    void publish(TProbedFile* file);
    // On the GUI thread.
    void deliver();

    const std::vector<TProbeRequest> files_;
    std::mutex lock_;
    std::deque<TProbedFile> ready_;  // opened, not yet handed on
    bool noticeQueued_ = false;
    bool ended_ = false;  // the thread has published its last file
    bool finishedSent_ = false;  // GUI thread only
    std::jthread thread_;  // last: it goes before what it uses
};

// Opens one file and reads what the file list shows.
TProbedFile ProbeFile(const TProbeRequest& request);

}  // namespace kolmo
