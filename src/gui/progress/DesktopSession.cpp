// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/progress/DesktopSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace kolmo {

namespace {

// Talks to the desktop over D-Bus: a lock against sleep during a batch, a notification at its end,
// and a file shown in its folder. TDesktopSession holds the lock as a descriptor in lock_, taken
// by BatchStarted and closed by release, which BatchEnded, SetBus and the destructor all go
// through. Calls that wait for a reply give up after two seconds.
constexpr int kCallTimeoutMs = 2000;

class TDBusSessionBus : public TSessionBus {
public:
    int Inhibit(const QString& who, const QString& why) override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return -1;
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.login1.Manager", "Inhibit");
        // In "block" mode the lock holds until its descriptor is closed; "delay" would only
        // postpone sleep for a short time.
        call << QStringLiteral("sleep:idle") << who << why << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (!reply.isValid() || !reply.value().isValid()) return -1;
        // The reply's descriptor closes with the reply; the lock needs its own.
        return ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }

    void Notify(const QString& appName, const QString& summary, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                           "/org/freedesktop/Notifications",
                                                           "org.freedesktop.Notifications", "Notify");
        // The argument types must match the service's signature, hence the unsigned 0, which asks
        // for a new notification rather than replacing one. The final -1 leaves the display time
        // to the service.
        call << appName << 0u << QStringLiteral("video-x-generic") << summary << body << QStringList() << QVariantMap()
             << -1;
        bus.send(call);  // no answer is awaited: a missing service costs nothing
    }
};

}  // namespace

std::unique_ptr<TSessionBus> MakeDBusSessionBus() { return std::make_unique<TDBusSessionBus>(); }

void ShowFileInFolder(const std::function<void(const QUrl&)>& open, const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        // ShowItems takes URIs, not plain paths; the second argument is a startup id, left empty.
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // An error or a timeout is not a ReplyMessage, so both fall through to opening the folder.
        if (bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage) return;
    }
    if (open) open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

TDesktopSession::TDesktopSession(std::unique_ptr<TSessionBus> bus) : bus_(std::move(bus)) {}

TDesktopSession::~TDesktopSession() { release(); }

void TDesktopSession::SetBus(std::unique_ptr<TSessionBus> bus) {
    // The old lock is not carried over: nothing is inhibited until the next BatchStarted.
    release();
    bus_ = std::move(bus);
}

void TDesktopSession::BatchStarted() {
    // A failed attempt leaves lock_ at -1, so a later call tries again.
    if (lock_ >= 0 || !bus_) return;
    lock_ = bus_->Inhibit(appName_, QCoreApplication::translate("kolmo::TDesktopSession", "Converting video files"));
}

void TDesktopSession::BatchEnded(int converted, int failed, bool windowActive) {
    // Released before the early return, so the lock also ends when no notification is sent.
    release();
    // A batch with only cancelled files counts 0 + 0 and stays silent.
    if (windowActive || !bus_ || converted + failed == 0) return;
    const QString summary = QCoreApplication::translate("kolmo::TDesktopSession", "Conversion finished");
    const QString body = QCoreApplication::translate("kolmo::TDesktopSession", "%1 converted, %2 failed")
                             .arg(converted)
                             .arg(failed);
    bus_->Notify(appName_, summary, body);
}

void TDesktopSession::release() {
    if (lock_ >= 0) ::close(lock_);
    // Reset so that a second release cannot close a descriptor number that has since been reused.
    lock_ = -1;
}

}  // namespace kolmo
