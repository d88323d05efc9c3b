// SPDX-License-Identifier: GPL-2.0-or-later
// The option panel below the file list: "Video Options" and "Audio Options".
// It offers the chosen profile's lists from the format INI and writes every
// change at once into the profile's section of the settings INI, where the
// option builder reads it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace kolmo {

class TGlobalObject;
class IniFile;

class TOptionPanel : public QWidget {
    Q_OBJECT
public:
    TOptionPanel(const TGlobalObject& global, QWidget* parent = nullptr);

    // Fills every list and selection for a profile.
    void Reload(int code);
    // The frame-size field's rule, as on leaving it (Start runs it too).
    void CommitFrameSize();
    // Restores the profile's default choices ("Default").
    void RestoreDefaults();
    int Code() const { return code_; }

    QComboBox *cmbVideoSize, *cmbVideoEncoder, *cmbVideoBitRate, *cmbFrameRate, *cmbZoom;
    QComboBox *cmbSamplerate, *cmbAudioEncoder, *cmbAudioBitRate, *cmbChannel, *cmbVolume;
    QPushButton* btnDefault;
    // Constant quality instead of the bit rate (encoders that keep one), the
    // encoder's speed (H.265, VP9, AV1) and fit to size for the batch.
    QCheckBox* ckQuality;
    QSlider* trcQuality;
    QLabel* lblQuality;
    QComboBox* cmbSpeed;
    QDoubleSpinBox* spnFitSize;

signals:
    // A choice was written or the profile's choices were shown afresh.
    void choicesChanged();

private:
    QComboBox* addCombo(QGroupBox* box, int index, const QString& label, const char* name, bool editable);
    void connectHandlers();
    void onChosen(QComboBox* combo, std::function<void(int)> handler);
    void bindMapped(QComboBox* combo, const char* list,
                    std::function<std::optional<std::string>(const std::string&)> map);
    void bindNumber(QComboBox* combo, const char* list, bool decimals, const char* message);
    void fillList(QComboBox* combo, const char* listKey);
    void selectValues();
    void write(const char* key, const std::string& value);
    void writeIndex(const char* key, int index);
    // A typed number field: written when valid, otherwise the message and item 1.
    void commitNumber(QComboBox* combo, const char* list, bool decimals, const char* message);
    void videoEncoderChosen(int index);
    void addRateChoices(QGroupBox* video, QGroupBox* audio);
    // Shows the quality choice for the encoder now chosen.
    void showQuality();
    void qualityChanged();
    bool eventFilter(QObject* watched, QEvent* event) override;

    const TGlobalObject& global_;
    int code_ = 1;
    bool loading_ = false;
};

}  // namespace kolmo
