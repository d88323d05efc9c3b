// SPDX-License-Identifier: GPL-2.0-or-later
// The window that follows a batch: the file on show's progress (time,
// length, size, speed, time left, expected size, its bar), a row with its
// own bar for every file converting at the same time, how far the whole
// batch is and how many files have ended, a live picture of the conversion,
// Pause, Resume and Cancel, a snapshot button, the two after-conversion
// choices and a news line. Cancel stops the batch; closing the window asks
// first. It is not modal: the main window stays usable (its commands that
// would change the batch are disabled while it runs).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include "app/batch/BatchSession.h"
#include "gui/shell/News.h"
#include "gui/progress/TaskRows.h"
#include "widgets/DesktopLinks.h"

namespace kolmo {

// Where a picture of bitmap's size is drawn in an area of image's size: as
// large as fits, its aspect kept, centred.
QRect PreviewRect(QSize image, QSize bitmap);

// The live picture: the conversion's newest preview on a sky-blue ground.
class TPreviewImage : public QWidget {
public:
    TPreviewImage(const QImage& picture, QWidget* parent);
    QImage Shown() const;  // what is on screen, ground included

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& picture_;
};

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    TfrmProgress(const TGlobalObject& global, const QImage& preview, QWidget* parent);

    // Resets the window for a new batch and shows it. Pause, Resume and
    // Cancel act on session until BatchEnded. With more than one file
    // at a time (simultaneous) every running file has a row of its own.
    void ShowForBatch(TBatchSession& session, int simultaneous = 1);
    // A progress report of the file on show.
    void ShowProgress(const TProgressView& view);
    // A progress report of any running file (its row), and its end.
    void ShowTask(int task, const QString& name, const TProgressView& view);
    void TaskEnded(int task);
    // The whole batch: files ended of all files, its share done (0..100) and
    // the time it still needs (empty: not known yet).
    void ShowOverall(int finished, int total, int percent, const QString& remaining = {});
    bool Paused() const { return session_ && session_->Paused(); }
    // Closes the window when the batch has ended by itself.
    void BatchEnded();
    bool Cancelled() const { return cancelled_; }
    // Stops the batch (Cancel): no question asked.
    void btnCancelClick();
    void btnPauseClick();
    void btnResumeClick();
    void imgbtnSnapClick();
    // Where the news lines come from (they may change while the window lives).
    void SetNews(const TNews* news, TOpenUrl openUrl);
    // Shows a news line picked at random (none on an empty list).
    void ShowNewsItem();
    // Opens the current line's page, when it has one.
    void mem1Click();
    const QString& AdUrl() const { return adUrl_; }

    QLabel *lblTime, *lblLength, *lblSize, *lblProgress, *lblOutput, *lblDone, *mem1;
    QLabel *lblSpeed, *lblRemaining, *lblExpected;
    QLabel* lblState;
    QProgressBar *progbarFile, *progbarTotal;
    TTaskRows* taskRows;
    QScrollArea* taskRowsArea;  // shown when several files convert at once
    QCheckBox *ckShutDown, *ckOpen;
    QPushButton *btnPause, *btnResume, *btnCancel;
    QToolButton* imgbtnSnap;
    TPreviewImage* imgPreview;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLabel* addRow(QGridLayout* grid, int row, int column, const QString& caption, const char* name);
    QGridLayout* buildLabels();
    QLayout* buildButtons();

    TBatchSession* session_ = nullptr;  // the running batch
    const TGlobalObject& global_;
    const QImage& preview_;
    QTimer Timer1;
    QTimer tmr1;  // changes the news line
    const TNews* news_ = nullptr;
    TOpenUrl openUrl_;
    QString adUrl_;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool ended_ = false;
    bool cancelled_ = false;
};

}  // namespace kolmo
