// SPDX-License-Identifier: GPL-2.0-or-later
// The crop dialog: the file of one list row plays, the picture on display is
// shown still with the crop rectangle over it, and the four margins (in
// source pixels of the upright picture, as the player shows it) can be
// dragged or typed. OK stores them, made even, as the row's job record crop.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <mutex>

#include "dialogs/CropGeometry.h"
#include "dialogs/PreviewEffects.h"

#include "app/batch/JobRecord.h"

namespace kolmo {

class TEditPreview;
class TRectTracker;
class TStillView;

class TfrmCrop : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCrop(TlvFilesRecord& job, QWidget* parent = nullptr);
    ~TfrmCrop() override;

    TEditPreview* preview;
    TStillView* imgPreview;
    TRectTracker* RectTracker;
    QSpinBox *spedUp, *spedDown, *spedLeft, *spedRight;
    QPushButton *btnReset, *btnDefault, *btnOk, *btnCancel;
    QLabel* lblKept;
    QTimer* Timer;

    void accept() override;
    void done(int result) override;

private:
    QWidget* buildMarginBox();
    void buildControls();
    void showSource();
    TCropMargins spinMargins() const;
    void showMargins(const TCropMargins& margins);
    void showStill();
    // Video thread: keeps the processed picture for the still.
    void keepStill(const Bitmap24& picture, std::int64_t pts);

    // A processed picture, with its time (microseconds) and a serial number.
    struct TStill {
        std::int64_t Pts = 0;
        std::uint64_t Serial = 0;
        QImage Picture;
    };

    TlvFilesRecord& job_;
    TPreviewEffects effects_;
    std::mutex stillLock_;
    std::deque<TStill> stills_;  // the newest few, oldest first; the player decodes ahead
    std::uint64_t nextSerial_ = 1;
    std::uint64_t shownSerial_ = 0;  // GUI thread
};

}  // namespace kolmo
