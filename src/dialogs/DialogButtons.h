// SPDX-License-Identifier: GPL-2.0-or-later
// The buttons of the editing dialogs: a plain push button that Enter does not
// press, and the bottom row with Reset and Default at the left and OK (the
// button Enter presses) and Cancel at the right, wired to accept and reject.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace kolmo {

QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text, const QString& hint = {});

struct TDialogButtons {
    QPushButton *btnReset, *btnDefault, *btnOk, *btnCancel;
    QHBoxLayout* row;  // to be added to the dialog's layout
};
TDialogButtons MakeDialogButtons(QDialog* dialog, const QString& resetHint);

}  // namespace kolmo
