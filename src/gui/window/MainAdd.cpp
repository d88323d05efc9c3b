// SPDX-License-Identifier: GPL-2.0-or-later
// Adding files to the list. The files are opened on the prober's threads
// while the GUI thread goes on serving the window; they become rows as their
// notices arrive, a few at a time, in the order given. After half a second a
// window-modal dialog counts them; its Cancel keeps the rows already listed
// and opens no further file. AddFiles returns at once; the adding's end
// (the selection, the messages, what the caller wanted next) follows from
// the progress's ended() signal.
#include <algorithm>
#include <memory>
#include <utility>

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

struct TfrmMain::TAdding {
    std::unique_ptr<TFileProber> Prober;
    std::unique_ptr<TAddingProgress> Progress;
    TListing Listing;
    QStringList Failures;
    int Done = 0;
    std::function<void()> Then;
};

void TfrmMain::AddFiles(const QStringList& given, std::function<void()> then) {
    const auto done = [&then] {
        if (then) then();
    };
    if (adding_) return done();  // one adding at a time
    const QStringList paths = ExpandMediaPaths(given);
    if (paths.isEmpty()) return done();
    if (const std::string problem = ConverterLibrariesProblem(); !problem.empty()) {
        TMessages::Current().Warning(this, tr("Warning"), QString::fromStdString(problem));
        return done();
    }
    const std::vector<TProbeRequest> files = newFiles(paths);
    if (files.empty()) {
        finishAdding({}, {});
        return done();
    }
    listNewFiles(files, std::move(then));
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

void TfrmMain::listNewFiles(const std::vector<TProbeRequest>& files, std::function<void()> then) {
    auto adding = std::make_unique<TAdding>();
    const IniFile settings(global_.SettingsIniPath());
    adding->Listing.Extension = chosenExtension(settings);
    adding->Listing.Zoom = settings.ReadString(ProfileSection(settings.ReadInteger("settings", "FormatCode", 1)),
                                               "parazoom", "lbox");
    adding->Then = std::move(then);
    adding->Prober = std::make_unique<TFileProber>(files);
    adding->Progress = std::make_unique<TAddingProgress>(this, adding->Prober->Count());
    TFileProber* prober = adding->Prober.get();
    TAddingProgress* progress = adding->Progress.get();
    connect(prober, &TFileProber::probed, this, &TfrmMain::listProbed);
    connect(prober, &TFileProber::finished, progress, &TAddingProgress::Finish);
    connect(progress, &TAddingProgress::ended, this, &TfrmMain::addingEnded);
    adding_ = adding.release();
    updateCommands();
    prober->Start();
}

void TfrmMain::listProbed(const std::vector<TProbedFile>& arrived) {
    if (!adding_ || adding_->Progress->Ended()) return;  // notices queued before the adding ended
    QList<QTreeWidgetItem*> rows;
    for (const TProbedFile& file : arrived) {
        if (file.Opened)
            rows << newRow(file, adding_->Listing);
        else
            adding_->Failures << QString("%1: %2").arg(QFileInfo(QString::fromStdString(file.Path)).fileName(),
                                                       QString::fromStdString(file.Error));
    }
    listRows(rows);
    adding_->Done += static_cast<int>(arrived.size());
    adding_->Progress->Step(adding_->Done);
}

// Finished, cancelled or abandoned (the window is going: nothing more is
// said or done). The prober is asked to open no further file; it and the
// progress go once control is back in the event loop, as this runs inside
// their signals.
void TfrmMain::addingEnded() {
    std::unique_ptr<TAdding> adding(std::exchange(adding_, nullptr));
    if (!adding) return;
    adding->Prober->disconnect(this);
    adding->Prober->Stop();
    adding->Prober.release()->deleteLater();
    adding->Progress.release()->deleteLater();
    updateCommands();
    if (abandoningAdding_) return;
    finishAdding(adding->Failures, adding->Listing.Notes);
    if (adding->Then) adding->Then();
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
    if (!adding_) return;
    abandoningAdding_ = true;
    adding_->Progress->Abandon();
    abandoningAdding_ = false;
}

QProgressDialog* TfrmMain::AddingDialog() const { return adding_ ? adding_->Progress->Dialog() : nullptr; }

}  // namespace kolmo
