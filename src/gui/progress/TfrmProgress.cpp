// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/progress/TfrmProgress.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/settings/IniFile.h"
#include "app/settings/Snapshots.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Icons.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {
// Shows a running batch and hands the user's Pause, Resume and Cancel to its session.
// ShowForBatch() takes the session, clears the last batch's figures and starts the two timers;
// ShowProgress(), ShowTask() and ShowOverall() fill in the reports, and BatchEnded() lets go of
// the session and closes the window. session_, ended_ and cancelled_ together decide whether
// closing asks a question and whether a stop is still to be requested, so a batch gets at most one
// request from here. The preview is held by reference and repainted on a timer.
const QColor kSkyBlue(166, 202, 240), kNightBlue(36, 52, 74);
}

// The larger ratio belongs to the side that fills the area; the other side gets the bars. A bitmap
// of 1920x1080 in an area of 480x300 gives rw = 4 and rh = 3.6, so the picture is 480x270 with an
// inset of 15 above and below. An empty size on either side gives a null rectangle.
QRect PreviewRect(QSize image, QSize bitmap) {
    if (bitmap.isEmpty() || image.isEmpty()) return {};
    const double rw = double(bitmap.width()) / image.width(), rh = double(bitmap.height()) / image.height();
    // Halves round to even, as the bars have always been measured.
    if (rw >= rh) {
        const int inset = static_cast<int>(std::nearbyint((image.height() - bitmap.height() / rw) / 2));
        // The height comes from the rounded inset, not from the ratio, so that both bars are
        // equally high.
        return QRect(0, inset, image.width(), image.height() - 2 * inset);
    }
    const int inset = static_cast<int>(std::nearbyint((image.width() - bitmap.width() / rh) / 2));
    return QRect(inset, 0, image.width() - 2 * inset, image.height());
}

// Keeps a reference to the caller's image, not a copy: each paint reads what it holds by then, and
// it must outlive the widget.
TPreviewImage::TPreviewImage(const QImage& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
    setObjectName("imgPreview");
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPreviewImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills the whole widget first, since the picture leaves bars or may be missing. A window
    // colour of lightness below 128 counts as a dark theme.
    p.fillRect(rect(), palette().color(QPalette::Window).lightness() < 128 ? kNightBlue : kSkyBlue);
    if (picture_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(PreviewRect(size(), picture_.size()), picture_);
}

// grab() is not const, hence the cast; it renders the widget at its present size through
// paintEvent().
QImage TPreviewImage::Shown() const { return const_cast<TPreviewImage*>(this)->grab().toImage(); }

TfrmProgress::TfrmProgress(const TGlobalObject& global, const QImage& preview, QWidget* parent)
    : QDialog(parent), global_(global), preview_(preview) {
    setObjectName("frmProgress");
    setWindowTitle(tr("Progress"));
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);
    imgPreview = new TPreviewImage(preview_, this);
    layout->addWidget(imgPreview, 1);
    layout->addLayout(buildLabels());
    progbarFile = new QProgressBar(this);
    progbarFile->setObjectName("progbarFile");
    layout->addWidget(progbarFile);
    taskRows = new TTaskRows(this);
    auto* area = new QScrollArea(this);
    area->setObjectName("taskRowsArea");
    area->setWidget(taskRows);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    taskRowsArea = area;
    layout->addWidget(taskRowsArea);
    progbarTotal = new QProgressBar(this);
    progbarTotal->setObjectName("progbarTotal");
    progbarTotal->setFormat(tr("All files: %p%"));
    layout->addWidget(progbarTotal);
    ckShutDown = new QCheckBox(tr("Shut down computer after conversion"), this);
    ckShutDown->setObjectName("ckShutDown");
    ckOpen = new QCheckBox(tr("Open the output folder after conversion"), this);
    ckOpen->setObjectName("ckOpen");
    layout->addWidget(ckShutDown);
    layout->addWidget(ckOpen);
    // The news line keeps a fixed height whatever its length: three lines,
    // the whole of it in the tooltip.
    mem1 = new QLabel(this);
    mem1->setObjectName("mem1");
    mem1->setWordWrap(true);
    mem1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mem1->setFixedHeight(3 * mem1->fontMetrics().lineSpacing() + 2);
    // Ignoring the width hint keeps a long news text from widening the window.
    mem1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A QLabel has no clicked signal, so eventFilter() turns the mouse release into mem1Click().
    mem1->installEventFilter(this);
    layout->addWidget(mem1);
    layout->addLayout(buildButtons());
    // The image sends no signal when it changes, so the widget is simply repainted at each
    // timeout.
    connect(&Timer1, &QTimer::timeout, imgPreview, qOverload<>(&QWidget::update));
    connect(&tmr1, &QTimer::timeout, this, &TfrmProgress::ShowNewsItem);
    resize(480, 620);
}

// Two columns of captions and values; the file's name across both.
QGridLayout* TfrmProgress::buildLabels() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    lblTime = addRow(grid, 0, 0, tr("Current Time:"), "lblTime");
    lblLength = addRow(grid, 0, 2, tr("Length:"), "lblLength");
    lblSize = addRow(grid, 1, 0, tr("File Size:"), "lblSize");
    lblExpected = addRow(grid, 1, 2, tr("Expected Size:"), "lblExpected");
    lblSpeed = addRow(grid, 2, 0, tr("Speed:"), "lblSpeed");
    lblRemaining = addRow(grid, 2, 2, tr("Time Left:"), "lblRemaining");
    lblProgress = addRow(grid, 3, 0, tr("Progress:"), "lblProgress");
    lblDone = addRow(grid, 3, 2, tr("Finished:"), "lblDone");
    lblOutput = new TElidedLabel(this);
    lblOutput->setObjectName("lblOutput");
    grid->addWidget(new QLabel(tr("File:"), this), 4, 0);
    grid->addWidget(lblOutput, 4, 1, 1, 3);
    // The speed ("464 fps, 17x real time") is the longest value on the left.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    return grid;
}

QLayout* TfrmProgress::buildButtons() {
    auto* buttons = new QHBoxLayout;
    imgbtnSnap = new QToolButton(this);
    imgbtnSnap->setObjectName("imgbtnSnap");
    imgbtnSnap->setIcon(ToolIcon("snapshot"));
    imgbtnSnap->setIconSize(QSize(24, 24));
    imgbtnSnap->setToolTip(tr("Save snapshot picture"));
    btnPause = new QPushButton(tr("Pause"), this);
    btnPause->setObjectName("btnPause");
    btnResume = new QPushButton(tr("Resume"), this);
    btnResume->setObjectName("btnResume");
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    lblState = new QLabel(tr("Paused"), this);  // shown while the batch is paused
    lblState->setObjectName("lblState");
    QFont bold = lblState->font();
    bold.setBold(true);
    lblState->setFont(bold);
    lblState->setVisible(false);
    buttons->addWidget(imgbtnSnap);
    buttons->addStretch();
    buttons->addWidget(lblState);
    for (QPushButton* b : {btnPause, btnResume, btnCancel}) buttons->addWidget(b);
    connect(btnPause, &QPushButton::clicked, this, &TfrmProgress::btnPauseClick);
    connect(btnResume, &QPushButton::clicked, this, &TfrmProgress::btnResumeClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmProgress::btnCancelClick);
    connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmProgress::imgbtnSnapClick);
    return buttons;
}

QLabel* TfrmProgress::addRow(QGridLayout* grid, int row, int column, const QString& caption, const char* name) {
    auto* value = new TElidedLabel(this);
    value->setObjectName(name);
    value->setMinimumWidth(40);
    grid->addWidget(new QLabel(caption, this), row, column);
    grid->addWidget(value, row, column + 1);
    return value;
}

void TfrmProgress::ShowForBatch(TBatchSession& session, int simultaneous) {
    // A plain pointer: the session must live until BatchEnded() sets this to null.
    session_ = &session;
    for (QLabel* l : {lblTime, lblSize, lblLength, lblProgress, lblOutput, lblDone, lblSpeed, lblRemaining, lblExpected})
        l->clear();
    taskRows->Clear();
    // Room for three rows at the most; with five files at once the other two are reached by
    // scrolling.
    taskRowsArea->setFixedHeight(taskRows->HeightFor(std::clamp(simultaneous, 1, 3)));
    taskRowsArea->setVisible(simultaneous > 1);
    // Called directly because the timer's first timeout comes only after ten seconds.
    ShowNewsItem();
    tmr1.start(10000);
    ckOpen->setChecked(true);
    btnPause->setEnabled(true);
    btnResume->setEnabled(false);
    lblState->setVisible(false);
    progbarFile->setRange(0, 100);
    progbarFile->setValue(0);
    progbarTotal->setRange(0, 100);
    progbarTotal->setValue(0);
    // A cancelled batch leaves these set; without the reset, closing the window would neither ask
    // nor stop the new one.
    ended_ = cancelled_ = false;
    Timer1.start(100);
    show();
}

void TfrmProgress::ShowProgress(const TProgressView& view) {
    // Paused, the speed and the time left say so and stand still: the figures
    // of the moment before would be stale, and a time left that grows while
    // nothing happens helps nobody.
    const bool paused = Paused();
    // This also takes the label away after a pause: btnResumeClick() leaves it, and the first
    // report after resuming hides it.
    lblState->setVisible(paused);
    if (paused) {
        lblSpeed->setText(tr("Paused"));
        return;
    }
    if (view.Percent >= 0) {
        // Set at each report, because one without a known length leaves the range at 0 to 0, where
        // a value cannot show.
        progbarFile->setRange(0, 100);
        progbarFile->setValue(view.Percent);
    } else {
        progbarFile->setRange(0, 0);  // the length is unknown: a busy bar, no percentage
    }
    const auto show = [](QLabel* label, const std::string& text) { label->setText(QString::fromStdString(text)); };
    show(lblTime, view.TimeText);
    show(lblLength, view.LengthText);
    show(lblSize, view.SizeText);
    show(lblProgress, view.ProgressText);
    show(lblOutput, view.OutputText);
    show(lblSpeed, view.SpeedText);
    show(lblRemaining, view.RemainingText);
    show(lblExpected, view.ExpectedSizeText);
    lblOutput->setToolTip(lblOutput->text());
}

void TfrmProgress::ShowTask(int task, const QString& name, const TProgressView& view) {
    if (Paused()) return;  // the rows keep their last figures
    QStringList detail;
    if (!view.SpeedText.empty()) detail << QString::fromStdString(view.SpeedText);
    if (!view.RemainingText.empty()) detail << tr("%1 left").arg(QString::fromStdString(view.RemainingText));
    if (!view.ExpectedSizeText.empty()) detail << QString::fromStdString(view.ExpectedSizeText);
    // Empty parts were left out above, so the separator stands only between two texts: with no
    // time left known, the line is just speed, dot and size.
    taskRows->Show(task, name, view.Percent, detail.join(QStringLiteral("  \u00b7  ")));
}

void TfrmProgress::TaskEnded(int task) { taskRows->Ended(task); }

void TfrmProgress::ShowOverall(int finished, int total, int percent, const QString& remaining) {
    lblDone->setText(tr("%1 of %2").arg(finished).arg(total));
    // arg() fills only the numbered marker; %p is left for the progress bar, which puts in the
    // percentage when it draws.
    progbarTotal->setFormat(remaining.isEmpty() ? tr("All files: %p%") : tr("All files: %p%, %1 left").arg(remaining));
    progbarTotal->setValue(percent);
}

void TfrmProgress::btnPauseClick() {
    // session_ is null before the first batch and after BatchEnded(), when there is nothing to
    // pause.
    if (!session_) return;
    session_->Pause();
    btnPause->setEnabled(false);
    btnResume->setEnabled(true);
    // ShowProgress() would set these two as well, but only at the next report; here the click is
    // answered at once.
    lblSpeed->setText(tr("Paused"));
    lblState->setVisible(true);
}

void TfrmProgress::btnResumeClick() {
    if (!session_) return;
    session_->Resume();
    btnPause->setEnabled(true);
    btnResume->setEnabled(false);
}

void TfrmProgress::imgbtnSnapClick() {
    if (preview_.isNull()) return;
    IniFile settings(global_.SettingsIniPath());
    // Grabbed once for the snapshots that are not full size; the full-size ones save preview_
    // itself.
    const QImage small = imgPreview->Shown();
    for (const TSnapshotFile& f : PlanSnapshots(settings, [this](const std::string& m) {
             TMessages::Current().Warning(this, tr("Warning"), QString::fromStdString(m));
         }))
        (f.FullSize ? preview_ : small).save(QString::fromStdString(f.Path), f.Format.c_str(), f.Quality);
}

void TfrmProgress::SetNews(const TNews* news, TOpenUrl openUrl) {
    // May be null: ShowNewsItem() then hides the line. Only the pointer is kept, so the list must
    // stay alive while it is set here.
    news_ = news;
    openUrl_ = std::move(openUrl);
}

void TfrmProgress::ShowNewsItem() {
    // Emptied first, so that without an item the line does not keep the address of the one before.
    adUrl_.clear();
    mem1->clear();
    if (news_ && !news_->Items.empty()) {
        // bounded(n) gives 0 to n - 1, a valid index only because the list was found not to be
        // empty.
        const TAdInfo& item = news_->Items[QRandomGenerator::global()->bounded(int(news_->Items.size()))];
        mem1->setText(item.AdText);
        adUrl_ = item.AdUrl;
    }
    mem1->setToolTip(mem1->text());
    // The colour is read from the palette for each item, so a change of theme shows with the next
    // one.
    mem1->setStyleSheet(QString("color: %1;").arg(palette().color(QPalette::Link).name()));
    mem1->setVisible(!mem1->text().isEmpty());
    mem1->setCursor(IsWebAddress(adUrl_) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The page learns which program and version sent the reader.
void TfrmProgress::mem1Click() {
    if (!IsWebAddress(adUrl_) || !openUrl_) return;
    QUrl url(adUrl_, QUrl::StrictMode);
    // An address that brings its own query is left as it is; otherwise the program's title, a
    // blank and the announced text become the query.
    if (!url.hasQuery() && news_)
        url.setQuery(QString::fromStdString(global_.AppTitle()) + " " + news_->Announced);
    openUrl_(url);
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
    // The release is only watched, not consumed: it still goes on to QDialog below.
    if (watched == mem1 && event->type() == QEvent::MouseButtonRelease) mem1Click();
    return QDialog::eventFilter(watched, event);
}

void TfrmProgress::BatchEnded() {
    // Must come before close(), so that closeEvent() asks nothing. If its question is already
    // open, the flag makes the answer count for nothing.
    ended_ = true;
    session_ = nullptr;
    Timer1.stop();
    tmr1.stop();
    close();
}

void TfrmProgress::btnCancelClick() {
    if (!ended_ && session_ && !cancelled_) {
        // Set before close(), so that closeEvent() neither asks nor requests a second stop.
        cancelled_ = true;
        session_->RequestStop();
    }
    close();
}

// Closing the window while the batch runs asks first; yes stops the batch
// and the window goes at once; the main window follows the batch to its end.
// The batch may end while the question is open (and the session with it):
// the answer counts only for a batch still running.
void TfrmProgress::closeEvent(QCloseEvent* event) {
    if (!ended_ && session_ && !cancelled_) {
        const bool stop = TMessages::Current().Question(this, tr("Warning"), tr("Stop converting the files?"));
        // A no keeps the window only while the batch runs. If the batch ended meanwhile, the no
        // falls through, the next test fails on ended_, and the window closes.
        if (!stop && !ended_) return event->ignore();
        if (stop && !ended_ && session_ && !cancelled_) {
            cancelled_ = true;
            session_->RequestStop();
        }
    }
    Timer1.stop();
    tmr1.stop();
    event->accept();
}

// QDialog calls this for Escape; going through close() leads to closeEvent(), so Escape asks the
// same question as the window's close button.
void TfrmProgress::reject() { close(); }

}  // namespace kolmo
