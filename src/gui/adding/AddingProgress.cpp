// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/adding/AddingProgress.h"

#include <QProgressBar>
#include <QTimer>

namespace kolmo {

TAddingProgress::TAddingProgress(QWidget* window, int total) : total_(total) {
    dialog_ = new QProgressDialog(window);
    dialog_->setObjectName("dlgAdding");
    dialog_->setWindowTitle(tr("Adding files..."));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->cancel();  // shown by this class only, never by the dialog's own timer
    // A bar of our own: the dialog's setValue would run the event loop inside
    // a notice's handling.
    bar_ = new QProgressBar;
    dialog_->setBar(bar_);
    bar_->setRange(0, total);
    Step(0);
    // The Cancel button, Escape and the title bar's close all cancel.
    connect(dialog_, &QProgressDialog::canceled, this, &TAddingProgress::cancel);
    connect(dialog_, &QDialog::rejected, this, &TAddingProgress::cancel);
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, &TAddingProgress::showDialog);
    quiet_.start(kQuietMs);
}

void TAddingProgress::cancel() {
    if (ended_) return;
    cancelled_ = true;
    end();
}

TAddingProgress::~TAddingProgress() { delete dialog_.data(); }

void TAddingProgress::Step(int done) {
    if (!dialog_) return;
    dialog_->setLabelText(tr("Adding files... %1 of %2").arg(done).arg(total_));
    if (bar_) bar_->setValue(done);
}

// Window-modal: the window behind it takes no input until the adding ends.
void TAddingProgress::showDialog() {
    if (!dialog_ || ended_) return;
    shown_ = true;
    dialog_->open();
}

void TAddingProgress::end() {
    if (ended_) return;
    ended_ = true;
    quiet_.stop();
    if (dialog_) dialog_->hide();
    emit ended();
}

}  // namespace kolmo
