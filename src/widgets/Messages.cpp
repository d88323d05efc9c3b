// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace kolmo {

namespace {
// Shows the application's messages as modal Qt boxes unless another TMessages has been installed.
// Callers reach the object in use through Current(), which follows one global pointer. It starts
// at the built-in object here, and Install redirects it for later calls.
TMessages g_boxes;
// Not owned: Install keeps the bare pointer, so an installed object must live until Install is
// called again.
TMessages* g_current = &g_boxes;
}  // namespace

void TMessages::Information(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text);
}

void TMessages::Warning(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::warning(parent, caption, text);
}

void TMessages::Error(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text);
}

bool TMessages::Question(QWidget* parent, const QString& caption, const QString& text) {
    // Closing the box without choosing counts as No, since only Yes compares equal.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TMessages::Beep() { QApplication::beep(); }

TMessages& TMessages::Current() { return *g_current; }

void TMessages::Install(TMessages* messages) { g_current = messages ? messages : &g_boxes; }

QString ExceptionMessageText(const QString& message) {
    // The empty check guards back(). "Disk full" gains a full stop, while "Stop!" stays as it is
    // because "!" sorts before ".".
    if (!message.isEmpty() && message.back() > QChar('.')) return message + ".";
    return message;
}

}  // namespace kolmo
