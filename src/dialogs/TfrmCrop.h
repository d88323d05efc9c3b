// The crop dialog: the file of one list row plays, its current picture is
// shown still with the crop rectangle over it, and the four margins (in
// source pixels) can be dragged or typed. OK stores them, made even, as the
// row's job record crop.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <mutex>

#include "dialogs/CropGeometry.h"
#include "dialogs/PreviewEffects.h"

namespace kolmo {

class TEditPreview;
class TFileRow;
class TRectTracker;
class TStillView;

class TfrmCrop : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCrop(TFileRow& row, QWidget* parent = nullptr);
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
    void keepStill(Bitmap24& picture);

    TFileRow& row_;
    TPreviewEffects effects_;
    std::mutex stillLock_;  // still_ and stillFresh_
    QImage still_;
    bool stillFresh_ = false;
};

}  // namespace kolmo
