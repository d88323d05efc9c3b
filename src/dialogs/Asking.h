// SPDX-License-Identifier: GPL-2.0-or-later
// Questions put to the user without waiting for the answer: each opens a
// window-modal dialog with open() and returns at once; the answer comes
// later through the callback, on the GUI thread (not at all when the user
// cancels). No event loop runs inside a question, so nothing the window does
// meanwhile can pull what the question uses from under it: a caller that
// works on a row or a list looks it up again when the answer comes.
// File choosers are the platform's own (the desktop portal's where there is
// one).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kolmo {

template <class T>
using TAnswered = std::function<void(const T& answer)>;

// Existing files to open (at least one).
void AskForOpenFiles(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                     TAnswered<QStringList> answered);
// One existing file to open.
void AskForOpenFile(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                    TAnswered<QString> answered);
// A file name to save to.
void AskForSaveFile(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                    TAnswered<QString> answered);
// A line of text, starting from text.
void AskForText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                TAnswered<QString> answered);
// One of items (not editable).
void AskForItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                TAnswered<QString> answered);

}  // namespace kolmo
