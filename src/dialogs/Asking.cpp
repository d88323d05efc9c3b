// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/Asking.h"

#include <QFileDialog>
#include <QInputDialog>

namespace kolmo {

namespace {

// Deleted once closed; the answer only when accepted.
QFileDialog* fileDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                        QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
    auto* dialog = new QFileDialog(parent, title, folder, filters);
    // The dialog lives on the heap because the function that asks returns while it is still open.
    // Nobody else deletes it, so closing has to.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(accept);
    return dialog;
}

// Connects the answer and shows the dialog. The callback moves into the connection, whose context
// is the dialog itself, so it goes away with the dialog, answered or not.
void askForOneFile(QFileDialog* dialog, TAnswered<QString> answered) {
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answered = std::move(answered)](const QString& file) {
                         // An empty name is treated like a cancelled dialog: the caller hears
                         // nothing.
                         if (!file.isEmpty()) answered(file);
                     });
    dialog->open();
}

// Sets up what text and list questions share; the caller still chooses the kind of input before
// the dialog opens.
QInputDialog* inputDialog(QWidget* parent, const QString& title, const QString& label) {
    auto* dialog = new QInputDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    return dialog;
}

// Serves both kinds of input, since textValueSelected also carries the chosen list item. Unlike
// the file choosers it passes an empty text on, so a caller of AskForText has to expect one.
void askForTextValue(QInputDialog* dialog, TAnswered<QString> answered) {
    QObject::connect(dialog, &QInputDialog::textValueSelected, dialog,
                     [answered = std::move(answered)](const QString& text) { answered(text); });
    dialog->open();
}

}  // namespace

void AskForOpenFiles(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                     TAnswered<QStringList> answered) {
    QFileDialog* dialog =
        fileDialog(parent, title, folder, filters, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    // Connected here rather than through askForOneFile because several files arrive as one list,
    // in a signal of its own.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [answered = std::move(answered)](const QStringList& files) {
                         if (!files.isEmpty()) answered(files);
                     });
    dialog->open();
}

void AskForOpenFile(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                    TAnswered<QString> answered) {
    askForOneFile(fileDialog(parent, title, folder, filters, QFileDialog::ExistingFile, QFileDialog::AcceptOpen),
                  std::move(answered));
}

void AskForSaveFile(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                    TAnswered<QString> answered) {
    // AnyFile accepts a name that does not exist yet. For a name that does, QFileDialog asks about
    // overwriting by default, before the answer is given.
    askForOneFile(fileDialog(parent, title, folder, filters, QFileDialog::AnyFile, QFileDialog::AcceptSave),
                  std::move(answered));
}

void AskForText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                TAnswered<QString> answered) {
    QInputDialog* dialog = inputDialog(parent, title, label);
    dialog->setInputMode(QInputDialog::TextInput);
    // Set before the dialog opens, so the user edits the present value, and accepting without a
    // change answers with it.
    dialog->setTextValue(text);
    askForTextValue(dialog, std::move(answered));
}

void AskForItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                TAnswered<QString> answered) {
    QInputDialog* dialog = inputDialog(parent, title, label);
    dialog->setComboBoxItems(items);
    // Without this the user could type a value of their own; the callers of AskForItem count on
    // getting one of items back.
    dialog->setComboBoxEditable(false);
    askForTextValue(dialog, std::move(answered));
}

}  // namespace kolmo
