// SPDX-License-Identifier: GPL-2.0-or-later
// One window per user and settings folder: a second start of the program
// hands the files it was given to the window already running (a local
// socket) and ends, the way a file manager's "Open with" is expected to work.
//
//   TSingleInstance instance(InstanceName(settingsFolder));
//   if (instance.HandOver(files)) return 0;     // another window has them now
//   instance.Listen();                          // this one is the window
//   connect(&instance, &TSingleInstance::filesReceived, ...);
//
// The socket lives in a folder only this user can enter: $XDG_RUNTIME_DIR
// when it is the user's own and closed to others (0700), else
// ${TMPDIR:-/tmp}/kolmo-<uid>, made 0700 and checked the same way (never
// through a symbolic link). Both ends check the other's user (SO_PEERCRED):
// file names go to no other user's program, and no other user's program
// adds files to this window.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <string>

namespace kolmo {

// The private folder for the socket, or an empty string with the reason in
// problem when neither folder is safe to use.
std::string InstanceFolder(std::string& problem);

// The socket's path for one user and settings folder; empty (and the reason
// on stderr) when there is no private folder for it: the window then runs on
// its own.
QString InstanceName(const QString& settingsFolder);

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(QString name, QObject* parent = nullptr);

    // Sends files (absolute paths) to a running window of this user; false
    // when none answers, so this process is to be the window.
    bool HandOver(const QStringList& files) const;
    // Takes the name (a socket left by a window that ended without removing
    // it is replaced); false when that fails, and the program then runs on
    // its own.
    bool Listen();

signals:
    // Files a later start handed over (none: it was started without files).
    void filesReceived(const QStringList& files);

private:
    void accept();

    QString name_;
    QLocalServer server_;
};

}  // namespace kolmo
