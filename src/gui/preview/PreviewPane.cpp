// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/preview/PreviewPane.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/AppPaths.h"
#include "app/profiles/Edition.h"
#include "app/settings/IniFile.h"
#include "app/settings/Snapshots.h"
#include "dialogs/SeekSlider.h"
#include "widgets/Icons.h"
#include "widgets/Messages.h"
#include "widgets/QtVideoSurface.h"

namespace kolmo {

// Drives a video player from a group of controls. Open asks the player to begin and returns; the
// outcome comes back queued to this object's thread, where opened fills in the length and the
// slider's range or falls back to the stopped state. The fields stopped_, paused_ and opening_ tie
// this together: setStoppedState and setPlayingState change the first two along with the buttons,
// and seeking, pausing and stopping test them before they reach the player. Volume and mute are
// read from the settings file at construction and written back on slider release and on a mute
// click.
int StoredVolume(const IniFile& settings) {
    const int v = settings.ReadInteger("settings", "volume", 64);
    return v >= 0 && v <= 128 ? v : 64;
}

TPreviewPane::TPreviewPane(const TGlobalObject& global, QWidget* parent)
    : QGroupBox(tr("Preview"), parent), global_(global) {
    setObjectName("grpPreview");
    buildControls();
    bindPlayer();
    const IniFile settings(global_.SettingsIniPath());
    trcVolume->setValue(StoredVolume(settings));
    const int mute = settings.ReadInteger("settings", "mute", 0);
    // Any stored value other than 0 or 1 leaves the box unchecked.
    if (mute == 0 || mute == 1) ckMute->setChecked(mute == 1);
    // Both values are passed on explicitly: setValue emits nothing when the value is unchanged (a
    // stored 0 on a new slider), and setChecked does not emit clicked.
    FFPlayer.SetAudioVolume(trcVolume->value());
    FFPlayer.SetMute(ckMute->isChecked());
    setStoppedState();
}

TPreviewPane::~TPreviewPane() {
    // The handlers are emptied before the stop, so that stopping cannot report into a pane that is
    // being destroyed.
    FFPlayer.SetOnPosition({});
    FFPlayer.SetOnState({});
    FFPlayer.SetOnOpened({});
    FFPlayer.Stop(true);
}

void TPreviewPane::buildControls() {
    pan1 = new TQtVideoSurface(this);
    pan1->OnResized = [this](int width, int height) {
        if (!stopped_) FFPlayer.VideoResized(width, height);
    };
    trcPreview = new TSeekSlider(this);
    trcPreview->setObjectName("trcPreview");
    trcPreview->setToolTip(tr("Position"));
    lblTime = new QLabel(this);
    lblTime->setObjectName("lblTime");
    lblPTS = new QLabel(this);
    lblPTS->setObjectName("lblPTS");
    lblPTS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    imgbtnPlay = IconButton(this, "imgbtnPlay", "play", tr("play"));
    imgbtnPAuse = IconButton(this, "imgbtnPAuse", "pause", tr("pause"));
    imgbtnStop = IconButton(this, "imgbtnStop", "stop", tr("stop"));
    imgbtnSnap = IconButton(this, "imgbtnSnap", "snapshot", tr("capture image"));
    ckMute = new QCheckBox(tr("Mute"), this);
    ckMute->setObjectName("ckMute");
    trcVolume = new QSlider(Qt::Horizontal, this);
    trcVolume->setObjectName("trcVolume");
    trcVolume->setRange(0, 128);
    trcVolume->setToolTip(tr("Volume"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pan1, 1);
    layout->addWidget(trcPreview);
    auto* times = new QHBoxLayout;
    times->addWidget(lblTime);
    times->addStretch();
    times->addWidget(lblPTS);
    layout->addLayout(times);
    auto* controls = new QHBoxLayout;
    for (QToolButton* b : {imgbtnPlay, imgbtnPAuse, imgbtnStop, imgbtnSnap}) controls->addWidget(b);
    controls->addStretch();
    controls->addWidget(ckMute);
    controls->addWidget(trcVolume);
    layout->addLayout(controls);
    // Play has two meanings: it resumes a paused file, otherwise it only emits the signal, since
    // the pane does not choose files itself.
    connect(imgbtnPlay, &QToolButton::clicked, this, [this] { paused_ ? Resume() : emit playRequested(); });
    connect(imgbtnPAuse, &QToolButton::clicked, this, &TPreviewPane::Pause);
    connect(imgbtnStop, &QToolButton::clicked, this, &TPreviewPane::Stop);
    connect(imgbtnSnap, &QToolButton::clicked, this, &TPreviewPane::Snapshot);
    connect(trcPreview, &TSeekSlider::seekRequested, this, [this](int value) {
        // Open sets the range to 0..0, so a slider request made before the length is known is
        // dropped here.
        if (!stopped_ && trcPreview->maximum() > 0) FFPlayer.Seek(0, false, SliderTime(value));
    });
    connect(trcVolume, &QSlider::valueChanged, this, [this](int v) { FFPlayer.SetAudioVolume(v); });
    // A drag changes the sound at every step but writes the settings file once, on release.
    connect(trcVolume, &QSlider::sliderReleased, this, [this] {
        IniFile(global_.SettingsIniPath()).WriteInteger("settings", "volume", trcVolume->value());
    });
    connect(ckMute, &QCheckBox::clicked, this, [this](bool on) {
        FFPlayer.SetMute(on);
        IniFile(global_.SettingsIniPath()).WriteInteger("settings", "mute", on ? 1 : 0);
    });
}

// The player's events come on its own thread, which never waits for this
// one (relay_); so does an open's outcome, queued to this thread here.
void TPreviewPane::bindPlayer() {
    relay_.Bind(FFPlayer);
    FFPlayer.SetOnOpened([this](TCustomPlayer*, const TOpenOutcome& outcome) {
        // The outcome is copied into the queued call, and with this as its context Qt drops the
        // call if the pane is gone by then.
        QMetaObject::invokeMethod(this, [this, outcome] { opened(outcome); }, Qt::QueuedConnection);
    });
}

// An outcome of an open given up since (another file, Stop) is dropped.
void TPreviewPane::opened(const TOpenOutcome& outcome) {
    // If one open got ticket 7 and the next got 8, the outcome of 7 arrives while opening_ is 8
    // and is ignored.
    if (outcome.Ticket != opening_) return;
    opening_ = 0;
    if (!outcome.Opened) {
        setStoppedState();
        return;
    }
    duration_ = outcome.Duration;
    lblPTS->setText(DurationText(outcome.Duration));
    trcPreview->setRange(0, SliderValue(outcome.Duration));
    trcPreview->setValue(0);
}

void TPreviewPane::showPosition(std::int64_t pts) {
    // A position that arrives after Stop would otherwise overwrite the zeroed label.
    if (stopped_) return;
    lblTime->setText(PositionText(pts));
    // While the user holds the handle only the label follows the player, so the handle is not
    // pulled away from the mouse.
    if (duration_ > 0 && !trcPreview->isSliderDown()) trcPreview->setValue(SliderValue(pts));
}

// Rewound and paused: Play starts the file again, the slider seeks in it,
// Stop closes it, and another row selected takes its place.
void TPreviewPane::rewindAtEnd() {
    if (stopped_) return;
    FFPlayer.Seek(kSeekAny, false, 0);
    FFPlayer.Pause();
    // Marking the pane as paused makes Play call Resume on this file instead of asking the window
    // for one.
    setPlayingState(true);
    lblTime->setText(PositionText(0));
    trcPreview->setValue(0);
}

bool TPreviewPane::Open(const QString& file) {
    // The libraries are loaded at the first Open. A failure returns before any state changes, so
    // the pane stays as it was.
    if (!FFPlayer.AVLibLoaded() && !FFPlayer.LoadAVLib(ExecutableDir())) return false;
    FFPlayer.SetScreenWidth(pan1->width());
    FFPlayer.SetScreenHeight(pan1->height());
    // The file before is stopped by the player; once BeginOpen has returned
    // none of its events reaches the relay.
    opening_ = FFPlayer.BeginOpen(file.toStdString(), pan1);
    relay_.NextFile();
    duration_ = 0;
    // The pane counts as playing from now on, which lets Stop give up an open that has not been
    // answered yet.
    setPlayingState(false);
    file_ = file;
    lblTime->setText(tr("Opening..."));
    lblPTS->setText("00:00:00");
    trcPreview->setRange(0, 0);
    return true;
}

void TPreviewPane::Pause() {
    if (paused_ || stopped_) return;
    FFPlayer.Pause();
    setPlayingState(true);
}

void TPreviewPane::Resume() {
    if (!paused_) return;
    FFPlayer.Resume();
    setPlayingState(false);
}

void TPreviewPane::Stop() {
    if (stopped_) return;
    FFPlayer.Stop(false);
    // With no ticket held, an outcome already waiting in the queue no longer matches in opened.
    opening_ = 0;
    setStoppedState();
    pan1->Clear();
    clearWhenClosed();
}

// The player's threads may still draw a picture or two until the stop is
// carried out: the panel is cleared again once the file is closed.
void TPreviewPane::clearWhenClosed() {
    // Another Open in the meantime clears stopped_, which ends the polling and keeps it from
    // blanking the new file's picture.
    if (!stopped_) return;
    if (!FFPlayer.Idle() || FFPlayer.IsOpen()) {
        // Checks again every 20 ms through the event loop rather than blocking the window while
        // the player closes the file.
        QTimer::singleShot(20, this, [this] { clearWhenClosed(); });
        return;
    }
    pan1->Clear();
}

void TPreviewPane::SeekBy(double seconds) {
    if (!stopped_) FFPlayer.SeekBy(0, false, seconds);
}

void TPreviewPane::setStoppedState() {
    stopped_ = true;
    file_.clear();
    paused_ = false;
    trcPreview->setValue(0);
    trcPreview->setEnabled(false);
    // Play stays enabled while stopped because it is then the way to request a file.
    imgbtnPlay->setEnabled(true);
    for (QWidget* w : {static_cast<QWidget*>(imgbtnStop), static_cast<QWidget*>(imgbtnPAuse),
                       static_cast<QWidget*>(imgbtnSnap)})
        w->setEnabled(false);
    lblTime->setText("00:00:00");
    lblPTS->setText("00:00:00");
}

void TPreviewPane::ShowLength(std::int64_t us) {
    // While a file is open the label shows that file's own length, so a selection elsewhere must
    // not change it.
    if (stopped_) lblPTS->setText(us > 0 ? DurationText(us) : QStringLiteral("00:00:00"));
}

void TPreviewPane::setPlayingState(bool paused) {
    stopped_ = false;
    paused_ = paused;
    trcPreview->setEnabled(true);
    imgbtnStop->setEnabled(true);
    imgbtnSnap->setEnabled(true);
    // Play and Pause are enabled in turn: exactly one of them can be pressed while a file is open.
    imgbtnPAuse->setEnabled(!paused);
    imgbtnPlay->setEnabled(paused);
}

// The picture on screen, full size and panel size, as the settings ask; the
// folder is shown afterwards.
void TPreviewPane::Snapshot() {
    std::int64_t pts = 0;
    Bitmap24* frame = FFPlayer.CurrentFrame(pts);
    if (!frame || frame->Empty()) return;
    // copy() gives the image its own pixels, so scaling and saving do not depend on the player's
    // frame.
    const QImage full = BitmapView(*frame).copy();
    // The panel's shape wins over the picture's: a 1920x1080 frame in a 400x300 panel is saved as
    // 400x300.
    const QImage small = full.scaled(pan1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    IniFile settings(global_.SettingsIniPath());
    const auto files = PlanSnapshots(settings, [this](const std::string& m) {
        TMessages::Current().Warning(this, tr("Warning"), QString::fromStdString(m));
    });
    for (const TSnapshotFile& f : files)
        (f.FullSize ? full : small).save(QString::fromStdString(f.Path), f.Format.c_str(), f.Quality);
    // Only the first file's folder is opened, even when several files were saved.
    if (!files.empty() && OpenUrl)
        OpenUrl(QUrl::fromLocalFile(QString::fromStdString(std::filesystem::path(files[0].Path).parent_path())));
}

}  // namespace kolmo
