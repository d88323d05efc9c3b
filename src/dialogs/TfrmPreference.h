// SPDX-License-Identifier: GPL-2.0-or-later
// The preferences: the snapshot folder, which snapshot sizes and formats are
// written, their JPEG quality, the priority of the conversion threads and
// whether the file list is kept for the next start and whether damaged files
// are converted as far as they go.
// Every showing reads the settings; Ok writes them, Cancel writes nothing
// (except a folder chosen with Brows, which is stored at once).
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>

#include "dialogs/Asking.h"

#include "app/profiles/Edition.h"
#include "widgets/DesktopLinks.h"

namespace kolmo {

class TfrmPreference : public QDialog {
    Q_OBJECT
public:
    TfrmPreference(const TGlobalObject& global, QWidget* parent);

    // Puts the stored settings into the controls.
    void FormShow();
    void btnBrowsClick();
    void btnOpenClick();
    void btnDefaultClick();
    void btnOkClick();
    void btnCancelClick();
    int Priority() const { return priorityGroup_.checkedId(); }
    void SetPriority(int priority);

    // Asks for a folder, starting at the one given; empty when none was chosen.
    std::function<void(const QString& folder, TAnswered<QString>)> AskForFolder;
    TOpenUrl OpenUrl;

    QGroupBox* grpbx2;
    QLineEdit* edtSnapDirectory;
    QPushButton *btnBrows, *btnOpen;
    QCheckBox *ckSmallSize, *ckFullSize, *ckBmp, *ckJpg;
    QSpinBox* spedCmp;
    QSlider* trcCmp;
    QGroupBox* rdGrpPriority;
    QSpinBox* spedThreads;  // files converted at once
    QCheckBox* ckKeepList;  // the file list kept for the next start
    QCheckBox* ckSalvage;   // damaged files converted as far as they go
    QPushButton *btnDefault, *btnOk, *btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* buildSnapshotGroup();
    QGroupBox* buildPriorityGroup();
    QLayout* buildThreadRow();
    // Clicking one box of a pair may not leave both unchecked.
    void keepOneOf(QCheckBox* clicked, QCheckBox* other);
    void enableQuality();

    const TGlobalObject& global_;
    QButtonGroup priorityGroup_;
};

}  // namespace kolmo
