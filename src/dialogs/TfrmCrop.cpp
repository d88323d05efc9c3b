// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TfrmCrop.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"
#include "dialogs/EditPreview.h"
#include "dialogs/RectTracker.h"
#include "dialogs/StillView.h"
#include "probe/ProbeInfo.h"
#include "services/DisplayRotation.h"
#include "widgets/QtVideoSurface.h"

namespace kolmo {

namespace {

// Lets the user set a job's four crop margins over a still of the playing file. Pictures arrive on
// the video thread, get the job's effects drawn in and are queued under stillLock_; a timer on the
// GUI thread picks the one that fits the player's position. The tracker holds the margins in
// force: drags and typed values both pass through it, and showMargins copies the result back to
// the fields. showSource sets the limits once the picture's size is known, and only accept writes
// to the job.
QSpinBox* marginField(QWidget* parent, const char* name) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setSingleStep(2);
    s->setSuffix(QObject::tr(" px"));
    s->setAccelerated(true);
    return s;
}

}  // namespace

TfrmCrop::TfrmCrop(TlvFilesRecord& job, QWidget* parent) : QDialog(parent), job_(job), effects_(job) {
    setObjectName("frmCrop");
    setWindowTitle(tr("Crop"));
    buildControls();
    // Set before Open, so the first decoded picture already passes through it. The effects are
    // drawn first because keepStill copies the picture as it then is.
    preview->SetFrameHook([this](Bitmap24& picture, std::int64_t pts) {
        effects_.Draw(picture);
        keepStill(picture, pts);
    });
    // The picture's size is known once the file is open.
    connect(preview, &TEditPreview::openFinished, this, [this] { showSource(); });
    preview->Open(QString::fromStdString(job_.SourceFile));
    // If the file is not open yet, this leaves the controls disabled and the label at
    // "Opening..."; openFinished runs it again with the real size.
    showSource();
    Timer->start();
}

// The hook uses this object's queue and lock, which are destroyed before the child widgets are. It
// is therefore taken out, and the player stopped, while they still exist.
TfrmCrop::~TfrmCrop() {
    preview->SetFrameHook({});
    preview->Stop(true);
}

void TfrmCrop::buildControls() {
    preview = new TEditPreview(this);
    preview->SetTimeStyle(TTimeStyle::Crop);
    imgPreview = new TStillView(preview);
    RectTracker = new TRectTracker(imgPreview);
    auto* fill = new QVBoxLayout(imgPreview);
    // Without margins the tracker covers the still view exactly, so both work on the same area.
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(RectTracker);
    preview->SetPictureView(imgPreview);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(100);

    const TDialogButtons buttons = MakeDialogButtons(this, tr("Keep the whole picture"));
    btnReset = buttons.btnReset;
    btnDefault = buttons.btnDefault;
    btnOk = buttons.btnOk;
    btnCancel = buttons.btnCancel;

    auto* help = new QLabel(tr("Drag on the picture to draw the part to keep, drag the handles to resize "
                               "it and its inside to move it. Arrow keys move it, Shift+arrow keys resize it."),
                            this);
    help->setWordWrap(true);
    help->setMaximumWidth(200);
    help->setEnabled(false);  // the greyed look of a hint
    auto* side = new QVBoxLayout;
    side->addWidget(buildMarginBox());
    side->addWidget(help);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(preview, 1);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons.row);
    setMinimumSize(640, 420);
    resize(880, 560);

    connect(RectTracker, &TRectTracker::marginsChanged, this, &TfrmCrop::showMargins);
    for (QSpinBox* s : {spedUp, spedDown, spedLeft, spedRight})
        connect(s, &QSpinBox::valueChanged, this, [this] {
            // The tracker may limit what was typed, so its margins are read back rather than the
            // fields trusted. showMargins blocks the fields' signals, which keeps this from
            // calling itself.
            RectTracker->SetMargins(spinMargins());
            showMargins(RectTracker->Margins());  // what the picture allows
        });
    for (QPushButton* b : {btnReset, btnDefault})
        connect(b, &QPushButton::clicked, this, [this] {
            // Reset and Default do the same here: empty margins, the whole picture kept.
            RectTracker->SetMargins({});
            showMargins({});
        });
    connect(Timer, &QTimer::timeout, this, &TfrmCrop::showStill);
}

QWidget* TfrmCrop::buildMarginBox() {
    auto* box = new QGroupBox(tr("Cut off (source pixels)"), this);
    spedUp = marginField(box, "spedUp");
    spedDown = marginField(box, "spedDown");
    spedLeft = marginField(box, "spedLeft");
    spedRight = marginField(box, "spedRight");
    lblKept = new QLabel(box);
    lblKept->setObjectName("lblKept");
    lblKept->setWordWrap(true);
    auto* form = new QFormLayout(box);
    form->addRow(tr("&Up:"), spedUp);
    form->addRow(tr("&Down:"), spedDown);
    form->addRow(tr("&Left:"), spedLeft);
    form->addRow(tr("R&ight:"), spedRight);
    form->addRow(lblKept);
    return box;
}

// The picture's size from the probe, upright as the player shows it; without
// video there is nothing to crop.
void TfrmCrop::showSource() {
    TVideoStreamInfo video;
    if (preview->IsOpen() && preview->FFPlayer.Probe().VideoStreamCount() > 0)
        preview->FFPlayer.Probe().GetVideoStreamInfo(-1, video);
    // An unknown size stays an invalid QSize, which isEmpty() reports further down; swapping its
    // sides does not change that.
    QSize source = video.Width > 0 && video.Height > 0 ? QSize(video.Width, video.Height) : QSize();
    // A 1920 x 1080 stream turned by a quarter is handled as 1080 x 1920, so "Up" means the top
    // edge the user sees.
    if (SwapsSides(video.Rotation)) source.transpose();
    RectTracker->SetSource(source);
    imgPreview->SetFrameSize(source);
    // One margin alone can take all but kMinKept pixels. With no picture the height is -1, and
    // max() turns the limit into 0.
    for (QSpinBox* s : {spedUp, spedDown}) s->setRange(0, std::max(0, source.height() - kMinKept));
    for (QSpinBox* s : {spedLeft, spedRight}) s->setRange(0, std::max(0, source.width() - kMinKept));
    const bool usable = !source.isEmpty();
    RectTracker->setEnabled(usable);
    RectTracker->setVisible(usable);
    for (QSpinBox* s : {spedUp, spedDown, spedLeft, spedRight}) s->setEnabled(usable);
    const TlvFilesRecord& job = job_;
    const TCropMargins stored{job.CropUpPreview, job.CropLeftPreview, job.CropDownPreview, job.CropRightPreview};
    // Comes after the ranges are set: a field still limited to 0 could not show a stored margin.
    RectTracker->SetMargins(usable ? stored : TCropMargins{});
    showMargins(RectTracker->Margins());
}

TCropMargins TfrmCrop::spinMargins() const {
    // The order is top, left, bottom, right, the same as for the stored margins in showSource, and
    // not the order of the fields on screen.
    return {spedUp->value(), spedLeft->value(), spedDown->value(), spedRight->value()};
}

void TfrmCrop::showMargins(const TCropMargins& m) {
    const std::pair<QSpinBox*, int> fields[] = {{spedUp, m.Top}, {spedDown, m.Bottom}, {spedLeft, m.Left}, {spedRight, m.Right}};
    for (const auto& [field, value] : fields) {
        // Without the blocker the first setValue would send the tracker a mix of new and old
        // margins while the other fields are still waiting.
        const QSignalBlocker quiet(field);
        field->setValue(value);
    }
    const QSize source = RectTracker->Source();
    const QRect kept = KeptRect(m, source);
    const QString none = preview->Opening() ? tr("Opening...") : tr("The file has no picture to crop.");
    lblKept->setText(source.isEmpty() ? none
                                      : tr("Picture: %1 x %2\nKept: %3 x %4").arg(source.width()).arg(source.height())
                                            .arg(kept.width()).arg(kept.height()));
}

void TfrmCrop::keepStill(const Bitmap24& picture, std::int64_t pts) {
    // copy() gives the still pixels of its own. It is done before taking the lock, so the GUI
    // thread waits only for the short queue update.
    QImage copy = BitmapView(picture).copy();
    std::lock_guard<std::mutex> guard(stillLock_);
    // Serials follow the order of arrival, not the picture times, which can jump back after a
    // seek.
    stills_.push_back(TStill{pts, nextSerial_++, std::move(copy)});
    while (stills_.size() > 4) stills_.pop_front();
}

// The still is the processed picture of the time shown: the newest one not
// after the player's position (the pictures after it are decoded ahead).
void TfrmCrop::showStill() {
    const std::int64_t position = preview->Position();
    QImage picture;
    {
        std::lock_guard<std::mutex> guard(stillLock_);
        const TStill* best = nullptr;
        // With stills at 40000, 80000 and 120000 microseconds and the player at 100000, the one at
        // 80000 is shown. Comparing serials instead of times lets a picture decoded after a seek
        // back win over leftovers from before it.
        for (const TStill& still : stills_)
            if (still.Pts <= position && (!best || still.Serial > best->Serial)) best = &still;
        // Nothing to repaint when the best still is already on display. Serials start at 1 and
        // shownSerial_ at 0, so the first still counts as new.
        if (!best || best->Serial == shownSerial_) return;
        shownSerial_ = best->Serial;
        // QImage shares its pixels, so this is cheap under the lock, and the view is updated after
        // the lock is released.
        picture = best->Picture;
    }
    imgPreview->SetPicture(picture);
}

// Stores the margins twice: as set, for showSource to offer again the next time, and made even for
// the crop itself. An odd margin therefore comes back as it was typed.
void TfrmCrop::accept() {
    const TCropMargins m = RectTracker->Source().isEmpty() ? TCropMargins{} : RectTracker->Margins();
    TlvFilesRecord& job = job_;
    job.CropUpPreview = m.Top;
    job.CropDownPreview = m.Bottom;
    job.CropLeftPreview = m.Left;
    job.CropRightPreview = m.Right;
    job.CropTop = EvenMargin(m.Top);
    job.CropBottom = EvenMargin(m.Bottom);
    job.CropLeft = EvenMargin(m.Left);
    job.CropRight = EvenMargin(m.Right);
    QDialog::accept();
}

// OK, Cancel and closing the window all end here, so the timer and the playback stop whichever way
// the dialog is left.
void TfrmCrop::done(int result) {
    Timer->stop();
    preview->Stop(false);
    QDialog::done(result);
}

}  // namespace kolmo
