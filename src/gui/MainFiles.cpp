// The main window's file commands: Add (the adding itself is in MainAdd.cpp), Remove, Clear, the check commands and
// the output folder.
#include <QCoreApplication>
#include <QFileInfo>
#include <QStatusBar>

#include "app/AppPaths.h"
#include "app/Catalogue.h"
#include "app/IniFile.h"
#include "app/MediaTypes.h"
#include "app/OutputName.h"
#include "gui/FileList.h"
#include "gui/MediaPaths.h"
#include "gui/PreviewPane.h"
#include "gui/TfrmMain.h"
#include "widgets/DesktopLinks.h"
#include "widgets/Messages.h"

namespace kolmo {

// The open dialog's filters: "Name (*.ext ...)", each pattern in both cases
// (names on Linux are case-sensitive).
QString AddDialogFilters() {
    QStringList filters;
    for (const TMediaType& type : MediaTypes()) {
        QStringList patterns;
        // An extension list "mp4 m4v" gives the patterns *.mp4 *.MP4 *.m4v *.M4V.
        for (const QString& ext : QString(type.Extensions).split(' ')) patterns << "*." + ext << "*." + ext.toUpper();
        filters << QString("%1 (%2)").arg(TfrmMain::tr(type.Name), patterns.join(' '));
    }
    filters << QObject::tr("All files (*)");
    return filters.join(";;");
}

void TfrmMain::btnAddClick() {
    if (busy()) return;
    // A missing AskForFiles hook counts as a cancelled dialog: the list of paths is empty and
    // nothing is added.
    const QStringList paths = AskForFiles ? AskForFiles() : QStringList();
    if (!paths.isEmpty()) AddFiles(paths);
}

void TfrmMain::btnRemoveClick() {
    const int index = lvFiles->SelectedIndex();
    // Rows must stay while a batch runs: btnStartClick hands the batch pointers to their records,
    // and its progress finds them by row number.
    if (index < 0 || busy()) return;
    // takeTopLevelItem only detaches the row and leaves it to the caller, so it is deleted here.
    delete lvFiles->takeTopLevelItem(index);
    // The row that moved up into the gap is selected. When the last of five rows (index 4) goes,
    // the limit is 3, the new last row. With no row left there is nothing to preview.
    if (lvFiles->RowCount() > 0) lvFiles->setCurrentItem(lvFiles->Row(std::min(index, lvFiles->RowCount() - 1)));
    else preview->Stop();
    updateCommands();
}

void TfrmMain::btnClearClick() {
    if (lvFiles->RowCount() == 0 || busy()) return;
    lvFiles->clear();
    preview->Stop();
    updateCommands();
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
    const QString folder = AskForFolder(edDirectory->text());
    // An empty answer means the folder dialog was cancelled, and the field keeps its text.
    if (!folder.isEmpty() && folder != edDirectory->text()) edDirectory->setText(folder);
}

void TfrmMain::ShowLog() {
    const TFileRow* row = lvFiles->SelectedRow();
    if (!row || row->Record.LogFile.empty()) return;
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(row->Record.LogFile)));
}

void TfrmMain::btnOpenClick() {
    // A text of two characters or fewer is not taken as a folder. The folder opened is worked out
    // from the settings INI, not from the field itself.
    if (edDirectory->text().size() <= 2) return;
    OpenFolder(OpenUrl, OutputDir(IniFile(global_.SettingsIniPath())));
}

}  // namespace kolmo
