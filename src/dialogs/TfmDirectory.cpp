// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TfmDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/Messages.h"

namespace kolmo {

// Lets the user pick a folder from a tree and hands it to a callback. Choose selects the starting
// folder, stores the callback and opens the dialog without waiting; from then on a change of the
// current row decides whether Ok is enabled. Ok checks the folder and closes the dialog only if it
// is usable; otherwise a message gives the reason and the dialog stays open for another try.
// Cancel drops the callback without calling it.
TfmDirectory::TfmDirectory(QString appTitle, QWidget* parent) : QDialog(parent), appTitle_(std::move(appTitle)) {
    setObjectName("fmDirectory");
    setWindowTitle(tr("Brows"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    lblTitle = new QLabel(tr("Please select an output directory:"), this);
    lblTitle->setObjectName("lbl1");
    layout->addWidget(lblTitle);
    model_.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // QFileSystemModel reads nothing until it has a root path; the folders then arrive in the
    // background.
    model_.setRootPath(QDir::rootPath());
    stview_selectdir = new QTreeView(this);
    stview_selectdir->setObjectName("stview_selectdir");
    stview_selectdir->setModel(&model_);
    // Leaves only the name column.
    for (int column = 1; column < model_.columnCount(); ++column) stview_selectdir->hideColumn(column);
    stview_selectdir->header()->hide();
    stview_selectdir->setRootIndex(model_.index(QDir::rootPath()));
    lblTitle->setBuddy(stview_selectdir);
    layout->addWidget(stview_selectdir, 1);
    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(tr("Ok"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Has to come after setModel, which gives the view its selection model. currentChanged covers
    // the keyboard and SelectFolder as well as clicks.
    connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfmDirectory::stview_selectdirClick);
    // The tree fills in the background: keep the chosen folder in sight as it does.
    connect(&model_, &QFileSystemModel::directoryLoaded, this, [this] {
        QTimer::singleShot(0, this, [this] {  // after the model has sorted what it loaded
            if (stview_selectdir->currentIndex().isValid())
                stview_selectdir->scrollTo(stview_selectdir->currentIndex(), QAbstractItemView::PositionAtCenter);
        });
    });
    connect(btnOk, &QPushButton::clicked, this, &TfmDirectory::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfmDirectory::btnCancelClick);
    resize(340, 420);
    stview_selectdirClick();
}

void TfmDirectory::Choose(const QString& folder, TAnswered<QString> answered) {
    SelectFolder(folder.isEmpty() ? QDir::homePath() : folder);
    // Forgets the choice of an earlier use of the same dialog.
    SelectedDir.clear();
    answered_ = std::move(answered);
    open();
}

void TfmDirectory::SelectFolder(const QString& folder) {
    // An absolute path lets the loop below climb parent by parent to a folder that exists, at
    // worst the root: for /data/out/new with only /data present it selects /data.
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(existing).isDir() && existing != QDir::rootPath()) existing = QFileInfo(existing).path();
    const QModelIndex index = model_.index(existing);
    // Also updates Ok, through currentChanged.
    stview_selectdir->setCurrentIndex(index);
    stview_selectdir->scrollTo(index, QAbstractItemView::PositionAtCenter);
    stview_selectdir->expand(index);
}

QString TfmDirectory::CurrentFolder() const {
    const QModelIndex index = stview_selectdir->currentIndex();
    return index.isValid() ? model_.filePath(index) : QString();
}

void TfmDirectory::stview_selectdirClick() { btnOk->setEnabled(!CurrentFolder().isEmpty()); }

void TfmDirectory::btnOkClick() {
    SelectedDir.clear();
    const QString folder = CurrentFolder();
    if (folder.isEmpty()) return;
    // Checked at the moment of the choice, since being listed in the tree does not mean that files
    // can be saved there.
    const TFolderCheck check = CheckOutputFolder(folder.toStdString(), QueryFilesystem);
    switch (check.Verdict) {
        case TFolderVerdict::Usable: {
            SelectedDir = folder;
            // Taken out of the member first, so it is called once at most and a Choose made from
            // within the callback can store a new one.
            const TAnswered<QString> answered = std::exchange(answered_, nullptr);
            accept();
            // Called after accept(), so the dialog is already closed if the callback opens
            // another.
            if (answered) answered(folder);
            return;
        }
        // This and the verdicts below leave answered_ in place, so the next Ok can still deliver a
        // folder.
        case TFolderVerdict::OnOpticalMedia:
            TMessages::Current().Information(
                this, appTitle_, tr("Output folder cannot be located in CD-ROM.Please select another folder."));
            return;
        case TFolderVerdict::CannotCreate:
            TMessages::Current().Warning(this, appTitle_,
                                         tr("The folder %1 cannot be created: %2")
                                             .arg(folder, QString::fromStdString(check.Reason)));
            return;
        case TFolderVerdict::CannotWrite:
            TMessages::Current().Warning(this, appTitle_,
                                         tr("Nothing can be saved in the folder %1: %2")
                                             .arg(folder, QString::fromStdString(check.Reason)));
            return;
    }
}

void TfmDirectory::btnCancelClick() {
    // Both are cleared before reject(), so whatever its signals start finds no choice left.
    SelectedDir.clear();
    answered_ = nullptr;
    reject();
}

}  // namespace kolmo
