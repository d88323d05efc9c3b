// SPDX-License-Identifier: GPL-2.0-or-later
// The batch's manners towards the desktop: while files convert, the system
// does not go to sleep (a logind "sleep:idle" inhibitor, held as a file
// descriptor); when a batch ends while the window is not active, a desktop
// notification says how it went. Without a bus or the service both are quiet
// no-ops.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kolmo {

// The two D-Bus calls; tests replace them.
class TSessionBus {
public:
    virtual ~TSessionBus() = default;
    // An inhibitor lock: a file descriptor the caller owns and closes to
    // release it; -1 when none could be taken.
    virtual int Inhibit(const QString& who, const QString& why) = 0;
    virtual void Notify(const QString& appName, const QString& summary, const QString& body) = 0;
};

// The system bus's login manager and the session bus's notification service.
std::unique_ptr<TSessionBus> MakeDBusSessionBus();

// Shows a file selected in its folder: the file manager's ShowItems over
// the session bus, or the folder opened with open when no file manager
// answers.
void ShowFileInFolder(const std::function<void(const QUrl&)>& open, const QString& path);

class TDesktopSession {
public:
    explicit TDesktopSession(std::unique_ptr<TSessionBus> bus);
    ~TDesktopSession();
    TDesktopSession(const TDesktopSession&) = delete;
    TDesktopSession& operator=(const TDesktopSession&) = delete;

    void SetBus(std::unique_ptr<TSessionBus> bus);
    void SetAppName(const QString& name) { appName_ = name; }

    // Takes the inhibitor once, however often called.
    void BatchStarted();
    // Releases the inhibitor; tells the desktop how the batch went when the
    // window was not active and anything was tried.
    void BatchEnded(int converted, int failed, bool windowActive);
    bool Inhibiting() const { return lock_ >= 0; }

private:
    void release();

    std::unique_ptr<TSessionBus> bus_;
    QString appName_ = QStringLiteral("kolmo");
    int lock_ = -1;
};

}  // namespace kolmo
