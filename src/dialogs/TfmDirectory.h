// SPDX-License-Identifier: GPL-2.0-or-later
// The folder chooser shared by the preferences and the main window's output
// folder: a tree of folders. A folder on optical media or a read-only mount,
// or one that cannot be made or written, is refused and the chooser stays open.
#pragma once

#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "app/settings/FolderCheck.h"
#include "dialogs/Asking.h"

namespace kolmo {

class TfmDirectory : public QDialog {
    Q_OBJECT
public:
    // caption: the application title, for the refusal messages.
    TfmDirectory(QString appTitle, QWidget* parent);

    // Opens the chooser (window-modal) at folder and returns; answered gets
    // the folder chosen with OK (nothing comes after Cancel). A later Choose
    // replaces the question.
    void Choose(const QString& folder, TAnswered<QString> answered);
    // Selects folder (or its nearest existing parent) in the tree.
    void SelectFolder(const QString& folder);
    QString CurrentFolder() const;
    void stview_selectdirClick();
    void btnOkClick();
    void btnCancelClick();

    QString SelectedDir;
    QLabel* lblTitle;
    QTreeView* stview_selectdir;
    QPushButton *btnOk, *btnCancel;
    // How filesystems are asked about (tests answer for them).
    TFilesystemQuery QueryFilesystem = kolmo::QueryFilesystem;

private:
    QString appTitle_;
    TAnswered<QString> answered_;
    QFileSystemModel model_;
};

}  // namespace kolmo
