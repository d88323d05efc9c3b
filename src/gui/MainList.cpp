// The file list kept between runs: every row with its job record and check
// mark goes to a list file in the settings folder, and comes back at the next
// start. Rows whose source file has gone are left out with a note.
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

#include "app/IniFile.h"
#include "app/SavedList.h"
#include "gui/FileList.h"
#include "gui/TfrmMain.h"
#include "widgets/Messages.h"

namespace kolmo {

void TfrmMain::SaveFileList() {
    IniFile settings(global_.SettingsIniPath());
    const std::string path = SavedListPath(global_.SettingsIniPath());
    if (!KeepsFileList(settings)) {
        std::remove(path.c_str());  // nothing from an older run comes back when it is turned on again
        return;
    }
    std::vector<TSavedRow> rows;
    for (int i = 0; i < lvFiles->RowCount(); ++i) rows.push_back({lvFiles->Row(i)->Record, lvFiles->Row(i)->Checked()});
    try {
        SaveList(path, rows);
    } catch (const std::runtime_error& e) {
        showStatus(QString::fromStdString(e.what()));
    }
}

void TfrmMain::RestoreFileList() {
    if (!KeepsFileList(IniFile(global_.SettingsIniPath()))) return;
    const TLoadedList loaded = LoadList(SavedListPath(global_.SettingsIniPath()));
    if (loaded.Found && !loaded.Readable) {
        TMessages::Current().Warning(this, tr("Warning"),
                                     tr("The file list of the last run could not be read; the list starts empty."));
        return;
    }
    QStringList gone;
    for (const TSavedRow& saved : loaded.Rows) {
        const QString source = QString::fromStdString(saved.Record.SourceFile);
        if (!QFileInfo(source).isFile()) {
            gone << QFileInfo(source).fileName();
            continue;
        }
        if (lvFiles->Contains(source)) continue;
        auto* row = new TFileRow(saved.Record);
        row->SetChecked(saved.Checked);
        TFileList::ShowRecord(*row);
        lvFiles->addTopLevelItem(row);
    }
    if (lvFiles->RowCount() > 0) lvFiles->setCurrentItem(lvFiles->Row(0));
    if (!gone.isEmpty()) showStatus(tr("Left out of the list, their files have gone: %1").arg(gone.join(", ")));
    refreshDestinations();
    updateCommands();
}

}  // namespace kolmo
