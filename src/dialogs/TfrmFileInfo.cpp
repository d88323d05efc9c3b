// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TfrmFileInfo.h"

#include "app/settings/AppText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/settings/AppPaths.h"
#include "app/settings/LibraryCheck.h"
#include "app/options/TrackChoice.h"

namespace kolmo {

namespace {

// Shows the main facts of one media file in read-only boxes, with the probe's full description
// below. ShowFile drives it: it clears the window, loads the file into the probe, then lets
// showVideo and showAudio fill their groups from the stream records. The free functions turn raw
// numbers and names into box text and mostly give an empty string for an unknown value, so a box
// stays blank instead of showing 0. The probe keeps the file loaded until done closes it.
QString numberOrEmpty(std::int64_t value, const char* unit = "") {
    return value > 0 ? QString::number(value) + unit : QString();
}

}  // namespace

QString SecondsText(std::int64_t microseconds) {
    if (microseconds < 0) return {};
    const std::int64_t milliseconds = microseconds / 1000;
    return QString("%1.%2 Second").arg(milliseconds / 1000).arg(milliseconds % 1000, 3, 10, QChar('0'));
}

QString FrameRateText(int num, int den) {
    if (num <= 0 || den <= 0) return {};
    // Whole rates leave here, since stripping the zeros from "25.000" below would leave "25.".
    if (num % den == 0) return QString::number(num / den);
    // 30000/1001 is first written as "29.970" and then loses its last zero.
    return QString::number(double(num) / den, 'f', 3).remove(QRegularExpression("0+$"));
}

// From "Audio: aac, 48000 Hz" this takes "aac". Without a comma the length of -1 makes mid() take
// the rest of the text; without the marker the result is empty.
QString AudioFormatOf(const std::string& infoText) {
    const QString text = QString::fromStdString(infoText);
    const QString marker = "Audio: ";
    const qsizetype start = text.indexOf(marker);
    if (start < 0) return {};
    const qsizetype from = start + marker.size();
    const qsizetype comma = text.indexOf(',', from);
    return text.mid(from, comma < 0 ? -1 : comma - from).trimmed();
}

QString CodecText(const std::string& codecName) {
    QString text = QString::fromStdString(codecName);
    const qsizetype open = text.indexOf('(');
    // A bracket at the very start has no name before it to separate, and a blank that is already
    // there is not doubled.
    if (open > 0 && text[open - 1] != ' ') text.insert(open, ' ');
    return text;
}

QString ChannelsText(int channels) {
    if (channels == 6) return "5.1";
    if (channels == 8) return "7.1";
    // A count of 0 or less gives an empty text.
    return numberOrEmpty(channels);
}

TfrmFileInfo::TfrmFileInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("frmFileInfo");
    setWindowTitle(tr("File infomation"));
    auto* layout = new QVBoxLayout(this);
    auto* file = new QFormLayout;
    lblSourceName = valueBox("lblSourceName", this);
    lblFileLength = valueBox("lblFileLength", this);
    file->addRow(tr("File Name:"), lblSourceName);
    file->addRow(tr("Duration:"), lblFileLength);
    layout->addLayout(file);
    auto* groups = new QHBoxLayout;
    groups->addWidget(buildVideoGroup());
    groups->addWidget(buildAudioGroup());
    layout->addLayout(groups);
    mmoInfo = new QPlainTextEdit(this);
    mmoInfo->setObjectName("mmoInfo");
    mmoInfo->setReadOnly(true);
    mmoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(mmoInfo, 1);
    auto* buttons = new QHBoxLayout;
    btnCopy = new QPushButton(tr("&Copy"), this);
    btnCopy->setObjectName("btnCopy");
    btnCopy->setToolTip(tr("Copy the whole description"));
    btn1 = new QPushButton(tr("&Ok"), this);
    btn1->setObjectName("btn1");
    btn1->setDefault(true);
    buttons->addWidget(btnCopy);
    buttons->addStretch();
    buttons->addWidget(btn1);
    layout->addLayout(buttons);
    // Copies the description only, not the boxes above it.
    connect(btnCopy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(mmoInfo->toPlainText()); });
    connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 520);
}

QLineEdit* TfrmFileInfo::valueBox(const char* name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    return box;
}

QGroupBox* TfrmFileInfo::buildGroup(const QString& title, const char* name, std::initializer_list<TBoxRow> rows) {
    auto* group = new QGroupBox(title, this);
    group->setObjectName(name);
    auto* form = new QFormLayout(group);
    // row.box is the address of one of the window's pointer members, so this one step creates the
    // box, stores it in the member and adds it to the form. The members are not usable before
    // their group has been built.
    for (const TBoxRow& row : rows) form->addRow(row.caption, *row.box = valueBox(row.name, group));
    return group;
}

QGroupBox* TfrmFileInfo::buildVideoGroup() {
    return grpbx1 = buildGroup(tr("Video "), "grpbx1",
                               {{tr("Format:"), &edtFormat, "edtFormat"},
                                {tr("Resloution:"), &edtResloution, "edtResloution"},
                                {tr("Bit Rate:"), &edtBitRate, "edtBitRate"},
                                {tr("Frame Rate:"), &edtFrameRate, "edtFrameRate"},
                                {tr("Total Frame:"), &edtTotalFrame, "edtTotalFrame"}});
}

QGroupBox* TfrmFileInfo::buildAudioGroup() {
    return grpbx2 = buildGroup(tr("Audio"), "grpbx2",
                               {{tr("Format:"), &edtAudioForamt, "edtAudioForamt"},
                                {tr("Bit Rate:"), &edtAudioBitRate, "edtAudioBitRate"},
                                {tr("Sample Rate:"), &edtSampleRate, "edtSampleRate"},
                                {tr("Channel:"), &edtChannel, "edtChannel"}});
}

// Finds the boxes by type, including those inside the groups, so a box added to a group later is
// cleared without being named here.
void TfrmFileInfo::Clear() {
    for (QLineEdit* box : findChildren<QLineEdit*>()) box->clear();
    mmoInfo->clear();
}

namespace {

// The audio and subtitle tracks a user may choose from, as the row's menu
// names them; nothing for a file with one audio track and no subtitles.
QString tracksText(const TAVProbe& probe, const std::string& path) {
    const std::vector<TChoosableTrack> tracks = ChoosableTracks(probe.Tracks(), path);
    const auto count = [&](TTrackInfo::Kind kind) {
        return std::count_if(tracks.begin(), tracks.end(), [kind](const auto& t) { return t.Info.Type == kind; });
    };
    // Two audio tracks, or a single subtitle track, are enough for the list to appear.
    if (count(TTrackInfo::Audio) < 2 && count(TTrackInfo::Subtitle) == 0) return {};
    QString text;
    for (const auto& [kind, title] : {std::pair{TTrackInfo::Audio, QObject::tr("Audio tracks:")},
                                      std::pair{TTrackInfo::Subtitle, QObject::tr("Subtitle tracks:")}}) {
        // A file with subtitles but no sound gets no empty "Audio tracks:" heading.
        if (count(kind) == 0) continue;
        text += "\n" + title + "\n";
        for (const TChoosableTrack& t : tracks)
            if (t.Info.Type == kind) text += "  " + QString::fromStdString(DescribeTrack(t.Info)) + "\n";
    }
    return text;
}

}  // namespace

// The file's line: a long path shortened to its first 40 characters, "..",
// its extension (and two blanks); the whole path in the tooltip.
void TfrmFileInfo::showSourceName(const std::string& path) {
    const std::string shown = ShortenPath(path, 46, 40);
    lblSourceName->setText(QString::fromStdString(shown == path ? path : shown + "  "));
    lblSourceName->setToolTip(QString::fromStdString(path));
}

// Clears first, so a file that fails to load does not leave the previous file's values standing.
// On failure only the name and the reason are shown.
bool TfrmFileInfo::ShowFile(const std::string& path) {
    Clear();
    TAVProbe& probe = probe_;
    const std::string problem = ConverterLibrariesProblem();
    // A problem with the libraries is tested first, and the probe is then not called at all. The
    // message below follows the same order: the library problem if there is one, otherwise the
    // probe's last error.
    if (!problem.empty() || !probe.LoadFile(path)) {
        showSourceName(path);
        mmoInfo->setPlainText(QString::fromStdString(problem.empty() ? probe.LastErrorMessage() : problem));
        return false;
    }
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    showSourceName(path);
    lblFileLength->setText(SecondsText(info.Duration));
    edtFormat->setToolTip(tr("Container: %1").arg(QString::fromStdString(probe.FormatName())));
    const std::string text = probe.GetFileInfoText();
    // The text box gets plain line ends, and the tracks to choose from follow the probe's own
    // text.
    mmoInfo->setPlainText(QString::fromStdString(text).replace("\r\n", "\n") + tracksText(probe, path));
    // A file without a picture leaves the video boxes empty, and likewise for the sound.
    if (probe.IsVideoStream(probe.FirstVideoStream())) showVideo(probe, info);
    if (probe.IsAudioStream(probe.FirstAudioStream())) {
        showAudio(probe);
        // The codec is cut out of the description text, while showAudio fills the other audio
        // boxes from the stream record.
        edtAudioForamt->setText(AudioFormatOf(text));
    }
    for (QLineEdit* box : findChildren<QLineEdit*>()) box->setCursorPosition(0);  // long values show their start
    return true;
}

// The video's codec (the container is in the tooltip); a bit rate the
// stream does not state is the file's less the sound's, "about".
void TfrmFileInfo::showVideo(TAVProbe& probe, const TFileStreamInfo& file) {
    const std::int64_t duration = file.Duration;
    TVideoStreamInfo video;
    probe.GetVideoStreamInfo(probe.FirstVideoStream(), video);
    edtFormat->setText(CodecText(video.CodecName));
    if (video.Width > 0 && video.Height > 0) edtResloution->setText(QString("%1x%2").arg(video.Width).arg(video.Height));
    TAudioStreamInfo audio;
    // Without sound the record keeps its initial values. The max() below makes a negative rate
    // count as 0, so it can never raise the estimate.
    if (probe.IsAudioStream(probe.FirstAudioStream())) probe.GetAudioStreamInfo(probe.FirstAudioStream(), audio);
    // A file of 2000000 bit/s with sound of 128000 gives "about 1872 kb/s". It is only an estimate
    // because whatever else the file holds is counted with the picture. The sound must be smaller
    // than the total, or the box stays empty.
    if (video.BitRate > 0)
        edtBitRate->setText(numberOrEmpty(video.BitRate / 1000, " kb/s"));
    else if (file.BitRate > 0 && file.BitRate > std::max(audio.BitRate, 0))
        edtBitRate->setText(tr("about %1").arg(numberOrEmpty((file.BitRate - std::max(audio.BitRate, 0)) / 1000, " kb/s")));
    edtFrameRate->setText(FrameRateText(video.FrameRateNum, video.FrameRateDen));
    // The stream's own length is preferred, as the file's may run on with a longer sound track.
    const std::int64_t length = video.Duration > 0 ? video.Duration : duration;
    if (length > 0 && video.FrameRateNum > 0 && video.FrameRateDen > 0)
        edtTotalFrame->setText(QString::number(
            std::llround(double(length) / 1e6 * video.FrameRateNum / video.FrameRateDen)));
}

void TfrmFileInfo::showAudio(TAVProbe& probe) {
    TAudioStreamInfo audio;
    probe.GetAudioStreamInfo(probe.FirstAudioStream(), audio);
    // Whole kilobits: 128000 gives "128 kb/s", while anything under 1000 divides to 0 and leaves
    // the box empty.
    edtAudioBitRate->setText(numberOrEmpty(audio.BitRate / 1000, " kb/s"));
    edtSampleRate->setText(numberOrEmpty(audio.SampleRate, " Hz"));
    edtChannel->setText(ChannelsText(audio.Channels));
}

// The file is let go when the window closes, whichever way.
void TfrmFileInfo::done(int result) {
    probe_.CloseFile();
    QDialog::done(result);
}

}  // namespace kolmo
