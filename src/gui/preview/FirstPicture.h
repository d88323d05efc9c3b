// SPDX-License-Identifier: GPL-2.0-or-later
// The first picture of a file, for the preview pane to show before Play. A
// player of its own, muted, plays the file into memory until the first
// picture has come (a timer looks; nothing waits for it), then is asked to
// stop; the next file opens once its threads have ended (a timer looks
// again), so the window never waits for a player's stop. One file at a
// time: a request made meanwhile waits, a newer one replaces it.
// A file without pictures, or one that shows none within a few seconds,
// gives nothing.
//
//   TFirstPicture first;
//   connect(&first, &TFirstPicture::ready, ..., [](quint64 id, QImage picture) { ... });
//   first.Request(row->Id, row->Source());
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <optional>

#include "player/FFPlayer.h"
#include "player/MemorySurface.h"

namespace kolmo {

class TFirstPicture : public QObject {
    Q_OBJECT
public:
    // Pictures come no wider or taller than this (they stand in a small pane).
    static constexpr int kLargest = 640;

    explicit TFirstPicture(QObject* parent = nullptr);
    ~TFirstPicture() override;

    void Request(quint64 id, const QString& path);
    // Drops the waiting request and asks the one under way to stop.
    void Cancel();
    bool Busy() const { return current_.has_value(); }

signals:
    void ready(quint64 id, const QImage& picture);

private:
    struct TJob {
        quint64 Id = 0;
        QString Path;
    };
    void start();
    void opened(const TOpenOutcome& outcome);
    void look();
    void finish();

    TFFPlayer player_;
    MemorySurface surface_;
    QTimer timer_;
    QTimer stopping_;  // looks whether the last file's player has stopped
    std::optional<TJob> current_, next_;
    std::uint64_t opening_ = 0;  // the player's ticket while current_ opens
    std::atomic<bool> noPicture_{false};  // the file opened has no video
    int looks_ = 0;
};

}  // namespace kolmo
