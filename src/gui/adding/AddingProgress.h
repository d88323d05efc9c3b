// SPDX-License-Identifier: GPL-2.0-or-later
// The progress of an adding, shown without holding the window up: nothing
// waits here. For the first half second nothing is shown (a short adding
// needs no dialog); after that a window-modal progress dialog ("Adding
// files...", n of m, Cancel) stands in front of the window until the adding
// ends. The adding goes on from the ended() signal.
//
//   auto* progress = new TAddingProgress(window, files.size());
//   connect(progress, &TAddingProgress::ended, ...);  // Cancelled() says why
//   ... each file listed: progress->Step(n); the last one: progress->Finish();
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

namespace kolmo {

class TAddingProgress : public QObject {
    Q_OBJECT
public:
    TAddingProgress(QWidget* window, int total);
    ~TAddingProgress() override;

    // n files of the total are done.
    void Step(int done);
    void Finish() { end(); }
    // The window is going: the adding ends without another word.
    void Abandon() { end(); }
    bool Cancelled() const { return cancelled_; }
    bool Ended() const { return ended_; }
    // The dialog, once it has been shown (nullptr before).
    QProgressDialog* Dialog() const { return shown_ ? dialog_.data() : nullptr; }

    static constexpr int kQuietMs = 500;  // no dialog for a short wait

signals:
    // Finished, cancelled or abandoned: nothing more is wanted.
    void ended();

private:
    void cancel();
    void end();
    void showDialog();

    QTimer quiet_;
    QPointer<QProgressDialog> dialog_;  // a child of the window, which may go first
    QPointer<QProgressBar> bar_;
    int total_;
    bool ended_ = false;
    bool shown_ = false;
    bool cancelled_ = false;
};

}  // namespace kolmo
