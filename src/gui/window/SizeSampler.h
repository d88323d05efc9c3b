// SPDX-License-Identifier: GPL-2.0-or-later
// Measures what the rows' outputs will weigh (app/SizeSample), one row at a
// time on a thread of its own that runs only while rows wait. The window
// hands it rows and takes the results on its own thread: a timer of the
// sampler's looks for them and emits measured(); the thread never waits for
// the window.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/profiles/Edition.h"
#include "app/batch/JobRecord.h"
#include "app/sizes/SizeSample.h"

namespace kolmo {

class TSizeSampler : public QObject {
    Q_OBJECT
public:
    explicit TSizeSampler(const TGlobalObject& global, QObject* parent = nullptr);
    // Stops the row being measured and waits for its pieces to stop.
    ~TSizeSampler() override;

    // Measures the row (again, when it waits already: its newest record).
    void Measure(quint64 id, const TlvFilesRecord& record);
    // Forgets every waiting row and stops the one being measured.
    void Forget();
    // Held, nothing is measured (a batch converts); the rows keep waiting.
    void Hold(bool on);
    // Rows waiting or being measured.
    bool Busy() const;

signals:
    // Nothing when the row could not be measured.
    void measured(quint64 id, std::optional<TSizeMeasure> size);

private:
    struct Waiting {
        quint64 Id;
        TlvFilesRecord Record;
    };
    struct Result {
        quint64 Id;
        std::optional<TSizeMeasure> Size;
    };
    void startThread();
    void run();
    void deliver();

    const TGlobalObject& global_;
    QTimer poll_;
    mutable std::mutex lock_;
    std::deque<Waiting> waiting_;
    std::vector<Result> results_;
    std::optional<quint64> current_;
    bool held_ = false;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kolmo
