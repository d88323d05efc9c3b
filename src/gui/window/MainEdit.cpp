// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's editing commands: each opens a dialog on the selected
// row's job record (the first row when none is selected).
#include <QActionGroup>
#include <QInputDialog>

#include <functional>
#include <memory>

#include "app/settings/IniFile.h"
#include "app/profiles/ProfileChoices.h"
#include "app/options/TrackChoice.h"
#include "dialogs/TfrmCrop.h"
#include "dialogs/TfrmTrim.h"
#include "dialogs/TfrmWaterMark.h"
#include "gui/window/FileList.h"
#include "gui/window/OptionPanel.h"
#include "gui/preview/PreviewPane.h"
#include "probe/AVProbe.h"
#include "gui/window/TfrmMain.h"

namespace kolmo {

TFileRow* TfrmMain::rowToEdit() {
    if (busy() || lvFiles->RowCount() == 0) return nullptr;
    if (!lvFiles->SelectedRow()) lvFiles->setCurrentItem(lvFiles->Row(0));
    // The dialog plays the file with its own player: the preview pane waits.
    if (!preview->Stopped() && !preview->Paused()) preview->Pause();
    return lvFiles->SelectedRow();
}

namespace {

// The dialog edits a copy of the row's record and is answered through its
// finished signal (the window goes on meanwhile). What it stores goes back
// to the row, when the row is still there (found again by its identity: the
// list may have changed while the dialog was open), and the row shows it
// and is measured again (a trim changes the expected size at once: the
// measured rate over the new length).
template <class Dialog>
void editRecord(TfrmMain& window, TFileList& list, TFileRow* row, const std::function<void(TFileRow&)>& changed) {
    if (!row) return;
    const quint64 id = row->Id;
    // The dialog keeps a reference to the copy: the copy lives as long as the
    // dialog's connection, which ends only when the dialog is gone.
    auto job = std::make_shared<TlvFilesRecord>(row->Record);
    auto* dialog = new Dialog(*job, &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, &window, [job, id, &list, changed](int result) {
        if (result != QDialog::Accepted) return;
        TFileRow* still = list.RowById(id);
        if (!still) return;
        still->Record = *job;
        TFileList::ShowRecord(*still);
        list.ShowExpectedSize(*still);
        changed(*still);
    });
    dialog->open();
}

}  // namespace

void TfrmMain::TrimClick() {
    editRecord<TfrmTrim>(*this, *lvFiles, rowToEdit(), [this](TFileRow& row) { measureRow(row); });
}

void TfrmMain::CropClick() {
    editRecord<TfrmCrop>(*this, *lvFiles, rowToEdit(), [this](TFileRow& row) { measureRow(row); });
}

void TfrmMain::WaterMarkClick() {
    editRecord<TfrmWaterMark>(*this, *lvFiles, rowToEdit(), [this](TFileRow& row) { measureRow(row); });
}

void TfrmMain::buildChoiceMenus() {
    popupMenu->addSeparator();
    mnuAudioTrack = popupMenu->addMenu(tr("&Audio Track"));
    mnuAudioTrack->setObjectName("mnuAudioTrack");
    mnuSubtitleTrack = popupMenu->addMenu(tr("S&ubtitle Track"));
    mnuSubtitleTrack->setObjectName("mnuSubtitleTrack");
    actFitSize = popupMenu->addAction(tr("&Fit to Size..."), this, &TfrmMain::FitSizeClick);
    actFitSize->setObjectName("actFitSize");
    connect(popupMenu, &QMenu::aboutToShow, this, &TfrmMain::fillTrackMenus);
}

namespace {

// A checkable item of a track menu that stores its number in the row.
void addTrackItem(QMenu* menu, QActionGroup* group, const QString& text, bool checked, std::function<void()> choose) {
    QAction* a = menu->addAction(text, choose);
    a->setCheckable(true);
    a->setChecked(checked);
    group->addAction(a);
}

}  // namespace

// The selected file's tracks, read when the menu opens (the file may have
// changed since it was added; a subtitle file may have been put beside it).
void TfrmMain::fillTrackMenus() {
    mnuAudioTrack->clear();
    mnuSubtitleTrack->clear();
    TFileRow* row = busy() ? nullptr : lvFiles->SelectedRow();
    mnuAudioTrack->setEnabled(row != nullptr);
    mnuSubtitleTrack->setEnabled(row != nullptr);
    actFitSize->setEnabled(row != nullptr);
    if (!row) return;
    TAVProbe probe;
    const std::string source = row->Record.SourceFile;
    const auto tracks = ChoosableTracks(probe.LoadFile(source) ? probe.Tracks() : std::vector<TTrackInfo>{}, source);
    TlvFilesRecord& r = row->Record;
    auto* audio = new QActionGroup(mnuAudioTrack);
    addTrackItem(mnuAudioTrack, audio, tr("The File's Default"), r.AudioTrack == 0, [&r] { r.AudioTrack = 0; });
    auto* subtitles = new QActionGroup(mnuSubtitleTrack);
    addTrackItem(mnuSubtitleTrack, subtitles, tr("The File's Default"), r.SubtitleTrack == 0,
                 [&r] { r.SubtitleTrack = 0; });
    addTrackItem(mnuSubtitleTrack, subtitles, tr("None"), r.SubtitleTrack < 0, [&r] { r.SubtitleTrack = -1; });
    for (const TChoosableTrack& t : tracks) {
        const QString text = QString::fromStdString(DescribeTrack(t.Info));
        const int n = t.Info.Number;
        if (t.Info.Type == TTrackInfo::Audio)
            addTrackItem(mnuAudioTrack, audio, text, r.AudioTrack == n, [&r, n] { r.AudioTrack = n; });
        else
            addTrackItem(mnuSubtitleTrack, subtitles, text, r.SubtitleTrack == n, [&r, n] { r.SubtitleTrack = n; });
    }
    mnuSubtitleTrack->addSeparator();
    QAction* burn = mnuSubtitleTrack->addAction(tr("&Burn into the Picture"), [&r](bool on) { r.BurnSubtitles = on; });
    burn->setObjectName("actBurnSubtitles");
    burn->setCheckable(true);
    burn->setChecked(r.BurnSubtitles);
    burn->setToolTip(tr("Draw the subtitles onto the video, for players that show none"));
}

// Answered through the question's signal; the list may have changed while
// it was open (files handed over by another start of the program, a row
// removed): the row is found again.
void TfrmMain::FitSizeClick() {
    const TFileRow* asked = busy() ? nullptr : lvFiles->SelectedRow();
    if (!asked) return;
    const quint64 id = asked->Id;
    auto* question = new QInputDialog(this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setObjectName("dlgFitSize");
    question->setWindowTitle(tr("Fit to Size"));
    question->setLabelText(tr("Size of the converted file in MB (0: as the batch):"));
    question->setInputMode(QInputDialog::DoubleInput);
    question->setDoubleRange(0, 100000);
    question->setDoubleDecimals(1);
    question->setDoubleValue(asked->Record.FitSizeMB);
    connect(question, &QInputDialog::doubleValueSelected, this, [this, id](double megabytes) {
        TFileRow* row = busy() ? nullptr : lvFiles->RowById(id);
        if (!row) return;
        row->Record.FitSizeMB = megabytes;
        lvFiles->ShowExpectedSize(*row);
        measureRow(*row);
    });
    question->open();
}

}  // namespace kolmo
