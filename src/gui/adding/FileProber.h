// SPDX-License-Identifier: GPL-2.0-or-later
// Opens files on threads of its own (two: the machines the program is made
// for have two cores, and the window needs little while files are added) and
// hands what it learnt to the GUI thread in the order given, a few files at a
// time: one queued notice stands for every file ready since the last one, and
// each notice hands on at most kFilesPerNotice of them before it queues the
// next, so the window serves its other events in between however far behind
// it is. Each file is opened once, by a probe of its thread's own. The media
// libraries must be loaded before a prober is made.
//
//   TFileProber prober({{0, "/videos/a.mp4"}, {1, "/videos/b.mkv"}});
//   connect(&prober, &TFileProber::probed, ...);    // on the GUI thread
//   connect(&prober, &TFileProber::finished, ...);
//   prober.Start();
//
// Stop asks the threads to open no further file; the destructor stops them and
// waits for them (files being opened are finished first). Notices that have
// not arrived when the prober goes are dropped.
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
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
    static constexpr int kThreads = 2;

    void Start();
    void Stop();
    int Count() const { return static_cast<int>(files_.size()); }

signals:
    void probed(const std::vector<kolmo::TProbedFile>& files);
    // After the last files (also after a stop).
    void finished();

private:
    void run(const std::stop_token& stop);
    // On a prober thread: the next file to open, none when all are taken.
    std::optional<std::size_t> take(const std::stop_token& stop);
    // On a prober thread: a file opened; those up to the first one still
    // being opened become ready, in order.
    void opened(std::size_t place, TProbedFile file);
    // On a prober thread that has no more to do.
    void threadEnded();
    // Under lock_: true when no notice is queued yet (one is, from now on).
    bool needsNotice();
    // On the GUI thread.
    void deliver();

    const std::vector<TProbeRequest> files_;
    std::mutex lock_;
    std::size_t nextToTake_ = 0;
    std::vector<std::optional<TProbedFile>> done_;  // by place, until handed on to ready_
    std::size_t nextReady_ = 0;  // the first place not yet in ready_
    std::deque<TProbedFile> ready_;  // in order, not yet handed on
    int running_ = 0;
    bool noticeQueued_ = false;
    bool ended_ = false;  // every thread has ended
    bool finishedSent_ = false;  // GUI thread only
    std::vector<std::jthread> threads_;  // last: they go before what they use
};

// Opens one file and reads what the file list shows.
TProbedFile ProbeFile(const TProbeRequest& request);

}  // namespace kolmo
