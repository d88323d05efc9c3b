// The option panel below the file list: "Video Options" and "Audio Options".
// It offers the chosen profile's lists from the format INI and writes every
// change at once into the profile's section of the settings INI, where the
// option builder reads it.
#pragma once

#include <QComboBox>
#include <QGroupBox>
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

    QComboBox *cmbVideoSize, *cmbVideoEncoder, *cmbVideoBitRate, *cmbFrameRate, *cmbZoom;
    QComboBox *cmbSamplerate, *cmbAudioEncoder, *cmbAudioBitRate, *cmbChannel, *cmbVolume;
    QPushButton* btnDefault;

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
    bool eventFilter(QObject* watched, QEvent* event) override;

    const TGlobalObject& global_;
    int code_ = 1;
    bool loading_ = false;
};

}  // namespace kolmo
