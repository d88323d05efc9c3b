// SPDX-License-Identifier: GPL-2.0-or-later
// The file list kept between runs: every row with its job record and check
// mark goes to a list file in the settings folder, and comes back at the next
// start. Rows whose source file has gone are left out with a note.
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <stdexcept>

#include "app/settings/IniFile.h"
#include "app/settings/SavedList.h"
#include "gui/window/FileList.h"
#include "gui/window/TfrmMain.h"
#include "widgets/Messages.h"

namespace kolmo {

void TfrmMain::SaveFileList(bool inBackground) {
    if (!listWriter_)
        listWriter_ = std::make_unique<TBackgroundWriter>([this](const std::string& error) {
            QMetaObject::invokeMethod(this, [this, error] { showStatus(QString::fromStdString(error)); },
                                      Qt::QueuedConnection);
        });
    IniFile settings(global_.SettingsIniPath());
    const std::string path = SavedListPath(global_.SettingsIniPath());
    if (!KeepsFileList(settings)) {
        listWriter_->Flush();
        std::remove(path.c_str());  // nothing from an older run comes back when it is turned on again
        return;
    }
    std::vector<TSavedRow> rows;
    for (int i = 0; i < lvFiles->RowCount(); ++i) rows.push_back({lvFiles->Row(i)->Record, lvFiles->Row(i)->Checked()});
    listWriter_->Write(path, SavedListText(rows));
    if (!inBackground) listWriter_->Flush();
}

namespace {

// New rows for the saved ones whose files are still there and not listed
// yet; the names of the files that have gone are added to gone.
QList<QTreeWidgetItem*> rowsToRestore(const std::vector<TSavedRow>& saved, const TFileList& list, QStringList& gone) {
    QSet<QString> taken;
    QList<QTreeWidgetItem*> rows;
    for (const TSavedRow& s : saved) {
        const QString source = QString::fromStdString(s.Record.SourceFile);
        if (!QFileInfo(source).isFile()) {
            gone << QFileInfo(source).fileName();
            continue;
        }
        if (list.Contains(source) || taken.contains(source)) continue;
        taken.insert(source);
        auto* row = new TFileRow(s.Record);
        row->SetChecked(s.Checked);
        TFileList::ShowRecord(*row);
        rows << row;
    }
    return rows;
}

}  // namespace

void TfrmMain::RestoreFileList() {
    if (!KeepsFileList(IniFile(global_.SettingsIniPath()))) return;
    const TLoadedList loaded = LoadList(SavedListPath(global_.SettingsIniPath()));
    if (loaded.Found && !loaded.Readable) {
        TMessages::Current().Warning(this, tr("Warning"),
                                     tr("The file list of the last run could not be read; the list starts empty."));
        return;
    }
    QStringList gone;
    const QList<QTreeWidgetItem*> rows = rowsToRestore(loaded.Rows, *lvFiles, gone);
    lvFiles->addTopLevelItems(rows);  // in one step: the list lays itself out once
    if (lvFiles->RowCount() > 0) lvFiles->setCurrentItem(lvFiles->Row(0));
    if (!gone.isEmpty()) showStatus(tr("Left out of the list, their files have gone: %1").arg(gone.join(", ")));
    refreshDestinations();
    updateCommands();
}

}  // namespace kolmo
