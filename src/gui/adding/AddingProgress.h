// Waiting for files to be added without freezing the window: the GUI thread
// goes on serving events in a loop of its own. The first half second keeps
// the user's input back (it is delivered afterwards); after that a
// window-modal progress dialog ("Adding files...", n of m, Cancel) appears
// and the window waits behind it.
//
//   TAddingProgress wait(window, files.size());
//   ... each file listed: wait.Step(n); the last one: wait.Finish();
//   wait.Run();                  // returns after Finish, Cancel or Abandon
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>

namespace kolmo {

class TAddingProgress : public QObject {
    Q_OBJECT
public:
    TAddingProgress(QWidget* window, int total);
    ~TAddingProgress() override;

    // Serves events until Finish, Cancel or Abandon.
    void Run();
    // n files of the total are done.
    void Step(int done);
    void Finish() { end(); }
    // The window is going: Run returns at once.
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

    QEventLoop loop_;
    QPointer<QProgressDialog> dialog_;  // a child of the window, which may go first
    QPointer<QProgressBar> bar_;
    int total_;
    bool ended_ = false;
    bool shown_ = false;
    bool cancelled_ = false;
};

}  // namespace kolmo
