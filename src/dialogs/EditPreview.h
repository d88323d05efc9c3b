// SPDX-License-Identifier: GPL-2.0-or-later
// The preview block the editing dialogs share (trim, crop, effects and
// watermark): the dialog's own player drawing into a TQtVideoSurface, Play and
// Pause, the position slider that seeks when the mouse lets go of it, the
// shortened source name and the time and duration labels.
//
// At the end of the file the player is rewound and paused, and until Play is
// pressed or the slider moved the frame hook is not called (the pictures are
// shown plain).
// The frame hook runs on the player's video thread: it must not touch widgets
// or the file list; give it copies of what it needs. Stop(true) (or the
// destructor) returns only when the hook can no longer run.
//
//   TEditPreview preview;
//   preview.SetFrameHook([this](Bitmap24& picture, std::int64_t) { effects_.Draw(picture); });
//   preview.Open(file);
#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

#include "player/FFPlayer.h"
#include "widgets/PlayerRelay.h"

namespace kolmo {

class TQtVideoSurface;
class TSpanSlider;

// How a dialog shows the times: the trim dialog "Time:    00:00:01.500" and
// "Duration:    00:00:02.000"; the crop dialog its length as "2.000 Second";
// the effects dialog both as H:MM:SS. Before the first picture the time reads
// "0.0".
enum class TTimeStyle { Trim, Crop, Effects };

class TEditPreview : public QWidget {
    Q_OBJECT
public:
    using FrameHook = std::function<void(Bitmap24& picture, std::int64_t pts)>;

    explicit TEditPreview(QWidget* parent = nullptr);
    ~TEditPreview() override;

    // Starts opening the file and returns at once; openFinished says how it
    // went. A file that cannot be played leaves the preview empty with Play
    // and Pause disabled. False only when the player's libraries are missing.
    bool Open(const QString& file);
    // Set before Open; an empty hook draws nothing.
    void SetFrameHook(FrameHook hook);
    void Play();
    void Pause();
    void TogglePlay();
    // Paused, the frame hook draws the picture on display again (its
    // drawing changed); playing, the next picture shows the change anyway.
    void Redraw();
    // Stops the player; with wait, the frame hook has returned for good.
    void Stop(bool wait);
    // Shows another widget in the picture's place (the crop dialog's still);
    // the player's surface keeps receiving pictures out of sight.
    void SetPictureView(QWidget* view);

    // The file is open (openFinished(true) came).
    bool IsOpen() const { return open_; }
    // Open has started an open that has not ended yet.
    bool Opening() const { return opening_ != 0; }
    bool Paused() const { return paused_; }
    bool Ended() const { return ended_.load(); }
    // Microseconds; 0 until a file is open.
    std::int64_t Duration() const { return duration_; }
    // The player's position in microseconds; 0 or -1 while not yet known.
    std::int64_t Position() const { return FFPlayer.Position(); }

    TFFPlayer FFPlayer;
    TQtVideoSurface* pan1;
    TSpanSlider* trcPreview;
    QToolButton *imgbtnPlay, *imgbtnpause;
    QLabel *lblSourceName, *lblPTS, *lblLength;
    void SetTimeStyle(TTimeStyle style);

signals:
    void durationKnown(qint64 microseconds);
    // The open Open started has ended: the file plays, or cannot be played.
    void openFinished(bool opened);
    void positionChanged(qint64 microseconds);
    void endReached();

private:
    QString timeLabel(std::int64_t us) const;
    QString durationLabel(std::int64_t us) const;
    TTimeStyle timeStyle_ = TTimeStyle::Trim;

    void buildControls();
    void bindPlayer();
    void showPlaying(bool paused);
    void showEnded();
    void seekTo(int sliderValue);
    void showPosition(std::int64_t pts);
    void opened(const TOpenOutcome& outcome);
    void showUnplayable();

    // The player's position and end, on this window's thread.
    TPlayerRelay relay_{this, [this](std::int64_t pts) { showPosition(pts); }, [this] { showEnded(); }};

    std::atomic<bool> ended_{false};
    std::int64_t duration_ = 0;
    bool open_ = false;
    bool paused_ = false;
    std::uint64_t opening_ = 0;  // the player's ticket of the open under way
};

}  // namespace kolmo
