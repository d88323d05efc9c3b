// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/EditPreview.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/settings/AppPaths.h"
#include "app/batch/BatchTypes.h"
#include "dialogs/SpanSlider.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Icons.h"
#include "widgets/QtVideoSurface.h"
#include "widgets/TimeText.h"

namespace kolmo {

namespace {

// "83.500 Second": whole seconds and milliseconds.
QString secondsText(std::int64_t us) {
    // Negative times count as 0, and what is left below a millisecond is cut, not rounded:
    // 83500999 us gives 83500 ms and reads "83.500".
    const std::int64_t ms = std::max<std::int64_t>(0, us) / 1000;
    // The precision of 3 pads the milliseconds with zeros, so 2005 ms reads "2.005" and not "2.5".
    return QString::asprintf("%lld.%.3lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000)) +
           QObject::tr(" Second");
}

}  // namespace

TEditPreview::TEditPreview(QWidget* parent) : QWidget(parent) {
    setObjectName("EditPreview");
    buildControls();
    bindPlayer();
    showPlaying(true);
    // Must follow showPlaying, which has just enabled Play and the slider; there is nothing to
    // play or seek until opened() reports a file.
    imgbtnPlay->setEnabled(false);
    trcPreview->setEnabled(false);
}

// The callbacks hold this, so they are taken away before the player stops. Stop(true) has to
// finish here in the body: ended_ and relay_ are declared after FFPlayer and so are destroyed
// before it, while the hook reads ended_ on the video thread.
TEditPreview::~TEditPreview() {
    FFPlayer.SetOnHook(nullptr);
    FFPlayer.SetOnPosition({});
    FFPlayer.SetOnState({});
    FFPlayer.SetOnOpened({});
    FFPlayer.Stop(true);
}

void TEditPreview::buildControls() {
    pan1 = new TQtVideoSurface(this);
    pan1->OnResized = [this](int width, int height) {
        // Without an open file there is nothing to resize; Open hands over the surface's size
        // itself.
        if (open_) FFPlayer.VideoResized(width, height);
    };
    trcPreview = new TSpanSlider(this);
    trcPreview->setObjectName("trcPreview");
    trcPreview->setToolTip(tr("Position"));
    trcPreview->setRange(0, 0);
    imgbtnPlay = IconButton(this, "imgbtnPlay", "play", tr("Play (Space)"));
    imgbtnpause = IconButton(this, "imgbtnpause", "pause", tr("Pause (Space)"));
    lblSourceName = new TElidedLabel(this);
    lblSourceName->setObjectName("lblSourceName");
    lblPTS = new QLabel(this);
    lblPTS->setObjectName("lblPTS");
    lblLength = new QLabel(this);
    lblLength->setObjectName("lblLength");
    // Digits of equal width keep the labels from shifting while the time runs.
    for (QLabel* l : {lblPTS, lblLength}) l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* controls = new QHBoxLayout;
    controls->addWidget(imgbtnPlay);
    controls->addWidget(imgbtnpause);
    controls->addWidget(trcPreview, 1);
    auto* labels = new QHBoxLayout;
    labels->addWidget(lblSourceName, 1);
    labels->addSpacing(16);
    labels->addWidget(lblPTS);
    labels->addSpacing(16);
    labels->addWidget(lblLength);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pan1, 1);
    layout->addLayout(controls);
    layout->addLayout(labels);

    connect(imgbtnPlay, &QToolButton::clicked, this, &TEditPreview::Play);
    connect(imgbtnpause, &QToolButton::clicked, this, &TEditPreview::Pause);
    connect(trcPreview, &TSeekSlider::seekRequested, this, &TEditPreview::seekTo);
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // Space works wherever the focus is in the window, not just on this widget.
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, &TEditPreview::TogglePlay);
}

void TEditPreview::bindPlayer() {
    // The player's events come on its own thread, which never waits for this
    // one (relay_); so does an open's outcome, queued to this thread here.
    relay_.Bind(FFPlayer);
    FFPlayer.SetOnOpened([this](TCustomPlayer*, const TOpenOutcome& outcome) {
        // The lambda keeps its own copy of the outcome, as it runs after this callback has
        // returned. With this as its context, a call still queued when the widget is destroyed is
        // dropped.
        QMetaObject::invokeMethod(this, [this, outcome] { opened(outcome); }, Qt::QueuedConnection);
    });
}

// An outcome of an open given up since is dropped.
void TEditPreview::opened(const TOpenOutcome& outcome) {
    // Each open has its own ticket: if ticket 7 was followed by an open with ticket 8, the outcome
    // of 7 stops here. As the outcome comes queued, opening_ already holds the ticket even when an
    // open ends before BeginOpen returns.
    if (outcome.Ticket != opening_) return;
    opening_ = 0;
    open_ = outcome.Opened;
    if (!open_) {
        showUnplayable();
        emit openFinished(false);
        return;
    }
    // An unknown length given as a negative number becomes 0, which hides the slider and makes
    // seekTo do nothing.
    duration_ = std::max<std::int64_t>(0, outcome.Duration);
    lblLength->setText(durationLabel(duration_));
    lblPTS->setText(QStringLiteral("0.0"));  // until the first picture's time
    {
        const QSignalBlocker quiet(trcPreview);
        trcPreview->setRange(0, SliderValue(duration_));
        trcPreview->setValue(0);
        trcPreview->setVisible(duration_ > 0);
    }
    // An opened file counts as playing at once, so Pause is the button enabled.
    showPlaying(false);
    emit durationKnown(duration_);
    emit openFinished(true);
}

// Only stored: labels already on display keep their wording until they are next written.
void TEditPreview::SetTimeStyle(TTimeStyle style) { timeStyle_ = style; }

QString TEditPreview::timeLabel(std::int64_t us) const {
    if (timeStyle_ == TTimeStyle::Effects) return DurationText(us);
    return tr("Time:    ") + PositionText(us);
}

QString TEditPreview::durationLabel(std::int64_t us) const {
    switch (timeStyle_) {
        case TTimeStyle::Crop: return secondsText(us);
        case TTimeStyle::Effects: return DurationText(us);
        case TTimeStyle::Trim: break;
    }
    return tr("Duration:    ") + PositionText(us);
}

// Greys the controls but changes no state. Space goes past the buttons, so Play and Pause check
// open_ themselves.
void TEditPreview::showUnplayable() {
    imgbtnPlay->setEnabled(false);
    imgbtnpause->setEnabled(false);
    trcPreview->setEnabled(false);
}

void TEditPreview::showPosition(std::int64_t pts) {
    lblPTS->setText(timeLabel(pts));
    // A handle being dragged is left to the user; the label and the signal still follow the
    // player.
    if (duration_ > 0 && !trcPreview->isSliderDown()) {
        const QSignalBlocker quiet(trcPreview);
        // A picture's time can lie outside the length: with a duration of 2000000, a pts of
        // 2040000 puts the handle at the end and -1 at the start.
        trcPreview->setValue(SliderValue(std::clamp<std::int64_t>(pts, 0, duration_)));
    }
    emit positionChanged(pts);
}

void TEditPreview::SetFrameHook(FrameHook hook) {
    if (!hook) {
        FFPlayer.SetHook(false);
        FFPlayer.SetOnHook(nullptr);
        return;
    }
    // Runs on the video thread while this window's thread writes ended_, hence the atomic.
    FFPlayer.SetOnHook([this, hook = std::move(hook)](TCustomPlayer*, Bitmap24& picture, std::int64_t pts) {
        if (!ended_.load()) hook(picture, pts);
    });
    // Switched on only once the function is in place, and switched off above before it is removed,
    // so hooking is not on with an empty function.
    FFPlayer.SetHook(true);
}

bool TEditPreview::Open(const QString& file) {
    lblSourceName->setText(QString::fromStdString(ShortCaption(file.toStdString())));
    lblSourceName->setToolTip(file);
    ended_.store(false);
    open_ = false;
    showUnplayable();
    // The libraries are loaded by the first Open that needs them. When that fails, this call
    // begins no open, so no openFinished follows from it.
    if (!FFPlayer.AVLibLoaded() && !FFPlayer.LoadAVLib(ExecutableDir())) return false;
    FFPlayer.SetScreenWidth(pan1->width());
    FFPlayer.SetScreenHeight(pan1->height());
    // The file before is stopped by the player; once BeginOpen has returned
    // none of its events reaches the relay.
    opening_ = FFPlayer.BeginOpen(file.toStdString(), pan1);
    relay_.NextFile();
    return true;
}

void TEditPreview::Play() {
    if (!open_ || !paused_) return;
    // Cleared before the player resumes, so that the first picture after the end already goes
    // through the frame hook.
    ended_.store(false);
    FFPlayer.Resume();
    showPlaying(false);
}

void TEditPreview::Pause() {
    if (!open_ || paused_) return;
    FFPlayer.Pause();
    showPlaying(true);
}

void TEditPreview::TogglePlay() { paused_ ? Play() : Pause(); }

void TEditPreview::Stop(bool wait) {
    // With no ticket to match, opened() drops the outcome of an open still under way and
    // openFinished is not emitted for it.
    opening_ = 0;
    FFPlayer.Stop(wait);
}

void TEditPreview::SetPictureView(QWidget* view) {
    // The cast holds because buildControls gave this widget a QVBoxLayout.
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->insertWidget(0, view, 1);
    // Out of sight but sized, so that the player keeps decoding into it.
    box->removeWidget(pan1);
    pan1->hide();
}

void TEditPreview::showPlaying(bool paused) {
    // Apart from its initial value paused_ is written only here, which keeps it in step with the
    // two buttons: one of them is enabled, the other not.
    paused_ = paused;
    imgbtnPlay->setEnabled(paused);
    imgbtnpause->setEnabled(!paused);
    trcPreview->setEnabled(true);
}

// Rewound and paused; the next Play starts from the beginning.
void TEditPreview::showEnded() {
    {
        const QSignalBlocker quiet(trcPreview);
        trcPreview->setValue(0);
    }
    // Set before the seek, so that the picture the rewind brings up is not passed to the frame
    // hook.
    ended_.store(true);
    FFPlayer.Seek(kSeekAny, false, 0);
    FFPlayer.Pause();
    showPlaying(true);
    lblPTS->setText(timeLabel(0));
    emit endReached();
}

// After the end too: the picture of the time chosen is drawn with the
// dialog's changes again.
void TEditPreview::seekTo(int sliderValue) {
    if (!open_ || duration_ <= 0) return;
    // Cleared before the seek for the same reason as in Play. paused_ stays as it is: seeking does
    // not start a paused file.
    ended_.store(false);
    FFPlayer.Seek(0, false, SliderTime(sliderValue));
}

void TEditPreview::Redraw() {
    if (open_ && paused_) FFPlayer.Redraw();
}

}  // namespace kolmo
