// One window per user and settings folder: a second start of the program
// hands the files it was given to the window already running (a local
// socket) and ends, the way a file manager's "Open with" is expected to work.
//
//   TSingleInstance instance(InstanceName(settingsFolder));
//   if (instance.HandOver(files)) return 0;     // another window has them now
//   instance.Listen();                          // this one is the window
//   connect(&instance, &TSingleInstance::filesReceived, ...);
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace kolmo {

// The socket name for one user and settings folder.
QString InstanceName(const QString& settingsFolder);

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(QString name, QObject* parent = nullptr);

    // Sends files (absolute paths) to a running window; false when none
    // answers, so this process is to be the window.
    bool HandOver(const QStringList& files) const;
    // Takes the name (a name left by a window that crashed is taken over);
    // false when that fails, and the program then runs on its own.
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
