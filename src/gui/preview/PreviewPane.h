// SPDX-License-Identifier: GPL-2.0-or-later
// The preview group at the right of the main window: the player in pan1 with
// Play, Pause, Stop and Snapshot, the position slider, the time labels, Mute
// and the volume slider.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <functional>

#include "player/FFPlayer.h"
#include "widgets/PlayerRelay.h"
#include "widgets/TimeText.h"

namespace kolmo {

class IniFile;
class TGlobalObject;
class TQtVideoSurface;
class TSeekSlider;

// The stored preview volume, 64 when missing or outside 0..128.
int StoredVolume(const IniFile& settings);

class TPreviewPane : public QGroupBox {
    Q_OBJECT
public:
    TPreviewPane(const TGlobalObject& global, QWidget* parent = nullptr);
    ~TPreviewPane() override;

    // Starts opening a file and returns at once: the pane shows "opening",
    // then plays the file or, when it cannot be opened, stops. False only
    // when the player's libraries are missing.
    bool Open(const QString& file);
    // A file is being opened (Open was called, the player has not answered).
    bool Opening() const { return opening_ != 0; }
    void Pause();
    void Resume();
    void Stop();
    void Snapshot();
    // Moves the position by seconds (keyboard Left and Right).
    void SeekBy(double seconds);
    bool Stopped() const { return stopped_; }
    // While nothing is open: the length of the file selected (0: none).
    void ShowLength(std::int64_t us);
    bool Paused() const { return paused_; }
    // The file open in the player; empty while stopped.
    const QString& OpenedFile() const { return file_; }

    TFFPlayer FFPlayer;
    TQtVideoSurface* pan1;
    TSeekSlider* trcPreview;
    QSlider* trcVolume;
    QLabel *lblTime, *lblPTS;
    QToolButton *imgbtnPlay, *imgbtnPAuse, *imgbtnStop, *imgbtnSnap;
    QCheckBox* ckMute;
    // Opens the snapshot folder (the main window's handler).
    std::function<void(const QUrl&)> OpenUrl;

signals:
    // Play was pressed while nothing is paused: the window decides what to open.
    void playRequested();

private:
    void buildControls();
    void bindPlayer();
    void setStoppedState();
    void setPlayingState(bool paused);
    void showPosition(std::int64_t pts);
    void opened(const TOpenOutcome& outcome);
    void clearWhenClosed();
    void rewindAtEnd();

    const TGlobalObject& global_;
    // The player's position and end, on this window's thread.
    TPlayerRelay relay_{this, [this](std::int64_t pts) { showPosition(pts); }, [this] { rewindAtEnd(); }};
    std::int64_t duration_ = 0;
    QString file_;
    bool stopped_ = true;
    bool paused_ = false;
    std::uint64_t opening_ = 0;  // the player's ticket of the open under way
};

}  // namespace kolmo
