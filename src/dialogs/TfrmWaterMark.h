// SPDX-License-Identifier: GPL-2.0-or-later
// The effects and watermark dialog: picture adjustments, a text and an image
// watermark for one file of the list, shown live on the file playing in the
// dialog. OK writes them into the row's job record; Cancel changes nothing.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

#include "dialogs/Asking.h"

#include "effects/LiveEffects.h"

#include "app/batch/JobRecord.h"

namespace kolmo {

class TEditPreview;
class TSliderField;

// "Water Mark  " and the path, shortened past 55 characters.
QString WaterMarkTitle(const QString& sourceFile);

class TfrmWaterMark : public QDialog {
    Q_OBJECT
public:
    TfrmWaterMark(TlvFilesRecord& job, QWidget* parent = nullptr);
    ~TfrmWaterMark() override;

    // Asks for the watermark image (a file dialog; tests replace it); the
    // answer comes when a file was chosen.
    std::function<void(TAnswered<QString>)> AskForImage;
    // What the preview draws from now on.
    TEffectChoice LiveValues() const;

    TEditPreview* preview;
    QLineEdit* edtText;
    QFontComboBox* cmbFont;
    QComboBox *cmbSize, *cmbColor;
    QCheckBox *ckBold, *ckItalic, *ckUnderline, *ckStrikeOut, *ckProcessText;
    TSliderField *TextHoriz, *TextVert;
    QPushButton *btnClearText, *btnBrows, *btnClearImage, *btnReset, *btnOk, *btnCancel;
    QLineEdit* edtImage;
    TSliderField *ImageHoriz, *ImageVert, *ImageAlpha;
    QRadioButton *rbStyle1, *rbStyle2;
    QCheckBox* ckProcessImage;
    TSliderField *Brightness, *Contrast, *Saturation, *Exposure;

private:
    QWidget* buildTextGroup();
    QWidget* buildImageGroup();
    QWidget* buildPictureGroup();
    void bindControls();
    void loadRecord();
    void writeRecord();
    void textChanged();
    void imageChanged();
    void updateTextFont();
    void browse();
    void clearText();
    void clearImage();
    void resetPicture();
    void storeLive();
    TFontSpec chosenFont() const;
    void done(int result) override;

    TlvFilesRecord& job_;
    TLiveEffects live_;
    bool loading_ = false;
};

}  // namespace kolmo
