// Adding files to the list. The files are opened on the prober's threads
// while the GUI thread goes on serving the window; they become rows as their
// notices arrive, a few at a time, in the order given. After half a second a
// window-modal dialog counts them; its Cancel keeps the rows already listed
// and opens no further file. AddFiles returns once the adding has ended.
#include <algorithm>

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include "app/settings/AppPaths.h"
#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "app/settings/LibraryCheck.h"
#include "app/batch/OutputName.h"
#include "gui/adding/AddingProgress.h"
#include "gui/window/FileList.h"
#include "gui/window/MediaPaths.h"
#include "gui/window/TfrmMain.h"
#include "widgets/Messages.h"

namespace kolmo {

void TfrmMain::AddFiles(const QStringList& given) {
    if (adding_) return;  // one adding at a time
    const QStringList paths = ExpandMediaPaths(given);
    if (paths.isEmpty()) return;
    if (const std::string problem = ConverterLibrariesProblem(); !problem.empty()) {
        TMessages::Current().Warning(this, tr("Warning"), QString::fromStdString(problem));
        return;
    }
    QStringList failures;
    TListing listing;
    if (!listNewFiles(newFiles(paths), failures, listing)) return;  // the window went meanwhile
    finishAdding(failures, listing.Notes);
}

// Folders, listed paths and repeats are left out; a file's number is its
// place among the paths.
std::vector<TProbeRequest> TfrmMain::newFiles(const QStringList& paths) const {
    std::vector<TProbeRequest> files;
    QSet<QString> taken;
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        if (taken.contains(path) || QFileInfo(path).isDir() || lvFiles->Contains(path)) continue;
        taken.insert(path);
        files.push_back({i, path.toStdString()});
    }
    return files;
}

// False when the window was destroyed while the files were opened.
bool TfrmMain::listNewFiles(const std::vector<TProbeRequest>& files, QStringList& failures, TListing& listing) {
    if (files.empty()) return true;
    const IniFile settings(global_.SettingsIniPath());
    listing.Extension = chosenExtension(settings);
    listing.Zoom = settings.ReadString(ProfileSection(settings.ReadInteger("settings", "FormatCode", 1)), "parazoom",
                                       "lbox");
    const QPointer<TfrmMain> alive(this);
    TFileProber prober(files);
    TAddingProgress wait(this, prober.Count());
    int done = 0;
    connect(&prober, &TFileProber::probed, &wait, [&](const std::vector<TProbedFile>& arrived) {
        if (!alive || wait.Ended()) return;  // notices already queued when the adding ended
        QList<QTreeWidgetItem*> rows;
        for (const TProbedFile& file : arrived) {
            if (file.Opened)
                rows << newRow(file, listing);
            else
                failures << QString("%1: %2").arg(QFileInfo(QString::fromStdString(file.Path)).fileName(),
                                                  QString::fromStdString(file.Error));
        }
        listRows(rows);
        done += static_cast<int>(arrived.size());
        wait.Step(done);
    });
    connect(&prober, &TFileProber::finished, &wait, &TAddingProgress::Finish);
    connect(&wait, &TAddingProgress::ended, &prober, &TFileProber::Stop);
    adding_ = &wait;
    updateCommands();
    prober.Start();
    wait.Run();
    if (!alive) return false;
    adding_ = nullptr;
    updateCommands();
    return true;
}

// One opened file becomes a checked row with a new job record. The output
// folder is settled at the first file (a warning about it is kept for the end).
TFileRow* TfrmMain::newRow(const TProbedFile& file, TListing& listing) {
    if (listing.OutputDir.empty()) {
        IniFile settings(global_.SettingsIniPath());
        listing.OutputDir = UsableFolder(settings, "OutPutDir", [&listing](const std::string& m) {
            listing.Notes << QString::fromStdString(m);
        });
    }
    TlvFilesRecord record;
    record.FileNo = file.Index;
    record.SourceFile = file.Path;
    record.DestFile = FreeOutputName(listing.OutputDir, file.Path, listing.Extension);
    record.Duration = file.Duration > 0 ? static_cast<int>(file.Duration / 1000000) : 0;
    record.LengthUs = std::max<std::int64_t>(file.Duration, 0);
    record.Zoom = listing.Zoom;
    auto* row = new TFileRow(record);
    TFileList::ShowRecord(*row);
    return row;
}

// Appended in one step: the list lays itself out once for them all.
void TfrmMain::listRows(const QList<QTreeWidgetItem*>& rows) {
    if (rows.isEmpty()) return;
    const bool first = lvFiles->RowCount() == 0;
    lvFiles->addTopLevelItems(rows);
    if (first) lvFiles->BuildColumns();
}

void TfrmMain::finishAdding(const QStringList& failures, const QStringList& notes) {
    if (lvFiles->RowCount() > 0 && !lvFiles->SelectedRow()) lvFiles->setCurrentItem(lvFiles->Row(0));
    if (lvFiles->SelectedRow()) lvFiles->scrollToItem(lvFiles->SelectedRow());
    refreshDestinations();
    updateCommands();
    for (const QString& note : notes) TMessages::Current().Warning(this, tr("Warning"), note);
    if (!failures.isEmpty())
        TMessages::Current().Warning(this, tr("Warning"),
                                     tr("These files could not be added:") + "\n\n" + failures.join("\n"));
    if (playAfterAdd_ && lvFiles->RowCount() > 0) {
        playAfterAdd_ = false;
        PreviewPlay();
    }
}

void TfrmMain::stopAdding() {
    if (adding_) adding_->Abandon();
}

QProgressDialog* TfrmMain::AddingDialog() const { return adding_ ? adding_->Dialog() : nullptr; }

}  // namespace kolmo
