// SPDX-License-Identifier: GPL-2.0-or-later
// The file information window: the main facts of one file (name, length,
// container, picture and sound) in boxes that can be selected and copied,
// and the probe's full description below them.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "probe/AVProbe.h"

namespace kolmo {

// "83.500 Second" for 83.5 s (microseconds in); empty when unknown.
QString SecondsText(std::int64_t microseconds);
// "25" for 25/1, "29.97" for 30000/1001; empty when unknown.
QString FrameRateText(int num, int den);
// The sound's codec as the description names it: the text after the first
// "Audio: " up to the next ",".
QString AudioFormatOf(const std::string& infoText);
// A codec as the probe names it, "h264(H.264 / AVC ...)", for a box: "h264 (H.264 / AVC ...)".
QString CodecText(const std::string& codecName);
// Channels as people count them: "5.1" for 6, "7.1" for 8, else the number.
QString ChannelsText(int channels);

class TfrmFileInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFileInfo(QWidget* parent);

    // Fills the window for a file; false, with the reason in the description,
    // when it cannot be read.
    bool ShowFile(const std::string& path);
    void Clear();

    QLineEdit *lblSourceName, *lblFileLength;
    QGroupBox *grpbx1, *grpbx2;
    QLineEdit *edtFormat, *edtResloution, *edtBitRate, *edtFrameRate, *edtTotalFrame;
    QLineEdit *edtAudioForamt, *edtAudioBitRate, *edtSampleRate, *edtChannel;
    QPlainTextEdit* mmoInfo;
    QPushButton *btnCopy, *btn1;

    void done(int result) override;

private:
    void showSourceName(const std::string& path);
    struct TBoxRow {
        QString caption;
        QLineEdit** box;
        const char* name;
    };
    QGroupBox* buildGroup(const QString& title, const char* name, std::initializer_list<TBoxRow> rows);
    QGroupBox* buildVideoGroup();
    QGroupBox* buildAudioGroup();
    QLineEdit* valueBox(const char* name, QWidget* parent);
    void showVideo(TAVProbe& probe, const TFileStreamInfo& file);
    void showAudio(TAVProbe& probe);

    TAVProbe probe_;  // reads the file
};

}  // namespace kolmo
