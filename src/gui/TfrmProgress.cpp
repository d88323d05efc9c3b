/*
 * Shows a running batch and passes the user's wishes back to it. ShowForBatch ties the dialog to a
 * session and resets it, ShowProgress and ShowOverall then fill in the figures, and BatchEnded
 * unties and closes it. Pause, Resume and closing the window act on that session, which must stay
 * alive until BatchEnded. Two timers run meanwhile: Timer1 repaints the preview and tmr1 changes
 * the news line. SetNews should come before ShowForBatch if news is to show from the start.
 */
#include "gui/TfrmProgress.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <cmath>

#include "app/IniFile.h"
#include "app/Snapshots.h"
#include "widgets/Icons.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {
const QColor kSkyBlue(166, 202, 240);
}

// Fits the bitmap into the image area with its proportions kept and centres it, leaving bars on
// two sides. rw and rh say how many bitmap pixels fall on one pixel of the area; the larger one
// decides the scale. An empty size gives an empty rectangle, which also keeps the divisions below
// from meeting zero.
QRect PreviewRect(QSize image, QSize bitmap) {
    if (bitmap.isEmpty() || image.isEmpty()) return {};
    const double rw = double(bitmap.width()) / image.width(), rh = double(bitmap.height()) / image.height();
    // Halves round to even, as the bars have always been measured.
    if (rw >= rh) {
        // A 1920x800 bitmap in 320x180 has rw 6 and rh 4.44: it is 133.3 high, the inset 23.3
        // rounds to 23, and the result is 320x134 at (0, 23).
        const int inset = static_cast<int>(std::nearbyint((image.height() - bitmap.height() / rw) / 2));
        return QRect(0, inset, image.width(), image.height() - 2 * inset);
    }
    // A 640x480 bitmap in 320x180 has rw 2 and rh 2.67: it is 240 wide, so 40 pixels stay free on
    // each side.
    const int inset = static_cast<int>(std::nearbyint((image.width() - bitmap.width() / rh) / 2));
    return QRect(inset, 0, image.width() - 2 * inset, image.height());
}

TPreviewImage::TPreviewImage(const QImage& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
    setObjectName("imgPreview");
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPreviewImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole area is filled first; what the picture does not cover remains as the bars.
    p.fillRect(rect(), kSkyBlue);
    if (picture_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(PreviewRect(size(), picture_.size()), picture_);
}

// Renders the widget as it is on screen, bars included, at its present size. The cast is needed
// because grab() is not const.
QImage TPreviewImage::Shown() const { return const_cast<TPreviewImage*>(this)->grab().toImage(); }

TfrmProgress::TfrmProgress(const TGlobalObject& global, const QImage& preview, QWidget* parent)
    : QDialog(parent), global_(global), preview_(preview) {
    setObjectName("frmProgress");
    setWindowTitle(tr("Progress"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    mem1 = new QLabel(this);
    mem1->setObjectName("mem1");
    mem1->setStyleSheet("color: blue;");
    mem1->setWordWrap(true);
    mem1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release.
    mem1->installEventFilter(this);
    layout->addWidget(mem1);
    imgPreview = new TPreviewImage(preview_, this);
    layout->addWidget(imgPreview, 1);
    auto* grid = new QGridLayout;
    lblTime = addRow(grid, 0, tr("Current Time:"), "lblTime");
    lblLength = addRow(grid, 1, tr("Length:"), "lblLength");
    lblSize = addRow(grid, 2, tr("File Size:"), "lblSize");
    lblProgress = addRow(grid, 3, tr("Progress:"), "lblProgress");
    lblOutput = addRow(grid, 4, tr("File:"), "lblOutput");
    lblDone = addRow(grid, 5, tr("Finished:"), "lblDone");
    layout->addLayout(grid);
    progbarFile = new QProgressBar(this);
    progbarFile->setObjectName("progbarFile");
    layout->addWidget(progbarFile);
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
    buttons->addWidget(imgbtnSnap);
    buttons->addStretch();
    for (QPushButton* b : {btnPause, btnResume, btnCancel}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(btnPause, &QPushButton::clicked, this, &TfrmProgress::btnPauseClick);
    connect(btnResume, &QPushButton::clicked, this, &TfrmProgress::btnResumeClick);
    // Cancel just closes the window; closeEvent does the actual cancelling, so the title bar's
    // close behaves alike.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmProgress::imgbtnSnapClick);
    connect(&Timer1, &QTimer::timeout, imgPreview, qOverload<>(&QWidget::update));
    connect(&tmr1, &QTimer::timeout, this, &TfrmProgress::ShowNewsItem);
    resize(450, 490);
}

// Adds a caption and an empty value label to the grid and returns the value label for later
// updates. Both get the dialog as parent, because the grid has not yet joined the dialog's layout.
QLabel* TfrmProgress::addRow(QGridLayout* grid, int row, const QString& caption, const char* name) {
    auto* value = new QLabel(this);
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(new QLabel(caption, this), row, 0);
    grid->addWidget(value, row, 1);
    grid->setColumnStretch(1, 1);
    return value;
}

void TfrmProgress::ShowForBatch(TBatchSession& session) {
    session_ = &session;
    for (QLabel* l : {lblTime, lblSize, lblLength, lblProgress, lblOutput, lblDone}) l->clear();
    // Shown at once, since the first tick of tmr1 comes ten seconds later.
    ShowNewsItem();
    tmr1.start(10000);
    ckOpen->setChecked(true);
    btnPause->setEnabled(true);
    btnResume->setEnabled(false);
    progbarFile->setRange(0, 100);
    progbarFile->setValue(0);
    progbarTotal->setRange(0, 100);
    progbarTotal->setValue(0);
    // Clears what an earlier batch left; with ended_ still true, closeEvent would not ask the new
    // batch to stop.
    ended_ = cancelled_ = false;
    Timer1.start(100);
    show();
}

void TfrmProgress::ShowProgress(const TProgressView& view) {
    if (view.Percent >= 0) {
        // Set each time, because an earlier call with an unknown length may have left the bar in
        // its busy state.
        progbarFile->setRange(0, 100);
        progbarFile->setValue(view.Percent);
    } else {
        progbarFile->setRange(0, 0);  // the length is unknown: a busy bar, no percentage
    }
    lblTime->setText(QString::fromStdString(view.TimeText));
    lblLength->setText(QString::fromStdString(view.LengthText));
    lblSize->setText(QString::fromStdString(view.SizeText));
    lblProgress->setText(QString::fromStdString(view.ProgressText));
    lblOutput->setText(QString::fromStdString(view.OutputText));
}

void TfrmProgress::ShowOverall(int finished, int total, int percent) {
    lblDone->setText(tr("%1 of %2").arg(finished).arg(total));
    progbarTotal->setValue(percent);
}

// Pause and Resume swap their enabled states, so one of the two can be pressed at a time. Without
// a session neither does anything.
void TfrmProgress::btnPauseClick() {
    if (!session_) return;
    session_->Pause();
    btnPause->setEnabled(false);
    btnResume->setEnabled(true);
}

void TfrmProgress::btnResumeClick() {
    if (!session_) return;
    session_->Resume();
    btnPause->setEnabled(true);
    btnResume->setEnabled(false);
}

// PlanSnapshots decides from the settings which files to write, and its messages appear as
// warnings over this dialog. The on-screen version is taken once, before the loop, and shared by
// the files that do not ask for full size.
void TfrmProgress::imgbtnSnapClick() {
    if (preview_.isNull()) return;
    IniFile settings(global_.SettingsIniPath());
    const QImage small = imgPreview->Shown();
    for (const TSnapshotFile& f : PlanSnapshots(settings, [this](const std::string& m) {
             TMessages::Current().Warning(this, tr("Warning"), QString::fromStdString(m));
         }))
        (f.FullSize ? preview_ : small).save(QString::fromStdString(f.Path), f.Format.c_str(), f.Quality);
}

// The pointer is kept, so the news must outlive its use here. It may be null, in which case the
// news line stays hidden.
void TfrmProgress::SetNews(const TNews* news, TOpenUrl openUrl) {
    news_ = news;
    openUrl_ = std::move(openUrl);
}

void TfrmProgress::ShowNewsItem() {
    adUrl_.clear();
    mem1->clear();
    if (news_ && !news_->Items.empty()) {
        // bounded(n) gives 0 to n - 1 and needs a list that is not empty, hence the test above.
        // The same item can come up twice running.
        const TAdInfo& item = news_->Items[QRandomGenerator::global()->bounded(int(news_->Items.size()))];
        mem1->setText(item.AdText);
        adUrl_ = item.AdUrl;
    }
    // An empty label is hidden so that it takes no room in the layout.
    mem1->setVisible(!mem1->text().isEmpty());
    mem1->setCursor(IsWebAddress(adUrl_) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The page learns which program and version sent the reader.
void TfrmProgress::mem1Click() {
    if (!IsWebAddress(adUrl_) || !openUrl_) return;
    QUrl url(adUrl_, QUrl::StrictMode);
    // An address that already has a query keeps it.
    if (!url.hasQuery() && news_)
        url.setQuery(QString::fromStdString(global_.AppTitle()) + " " + news_->Announced);
    openUrl_(url);
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mem1 && event->type() == QEvent::MouseButtonRelease) mem1Click();
    // The event is passed on, so the label still handles the release itself.
    return QDialog::eventFilter(watched, event);
}

void TfrmProgress::BatchEnded() {
    // Must be set before close(), or closeEvent would take a normal end for a Cancel.
    ended_ = true;
    session_ = nullptr;
    Timer1.stop();
    tmr1.stop();
    close();
}

// Any close while the batch runs is a Cancel: the batch is asked to stop
// and the window goes at once; the main window follows the batch to its end.
void TfrmProgress::closeEvent(QCloseEvent* event) {
    if (!ended_ && session_) {
        cancelled_ = true;
        session_->RequestStop();
    }
    // Stopped here too, as the batch may run on for a while after the window has gone.
    Timer1.stop();
    tmr1.stop();
    event->accept();
}

// Escape reaches a dialog as reject(); sending it through close() makes it cancel the batch like
// the button. closeEvent in turn leaves out QDialog's own version, which would call reject()
// again.
void TfrmProgress::reject() { close(); }

}  // namespace kolmo
