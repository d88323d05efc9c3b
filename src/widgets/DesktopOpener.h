// SPDX-License-Identifier: GPL-2.0-or-later
// Hands folders, files and web pages to the desktop's handler (xdg-open)
// without waiting for it, and says so when nothing on the desktop opened
// them: a desktop without a file manager or browser would otherwise swallow
// the request without a word.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QWidget;

namespace kolmo {

class TDesktopOpener : public QObject {
    Q_OBJECT
public:
    // launcher: the program that hands a file or address to the desktop.
    explicit TDesktopOpener(QObject* parent = nullptr, QString launcher = QStringLiteral("xdg-open"));

    // Starts the handler and returns; failed follows if nothing opened it.
    void Open(const QUrl& url);

signals:
    // reason: why, in a few words ("no program opens such files here").
    void failed(const QUrl& url, const QString& reason);

private:
    QString launcher_;
};

// What the user sees then: a message naming what could not be opened and
// why, with a button that copies its path or address. Not modal: it waits
// for nobody.
void ShowNothingOpened(QWidget* window, const QUrl& url, const QString& reason);

// The path of a local file or folder, the address of anything else.
QString ShownAddress(const QUrl& url);

}  // namespace kolmo
