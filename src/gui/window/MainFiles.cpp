// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's file commands: Add (the adding itself is in MainAdd.cpp), Remove, Clear and Undo, the check
// commands, the output folder and the names the next batch writes.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStatusBar>

#include "app/settings/AppPaths.h"
#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "app/profiles/MediaTypes.h"
#include "app/batch/OutputName.h"
#include "app/profiles/ProfileChoices.h"
#include "gui/window/FileList.h"
#include "gui/window/MediaPaths.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/TfrmMain.h"
#include "widgets/DesktopLinks.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {

// "Name (*.ext ...)", each pattern in both cases (names on Linux are case-sensitive).
QString filterOf(const QString& name, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& ext : extensions) patterns << "*." + ext << "*." + ext.toUpper();
    return QString("%1 (%2)").arg(name, patterns.join(' '));
}

}  // namespace

// The open dialog's filters: first every video and sound file at once, then
// each kind.
QString AddDialogFilters() {
    QStringList every;
    for (const std::string& ext : SupportedExtensions()) every << QString::fromStdString(ext);
    QStringList filters{filterOf(TfrmMain::tr("All Supported Video and Audio Files"), every)};
    for (const TMediaType& type : MediaTypes())
        filters << filterOf(TfrmMain::tr(type.Name), QString(type.Extensions).split(' '));
    filters << QObject::tr("All files (*)");
    return filters.join(";;");
}

// The dialog opens where files were added last ("AddFolder"); at first in
// the Videos folder when there is one.
void TfrmMain::btnAddClick() {
    if (busy()) return;
    IniFile settings(global_.SettingsIniPath());
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QString folder = QString::fromStdString(settings.ReadString("settings", "AddFolder", ""));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QFileInfo(videos).isDir() ? videos : QDir::homePath();
    if (!AskForFiles) return;
    // Answered later: by then a batch may have started, or another adding.
    AskForFiles(folder, [this](const QStringList& paths) {
        if (paths.isEmpty() || busy()) return;
        IniFile(global_.SettingsIniPath())
            .WriteString("settings", "AddFolder", QFileInfo(paths.first()).absolutePath().toStdString());
        AddFiles(paths);
    });
}

namespace {

TTakenRow take(TFileList& list, int index) {
    TFileRow* row = list.Row(index);
    TTakenRow taken{index, row->Record, row->Checked()};
    delete list.takeTopLevelItem(index);
    return taken;
}

}  // namespace

void TfrmMain::btnRemoveClick() {
    const int index = lvFiles->SelectedIndex();
    if (index < 0 || busy()) return;
    const TTakenRow taken = take(*lvFiles, index);
    undo_.Took({taken});
    if (lvFiles->RowCount() > 0) lvFiles->setCurrentItem(lvFiles->Row(std::min(index, lvFiles->RowCount() - 1)));
    else preview->Stop();
    refreshDestinations();
    updateCommands();
    showStatus(tr("Removed %1. Edit > Undo (Ctrl+Z) brings it back.")
                   .arg(QFileInfo(QString::fromStdString(taken.Record.SourceFile)).fileName()));
}

void TfrmMain::btnClearClick() {
    if (lvFiles->RowCount() == 0 || busy()) return;
    std::vector<TTakenRow> rows;
    while (lvFiles->RowCount() > 0) rows.push_back(take(*lvFiles, lvFiles->RowCount() - 1));
    undo_.Took(rows);
    preview->Stop();
    updateCommands();
    showStatus(tr("Removed %n file(s). Edit > Undo (Ctrl+Z) brings them back.", nullptr, int(rows.size())));
}

// The rows of the last Remove or Clear come back where they were (files
// listed again since are left where they are).
void TfrmMain::UndoClick() {
    if (busy() || !undo_.CanUndo()) return;
    TFileRow* first = nullptr;
    for (const TTakenRow& taken : undo_.Undo()) {
        if (lvFiles->Contains(QString::fromStdString(taken.Record.SourceFile))) continue;
        auto* row = new TFileRow(taken.Record);
        row->SetChecked(taken.Checked);
        TFileList::ShowRecord(*row);
        lvFiles->insertTopLevelItem(std::min(taken.Index, lvFiles->RowCount()), row);
        if (!first) first = row;
    }
    if (first) lvFiles->setCurrentItem(first);
    refreshDestinations();
    updateCommands();
    statusBar()->clearMessage();
}

// Every row's output name as the next Start will choose it: the profile's
// extension, the output folder, the files there now and the names the rows
// before it take. While a batch runs the rows keep the names it writes.
void TfrmMain::refreshDestinations() {
    if (converting_ || lvFiles->RowCount() == 0) return;
    const IniFile settings(global_.SettingsIniPath());
    const std::string suffix = chosenExtension(settings);
    std::vector<std::string> sources;
    std::vector<bool> convert;
    for (int i = 0; i < lvFiles->RowCount(); ++i) {
        sources.push_back(lvFiles->Row(i)->Record.SourceFile);
        convert.push_back(lvFiles->Row(i)->Checked());
    }
    const std::vector<std::string> names = PlanOutputNames(OutputDir(settings), sources, convert, suffix);
    for (int i = 0; i < lvFiles->RowCount(); ++i) {
        TFileRow* row = lvFiles->Row(i);
        if (row->Record.DestFile == names[static_cast<std::size_t>(i)]) continue;
        row->Record.DestFile = names[static_cast<std::size_t>(i)];
        TFileList::ShowRecord(*row);
    }
}

std::string TfrmMain::chosenExtension(const IniFile& settings) const {
    const int code = settings.ReadInteger("settings", "FormatCode", 1);
    return "." + ProfileFileExt(IniFile(global_.FormatIniPath()), code);
}

void TfrmMain::showStatus(const QString& text) {
    constexpr int kShownMs = 8000;
    statusBar()->showMessage(text, kShownMs);
}

void TfrmMain::CheckAll(Qt::CheckState state) {
    for (int i = 0; i < lvFiles->RowCount(); ++i) lvFiles->Row(i)->setCheckState(colSource, state);
}

void TfrmMain::ReverseCheck() {
    for (int i = 0; i < lvFiles->RowCount(); ++i) lvFiles->Row(i)->SetChecked(!lvFiles->Row(i)->Checked());
}

void TfrmMain::CheckSelected(bool on) {
    if (TFileRow* row = lvFiles->SelectedRow()) row->SetChecked(on);
}

void TfrmMain::btnBrowsClick() {
    AskForFolder(edDirectory->text(), [this](const QString& folder) {
        if (!folder.isEmpty() && folder != edDirectory->text()) edDirectory->setText(folder);
    });
}

void TfrmMain::ShowLog() {
    const TFileRow* row = lvFiles->SelectedRow();
    if (!row || row->Record.LogFile.empty()) return;
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(row->Record.LogFile)));
}

void TfrmMain::btnOpenClick() {
    if (edDirectory->text().size() <= 2) return;
    OpenFolder(OpenUrl, OutputDir(IniFile(global_.SettingsIniPath())));
}

}  // namespace kolmo
