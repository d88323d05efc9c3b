// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/preview/FirstPicture.h"

#include <QMetaObject>

#include "app/settings/AppPaths.h"
#include "widgets/QtVideoSurface.h"

namespace kolmo {

namespace {
constexpr int kLookEveryMs = 30;
constexpr int kLooks = 100;  // about three seconds
constexpr int kStoppedLookMs = 10;
}  // namespace

TFirstPicture::TFirstPicture(QObject* parent) : QObject(parent) {
    player_.SetMute(true);
    player_.SetAudioVolume(0);
    // On the player's control thread, while the file opens: the picture is
    // drawn at its own size (up to kLargest).
    player_.SetOnFileOpen([](TCustomPlayer*, std::int64_t, int width, int height, int& screenWidth,
                             int& screenHeight) {
        screenWidth = std::clamp(width, 2, kLargest);
        screenHeight = std::clamp(height, 2, kLargest);
    });
    player_.SetOnOpened([this](TCustomPlayer*, const TOpenOutcome& outcome) {
        QMetaObject::invokeMethod(this, [this, outcome] { opened(outcome); }, Qt::QueuedConnection);
    });
    timer_.setInterval(kLookEveryMs);
    connect(&timer_, &QTimer::timeout, this, &TFirstPicture::look);
    stopping_.setSingleShot(true);
    stopping_.setInterval(kStoppedLookMs);
    connect(&stopping_, &QTimer::timeout, this, &TFirstPicture::start);
}

TFirstPicture::~TFirstPicture() {
    timer_.stop();
    player_.SetOnFileOpen({});
    player_.SetOnOpened({});
    player_.Stop(true);
}

void TFirstPicture::Request(quint64 id, const QString& path) {
    next_ = TJob{id, path};
    if (!current_) start();
}

void TFirstPicture::Cancel() {
    next_.reset();
    if (!current_) return;
    timer_.stop();
    player_.Stop(false);
    current_.reset();
    opening_ = 0;
}

// The memory surface keeps what the file before drew until that player has
// stopped: until it has, look again.
void TFirstPicture::start() {
    if (!next_) return;
    if (!player_.Idle() || player_.IsOpen() || player_.State() != psStop) return stopping_.start();
    current_ = std::exchange(next_, std::nullopt);
    surface_.ResetHistory();
    noPicture_ = false;
    looks_ = 0;
    if (!player_.AVLibLoaded() && !player_.LoadAVLib(ExecutableDir())) {
        current_.reset();
        return start();
    }
    opening_ = player_.BeginOpen(current_->Path.toStdString(), &surface_);
}

void TFirstPicture::opened(const TOpenOutcome& outcome) {
    if (!current_ || outcome.Ticket != opening_) return;
    opening_ = 0;
    if (!outcome.Opened) {
        current_.reset();
        return start();
    }
    noPicture_ = outcome.FrameWidth <= 0 || outcome.FrameHeight <= 0;
    timer_.start();
}

void TFirstPicture::look() {
    if (surface_.ShownCount() > 0 || noPicture_ || ++looks_ >= kLooks) finish();
}

// The picture is taken before the player is asked to stop; its threads end
// on their own.
void TFirstPicture::finish() {
    timer_.stop();
    Bitmap24 bitmap;
    const bool shown = !noPicture_ && surface_.LastPicture(bitmap) && !bitmap.Empty();
    QImage picture = shown ? BitmapView(bitmap).copy() : QImage();
    player_.Stop(false);
    const TJob job = *current_;
    current_.reset();
    if (!picture.isNull()) {
        if (picture.width() > kLargest || picture.height() > kLargest)
            picture = picture.scaled(kLargest, kLargest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        emit ready(job.Id, picture);
    }
    start();
}

}  // namespace kolmo
