// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/DialogButtons.h"

namespace kolmo {

QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever has the focus instead of OK.
    b->setAutoDefault(false);
    return b;
}

TDialogButtons MakeDialogButtons(QDialog* dialog, const QString& resetHint) {
    TDialogButtons b;
    b.btnReset = DialogButton(dialog, "btnReset", QObject::tr("&Reset"), resetHint);
    b.btnDefault = DialogButton(dialog, "btnDefault", QObject::tr("&Default"), resetHint);
    b.btnOk = DialogButton(dialog, "btnOk", QObject::tr("OK"));
    b.btnOk->setDefault(true);
    b.btnCancel = DialogButton(dialog, "btnCancel", QObject::tr("Cancel"));
    // The row has no parent yet: the caller puts it into the dialog's layout, which then owns it.
    // The buttons already belong to the dialog.
    b.row = new QHBoxLayout;
    b.row->addWidget(b.btnReset);
    b.row->addWidget(b.btnDefault);
    b.row->addStretch();
    b.row->addWidget(b.btnOk);
    b.row->addWidget(b.btnCancel);
    // OK and Cancel are connected here; Reset and Default do nothing until the caller connects
    // them through the returned pointers.
    QObject::connect(b.btnOk, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.btnCancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

}  // namespace kolmo
